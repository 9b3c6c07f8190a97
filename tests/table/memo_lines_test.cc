// The line view of a memo: where its lines end, the wrapping of long lines by soft returns when
// a memo is read and their taking out when it is written back, the letter EN that is no soft
// return, and lines inserted with their endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/memo_fixture.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeExclusive;
using test::Repeat;
using test::TMemoBuilder;
using test::TMemoKind;
using test::TReport;

// CP866: TELEFON NOMER (telephone number); 0x8D is the letter EN.
const std::string Telefon = "\x92\x85\x8B\x85\x94\x8E\x8D";
const std::string Nomer = "\x8D\x8E\x8C\x85\x90";

class MemoLinesTest : public test::TMemoTableTest {};

// ---- finding and wrapping lines ---------------------------------------------------------------

TEST_F(MemoLinesTest, LinesEndAtCarriageReturnsAndSoftReturnsWithOneLineFeedEach) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"", {}},
      {"\r", {""}},
      {"\r\n", {""}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb", {"a\nb"}},
      {"a\r\n\nb", {"a", "\nb"}},
      {"a\x8D\nb", {"a", "b"}},
      {"a\x8D\n\nb", {"a", "\nb"}},
      {"a\n\r\nb", {"a", "b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    TMemoBuilder m(TMemoKind::Dbase4);
    TDbfTable& t = Open(Formats[1], {m.Memo(c.Text)}, m);
    t.LoadMemo(Note);
    EXPECT_EQ(Lines(), c.Lines);
  }
}

TEST_F(MemoLinesTest, LongLinesAreWrappedAtSpacesAndHyphensOrHard) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::size_t> Lengths;
    std::string FirstLineEnd;  // the last byte of the first line
  };
  std::string spaced = Repeat('x', 300);
  spaced[199] = ' ';
  std::string hyphen = Repeat('x', 300);
  hyphen[100] = '-';
  std::string twoLines = Repeat('a', 300) + "\r\n" + Repeat('b', 10);
  const TCase cases[] = {
      {"300 bytes", Repeat('x', 300), {255, 45}, "x"},
      {"600 bytes", Repeat('x', 600), {255, 254, 91}, "x"},
      {"space at 199", spaced, {200, 100}, " "},
      {"hyphen at 100", hyphen, {101, 199}, "-"},
      {"255 bytes", Repeat('x', 255), {255}, "x"},
      {"256 bytes", Repeat('x', 256), {255, 1}, "x"},
      {"two lines", twoLines, {255, 45, 10}, "a"},
      {"255 bytes and another line", Repeat('x', 255) + "\r\n" + Repeat('y', 10), {255, 10}, "x"},
  };
  for (const TFormat& format : Formats) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(format.Name) + ", " + c.Name);
      TMemoBuilder m(format.Kind);
      TDbfTable& t = Open(format, {m.Memo(c.Text)}, m);
      t.LoadMemo(Note);
      const std::vector<std::string> lines = Lines();
      std::vector<std::size_t> lengths;
      std::string joined;
      for (const std::string& line : lines) {
        lengths.push_back(line.size());
        joined += line;
      }
      EXPECT_EQ(lengths, c.Lengths);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].back(), c.FirstLineEnd[0]);
      // Nothing of the text is lost or doubled by the wrapping.
      std::string plain = c.Text;
      plain.erase(std::remove(plain.begin(), plain.end(), '\r'), plain.end());
      plain.erase(std::remove(plain.begin(), plain.end(), '\n'), plain.end());
      EXPECT_EQ(joined, plain);
    }
  }
}

TEST_F(MemoLinesTest, WrappedLinesAreSoftReturnsInTheTextHeld) {
  TMemoBuilder m(TMemoKind::Dbase3);
  TDbfTable& t = Open(Formats[0], {m.Memo(Repeat('x', 300))}, m);
  t.LoadMemo(Note);
  EXPECT_EQ(Memo().TextView(), Repeat('x', 255) + "\x8D\n" + Repeat('x', 45));
}

TEST_F(MemoLinesTest, WithoutWrappingALongLineIsCutOnlyByTheDosProgram) {
  TMemoBuilder m(TMemoKind::Dbase4);
  TDbfTable& t = Open(Formats[1], {m.Memo(std::string("a\0", 2) + Repeat('x', 298))}, m);
  Memo().LineWidth = 0;
  ASSERT_TRUE(t.LoadMemo(Note));
  // Neither wrapped nor with tildes: the text ends at its zero byte.
  EXPECT_EQ(Memo().TextView(), "a");
  Memo().FreeBuffer();
  Memo().InsertLine(-1, Repeat('x', 300), MemoEndingHard);
  EXPECT_EQ(t.MemoLine(Note, 1).size(), IsDos ? 255u : 300u);
}

