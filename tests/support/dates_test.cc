// Dates: the date numbers and their range, leap years and valid dates, the storage text, every
// date style's text and its reading back, the century a short year gets, and the style each
// program takes at start-up from the locale (in a child process under that locale).
#include "engine/support/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

// Sets DateStyle for one test and puts the program's own style back afterwards.
class TStyleGuard {
 public:
  // The initializer list runs before the body, so saved_ holds the old style by the time DateStyle
  // is overwritten.
  explicit TStyleGuard(uint8_t style) : saved_(DateStyle) { DateStyle = style; }
  ~TStyleGuard() { DateStyle = saved_; }
  // A copy would write the saved style back a second time, perhaps over a style set in between.
  TStyleGuard(const TStyleGuard&) = delete;
  TStyleGuard& operator=(const TStyleGuard&) = delete;

 private:
  uint8_t saved_;
};

struct TYmd {
  uint16_t year, month, day;
};

// TYmd lists the year first, while DateToNumber takes month, day, year. All are uint16_t, so the
// compiler would not notice a swap.
int32_t Number(TYmd d) {
  return DateToNumber(d.month, d.day, d.year);
}

// The year that a short year text gets in front of it from the clock's century.
uint16_t WithCentury(const std::string& shortYear) {
  // With the century "20", "31" gives 2031, but the single digit "7" gives the year 207, because
  // nothing pads it.
  return static_cast<uint16_t>(std::stoi((CenturyText() + shortYear).substr(0, 4)));
}

TEST(Dates, KnownDateNumbers) {
  const struct {
    TYmd date;
    int32_t number;
  } cases[] = {
      {{2000, 1, 1}, 2451545},
      {{1999, 12, 31}, 2451544},
      {{2000, 2, 29}, 2451604},
      {{1970, 1, 1}, 2440588},
      {{1858, 11, 17}, 2400001},
      {{0, 3, 1}, 1721120},
      {{65535, 12, 31}, 25657575},
      // No switch to the Julian calendar: the ten days of 1582 are there.
      {{1582, 10, 4}, 2299150},
      {{1582, 10, 15}, 2299161},
      // 4000 is no leap year.
      {{4000, 2, 28}, 3182088},
      {{4000, 3, 1}, 3182089},
  };
  // Each row is checked in both directions. The rows around October 1582 differ by 11 (2299161 -
  // 2299150), as they do in a calendar that skips no days, and the two rows of 4000 differ by 1,
  // which leaves no room for a 29 February.
  for (const auto& c : cases) {
    EXPECT_EQ(Number(c.date), c.number) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    uint16_t month = 0, day = 0, year = 0;
    NumberToDate(c.number, month, day, year);
    EXPECT_EQ(year, c.date.year);
    EXPECT_EQ(month, c.date.month);
    EXPECT_EQ(day, c.date.day);
  }
}

TEST(Dates, DateToNumberOutsideTheRange) {
  // January and February of year 0 lie before the first date.
  EXPECT_EQ(DateToNumber(1, 1, 0), InvalidDate);
  EXPECT_EQ(DateToNumber(2, 28, 0), InvalidDate);
  // Unchecked days and months still land somewhere or give -1, never overflow.
  EXPECT_EQ(DateToNumber(65535, 65535, 65535), InvalidDate);
  // 65535 is the largest year a uint16_t holds. Its first day must still follow directly on the
  // last day of 65534.
  EXPECT_EQ(DateToNumber(1, 1, 65535), DateToNumber(12, 31, 65534) + 1);
}

