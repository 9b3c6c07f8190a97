// The run time's text-to-real conversion: what counts as a number, and the value in each of
// the two real types.
#include "engine/support/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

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

}  // namespace
}  // namespace telq
