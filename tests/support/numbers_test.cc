// The run time's conversions: text to real (what counts as a number, and the value in each of
// the two real types), text to integer in both programs' forms, and real to fixed-point text.
#include "engine/support/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "engine/build.h"

namespace telq {
namespace {

struct TRealCase {
  const char* Text;
  bool IsNumber;
  long double Value;
};

// The rule: leading blanks, a sign, digits with a point and fraction, an exponent, nothing
// after it.
constexpr TRealCase Cases[] = {
    {"12.5", true, 12.5L},    {"12.50", true, 12.5L}, {"   -3", true, -3.0L},
    {"+7", true, 7.0L},       {"5.", true, 5.0L},     {".5", true, 0.5L},
    {"-.25", true, -0.25L},   {"1E3", true, 1000.0L}, {"1e-3", true, 0.001L},
    {"2.5e+2", true, 250.0L}, {"007", true, 7.0L},    {"0.1", true, 0.1L},
    {"12,5", false, 0},       {"", false, 0},         {"   ", false, 0},
    {"-", false, 0},          {".", false, 0},        {"+.", false, 0},
    {"1e", false, 0},         {"1e+", false, 0},      {"e5", false, 0},
    {"1x", false, 0},         {"1 ", false, 0},       {"1 2", false, 0},
    {"--1", false, 0},        {"0x10", false, 0},     {"inf", false, 0},
    {"nan", false, 0},        {"1.2.3", false, 0},
};

TEST(TextToReal, TakesTheWholeTextByTheRuleInBothRealTypes) {
  for (const TRealCase& c : Cases) {
    SCOPED_TRACE(c.Text);
    long double extended = 42;
    double plain = 42;
    EXPECT_EQ(TextToReal(c.Text, extended), c.IsNumber);
    EXPECT_EQ(TextToReal(c.Text, plain), c.IsNumber);
    if (c.IsNumber) {
      EXPECT_EQ(extended, c.Value);
      EXPECT_EQ(plain, static_cast<double>(c.Value));
    } else {
      EXPECT_EQ(extended, 42) << "a text that is no number leaves the value alone";
      EXPECT_EQ(plain, 42);
    }
  }
}

// The double comes from the text in one rounding, never through a long double: for these
// texts, just above a point halfway between two doubles, the long double lands on that point
// and a second rounding would go to the even neighbour below.
TEST(TextToReal, DoubleIsRoundedOnceFromTheText) {
  for (const char* text : {"1.00000000000000011102230246251565404236316680908203125001",
                           "9007199254740993.0000000001"}) {
    SCOPED_TRACE(text);
    const std::string s(text);
    double expected = 0;
    std::from_chars(s.data(), s.data() + s.size(), expected);
    double value = 0;
    long double extended = 0;
    ASSERT_TRUE(TextToReal(text, value));
    ASSERT_TRUE(TextToReal(text, extended));
    EXPECT_EQ(value, expected);
    EXPECT_NE(value, static_cast<double>(extended));
  }
}

TEST(TextToReal, LongNumbersAndLargeExponentsGoTheLibraryWay) {
  long double value = 0;
  ASSERT_TRUE(TextToReal("123456789012345678901234567890", value));
  EXPECT_EQ(value, 123456789012345678901234567890.0L);
  ASSERT_TRUE(TextToReal("1e400", value)) << "within a long double's range";
  EXPECT_EQ(value, 1e400L);
  ASSERT_TRUE(TextToReal("1e-30", value));
  EXPECT_EQ(value, 1e-30L);
  double plain = 7;
  EXPECT_FALSE(TextToReal("1e400", plain)) << "beyond a double's range";
  EXPECT_EQ(plain, 7);
  ASSERT_TRUE(TextToReal("0e999999999", value)) << "zero stays zero whatever its exponent";
  EXPECT_EQ(value, 0);
}

TEST(TextToReal, NegativeZeroKeepsItsSign) {
  long double extended = 0;
  double plain = 0;
  ASSERT_TRUE(TextToReal("-0", extended));
  ASSERT_TRUE(TextToReal("-0.0", plain));
  EXPECT_TRUE(std::signbit(extended));
  EXPECT_TRUE(std::signbit(plain));
}

struct TNumberCase {
  const char* Text;
  bool Valid;
  int32_t Value;
  bool DosValid;  // the DOS run time takes no X forms
};

TEST(RunTimeInteger, Forms) {
  const TNumberCase cases[] = {
      {"0", true, 0, true},
      {"10", true, 10, true},
      {"007", true, 7, true},
      {"   42", true, 42, true},
      {"-5", true, -5, true},
      {"+5", true, 5, true},
      {" -5", true, -5, true},
      {"- 5", false, 0, false},
      {"5 ", false, 0, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"-", false, 0, false},
      {"12a", false, 0, false},
      {"2147483647", true, INT32_MAX, true},
      {"-2147483648", true, INT32_MIN, true},
      {"2147483648", false, 0, false},
      {"-2147483649", false, 0, false},
      {"99999999999999999999999", false, 0, false},
      {"$1F", true, 31, true},
      {"$1f", true, 31, true},
      {"-$10", true, -16, true},
      {"$7FFFFFFF", true, INT32_MAX, true},
      {"$FFFFFFFF", true, -1, true},
      {"$000000000001", true, 1, true},
      {"$100000000", false, 0, false},
      {"$", false, 0, false},
      {"$G", false, 0, false},
      {"X1F", true, 31, false},
      {"x1f", true, 31, false},
      {"0X1F", true, 31, false},
      {"0x1F", true, 31, false},
      {"-X10", true, -16, false},
      {"X", false, 0, false},
      {"0X", false, 0, false},
  };
  for (const TNumberCase& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t value = 12345;
    bool valid = IsDos ? c.DosValid : c.Valid;
    EXPECT_EQ(RunTimeInteger(c.Text, value), valid);
    if (valid) {
      EXPECT_EQ(value, c.Value);
    }
  }
}

struct TFixedCase {
  long double Value;
  unsigned Decimals;
  const char* Text;
};

TEST(FormatFixed, RoundsHalfAwayFromZeroOnTheShortestForm) {
  const TFixedCase cases[] = {
      {0, 2, "0.00"},
      {-1, 2, "-1.00"},
      {123.456L, 2, "123.46"},
      {0.125L, 2, "0.13"},
      {-0.125L, 2, "-0.13"},
      {1.234L, 2, "1.23"},
      {9.999L, 2, "10.00"},
      {99.999L, 2, "100.00"},
      {2.5L, 0, "3"},
      {-2.5L, 0, "-3"},
      {2.4L, 0, "2"},
      {3.14159L, 3, "3.142"},
      {12, 0, "12"},
      {7, 4, "7.0000"},
      {1e10L, 0, "10000000000"},
      {1e25L, 1, "10000000000000000000000000.0"},
      // Rounded on the shortest form, as written, not on the binary value below it.
      {1.005L, 2, "1.01"},
      {2.675L, 2, "2.68"},
      // A negative value that rounds to zero has no sign, nor has negative zero.
      {-0.001L, 2, "0.00"},
      {-0.0L, 2, "0.00"},
      {-0.4L, 0, "0"},
      {std::numeric_limits<long double>::denorm_min(), 2, "0.00"},
      {-std::numeric_limits<long double>::denorm_min(), 3, "0.000"},
      {std::numeric_limits<long double>::quiet_NaN(), 2, "nan"},
      {std::numeric_limits<long double>::infinity(), 3, "inf"},
      {-std::numeric_limits<long double>::infinity(), 0, "-inf"},
  };
  for (const TFixedCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FormatFixed(c.Value, c.Decimals), c.Text);
  }
}

TEST(FormatFixed, TheLargestValueIsWrittenInFull) {
  const std::string text = FormatFixed(std::numeric_limits<long double>::max(), 1);
  EXPECT_EQ(text.size(), 4933u + 2u) << "4933 whole digits, a point and one decimal";
  EXPECT_EQ(text.substr(0, 5), "11897");
  EXPECT_EQ(text.substr(text.size() - 2), ".0");
}

}  // namespace
}  // namespace telq
