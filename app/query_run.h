// The program's main body: command line, usage screen, choice of the table file, the query.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace telq {

// Every path through it ends the program with exit code 0, unless an engine error ends it first.
[[noreturn]] void RunProgram(int argc, char** argv);

// The fourteen lines of the usage screen, CP866 with CR LF line ends.
std::string UsageText();

// The directory of the program, up to and including its last separator; empty without one.
std::string ExeDirOf(std::string_view programPath);

// The table file beside the program: ats_org.dbf in the organisations mode, else ats_dom.dbf
// or adres.dbf; empty when none exists.
std::string ChooseTable(const std::string& exeDir, bool orgMode);

// Runs the body under the run time's handler: in the Win32 program an input/output error that
// nothing caught is written as a report line and ends the program with exit code 1.
void RunMainBody(const std::function<void()>& body);

// The not-found message, the same in both modes.
extern const char* const TableNotFoundText;

}  // namespace telq
