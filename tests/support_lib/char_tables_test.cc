#include "engine/support/char_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/build.h"

namespace telq {
namespace {

// The CP437 upper-case entries that differ from the identity, written out byte by byte.
const std::map<int, int>& ChangedEntries() {
  static const std::map<int, int> entries = [] {
    std::map<int, int> m;
    for (int b = 0x61; b <= 0x7A; ++b) m[b] = b - 0x20;
    const int pairs[][2] = {{0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
                            {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
                            {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
                            {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
                            {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}};
    for (const auto& p : pairs) m[p[0]] = p[1];
    return m;
  }();
  return entries;
}

TEST(UpperCaseTable, IsTheCp437TableByteForByte) {
  for (int b = 0; b < 256; ++b) {
    const auto it = ChangedEntries().find(b);
    const int expected = it == ChangedEntries().end() ? b : it->second;
    EXPECT_EQ(UpperCaseTable[b], expected) << "byte 0x" << std::hex << b;
  }
}

TEST(UpperCaseTable, CapitalsAreFixedPoints) {
  // Upper-casing twice changes nothing: no entry leads to a byte that changes again.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(UpperCaseTable[UpperCaseTable[b]], UpperCaseTable[b]);
}

// Read during the static initialisation of this file, which may run before that of the
// table's own file: the table must be constant data by then.
const uint8_t SeenDuringStaticInit = UpperCaseTable['q'];

TEST(UpperCaseTable, IsReadyBeforeStartupCode) {
  EXPECT_EQ(SeenDuringStaticInit, 'Q');
}

struct TCompareCase {
  std::string a;
  std::string b;
  int result;
  int position;
};

TEST(CompareNames, CasesThroughTheUpperCaseTable) {
  const TCompareCase cases[] = {
      {"name", "NAME", 0, 5},
      {"NAM", "NAME", -1, 4},
      {"NAME", "NAM", 1, 4},
      {"", "", 0, 1},
      {"", "A", -1, 1},
      {"A", "", 1, 1},
      {"ABC", "ABD", -1, 3},
      {"abd", "ABC", 1, 3},
      {"a", "B", -1, 1},
      {" FAM", "FAM", -1, 1},  // leading blanks count
      // Different CP866 capitals that the CP437 table folds to E are the same name.
      {"\x82\x88", "\x89\x8A", 0, 3},
      {"\x82", "E", 0, 2},
      // Bytes above 0x7F compare unsigned.
      {"\xE0", "A", 1, 1},
      {"A", "\xFF", -1, 1},
  };
  for (const auto& c : cases) {
    int position = -7;
    EXPECT_EQ(CompareNames(c.a.c_str(), c.b.c_str(), UpperCaseTable, position), c.result)
        << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(position, c.position) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(CompareNames, UsesTheTableItIsGiven) {
  TCaseTable identity{};
  for (int b = 0; b < 256; ++b) identity[b] = static_cast<uint8_t>(b);
  int position = 0;
  EXPECT_EQ(CompareNames("name", "NAME", identity, position), 1);
  EXPECT_EQ(position, 1);
}

TEST(CompareNames, NeverReadsPastEitherNul) {
  // Exact-size heap blocks, so that a read past the NUL shows under the address sanitizer.
  const char* pairs[][2] = {{"AB", "ABCDEFGH"}, {"ABCDEFGH", "AB"}, {"ab", "AB"}};
  for (const auto& p : pairs) {
    std::unique_ptr<char[]> a(new char[std::strlen(p[0]) + 1]);
    std::unique_ptr<char[]> b(new char[std::strlen(p[1]) + 1]);
    std::strcpy(a.get(), p[0]);
    std::strcpy(b.get(), p[1]);
    int position = 0;
    CompareNames(a.get(), b.get(), UpperCaseTable, position);
    EXPECT_LE(position, static_cast<int>(std::min(std::strlen(p[0]), std::strlen(p[1]))) + 1);
  }
}

TEST(UpperText, DosMapsCp866BytesThroughTheCp437Table) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS program's own upper-casing";
  // Different Cyrillic capitals become the same Latin E.
  EXPECT_EQ(UpperText("\x82\x88\x89\x8A"), "EEEE");
  // Small letters а б в г become Latin capitals, д becomes 0xA5.
  EXPECT_EQ(UpperText("\xA0\xA1\xA2\xA3\xA4"), "AIOU\xA5");
  // Capitals and the small letters of the upper half (р..я) stay as they are.
  EXPECT_EQ(UpperText("\x80\x8F\x90\x9F\xE0\xEF\xF1"), "\x80\x8F\x90\x9F\xE0\xEF\xF1");
  EXPECT_EQ(UpperText("ats_dom.dbf"), "ATS_DOM.DBF");
}

TEST(UpperText, DosEndsAtTheFirstNul) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS program works on a NUL-terminated copy";
  EXPECT_EQ(UpperText(std::string("ab\0cd", 5)), "AB");
}

TEST(UpperText, W32KeepsTheWholeLength) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 program upper-cases the whole buffer";
  EXPECT_EQ(UpperText("ats_dom.dbf"), "ATS_DOM.DBF");
  EXPECT_EQ(UpperText(std::string("ab\0cd", 5)), std::string("AB\0CD", 5));
}

TEST(UpperBuffer, DosUpperCasesEveryByteInPlace) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS program's own upper-casing";
  char buffer[] = {'a', '\0', 'b', '\x81', '\x84', 'z'};
  UpperBuffer(buffer, sizeof buffer - 1);  // the last byte lies outside
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("A\0B\x9A\x8Ez", 6));
}

TEST(UpperBuffer, W32UpperCasesAsciiLetters) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 program's own upper-casing";
  char buffer[] = {'a', 'b', '.', 'z', 'q'};
  UpperBuffer(buffer, 4);
  EXPECT_EQ(std::string(buffer, 5), "AB.Zq");
}

struct TTrimCase {
  std::string text;
  std::string expected;
};

TEST(TrimSetUpper, BlankAndQuoteSet) {
  const TByteSet set = MakeByteSet(" \"");
  const TTrimCase cases[] = {
      {" \"ats_dom\" ", "ATS_DOM"}, {" \" \"  \"", ""}, {"", ""},     {"\"", ""},
      {"ats_dom", "ATS_DOM"},       {"a", "A"},         {"  a", "A"}, {"a  ", "A"},
      {" a\"b c ", "A\"B C"},  // only the ends are trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSetUpper(c.text, set), c.expected) << c.text;
}

TEST(TrimSetUpper, EmptySetOnlyUpperCases) {
  EXPECT_EQ(TrimSetUpper(" x ", MakeByteSet("")), " X ");
}

TEST(MakeByteSet, HoldsExactlyTheBytesGiven) {
  const TByteSet set = MakeByteSet(std::string("\0\xFF ", 3));
  for (int b = 0; b < 256; ++b) EXPECT_EQ(set[b], b == 0 || b == 0xFF || b == ' ') << b;
}

TEST(TrimBlanks, LeftAndRight) {
  const struct {
    std::string text, left, right;
  } cases[] = {
      {"", "", ""},
      {"    ", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"ab", "ab", "ab"},
      {"\ta\t", "\ta\t", "\ta\t"},  // only the blank counts
      {std::string(" \0 ", 3), std::string("\0 ", 2), std::string(" \0", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimLeftBlanks(c.text), c.left);
    EXPECT_EQ(TrimRightBlanks(c.text), c.right);
    EXPECT_EQ(TrimRightBlanksView(c.text), c.right);
  }
}

TEST(TrimBlanks, RightViewPointsIntoTheText) {
  const std::string text = "abc   ";
  const std::string_view view = TrimRightBlanksView(text);
  EXPECT_EQ(view.data(), text.data());
  EXPECT_EQ(view.size(), 3u);
}

TEST(OemUpperByte, DosArgumentRule) {
  // The edges of each range: a..z, а..п to А..П, р..я to Р..Я, ё to Ё; all else stays.
  const int cases[][2] = {{0x61, 0x41}, {0x7A, 0x5A}, {0x60, 0x60}, {0x7B, 0x7B}, {0x41, 0x41},
                          {0xA0, 0x80}, {0xAF, 0x8F}, {0x9F, 0x9F}, {0xB0, 0xB0}, {0xDF, 0xDF},
                          {0xE0, 0x90}, {0xEF, 0x9F}, {0xF0, 0xF0}, {0xF1, 0xF0}, {0xF2, 0xF2},
                          {0x00, 0x00}, {0xFF, 0xFF}, {0x81, 0x81}};
  for (const auto& c : cases) {
    EXPECT_EQ(OemUpperByte(static_cast<uint8_t>(c[0])), c[1]) << "byte 0x" << std::hex << c[0];
  }
}

}  // namespace
}  // namespace telq