// Besides the usual 4, 100 and 400 rules, multiples of 4000 are common years: 2400 is leap, but
// 4000, 8000 and 12000 are not. 65532 is the last leap year that fits the type.
TEST(Dates, LeapYears) {
  const struct {
    uint16_t year;
    bool leap;
  } cases[] = {{0, true},      {4, true},    {100, false},  {400, true},   {1900, false},
               {2000, true},   {2024, true}, {2023, false}, {4000, false}, {8000, false},
               {12000, false}, {2400, true}, {65532, true}, {65535, false}};
  for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(Dates, ValidDates) {
  const struct {
    uint16_t month, day, year;
    bool valid;
  } cases[] = {
      {2, 29, 4000, false},  {2, 29, 2000, true},     {2, 29, 1900, false},  {2, 28, 1900, true},
      {1, 1, 0, false},      {2, 1, 0, false},        {3, 1, 0, true},       {0, 1, 2000, false},
      {13, 1, 2000, false},  {1, 0, 2000, false},     {1, 31, 2000, true},   {4, 31, 2000, false},
      {6, 30, 2000, true},   {9, 31, 2000, false},    {11, 31, 2000, false}, {12, 31, 65535, true},
      {12, 32, 2000, false}, {65535, 1, 2000, false},
  };
  // The columns follow the argument order month, day, year, but the failure message prints the
  // year first.
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDate(c.month, c.day, c.year), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Dates, Year0HasNoJanuaryOrFebruary) {
  // Year 0 is a leap year, but its 29 February lies before the range.
  EXPECT_FALSE(IsValidDate(2, 29, 0));
  // Together with the known number of 1 March of year 0, this fixes FirstDateNumber at 1721120.
  EXPECT_EQ(DateToNumber(3, 1, 0), FirstDateNumber);
}

TEST(Dates, NumberToDateOutsideTheRangeGivesZeros) {
  // The numbers directly before and after the range pin both bounds exactly; the two INT32
  // extremes show that far values are refused as well.
  for (int32_t number : {0, -1, FirstDateNumber - 1, LastDateNumber + 1, INT32_MIN, INT32_MAX}) {
    // The fields start at 9 so that the zeros below must have been written by NumberToDate and not
    // left over from here.
    uint16_t month = 9, day = 9, year = 9;
    NumberToDate(number, month, day, year);
    EXPECT_EQ(month, 0) << number;
    EXPECT_EQ(day, 0) << number;
    EXPECT_EQ(year, 0) << number;
  }
}

// Walks the calendar in order and counts along in expected. A day that IsValidDate wrongly accepts
// or refuses shifts the count against DateToNumber, so the three functions check each other.
TEST(Dates, EveryValidDateRoundTripsAndDaysAreConsecutive) {
  int32_t expected = FirstDateNumber;
  int failures = 0;
  // The counter is wider than a year because a uint16_t would wrap from 65535 to 0 and the loop
  // would not end.
  for (uint32_t year = 0; year <= 65535; ++year) {
    for (uint16_t month = 1; month <= 12; ++month) {
      for (uint16_t day = 1; day <= 31; ++day) {
        const auto y = static_cast<uint16_t>(year);
        if (!IsValidDate(month, day, y)) continue;
        const int32_t number = DateToNumber(month, day, y);
        uint16_t m = 0, d = 0, back = 0;
        NumberToDate(number, m, d, back);
        // The && counts a failure only on a mismatch. The first five are reported in detail and
        // the rest only counted, since one shifted day makes every later date mismatch too.
        if ((number != expected || m != month || d != day || back != y) && ++failures <= 5) {
          ADD_FAILURE() << year << "-" << month << "-" << day << ": number " << number
                        << ", expected " << expected << ", back " << back << "-" << m << "-" << d;
        }
        ++expected;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // The last valid date was the last number: every number of the range is a date.
  EXPECT_EQ(expected - 1, LastDateNumber);
}

// Two kinds of bad number give different texts: zero and below give eight blanks, while a positive
// number outside the range gives eight zeros.
TEST(Dates, DateToStorage) {
  const struct {
    int32_t number;
    std::string text;
  } cases[] = {
      {2451545, "20000101"},
      {0, "        "},
      {-1, "        "},
      {100, "00000000"},                    // positive but before the range
      {LastDateNumber + 1, "00000000"},     // after the range
      {FirstDateNumber, "00000301"},        // year 0
      {DateToNumber(3, 5, 7), "00070305"},  // short years are filled with zeros
      {DateToNumber(1, 1, 10000), "10000101"},
      {LastDateNumber, "65531231"},  // a year above 9999 keeps its first four digits
  };
  for (const auto& c : cases) EXPECT_EQ(DateToStorage(c.number), c.text) << c.number;
}

TEST(Dates, StylesTemplatesAndMasks) {
  // The array size ties the table to DateStyleCount: too many rows do not compile, and too few
  // leave empty strings that fail below. The template has four places for the year and is ten
  // characters long; the mask has two and is eight long.
  const struct {
    TDateOrder order;
    std::string templ, mask;
  } styles[DateStyleCount] = {
      {TDateOrder::MonthDayYear, "  /  /    ", "  /  /  "},
      {TDateOrder::YearMonthDay, "    .  .  ", "  .  .  "},
      {TDateOrder::DayMonthYear, "  /  /    ", "  /  /  "},
      {TDateOrder::DayMonthYear, "  /  /    ", "  /  /  "},
      {TDateOrder::DayMonthYear, "  .  .    ", "  .  .  "},
      {TDateOrder::DayMonthYear, "  -  -    ", "  -  -  "},
      {TDateOrder::YearMonthDay, "    /  /  ", "  /  /  "},
      {TDateOrder::MonthDayYear, "  -  -    ", "  -  -  "},
      {TDateOrder::MonthDayYear, "  /  /    ", "  /  /  "},
      {TDateOrder::DayMonthYear, "  /  /    ", "  /  /  "},
      {TDateOrder::YearMonthDay, "    /  /  ", "  /  /  "},
  };
  for (uint8_t s = 0; s < DateStyleCount; ++s) {
    EXPECT_EQ(DateStyleOrder(s), styles[s].order) << int{s};
    EXPECT_EQ(DateStyleTemplate(s), styles[s].templ) << int{s};
    EXPECT_EQ(DateStyleMask(s), styles[s].mask) << int{s};
  }
  // A style the program never sets reads as style 0 rather than past the table.
  EXPECT_EQ(DateStyleMask(11), "  /  /  ");
  EXPECT_EQ(DateStyleMask(255), "  /  /  ");
}

// 1 January reads the same with day and month swapped, so it shows the separators and the year's
// place. 31 December tells the two apart: style 0 gives "12/31/24" and style 2 gives "31/12/24".
TEST(Dates, DateToTextInEveryStyle) {
  const int32_t newYear = 2451545;  // 1 January 2000
  const int32_t yearEnd = DateToNumber(12, 31, 2024);
  const struct {
    uint8_t style;
    std::string newYear, yearEnd;
  } cases[] = {
      {0, "01/01/00", "12/31/24"}, {1, "00.01.01", "24.12.31"},  {2, "01/01/00", "31/12/24"},
      {3, "01/01/00", "31/12/24"}, {4, "01.01.00", "31.12.24"},  {5, "01-01-00", "31-12-24"},
      {6, "00/01/01", "24/12/31"}, {7, "01-01-00", "12-31-24"},  {8, "01/01/00", "12/31/24"},
      {9, "01/01/00", "31/12/24"}, {10, "00/01/01", "24/12/31"},
  };
  for (const auto& c : cases) {
    // The guard lives for one pass of the loop, so the old style is back before the next case.
    TStyleGuard guard(c.style);
    EXPECT_EQ(DateToText(newYear), c.newYear) << int{c.style};
    EXPECT_EQ(DateToText(yearEnd), c.yearEnd) << int{c.style};
  }
}

// Unlike DateToStorage, DateToText makes no difference between the kinds of bad number: 100 gives
// the blank mask here but zeros there.
TEST(Dates, DateToTextOfNoDateIsTheBlankMask) {
  for (uint8_t s = 0; s < DateStyleCount; ++s) {
    TStyleGuard guard(s);
    for (int32_t number : {0, -1, 100, LastDateNumber + 1, INT32_MIN}) {
      EXPECT_EQ(DateToText(number), DateStyleMask(s)) << int{s} << " " << number;
    }
  }
  TStyleGuard guard(4);
  EXPECT_EQ(DateToText(0), "  .  .  ");
}

// The text keeps the last two digits of the year, whatever its width: 7 gives "07", 123 gives "23"
// and 65535 gives "35". The storage text keeps the first four instead.
TEST(Dates, DateToTextYearsOfEveryWidth) {
  TStyleGuard guard(4);
  EXPECT_EQ(DateToText(FirstDateNumber), "01.03.00");
  EXPECT_EQ(DateToText(DateToNumber(3, 5, 7)), "05.03.07");
  EXPECT_EQ(DateToText(DateToNumber(3, 5, 123)), "05.03.23");
  EXPECT_EQ(DateToText(DateToNumber(3, 5, 10045)), "05.03.45");
  EXPECT_EQ(DateToText(LastDateNumber), "31.12.35");
}

TEST(Dates, StorageToDate) {
  const struct {
    std::string text;
    int32_t number;
  } cases[] = {
      {"20000101", 2451545},
      {"20000230", -1},
      {"        ", -1},
      {"", -1},
      {"2000010", -1},             // the day is one character
      {"200001", -1},              // no day at all
      {"20000101xy", 2451545},     // only the first 8 of 10 characters are parts
      {"2000010112345", 2451545},  // cut to 10 characters
      {"00000301", FirstDateNumber},
      {"00000229", -1},
      {" 2000101", DateToNumber(1, 1, 200)},  // blanks before a part are skipped
      {"2000 101", 2451545},                  // " 1" is the month
      {"20000 01", -1},                       // "0 ": a blank after the digits is not
      {"2000ab01", -1},
      {"19991231", 2451544},
  };
  // The parts are taken by position, four characters for the year and two each for month and day:
  // "2000 101" splits into "2000", " 1" and "01".
  for (const auto& c : cases) EXPECT_EQ(StorageToDate(c.text), c.number) << '"' << c.text << '"';
}

TEST(Dates, StorageTextRoundTrips) {
  // The years here stay below 10000. A later one loses its fifth digit in the storage text and
  // would read back as another date: LastDateNumber gives "65531231", the year 6553.
  for (int32_t number : {FirstDateNumber, 2299150, 2451545, 3182088, 3182089, 5000000}) {
    EXPECT_EQ(StorageToDate(DateToStorage(number)), number) << number;
  }
}

TEST(Dates, TakeDigitRun) {
  const struct {
    std::string text, run, rest;
  } cases[] = {
      {"12.34", "12", "34"}, {"", "", ""},   {"123456x9", "1234", "9"}, {".5", "", "5"},
      {"2000", "2000", ""},  {"7", "7", ""}, {" 1.01", "", "1.01"},     {"ab", "", "b"},
  };
  for (const auto& c : cases) {
    // TakeDigitRun moves this view forward past the run and one character after it. In "123456x9"
    // the run is cut to "1234", the surplus "56" is dropped, then the "x", and "9" remains.
    std::string_view text = c.text;
    EXPECT_EQ(TakeDigitRun(text), c.run) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(Dates, TextToDateEmptyAndStorageFormInEveryStyle) {
  for (uint8_t s = 0; s < DateStyleCount; ++s) {
    TStyleGuard guard(s);
    // Text of nothing but blanks and separators counts as an empty date, which the caller can tell
    // from the -1 given for text that is no date.
    EXPECT_EQ(TextToDate(""), EmptyDate) << int{s};
    EXPECT_EQ(TextToDate("        "), EmptyDate) << int{s};
    EXPECT_EQ(TextToDate(DateStyleMask(s)), EmptyDate) << int{s};
    EXPECT_EQ(TextToDate(" -./ -./"), EmptyDate) << int{s};
    EXPECT_EQ(TextToDate("20000101"), 2451545) << int{s};
    EXPECT_EQ(TextToDate("20000230"), -1) << int{s};
    EXPECT_EQ(TextToDate("abcdefgh"), -1) << int{s};
    // The display text has only two year digits, so the date comes back in the clock's century,
    // which need not be the 2000 it was made from.
    EXPECT_EQ(TextToDate(DateToText(2451545)), DateToNumber(1, 1, WithCentury("00"))) << int{s};
  }
}

TEST(Dates, TextToDateByStyle) {
  struct TCase {
    uint8_t style;
    std::string text;
    int32_t number;
  };
  const TCase cases[] = {
      // Day first, with the style's own separator and any other.
      {4, "1.1.00", DateToNumber(1, 1, WithCentury("00"))},
      {4, "01.01.2000", 2451545},
      {4, "01/01/2000", 2451545},
      {4, "01-01-2000", 2451545},
      {4, "1 1 2000", 2451545},
      {4, " 1.01.00", -1},  // the leading blank makes the first part empty
      {4, "31.02.00", -1},
      {4, "29.02.2000", 2451604},
      {4, "29.02.1900", -1},
      {4, "31.12.1999", 2451544},
      {4, "1.1.7", DateToNumber(1, 1, WithCentury("7"))},  // "7" becomes "207"
      {4, "1.1.", -1},                                     // no year part
      {4, "1..2000", -1},                                  // an empty month part
      {4, "1.1.2000xy", 2451545},                          // after the third part: ignored
      {4, "1.1.123456", DateToNumber(1, 1, 1234)},         // a run is cut to 4 characters
      {4, "01.01.2000 and more", 2451545},                 // cut to 10 characters first
      {4, "01.01.20000", DateToNumber(1, 1, 2000)},
      {4, "1.13.2000", -1},
      // Three digits are the year itself, with no century in front: year 123, 999, 12, and the
      // first day of year 0's range.
      {4, "1.1.123", DateToNumber(1, 1, 123)},
      {4, "31.12.999", DateToNumber(12, 31, 999)},
      {4, "1.1.012", DateToNumber(1, 1, 12)},
      {4, "1.3.000", FirstDateNumber},
      {4, "1.1.000", -1},
      {2, "02/01/2000", DateToNumber(1, 2, 2000)},
      {3, "02/01/2000", DateToNumber(1, 2, 2000)},
      {5, "02-01-2000", DateToNumber(1, 2, 2000)},
      {9, "02.01.2000", DateToNumber(1, 2, 2000)},
      // Month first.
      {0, "12/31/1999", 2451544},
      {0, "1/2/2000", DateToNumber(1, 2, 2000)},
      {0, "31/12/1999", -1},
      {7, "12-31-99", DateToNumber(12, 31, WithCentury("99"))},
      {0, "12/31/123", DateToNumber(12, 31, 123)},
      {8, "02.01.2000", DateToNumber(2, 1, 2000)},
      // Year first.
      {1, "2000.01.02", DateToNumber(1, 2, 2000)},
      {1, "00.01.02", DateToNumber(1, 2, WithCentury("00"))},
      {1, "123.01.02", DateToNumber(1, 2, 123)},
      {10, "099/12/31", DateToNumber(12, 31, 99)},
      {6, "1999/12/31", 2451544},
      {10, "1999/12/31", 2451544},
      {10, "31/12/1999", -1},
      // Out-of-range style values read as style 0.
      {200, "12/31/1999", 2451544},
  };
  for (const auto& c : cases) {
    TStyleGuard guard(c.style);
    EXPECT_EQ(TextToDate(c.text), c.number) << "style " << int{c.style} << " \"" << c.text << '"';
  }
}

TEST(Dates, TextToDateReadsBackEveryStylesOwnText) {
  for (uint8_t s = 0; s < DateStyleCount; ++s) {
    TStyleGuard guard(s);
    // The day 19 cannot be a month and differs from the year 31, so parts read in the wrong order
    // do not give this number. The year lies in the clock's century because the text loses the
    // century.
    const int32_t number = DateToNumber(7, 19, WithCentury("31"));
    EXPECT_EQ(TextToDate(DateToText(number)), number) << int{s};
  }
}

TEST(Dates, CenturyTextIsTheClocksCentury) {
  uint16_t year = 0, month = 0, day = 0;
  GetDate(year, month, day);
  const std::string century = CenturyText();
  // A fatal check, so that std::stoi does not throw on an empty text.
  ASSERT_EQ(century.size(), 2u);
  EXPECT_EQ(std::stoi(century), year / 100);
}

// A pair without a style of its own falls back to 8, whose order is month first. This holds even
// when the first field is the day: 'D' with a blank gives 8.
TEST(Dates, StyleForRegionalFormat) {
  const struct {
    char first, separator;
    uint8_t style;
  } cases[] = {
      {'D', '-', 5}, {'D', '.', 4},  {'D', '/', 9}, {'D', ' ', 8},
      {'D', 0, 8},   {'d', '.', 4},  // the first character is upper-cased
      {'M', '-', 7}, {'M', '/', 8},  {'M', '.', 8}, {'m', '-', 7},
      {'Y', '.', 1}, {'Y', '/', 10}, {'Y', '-', 8}, {'y', '/', 10},
      {0, '.', 8},   {'X', '/', 8},  {'G', '.', 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateStyleFor(c.first, c.separator), c.style)
        << int{c.first} << " " << int{c.separator};
  }
}

TEST(Dates, DosKeepsStyle0) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS program never changes its style";
  // This also relies on the guards of the earlier tests having put the style back.
  EXPECT_EQ(DateStyle, 0);
  DatesStartup();
  EXPECT_EQ(DateStyle, 0);
}

// The style that start-up chooses in a child process under the given locale, or -1 when the
// host lacks that locale.
int StartupStyleUnder(const char* locale) {
  // The result travels as the child's exit status, so the marker must fit in one byte and lie
  // outside the style numbers, which end at 10.
  constexpr int NoSuchLocale = 200;
  const test::TRunResult run = test::RunInChild([&] {
    // LC_ALL overrides LANG and the other LC_ variables, and the final 1 replaces a value already
    // set, so the host's own settings have no say.
    setenv("LC_ALL", locale, 1);
    if (std::setlocale(LC_ALL, "") == nullptr) return NoSuchLocale;
    // Starting from 0 shows that a result of 8 or 4 was chosen by start-up.
    DateStyle = 0;
    PlatformStartup();
    DatesStartup();
    return static_cast<int>(DateStyle);
  });
  return run.ExitStatus == NoSuchLocale ? -1 : run.ExitStatus;
}

TEST(Dates, W32TakesItsStyleFromTheLocale) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 program reads the regional settings";
  // The C locale exists on every host, so this result needs no check for -1. Its format is 'M' and
  // '/', which DateStyleFor turns into 8.
  EXPECT_EQ(StartupStyleUnder("C"), 8);
  const int utf8 = StartupStyleUnder("C.UTF-8");
  if (utf8 != -1) {
    EXPECT_EQ(utf8, 8);
  }
  const int russian = StartupStyleUnder("ru_RU.UTF-8");
  // The skip comes last, so the checks above have already run on a host without the Russian
  // locale. Where it exists, 'D' and '.' give style 4.
  if (russian == -1) GTEST_SKIP() << "no ru_RU locale on this host";
  EXPECT_EQ(russian, 4);
}

}  // namespace
}  // namespace telq
