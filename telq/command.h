// The telq command's body: the command line, the table the rules choose, the look-up and its
// listing in the format asked for, and the status it ends with (0 found, 1 none, 2 trouble).
#pragma once

#include <string>

namespace telq::command {

// Ends the program with the command's status.
[[noreturn]] void RunCommand(int argc, char** argv);

// The usage text in the user's language, and the version lines.
std::string HelpText();
std::string VersionText();

}  // namespace telq::command
