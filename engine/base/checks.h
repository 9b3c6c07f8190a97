// Checks of the states the code relies on: TELQ_ASSERT(condition) where a broken state would
// otherwise lead to a wrong answer, a read outside a buffer or a lock never given back. The
// checks are compiled into the test builds (the build option TELQ_CHECKS, on in a tree that
// builds the tests) and out of the programs users run, where the condition is not evaluated
// and costs nothing. A check that fails writes the condition and where it stands to standard
// error and ends the program at once, so that the broken state fails the test that reached it.
#pragma once

namespace telq {

#if defined(TELQ_CHECKS)
inline constexpr bool ChecksOn = true;
#else
inline constexpr bool ChecksOn = false;
#endif

// The end of a failed check: its message, then abort. It writes through the C library's own
// standard error, not the platform's, so that a check works in every layer, the platform's too.
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

}  // namespace telq

#if defined(TELQ_CHECKS)
#define TELQ_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::telq::CheckFailed(#condition, __FILE__, __LINE__))
#else
// Still compiled, so that a check cannot rot while it is switched off, but never evaluated.
#define TELQ_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
