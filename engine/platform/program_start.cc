// The program's start on every host: the arguments as the run time split them, and the console
// flushed at the end. Each build and host links this beside its own platform layer.
#include "engine/platform/program_start.h"

#include <cstdlib>

#include "engine/platform/platform.h"

namespace telq {

std::vector<std::string> RunTimeArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

namespace {

// The last thing the program does: what is left of the output goes out, and output that
// standard output refused, then or before, ends the program with status 1 whatever its code.
void EndConsole() {
  ConsoleFlush();
  if (ConsoleRefused()) std::_Exit(1);
}

}  // namespace

void FlushConsoleAtExit() {
  static bool flushAtExit = false;
  if (!flushAtExit) {
    // Registered first, so it runs after the exit procedures, which may still write.
    std::atexit(EndConsole);
    flushAtExit = true;
  }
}

}  // namespace telq
