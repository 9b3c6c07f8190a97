// Two exit procedures that show on standard output when and in which order they run, for the
// tests of the ways a run ends.
#pragma once

namespace telq::test {

// Chains "<first>" and then "<second>" onto the exit procedures.
void InstallExitProcs();

// What the two write when the chain runs: newest first.
inline constexpr const char* ExitTrace = "<second><first>";

}  // namespace telq::test
