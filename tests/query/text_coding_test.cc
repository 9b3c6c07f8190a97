// The tables' texts in the output's character set, and the criteria's texts in the tables'.
#include "query/text_coding.h"

#include <gtest/gtest.h>

#include <string>

#include "query/output_buffer.h"

namespace telq {
namespace {

// Иванов, ёж and a box corner, in CP866.
const std::string Ivanov = "\x88\xa2\xa0\xad\xae\xa2";
const std::string Yozh = "\xf1\xa6";
const std::string Corner = "\xc9";

TEST(TextCoder, WritesEveryCp866CharacterInUtf8) {
  const TTextCoder coder;
  EXPECT_TRUE(coder.IsUtf8());
  EXPECT_EQ(coder.Text(Ivanov), "Иванов");
  EXPECT_EQ(coder.Text(Yozh), "ёж");
  EXPECT_EQ(coder.Text(Corner), "╔");
  // Long runs of plain bytes and letters mixed, across the eight-byte steps.
  const std::string mixed = "ABCDEFGH" + Ivanov + "12345678 " + Yozh + "tail";
  EXPECT_EQ(coder.Text(mixed), "ABCDEFGHИванов12345678 ёжtail");
  const std::string longText(1000, '\xa0');
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "а";
  EXPECT_EQ(coder.Text(longText), expected);
}

TEST(TextCoder, AppendsBehindWhatTheBufferHolds) {
  const TTextCoder coder;
  TOutputBuffer out;
  out.Append("x=");
  coder.Append(out, Ivanov);
  out.Push('\n');
  EXPECT_EQ(out.View(), "x=Иванов\n");
}

TEST(TextCoder, ASetGivenByCharacterWritesWhatItLacksAsAQuestionMark) {
  // A set of the Latin letters alone, each as its own byte.
  const TTextCoder coder([](char32_t c) { return c < 0x80 ? std::string(1, char(c)) : ""; });
  EXPECT_FALSE(coder.IsUtf8());
  EXPECT_EQ(coder.Text("AB" + Ivanov + "C"), "AB??????C");
}

TEST(TextCoder, BlankControlsKeepLinesAndTheTerminalToText) {
  const TTextCoder coder = TTextCoder().WithBlankControls();
  EXPECT_EQ(coder.Text("a\tb\nc\rd\x1b[2Je\x7f"), "a b c d [2Je ");
  // Eight plain bytes with a control among them take the slow way, and still come out right.
  EXPECT_EQ(coder.Text("ABCDEFG\x01HIJKLMNO"), "ABCDEFG HIJKLMNO");
  EXPECT_EQ(coder.Text("12345678" + Ivanov), "12345678Иванов");
}

TEST(TextCoder, TsvEscapesAreWrittenWhereverTheyStand) {
  const TTextCoder coder = TTextCoder().WithTsvEscapes();
  struct {
    std::string Text;
    std::string Written;
  } const cases[] = {
      {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
      // In a run of eight plain bytes, at each end and inside, and beside one the coder keeps.
      {"ABCDEFG\\HIJKLMNO", "ABCDEFG\\\\HIJKLMNO"},
      {"\\BCDEFGHIJKLMNOP", "\\\\BCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNO\t", "ABCDEFGHIJKLMNO\\t"},
      {"ABC\x01\x7f"
       "DEFGHIJ\n",
       "ABC\x01\x7f"
       "DEFGHIJ\\n"},
      {"12345678" + Ivanov, "12345678Иванов"},
  };
  for (const auto& c : cases) EXPECT_EQ(coder.Text(c.Text), c.Written) << c.Text;
  // The coder it was made of writes them as they are.
  EXPECT_EQ(TTextCoder().Text("ABCDEFG\\HIJ\t"), "ABCDEFG\\HIJ\t");
}

TEST(Utf8, DecodesWhatIsUtf8AndRefusesWhatIsNot) {
  struct {
    std::string Text;
    bool Valid;
  } const cases[] = {
      {"", true},
      {"abc", true},
      {"Иванов", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},
      {"\xd0", false},          // cut short
      {"\xc0\x80", false},      // overlong
      {"\xed\xa0\x80", false},  // a surrogate
      {"\xf4\x90\x80\x80", false},
      {Ivanov, false},  // CP866 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8Text(c.Text), c.Valid) << c.Text;
}

TEST(QueryUpper, UpperCasesEverySmallLetterOfCp866) {
  for (int b = 0; b < 256; ++b) {
    uint8_t expected = static_cast<uint8_t>(b);
    if (b >= 'a' && b <= 'z') expected = static_cast<uint8_t>(b - 0x20);
    if (b >= 0xA0 && b <= 0xAF) expected = static_cast<uint8_t>(b - 0x20);
    if (b >= 0xE0 && b <= 0xEF) expected = static_cast<uint8_t>(b - 0x50);
    if (b == 0xF1 || b == 0xF3 || b == 0xF5 || b == 0xF7) expected = static_cast<uint8_t>(b - 1);
    EXPECT_EQ(QueryUpperByte(static_cast<uint8_t>(b)), expected) << b;
  }
}

TEST(QueryUpper, CodePointsBecomeUpperCasedCp866OrNameTheOneCp866Lacks) {
  std::string oem;
  char32_t lacking = 0;
  ASSERT_TRUE(CodePointsToOemUpper(U"иванов ёж ї", oem, lacking));
  EXPECT_EQ(oem, "\x88\x82\x80\x8d\x8e\x82 \xf0\x86 \xf4");
  EXPECT_FALSE(CodePointsToOemUpper(U"café", oem, lacking));
  EXPECT_EQ(lacking, U'é');
}

}  // namespace
}  // namespace telq