// ---- the letter EN ----------------------------------------------------------------------------

TEST_F(MemoLinesTest, TheLetterEnIsTextAndNoSoftReturn) {
  const std::string text = Telefon + " " + Nomer + "\r\n" + Telefon + "\r\n\x8D\x8D";
  TMemoBuilder m(TMemoKind::Dbase3);
  TDbfTable& t = Open(Formats[0], {m.Memo(text)}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  // The line that ends with the letter keeps it before its carriage return.
  EXPECT_EQ(Lines(), (std::vector<std::string>{Telefon + " " + Nomer, Telefon, "\x8D\x8D"}));
  EXPECT_NE(t.MemoLine(Note, 1).find(Nomer), std::string::npos);
  EXPECT_NE(t.MemoLine(Note, 1).find(Telefon), std::string::npos);

  // Written back (anew, behind the memo read), not one letter goes.
  const int32_t block = Memo().WriteMemo(1);
  EXPECT_EQ(block, 2);
  EXPECT_EQ(StoredText(Formats[0], 2, 512), text);
  EXPECT_EQ(Memo().TextView(), text);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(MemoLinesTest, AMemoFullOfTheLetterEnIsOneLineFoundByItsWords) {
  std::string text;
  while (text.size() < 200) text += Telefon + " " + Nomer + " ";
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    TDbfTable& t = Open(format, {m.Memo(text)}, m, ModeExclusive);
    ASSERT_TRUE(t.LoadMemo(Note));
    ASSERT_EQ(t.MemoLineCount(Note), 1);
    EXPECT_EQ(t.MemoLine(Note, 1), text);
    // The record search finds the words on their line.
    uint16_t field = Note;
    int32_t rec = 0;
    EXPECT_GT(t.Search(Nomer, field, rec, 0), 0);
    EXPECT_EQ(rec, 1);
    ASSERT_TRUE(t.LoadMemo(Note));
    EXPECT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(StoredText(format, static_cast<uint32_t>(t.Number(Note)), Memo().BlockSize), text);
  }
}

TEST_F(MemoLinesTest, WrappedMemosJoinBackWhenWritten) {
  std::string text = Repeat('x', 300) + "\r\n" + Repeat('y', 600) + "\r\n";
  text[199] = ' ';
  // The letter right at a wrap and right after one.
  text[254 + 302] = '\x8D';
  text[255 + 302] = '\x8D';
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    TDbfTable& t = Open(format, {m.Memo(text)}, m, ModeExclusive);
    ASSERT_TRUE(t.LoadMemo(Note));
    EXPECT_EQ(t.MemoLineCount(Note), 5);
    ASSERT_TRUE(t.SaveMemo(Note));
    const uint32_t block = static_cast<uint32_t>(t.Number(Note));
    EXPECT_EQ(StoredText(format, block, Memo().BlockSize), text);
    EXPECT_EQ(Memo().TextView(), text);
  }
}

TEST_F(MemoLinesTest, OfTwoSoftReturnsInARowTheSecondStays) {
  // dBase editors never write two in a row; the one after a dropped one is kept as it is.
  TMemoBuilder m(TMemoKind::Dbase3);
  TDbfTable& t = Open(Formats[0], {m.Memo("a\x8D\n\x8D\nb\x8D\nc")}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Memo().WriteMemo(1), 2);
  EXPECT_EQ(StoredText(Formats[0], 2, 512), "a\x8D\nbc");
}

// ---- inserting lines --------------------------------------------------------------------------

TEST_F(MemoLinesTest, InsertLineAddsLinesWithTheirEndings) {
  TMemoBuilder m(TMemoKind::Dbase3);
  Open(Formats[0], {m.Memo("one\r\nthree")}, m);
  TMemoFile& memo = Memo();
  ASSERT_TRUE(table_->LoadMemo(Note));
  memo.InsertLine(2, "two", MemoEndingHard);
  memo.InsertLine(1, "zero", MemoEndingSoft);
  memo.InsertLine(9, "\r\nfour", MemoEndingNone);
  memo.InsertLine(0, std::string("fi\0ve", 5), MemoEndingNone);
  EXPECT_EQ(memo.TextView(), "zero\x8D\none\r\ntwo\r\nthree\r\nfourfi~ve");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"zero", "one", "two", "three", "fourfi~ve"}));
  EXPECT_TRUE(errors.Empty());
  memo.InsertLine(-2, "x", MemoEndingNone);
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{230, 6103, "", false}}));
  EXPECT_EQ(memo.TextView(), "zero\x8D\none\r\ntwo\r\nthree\r\nfourfi~ve");
}

}  // namespace
}  // namespace telq
