// The program's run time: the chain of exit procedures and the one way to end the program.
#pragma once

namespace telq {

// An exit procedure that registers itself keeps the procedure it displaces and puts it back
// first thing when it runs, so the chain unwinds newest first.
using TExitProc = void (*)();
extern TExitProc ExitProc;

// Runs the chain of exit procedures until it is empty.
void RunExitProcedures();

// Ends the program: exit procedures, console flushed, exit code to the host.
[[noreturn]] void Halt(int exitCode);

}  // namespace telq
