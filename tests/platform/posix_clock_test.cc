// The POSIX platform layer's clock (posix_clock.cc).
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/platform_fixture.h"

namespace telq {
namespace {

using test::PlatformTest;

TEST_F(PlatformTest, DateAndTimeAreTheLocalClock) {
  // The clock the platform reads: time() may lag it by a tick, just past a full second.
  const auto now = [] {
    timespec t = {};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  const time_t before = now();
  uint16_t year, month, day, hour, minute, second, fraction;
  GetDate(year, month, day);
  GetTime(hour, minute, second, fraction);
  const time_t after = now();
  std::tm first = {}, last = {};
  localtime_r(&before, &first);
  localtime_r(&after, &last);
  const auto dayMatches = [&](const std::tm& t) {
    return year == t.tm_year + 1900 && month == t.tm_mon + 1 && day == t.tm_mday;
  };
  EXPECT_TRUE(dayMatches(first) || dayMatches(last));
  const int seconds = hour * 3600 + minute * 60 + second;
  const int low = first.tm_hour * 3600 + first.tm_min * 60 + first.tm_sec;
  const int high = last.tm_hour * 3600 + last.tm_min * 60 + last.tm_sec;
  if (low <= high) {
    EXPECT_GE(seconds, low);
    EXPECT_LE(seconds, high);
  }
  EXPECT_LT(fraction, IsDos ? 100 : 1000);
}

}  // namespace
}  // namespace telq
