// Finding a pattern in short values: every way of finding gives the first occurrence, bytes
// after a value are never taken for part of it, the search through records a stride apart
// (forwards and backwards), and random values against the standard library's plain search.
#include "engine/support/text_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace telq {
namespace {

// The answer every way of finding must give: the first occurrence, 1-based, or 0.
int32_t Expected(std::string_view value, std::string_view pattern) {
  if (pattern.empty()) return 0;
  const std::size_t at = value.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

// A value copied to the end of a heap block of its own that holds exactly room bytes from the
// value's start, so that a read past them shows under the address sanitizer.
class TExactBlock {
 public:
  TExactBlock(std::string_view value, std::size_t room, char filler)
      : bytes_(std::max(room, value.size()), filler) {
    if (!value.empty()) std::memcpy(bytes_.data(), value.data(), value.size());
  }
  const char* data() const { return bytes_.data(); }
  const char* end() const { return bytes_.data() + bytes_.size(); }

 private:
  std::vector<char> bytes_;
};

struct TFindCase {
  std::string Value;
  std::string Pattern;
};

TEST(TextFinder, EveryWayOfFindingGivesTheFirstOccurrence) {
  const std::string twenty(20, 'A');
  const TFindCase cases[] = {
      {"IVANOV              ", "IV"},
      {"PETROV-IVANOV       ", "IV"},
      {"IVANOV", "IVANOV"},
      {"IVANO", "IVANOV"},  // the pattern longer than the value
      {"", "A"},
      {"ABC", ""},  // an empty pattern is never found
      {"ABCABCABD", "ABD"},
      // First and last bytes agree where the middle does not, in short patterns and long ones.
      {"AXXB AYYB AZZB ABCB", "ABCB"},
      {"ABXA AXBA ABBA", "ABBA"},
      {"ABCDEFGHIJXL ABCDEFGHXJKL ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      // At the last start of one step of sixteen, at the first of the next, at the very end.
      {std::string(15, ' ') + "XY" + std::string(10, ' '), "XY"},
      {std::string(16, ' ') + "XY" + std::string(10, ' '), "XY"},
      {std::string(31, ' ') + "XY", "XY"},
      {std::string(32, ' ') + "XY", "XY"},
      {twenty + "B", "AB"},
      {twenty, "AAAA"},
      // Bytes above 0x7F (CP866 letters) and NUL bytes are bytes like any other.
      {"\x88\x82\x80\x8d\x8e\x82", "\x80\x8d"},
      {std::string("AB\0CD\0EF", 8), std::string("\0E", 2)},
      {"\xff\xfe\xff\xff", "\xff\xff"},
  };
  for (const TFindCase& c : cases) {
    SCOPED_TRACE("value \"" + c.Value + "\", pattern \"" + c.Pattern + "\"");
    const TTextFinder finder(c.Pattern);
    const int32_t expected = Expected(c.Value, c.Pattern);
    EXPECT_EQ(finder.Find(c.Value), expected);
    const TFinderSteps steps = finder.StepsFor(c.Value.size());
    const TExactBlock block(c.Value, steps.Reach, 'Q');
    EXPECT_EQ(finder.FindWithin({block.data(), c.Value.size()}, block.end()), expected);
    EXPECT_EQ(finder.FindInSteps(block.data(), steps), expected);
    int32_t at = -1;
    const std::size_t index = finder.FindInStrides(block.data(), 0, 1, steps, at);
    EXPECT_EQ(index, expected == 0 ? 1u : 0u);
    if (expected != 0) {
      EXPECT_EQ(at, expected);
    }
  }
}

// Bytes that follow the value may hold the pattern or its first and last bytes: they are read,
// and never taken for a part of the value.
TEST(TextFinder, BytesAfterTheValueAreNeverFound) {
  const TTextFinder finder("AB");
  for (std::size_t width = 0; width < 40; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::string value(width, ' ');
    const TFinderSteps steps = finder.StepsFor(width);
    const TExactBlock block(value + "ABABABABABABABABABABABABABABABABABAB", width, ' ');
    EXPECT_EQ(finder.FindWithin({block.data(), width}, block.end()), 0);
    EXPECT_EQ(finder.FindInSteps(block.data(), steps), 0);
  }
}

TEST(TextFinder, StridesGiveTheFirstValueThatHoldsThePattern) {
  // Records of 30 bytes whose values are their first 20.
  constexpr std::size_t Stride = 30;
  constexpr std::size_t Width = 20;
  std::string records(10 * Stride, '.');
  // In record 6 the pattern crosses the value's end; record 7 holds it at position 9.
  records.replace(6 * Stride + Width - 2, 4, "WXYZ");
  records.replace(7 * Stride + 8, 4, "WXYZ");
  const TTextFinder finder("WXYZ");
  const TFinderSteps steps = finder.StepsFor(Width);
  const TExactBlock block(records, records.size() + steps.Reach, '.');
  int32_t at = 0;
  EXPECT_EQ(finder.FindInStrides(block.data(), Stride, 10, steps, at), 7u);
  EXPECT_EQ(at, 9);
  EXPECT_EQ(finder.FindInStrides(block.data(), Stride, 7, steps, at), 7u);
  // Backwards from record 9: record 7 is the third value looked at; from record 6 none holds it.
  const auto stride = static_cast<std::ptrdiff_t>(Stride);
  EXPECT_EQ(finder.FindInStrides(block.data() + 9 * Stride, -stride, 10, steps, at), 2u);
  EXPECT_EQ(at, 9);
  EXPECT_EQ(finder.FindInStrides(block.data() + 6 * Stride, -stride, 7, steps, at), 7u);
}

// Random values of every width from a small alphabet, so that the first and last bytes agree
// often, against the plain search of the standard library.
TEST(TextFinder, RandomValuesAgreeWithThePlainSearch) {
  std::mt19937 random(866);
  const std::string alphabet("AB\x80\0 ", 5);
  const auto text = [&](std::size_t size) {
    std::string t(size, ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string pattern = text(1 + random() % 6);
    const std::string value = text(random() % 72);
    SCOPED_TRACE("round " + std::to_string(round));
    const TTextFinder finder(pattern);
    const int32_t expected = Expected(value, pattern);
    ASSERT_EQ(finder.Find(value), expected);
    const TFinderSteps steps = finder.StepsFor(value.size());
    const TExactBlock block(value, steps.Reach, alphabet[random() % alphabet.size()]);
    ASSERT_EQ(finder.FindWithin({block.data(), value.size()}, block.end()), expected);
    ASSERT_EQ(finder.FindInSteps(block.data(), steps), expected);
  }
}

}  // namespace
}  // namespace telq
