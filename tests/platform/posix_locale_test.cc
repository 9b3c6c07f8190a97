// The POSIX platform layer's start-up in the user's locale (posix_locale.cc): the regional date
// format.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/platform.h"
#include "tests/helpers/fault_plan.h"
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

// Without the user's locale the program stays in the C locale: its console is CP866 itself, and
// the bytes pass as they are where a UTF-8 locale would convert them.
TEST_F(PlatformTest, WithoutTheUsersLocaleTheConsoleIsCp866) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the locale cannot be taken" : "the locale is taken");
    const TRunResult run = test::RunInChild([fails] {
      // As a program starts: in the C locale, the user's in the environment.
      std::setlocale(LC_ALL, "C");
      setenv("LC_ALL", "C.UTF-8", 1);
      if (fails) SetFaultPlan(OnlyCallsFail({THostCall::Locale}));
      PlatformStartup();
      ConsoleWrite("\x8f\xe0");  // Пр
      ConsoleFlush();
      WriteRaw(1, HostToOem("\xd0\x9f"));
    });
    EXPECT_EQ(run.Output,
              fails ? std::string("\x8f\xe0\xd0\x9f") : std::string("\xd0\x9f\xd1\x80\x8f"));
  }
}

}  // namespace
}  // namespace telq
