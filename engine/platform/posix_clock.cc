// The clock and the waits of both programs on a POSIX host: the local date and time, the
// fraction of a second in each program's own unit, and the pause between two tries of a wait.
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "engine/build.h"
#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"

namespace telq {

namespace {

void LocalNow(std::tm& local, long& nanoseconds) {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  nanoseconds = now.tv_nsec;
}

}  // namespace

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) {
  std::tm local = {};
  long nanoseconds = 0;
  LocalNow(local, nanoseconds);
  year = static_cast<uint16_t>(local.tm_year + 1900);
  month = static_cast<uint16_t>(local.tm_mon + 1);
  day = static_cast<uint16_t>(local.tm_mday);
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) {
  if (SeamTime(hour, minute, second, fraction)) [[unlikely]]
    return;
  std::tm local = {};
  long nanoseconds = 0;
  LocalNow(local, nanoseconds);
  hour = static_cast<uint16_t>(local.tm_hour);
  minute = static_cast<uint16_t>(local.tm_min);
  // A leap second counts as the last one of its minute.
  second = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  fraction = static_cast<uint16_t>(nanoseconds / (IsDos ? 10000000 : 1000000));
}

void YieldWhileWaiting() {
  // A pause cut short, by a signal or the seam, only ends the wait step early.
  if (SeamFault<THostCall::Pause>() != 0) [[unlikely]]
    return;
  const timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace telq
