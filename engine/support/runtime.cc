/*
 * Ends the program once the registered exit procedures have run.
 */
#include "engine/support/runtime.h"

#include <cstdlib>

#include "engine/platform/platform.h"

namespace telq {

TExitProc ExitProc = nullptr;

void RunExitProcedures() {
  while (ExitProc != nullptr) {
    TExitProc next = ExitProc;
    // Cleared before the call, so that a procedure next puts back runs in turn.
    ExitProc = nullptr;
    next();
  }
}

void Halt(int exitCode) {
  RunExitProcedures();
  ConsoleFlush();
  std::exit(exitCode);
}

}  // namespace telq
