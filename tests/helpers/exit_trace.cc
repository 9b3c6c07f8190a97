/*
 * Chains two procedures onto ExitProc; each first restores the one saved before it, so a caller
 * repeating ExitProc runs second, first, then the older one.
 */
#include "tests/helpers/exit_trace.h"

#include "engine/platform/platform.h"
#include "engine/support/runtime.h"

namespace telq::test {

namespace {

TExitProc savedFirst = nullptr;
TExitProc savedSecond = nullptr;

void FirstExit() {
  ExitProc = savedFirst;
  ConsoleWrite("<first>");
}

void SecondExit() {
  ExitProc = savedSecond;
  ConsoleWrite("<second>");
}

}  // namespace

void InstallExitProcs() {
  savedFirst = ExitProc;
  ExitProc = FirstExit;
  savedSecond = ExitProc;
  ExitProc = SecondExit;
}

}  // namespace telq::test
