// The POSIX platform layer's start-up in the user's locale (posix_locale.cc): the regional date
// format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/platform/platform.h"
#include "tests/helpers/platform_fixture.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::InLocale;
using test::LocaleInstalled;
using test::PlatformTest;
using test::TRunResult;
using test::WriteRaw;

TEST_F(PlatformTest, RegionalDateFormatOfTheLocale) {
  struct TCase {
    const char* Locale;
    char FirstField;
    char Separator;
  };
  for (const TCase& c : {TCase{"C", 'M', '/'}, TCase{"ru_RU.UTF-8", 'D', '.'}}) {
    SCOPED_TRACE(c.Locale);
    // A missing locale leaves the loop body by continue, so a host without ru_RU still checks the
    // C case.
    if (!LocaleInstalled(c.Locale)) {
      std::printf("locale %s is not installed; skipped\n", c.Locale);
      continue;
    }
    // The format is read inside the run and reported through descriptor 1, so the check below
    // compares captured output, not a variable: "M/" for C and "D." for ru_RU.UTF-8.
    const TRunResult run = InLocale(c.Locale, [] {
      const TRegionalDate date = RegionalDateFormat();
      WriteRaw(1, std::string{date.FirstField, date.Separator});
    });
    EXPECT_EQ(run.Output, (std::string{c.FirstField, c.Separator}));
  }
}

}  // namespace
}  // namespace telq
