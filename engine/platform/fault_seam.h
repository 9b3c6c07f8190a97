// The seam under the host calls, for tests: each host call of a platform layer (host_calls.h)
// asks it at the call, as the overridable system calls of the best embedded databases do, and
// the clock asks it for the time of day. A test can so fail any host call with that call's own
// failure code and see the road the layer takes then, make a transfer stop short, run the clock
// ahead, give the retry window other seconds than the build's and stand a console in for
// standard output. The engine holds only the hook; what goes wrong is decided by a seam that only
// code linked into a test can install (tests/helpers/fault_plan.h), so a program carries no way
// to set one. While none is installed a call pays one predictable branch on a plain global.
#pragma once

#include <cstdint>

#include "engine/build.h"
#include "engine/platform/host_calls.h"
#include "engine/platform/platform.h"

namespace telq {

namespace test {
class TSeamInstaller;
}

// A console that a test's seam stands in for standard output, where the host has none whose
// every property the test can set and read (Wine keeps a console's buffer as tall as its
// window): the rows of its screen buffer and of its window.
struct TSeamConsole {
  int16_t BufferRows = 0;
  int16_t WindowRows = 0;
};

// What a test puts under the host calls.
class TFaultSeam {
 public:
  // 0 lets the call go on; a transfer's count may have been lowered, so that it moves only its
  // first bytes. Else the build's code the call fails with, as the last-error cell holds it.
  virtual int32_t Fault(THostCall call, THandle handle, int32_t& count) = 0;
  // True with the time of day the clock is to show; false leaves the host's clock.
  virtual bool Time(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) = 0;
  // The seconds of a retry window by that clock, given the build's: a test may shorten it.
  virtual uint16_t WindowSeconds(uint16_t build) = 0;
  // True when standard output is to be taken for the console set here (the Win32 console asks);
  // a write of wide text to it then goes to Shown, as the units the console would show, instead
  // of the host. Shown answers how many of them it took.
  virtual bool Console(TSeamConsole& console) = 0;
  virtual int32_t Shown(const char16_t* units, int32_t count) = 0;

 protected:
  ~TFaultSeam() = default;
};

class TSeamHook {
 public:
  // The seam a test installed, or none: all that a host call looks at otherwise.
  static TFaultSeam* Installed() { return seam_; }

 private:
  friend class test::TSeamInstaller;
  // Lets standard output take the program's bytes again after a seam made it refuse them; each
  // console defines it.
  static void ForgetConsoleRefusal();
  static inline TFaultSeam* seam_ = nullptr;
};

// For the platform layers, at each host call: 0, or the code the call is to fail with. A
// transfer's count may come back lowered.
template <THostCall Call>
[[gnu::always_inline]] inline int32_t SeamFault(THandle handle, int32_t& count) {
  static_assert(HasHostCallRow(Call), "a host call without a row in host_calls.h");
  TFaultSeam* const seam = TSeamHook::Installed();
  if (seam == nullptr) [[likely]]
    return 0;
  return seam->Fault(Call, handle, count);
}

template <THostCall Call>
[[gnu::always_inline]] inline int32_t SeamFault(THandle handle = BadHandle) {
  static_assert(HasHostCallRow(Call), "a host call without a row in host_calls.h");
  TFaultSeam* const seam = TSeamHook::Installed();
  if (seam == nullptr) [[likely]]
    return 0;
  int32_t count = 0;
  return seam->Fault(Call, handle, count);
}

// True with the seam's time of day, when its clock runs ahead.
inline bool SeamTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) {
  TFaultSeam* const seam = TSeamHook::Installed();
  if (seam == nullptr) [[likely]]
    return false;
  return seam->Time(hour, minute, second, fraction);
}

// True with the console that a test stands in for standard output.
inline bool SeamConsole(TSeamConsole& console) {
  TFaultSeam* const seam = TSeamHook::Installed();
  if (seam == nullptr) [[likely]]
    return false;
  return seam->Console(console);
}

// The seconds of a retry window: the build's RetrySeconds, or what the seam makes of them.
inline uint16_t SeamRetrySeconds() {
  TFaultSeam* const seam = TSeamHook::Installed();
  if (seam == nullptr) [[likely]]
    return RetrySeconds;
  return seam->WindowSeconds(RetrySeconds);
}

}  // namespace telq
