// What every platform layer does alike when the program starts (program_start.cc).
#pragma once

#include <string>
#include <vector>

namespace telq {

// The command-line arguments after the program name, as the C run time split them (on Windows
// in the ANSI code page). Each platform layer's HostArguments starts from them.
std::vector<std::string> RunTimeArguments(int argc, char** argv);

// Makes the console's last flush an exit procedure of the C run time, once; after output that
// standard output refused it ends the program with status 1. PlatformStartup calls it before
// the engine registers any of its own, so it runs after them, and they may still write.
void FlushConsoleAtExit();

}  // namespace telq
