// The byte-level text tools: the case-blind comparison of names, upper-casing by each program's
// rule, trimming by a set of bytes and of blanks, and the end of a text at its NUL, read no
// further than the text's own block.
#include "engine/support/char_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/build.h"

namespace telq {
namespace {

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

// Every size around the word steps, the NUL at every place or none, with bytes around it that a
// word test takes for zeros in error (0x01 and 0x80 after a zero): each text from a block of
// exactly its size, so that a read outside it shows under the address sanitizer.
TEST(TextBeforeNul, EndsAtTheFirstNulOfEverySizeAndPlace) {
  for (std::size_t size = 0; size <= 25; ++size) {
    for (std::size_t nul = 0; nul <= size; ++nul) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", NUL at " << nul);
      const auto bytes = std::make_unique<char[]>(size);
      for (std::size_t i = 0; i < size; ++i) bytes[i] = "\x01\x80\xff a"[i % 5];
      if (nul < size) bytes[nul] = '\0';
      // A second NUL further on changes nothing.
      if (nul + 3 < size) bytes[nul + 3] = '\0';
      const std::string_view text = TextBeforeNul({bytes.get(), size});
      EXPECT_EQ(text.data(), bytes.get());
      EXPECT_EQ(text.size(), nul);
    }
  }
}

}  // namespace
}  // namespace telq
