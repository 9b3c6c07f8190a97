// Memo files: reading memos of the three formats, writing them back in each format's block
// arithmetic, the table's memo links and files that lie about themselves.
#include "engine/table/memo_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/file_check.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/memo_fixture.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::Be32;
using test::Le16;
using test::Le32;
using test::ModeExclusive;
using test::ModeSharedRead;
using test::ModeSharedWrite;
using test::ReadBe32;
using test::ReadLe32;
using test::Repeat;
using test::TDbfBuilder;
using test::TMemoBuilder;
using test::TMemoKind;
using test::TReport;

class MemoFileTest : public test::TMemoTableTest {};

// ---- reading ----------------------------------------------------------------------------------

TEST_F(MemoFileTest, Dbase3MemoEndsAtItsEndMark) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t block = m.Memo("ab");
  TDbfTable& t = Open(Formats[0], {block}, m);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Lines(), std::vector<std::string>{"ab"});
  EXPECT_EQ(Memo().BlockCount, 1);
  EXPECT_EQ(Memo().Block, 1);
  EXPECT_EQ(Memo().tag, TagMemoFile);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(MemoFileTest, EveryFormatReadsItsMemosAndTheirLines) {
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    m.Memo("first");
    const uint32_t block = m.Memo("one\r\ntwo");
    TDbfTable& t = Open(format, {block, 0}, m);
    ASSERT_TRUE(t.LoadMemo(Note));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(t.MemoLine(Note, 3), "");
    EXPECT_EQ(t.MemoLine(Note, 0), "");
    EXPECT_EQ(t.MemoLine(Note, -1), "");
    EXPECT_EQ(Memo().tag, format.Kind == TMemoKind::Fox ? TagFoxMemoFile : TagMemoFile);
    EXPECT_EQ(Memo().BlockHeaderSize(), format.HeaderSize);
    // A memo field of blanks is an empty memo.
    ASSERT_TRUE(t.GoTo(2));
    EXPECT_FALSE(t.LoadMemo(Note));
    EXPECT_EQ(t.MemoLineCount(Note), 0);
    EXPECT_EQ(t.MemoLine(Note, 1), "");
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(MemoFileTest, ZeroBytesInsideTheTextReadAsTildes) {
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    TDbfTable& t = Open(format, {m.Memo(std::string("a\0\0b", 4))}, m);
    t.LoadMemo(Note);
    EXPECT_EQ(Lines(), std::vector<std::string>{"a~~b"});
  }
}

// ---- writing ----------------------------------------------------------------------------------

TEST_F(MemoFileTest, WritingAnEmptyTextAnswersZeroAndWritesNothing) {
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    const uint32_t block = m.Memo("old");
    TDbfTable& t = Open(format, {block}, m, ModeExclusive);
    const std::string before = MemoBytes();
    TMemoFile& memo = Memo();
    memo.FreeBuffer();
    EXPECT_EQ(memo.WriteMemo(static_cast<int32_t>(block)), 0);
    EXPECT_EQ(memo.Block, 0);
    EXPECT_EQ(memo.BlockCount, 0);
    // A text of soft returns alone is empty too.
    memo.InsertLine(-1, "", MemoEndingSoft);
    EXPECT_EQ(memo.WriteMemo(static_cast<int32_t>(block)), 0);
    EXPECT_EQ(MemoBytes(), before);
    // The table's field follows.
    ASSERT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(t.RawText(Note), BlockValue(0).substr(0, 9) + "0");
    EXPECT_TRUE(errors.Empty());
  }
}

// A dBase III memo is written at the header's next free block, which advances by the memo's
// blocks, whether the memo still fits the blocks it was read from or grew past them: those keep
// the memo that the record on file names, and are never reused.
TEST_F(MemoFileTest, Dbase3MemoGoesToTheNextFreeBlockWhetherItStillFitsOrGrew) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t first = m.Memo("short");
  const uint32_t second = m.Memo("second");
  TDbfTable& t = Open(Formats[0], {first, second}, m, ModeExclusive);
  ASSERT_EQ(ReadLe32(MemoBytes(), 0), 3u);

  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, Repeat('s', 400), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 4u);
  EXPECT_EQ(StoredText(Formats[0], 3, 512), "short" + Repeat('s', 400));
  EXPECT_EQ(StoredText(Formats[0], 1, 512), "short");

  Memo().InsertLine(-1, Repeat('t', 200), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 4);
  EXPECT_EQ(t.RawText(Note), BlockValue(4));
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 6u);
  EXPECT_EQ(MemoBytes().size(), 6u * 512);
  EXPECT_EQ(StoredText(Formats[0], 4, 512), "short" + Repeat('s', 400) + Repeat('t', 200));
  // The old blocks are not reused, and the memo after them is untouched.
  EXPECT_EQ(StoredText(Formats[0], 3, 512), "short" + Repeat('s', 400));
  EXPECT_EQ(StoredText(Formats[0], 1, 512), "short");
  EXPECT_EQ(StoredText(Formats[0], 2, 512), "second");
  EXPECT_TRUE(errors.Empty());
}

// A memo that grew cannot be saved when its file may not grow (a full disk): the save answers
// false and the field keeps naming the old memo, still whole in the file, so the record written
// afterwards keeps it; the next memo saved lands where no record names a memo (in dBase IV at
// the blocks the failed save never wrote).
TEST_F(MemoFileTest, AMemoSaveThatFindsNoRoomLeavesTheFieldNamingTheOldMemo) {
  for (std::size_t f = 0; f < std::size(Formats); ++f) {
    const TFormat& format = Formats[f];
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(format.Kind);
    const uint32_t first = m.Memo("old");
    const uint32_t second = m.Memo("two");
    const std::string stem = "full" + std::to_string(f);
    TDbfTable& t = Open(format, {first, second}, m, ModeExclusive, stem);
    const auto memoSize = static_cast<rlim_t>(MemoBytes().size());
    const test::TRunResult run = test::RunInChild([&]() -> int {
      signal(SIGXFSZ, SIG_IGN);
      // Nothing fails by the seam; its clock ends the retry window of a failed write at once.
      SetFaultPlan(TFaultPlan{});
      rlimit unlimited{};
      if (getrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 2;
      const rlimit full{memoSize, unlimited.rlim_max};
      if (setrlimit(RLIMIT_FSIZE, &full) != 0) return 3;
      if (!t.LoadMemo(Note)) return 4;
      Memo().InsertLine(-1, Repeat('x', 600), MemoEndingNone);
      if (t.SaveMemo(Note)) return 5;
      if (t.Number(Note) != first) return 6;
      if (!t.WriteCurrent()) return 7;
      if (setrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 8;
      if (!t.GoTo(2) || !t.LoadMemo(Note)) return 9;
      Memo().InsertLine(-1, Repeat('y', 600), MemoEndingNone);
      if (!t.SaveMemo(Note) || !t.WriteCurrent()) return 10;
      if (!t.GoTo(1) || !t.LoadMemo(Note)) return 11;
      return Lines() == std::vector<std::string>{"old"} ? 0 : 12;
    });
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;

    const auto live = test::LiveMemoBlocks(test::ReadRawTable(dir.File(stem + ".dbf")), "NOTE");
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], (std::pair<int64_t, int64_t>{1, first}));
    EXPECT_EQ(StoredText(format, first, m.BlockSize()), "old");
    EXPECT_EQ(StoredText(format, static_cast<uint32_t>(live[1].second), m.BlockSize()),
              "two" + Repeat('y', 600));
    EXPECT_EQ(test::CheckMemoFile(test::TRawMemo(format.Kind, MemoBytes()), live),
              std::vector<std::string>{});
  }
}

TEST_F(MemoFileTest, Dbase3MemoOf511BytesMovesSinceItsTwoEndMarksNoLongerFitOneBlock) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t first = m.Memo("short");
  const uint32_t behind = m.Memo("behind");
  TDbfTable& t = Open(Formats[0], {first}, m, ModeExclusive);
  const std::string neighbour = MemoBytes().substr(behind * 512, 512);
  ASSERT_TRUE(t.LoadMemo(Note));
  // 510 bytes and the two end marks fill one block.
  Memo().InsertLine(-1, Repeat('s', 505), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 4u);

  Memo().InsertLine(-1, "s", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 4);
  const std::string bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 6u);
  EXPECT_EQ(bytes.substr(4 * 512, 513), "short" + Repeat('s', 506) + "\x1A\x1A");
  EXPECT_EQ(bytes.substr(behind * 512, 512), neighbour);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(MemoFileTest, TheBlocksOfTheMemoReadLastNeverStandForAnotherMemo) {
  // The memo of record 1 takes two blocks; record 2's memo one, with another memo behind it.
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t two = m.Memo(Repeat('a', 600));
  const uint32_t one = m.Memo("one");
  const uint32_t behind = m.Memo("behind");
  TDbfTable& t = Open(Formats[0], {two, one}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  ASSERT_EQ(Memo().BlockCount, 2);
  // Record 2 gets a memo of two blocks without its own being read first.
  ASSERT_TRUE(t.GoTo(2));
  Memo().InsertLine(-1, Repeat('b', 700), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 5);
  EXPECT_EQ(StoredText(Formats[0], behind, 512), "behind");
  EXPECT_EQ(StoredText(Formats[0], 5, 512), Repeat('b', 700));
}

TEST_F(MemoFileTest, Dbase4MemoGivesItsBlocksBackAndTheFreeListHandsThemOutAgain) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t first = m.Memo("first");
  const uint32_t second = m.Memo("second");
  TDbfTable& t = Open(Formats[1], {first, second, 0}, m, ModeExclusive);
  ASSERT_EQ(ReadLe32(MemoBytes(), 0), 3u);

  // Still one block: written anew at the end of the file, the free list's only block; the old
  // block stays the memo of the record on file until that record names the new one.
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, " edited", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(StoredText(Formats[1], 3, 512), "first edited");
  EXPECT_EQ(StoredText(Formats[1], 1, 512), "first");
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 4u);
  ASSERT_TRUE(t.WriteCurrent());
  std::string bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 1u);
  EXPECT_EQ(ReadLe32(bytes, 4), 0u);
  EXPECT_EQ(ReadLe32(bytes, 512), 4u);
  EXPECT_EQ(ReadLe32(bytes, 516), 1u);

  // Two blocks: the freed block is too small, so the memo goes to the end of the file, and its
  // block goes on the free list once the record that names the new one is written.
  Memo().InsertLine(-1, Repeat('x', 600), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 4);
  EXPECT_EQ(StoredText(Formats[1], 4, 512), "first edited" + Repeat('x', 600));
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 1u);
  EXPECT_EQ(ReadLe32(MemoBytes(), 512), 6u);
  ASSERT_TRUE(t.WriteCurrent());
  bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 3u);
  EXPECT_EQ(ReadLe32(bytes, 4), 0u);
  EXPECT_EQ(ReadLe32(bytes, 3 * 512), 1u);
  EXPECT_EQ(ReadLe32(bytes, 3 * 512 + 4), 1u);
  EXPECT_EQ(StoredText(Formats[1], 2, 512), "second");

  // A new memo of one block takes the first freed block; the list goes on to the other one
  // and past the end.
  ASSERT_TRUE(t.GoTo(3));
  Memo().InsertLine(-1, "third", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 1u);
  EXPECT_EQ(ReadLe32(bytes, 512), 6u);
  EXPECT_EQ(StoredText(Formats[1], 3, 512), "third");
  EXPECT_EQ(StoredText(Formats[1], 4, 512), "first edited" + Repeat('x', 600));
  EXPECT_TRUE(errors.Empty());
}

// A killed program or a failed write between the memo write and the record write must leave the
// record's memo where the record on file names it, never on the free list.
TEST_F(MemoFileTest, Dbase4MemoThatMovesLeavesItsOldRunUntilItsRecordNamesTheNewOne) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t first = m.Memo("first");
  const uint32_t second = m.Memo("second");
  TDbfTable& t = Open(Formats[1], {first, second}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, Repeat('x', 600), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(StoredText(Formats[1], 1, 512), "first");
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 5u);
  // A move drops the record's new block: the old run stays its memo's, the new one is lost.
  ASSERT_TRUE(t.GoTo(2));
  ASSERT_TRUE(t.GoTo(1));
  EXPECT_EQ(t.Number(Note), 1);
  ASSERT_TRUE(t.WriteCurrent());
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 5u);
  EXPECT_EQ(StoredText(Formats[1], 1, 512), "first");
  EXPECT_TRUE(errors.Empty());
}

// A dBase IV memo that shrinks is written anew like any other, and its whole old run goes on
// the free list once the record that names the new memo is written.
TEST_F(MemoFileTest, Dbase4MemoThatShrinksGivesBackItsOldRunOnceItsRecordIsWritten) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t big = m.Memo(Repeat('b', 1200));  // blocks 1-3
  const uint32_t kept = m.Memo("kept");            // block 4
  TDbfTable& t = Open(Formats[1], {big, kept}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().FreeBuffer();
  Memo().InsertLine(-1, "small", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 5);
  EXPECT_EQ(StoredText(Formats[1], 5, 512), "small");
  EXPECT_EQ(StoredText(Formats[1], big, 512), Repeat('b', 1200));
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 6u);
  ASSERT_TRUE(t.WriteCurrent());
  const std::string bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), big);
  EXPECT_EQ(ReadLe32(bytes, big * 512), 6u);
  EXPECT_EQ(ReadLe32(bytes, big * 512 + 4), 3u);
  EXPECT_EQ(StoredText(Formats[1], kept, 512), "kept");
  EXPECT_TRUE(errors.Empty());
}

// A memo that is the last thing in its file, shrunk, goes behind it and its run is freed; nothing
// is cut off the file, and the freed run is handed out again.
TEST_F(MemoFileTest, Dbase4LastMemoOfTheFileThatShrinksLeavesItsRunFreeAndTheFileWhole) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t before = m.Memo("before");         // block 1
  const uint32_t last = m.Memo(Repeat('l', 1200));  // blocks 2-4, the end of the file
  TDbfTable& t = Open(Formats[1], {last, before}, m, ModeExclusive);
  const std::size_t length = MemoBytes().size();
  ASSERT_EQ(length, 5u * 512);
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().FreeBuffer();
  Memo().InsertLine(-1, "short", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 5);
  ASSERT_TRUE(t.WriteCurrent());
  std::string bytes = MemoBytes();
  EXPECT_EQ(bytes.size(), length + 512);
  EXPECT_EQ(StoredText(Formats[1], 5, 512), "short");
  EXPECT_EQ(ReadLe32(bytes, 0), last);
  EXPECT_EQ(ReadLe32(bytes, last * 512), 6u);
  EXPECT_EQ(ReadLe32(bytes, last * 512 + 4), 3u);
  EXPECT_EQ(StoredText(Formats[1], before, 512), "before");
  // The next memo of one block takes the run's first block; the rest stays free.
  ASSERT_TRUE(t.GoTo(2));
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, " again", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), last);
  bytes = MemoBytes();
  EXPECT_EQ(bytes.size(), length + 512);
  EXPECT_EQ(StoredText(Formats[1], last, 512), "before again");
  EXPECT_EQ(ReadLe32(bytes, 0), last + 1);
  EXPECT_EQ(ReadLe32(bytes, (last + 1) * 512), 6u);
  EXPECT_EQ(ReadLe32(bytes, (last + 1) * 512 + 4), 2u);
  EXPECT_TRUE(errors.Empty());
}

// The record buffer of record 1, whose memo moved, written as record 3: record 1 on file still
// names the old run, which is not given back, and its memo still reads.
TEST_F(MemoFileTest, Dbase4MemoThatMovedWrittenAsAnotherRecordLeavesTheOldRunItsMemos) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t first = m.Memo("first");
  const uint32_t second = m.Memo("second");
  TDbfTable& t = Open(Formats[1], {first, second, 0}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, Repeat('x', 600), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  ASSERT_EQ(t.Number(Note), 3);
  ASSERT_TRUE(t.WriteRecord(3));
  const std::string bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 5u);
  EXPECT_EQ(StoredText(Formats[1], first, 512), "first");
  ASSERT_TRUE(t.GoTo(1));
  EXPECT_EQ(t.Number(Note), first);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Lines(), std::vector<std::string>{"first"});
  ASSERT_TRUE(t.GoTo(3));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(StoredText(Formats[1], 3, 512), "first" + Repeat('x', 600));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(MemoFileTest, Dbase4FreeRunLargerThanNeededIsSplit) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t run = m.FreeRun(0, 3);  // blocks 1-3; its link is fixed below
  const uint32_t kept = m.Memo("kept");  // block 4
  m.NextFree(run).Poke(512, Le32(m.NextBlock()));
  TDbfTable& t = Open(Formats[1], {0, kept}, m, ModeExclusive);
  Memo().InsertLine(-1, "new", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 1);
  const std::string bytes = MemoBytes();
  EXPECT_EQ(ReadLe32(bytes, 0), 2u);
  EXPECT_EQ(ReadLe32(bytes, 2 * 512), 5u);
  EXPECT_EQ(ReadLe32(bytes, 2 * 512 + 4), 2u);
  EXPECT_EQ(StoredText(Formats[1], 1, 512), "new");
  EXPECT_EQ(StoredText(Formats[1], 4, 512), "kept");
}

TEST_F(MemoFileTest, Dbase4FileOfOnlyItsHeaderGrowsToOneBlockWhenOpenedForWriting) {
  const std::string header = Le32(1) + std::string(16, '\0') + Le32(512) + std::string(8, 'h');
  ASSERT_EQ(header.size(), 32u);
  Open(Formats[1], {0}, header, ModeSharedRead);
  Memo();
  EXPECT_EQ(MemoBytes(), header);

  Open(Formats[1], {0}, header, ModeExclusive);
  Memo();
  EXPECT_EQ(MemoBytes(), header + std::string(512 - 32, '\0'));
  EXPECT_TRUE(errors.Empty());
}

// A file shorter than its header read by a read that stops short of what the file holds: the
// header is not known, so the read fails and the file is not completed from what was missed.
TEST_F(MemoFileTest, Dbase4FileShorterThanItsHeaderReadShortFailsAndWritesNothing) {
  const std::string header = Le32(1) + std::string(16, '\0') + Le32(512);
  ASSERT_EQ(header.size(), 24u);
  TDbfTable& t = Open(Formats[1], {0}, header, ModeExclusive);
  TFaultPlan plan;
  plan.Writes = false;
  plan.From = 1;
  plan.Short = true;
  plan.ShortCount = 4;
  SetFaultPlan(plan);
  const TMemoFile* memo = t.MemoOf(Note);
  ClearFaultPlan();
  EXPECT_EQ(memo, nullptr);
  ASSERT_FALSE(errors.Empty());
  EXPECT_EQ(errors.Reports()[0].Code, CodeReadPastEnd);
  EXPECT_EQ(errors.Reports()[0].Subcode, SubRead);
  EXPECT_EQ(MemoBytes(), header);
}

TEST_F(MemoFileTest, FoxProNumbersAreBigEndian) {
  TMemoBuilder m(TMemoKind::Fox, 64);
  const uint32_t block = m.Memo("fox");
  ASSERT_EQ(block, 8u);
  TDbfTable& t = Open(Formats[2], {block}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Memo().BlockSize, 64);
  EXPECT_EQ(Lines(), std::vector<std::string>{"fox"});

  // Grown past its block: it moves to the next free block, in big-endian numbers.
  Memo().InsertLine(-1, Repeat('f', 100), MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 9);
  const std::string bytes = MemoBytes();
  EXPECT_EQ(ReadBe32(bytes, 0), 9u + (8 + 103) / 64 + 1);
  EXPECT_EQ(bytes.substr(9 * 64, 8), Be32(1) + Be32(103));
  EXPECT_EQ(StoredText(Formats[2], 9, 64), "fox" + Repeat('f', 100));
}

TEST_F(MemoFileTest, VisualFoxProMemoFieldHoldsItsBlockAsBinaryNumber) {
  TMemoBuilder m(TMemoKind::Fox, 64);
  const uint32_t block = m.Memo("binary block");
  TDbfBuilder b;
  b.Version(VersionVisualFox).Flags(0x02).Field("NAME", 'C', 10).Field("NOTE", 'M', 4);
  b.Record({"X", Le32(block)}).Record({"Y", Le32(0)});
  memoPath_ = m.WriteTo(dir, "v.fpt");
  TDbfTable& t = OpenTable(b.WriteTo(dir, "v.dbf"), ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Lines(), std::vector<std::string>{"binary block"});
  ASSERT_TRUE(t.GoTo(2));
  Memo().InsertLine(-1, "new", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  const std::string raw = t.RawText(Note);
  EXPECT_EQ(std::string(t.Record.begin() + 11, t.Record.begin() + 15), Le32(block + 1));
  EXPECT_EQ(StoredText(Formats[2], block + 1, 64), "new");
  // Without the memo flag in the header the table has no memo file.
  b.Flags(0);
  TDbfTable& plain = OpenTable(b.WriteTo(dir, "v.dbf"), ModeSharedRead);
  EXPECT_EQ(plain.MemoOf(Note), nullptr);
  EXPECT_TRUE(errors.Empty());
}

// A text of short lines: nothing of it is wrapped.
std::string ShortLines(std::size_t length) {
  std::string text;
  while (text.size() < length) text += Repeat('a', 98) + "\r\n";
  text.resize(length);
  return text;
}

TEST_F(MemoFileTest, AMemoInMemoryIsAtMost65519Bytes) {
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    // Block header, text and its terminating zero, whether the text was read or grew in memory.
    const std::size_t largest = static_cast<std::size_t>(MemoLimit - 1 - format.HeaderSize);
    TMemoBuilder m(format.Kind);
    const uint32_t fits = m.Memo(ShortLines(largest));
    const uint32_t over = m.Memo(ShortLines(largest + 1));
    TDbfTable& t = Open(format, {fits, over}, m, ModeExclusive);
    ASSERT_TRUE(t.LoadMemo(Note));
    EXPECT_EQ(Memo().TextView().size(), largest);
    EXPECT_TRUE(errors.Empty());
    // Held in memory, a text may grow to the same size; one more byte is refused and the text
    // stays as it was.
    Memo().FreeBuffer();
    Memo().InsertLine(-1, Repeat('c', largest), MemoEndingNone);
    EXPECT_TRUE(errors.Empty());
    Memo().InsertLine(-1, "c", MemoEndingNone);
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{230, 6104, "", false}}));
    EXPECT_EQ(Memo().TextView(), Repeat('c', largest));
    errors.Clear();
    // A memo one byte longer reads as empty.
    ASSERT_TRUE(t.GoTo(2));
    t.LoadMemo(Note);
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{230, 6104, "", false}}));
    EXPECT_EQ(t.MemoLineCount(Note), 0);
    errors.Clear();
  }
}

TEST_F(MemoFileTest, Dbase3MemoAtTheLimitIsNeverWrittenWithoutItsEndMark) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t block = m.Memo(ShortLines(MemoLimit - 3));
  TDbfTable& t = Open(Formats[0], {block}, m, ModeExclusive);
  ASSERT_TRUE(t.LoadMemo(Note));
  Memo().InsertLine(-1, "b", MemoEndingNone);
  ASSERT_TRUE(errors.Empty());
  const std::string before = MemoBytes();
  EXPECT_EQ(Memo().WriteMemo(static_cast<int32_t>(block)), static_cast<int32_t>(block));
  EXPECT_FALSE(Memo().LastWriteOk());
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{230, 6104, "", false}}));
  EXPECT_EQ(MemoBytes(), before);
}

// ---- a memo save and the record that names the memo ------------------------------------------

// Another program holding the record's lock may be writing that record: the save is refused
// before a byte of the memo file changes, and the text held waits for the next try.
TEST_F(MemoFileTest, ASaveIsRefusedBeforeTheMemoFileChangesWhileAnotherProgramLocksTheRecord) {
  for (const TFormat& format : Formats) {
    // A text that still fits the old memo's block, and one that does not.
    for (const std::size_t length : {std::size_t{20}, std::size_t{700}}) {
      SCOPED_TRACE(std::string(format.Name) + ", a text of " + std::to_string(length));
      TMemoBuilder m(format.Kind);
      const uint32_t first = m.Memo("old");
      const uint32_t second = m.Memo("second");
      TDbfTable& t = Open(format, {first, second}, m, ModeSharedWrite);
      ASSERT_TRUE(t.LoadMemo(Note));
      Memo().FreeBuffer();
      Memo().InsertLine(-1, Repeat('n', length), MemoEndingNone);
      const std::string before = MemoBytes();
      const std::optional<TLockRegion> region =
          t.RecordLockRegion(1, t.HeaderLength, t.RecordLength);
      ASSERT_TRUE(region);
      {
        test::TLockHolder other(dir.File("t.dbf"), region->Offset, region->Length);
        ASSERT_TRUE(other.Held());
        errors.Clear();
        // Nothing fails by the seam; its clock ends the retry window at its first retry.
        TFaultScope clock(TFaultPlan{});
        EXPECT_FALSE(t.SaveMemo(Note));
      }
      EXPECT_EQ(errors.Reports(),
                (std::vector<TReport>{{CodeLockViolation, SubLock, t.FileName, true}}));
      EXPECT_EQ(MemoBytes(), before);
      EXPECT_EQ(t.Number(Note), first);
      EXPECT_FALSE(t.Locked);
      EXPECT_FALSE(Memo().Locked);
      EXPECT_EQ(Memo().TextView(), Repeat('n', length));

      // With the lock given back the save goes through, and the record names the new memo.
      errors.Clear();
      ASSERT_TRUE(t.SaveMemo(Note));
      EXPECT_FALSE(t.Locked);
      ASSERT_TRUE(t.WriteCurrent());
      const auto block = static_cast<uint32_t>(t.Number(Note));
      EXPECT_NE(block, first);
      EXPECT_EQ(StoredText(format, block, m.BlockSize()), Repeat('n', length));
      EXPECT_EQ(StoredText(format, second, m.BlockSize()), "second");
      EXPECT_TRUE(errors.Empty());
    }
  }
}

// A memo that grew past its one block and was not written, saved again, goes where no memo
// lies: never over the memo behind its old block. The writes that fail are all from the
// header's update on, or all from the memo's blocks on.
TEST_F(MemoFileTest, AMemoThatGrewAndFailedToBeWrittenSavedAgainLeavesTheMemoBehindIt) {
  for (const TMemoKind kind : {TMemoKind::Dbase3, TMemoKind::Fox}) {
    const TFormat& format = FormatOf(kind);
    for (const int64_t failing : {1, 2}) {
      SCOPED_TRACE(std::string(format.Name) + ", write " + std::to_string(failing) + " fails");
      TMemoBuilder m(kind);
      const uint32_t first = m.Memo("one");
      const uint32_t behind = m.Memo("behind");
      ASSERT_EQ(behind, first + 1);
      TDbfTable& t = Open(format, {first, behind}, m, ModeExclusive);
      ASSERT_TRUE(t.LoadMemo(Note));
      ASSERT_EQ(Memo().BlockCount, 1);
      const std::string grown = Repeat('g', m.BlockSize() + 10);
      Memo().FreeBuffer();
      Memo().InsertLine(-1, grown, MemoEndingNone);
      {
        TFaultPlan plan;
        plan.Reads = false;
        plan.From = failing;
        TFaultScope faults(plan);
        EXPECT_FALSE(t.SaveMemo(Note));
      }
      EXPECT_FALSE(errors.Empty());
      EXPECT_EQ(t.Number(Note), first);
      errors.Clear();
      ASSERT_TRUE(t.SaveMemo(Note));
      const auto block = static_cast<uint32_t>(t.Number(Note));
      EXPECT_GT(block, behind);
      EXPECT_EQ(StoredText(format, block, m.BlockSize()), grown);
      EXPECT_EQ(StoredText(format, behind, m.BlockSize()), "behind");
      EXPECT_EQ(StoredText(format, first, m.BlockSize()), "one");
      EXPECT_TRUE(errors.Empty());
    }
  }
}

// Blocks given to the dBase IV free list write 0 into the header's bytes 4-7, whatever they
// held; a memo that grew and one that shrank each give back their old run once the record
// that names the new memo is written, and not before.
TEST_F(MemoFileTest, Dbase4FreedBlocksWriteZeroIntoHeaderBytes4To7) {
  const std::string held("\x11\x22\x33\x44", 4);
  for (const std::size_t length : {std::size_t{1700}, std::size_t{5}}) {
    SCOPED_TRACE("a text of " + std::to_string(length));
    TMemoBuilder m(TMemoKind::Dbase4);
    const uint32_t big = m.Memo(Repeat('b', 1200));  // blocks 1-3
    const uint32_t kept = m.Memo("kept");            // block 4
    m.Poke(4, held);
    TDbfTable& t = Open(Formats[1], {big, kept}, m, ModeExclusive);
    ASSERT_TRUE(t.LoadMemo(Note));
    Memo().FreeBuffer();
    Memo().InsertLine(-1, Repeat('n', length), MemoEndingNone);
    ASSERT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(MemoBytes().substr(4, 4), held);
    EXPECT_EQ(StoredText(Formats[1], big, 512), Repeat('b', 1200));
    ASSERT_TRUE(t.WriteCurrent());
    const std::string bytes = MemoBytes();
    EXPECT_EQ(ReadLe32(bytes, 0), big);
    EXPECT_EQ(ReadLe32(bytes, 4), 0u);
    EXPECT_EQ(ReadLe32(bytes, big * 512 + 4), 3u);
    EXPECT_EQ(StoredText(Formats[1], static_cast<uint32_t>(t.Number(Note)), 512),
              Repeat('n', length));
    EXPECT_EQ(StoredText(Formats[1], kept, 512), "kept");
    EXPECT_TRUE(errors.Empty());
  }
}

// ---- the table's memo links -------------------------------------------------------------------

TEST_F(MemoFileTest, MissingMemoFileIsReportedOnceAndTheTableGoesOnWithout) {
  TMemoBuilder m(TMemoKind::Dbase3);
  TDbfTable& t = Open(Formats[0], {1}, m);
  std::remove(memoPath_.c_str());
  EXPECT_TRUE(t.MemoExpected);
  EXPECT_FALSE(t.LoadMemo(Note));
  ASSERT_EQ(errors.Reports().size(), 1u);
  EXPECT_EQ(errors.Reports()[0].Code, 2);
  EXPECT_EQ(errors.Reports()[0].Subcode, 6101);
  EXPECT_EQ(errors.Reports()[0].Text, t.FileName.substr(0, t.FileName.size() - 3) + "DBT");
  EXPECT_FALSE(t.MemoExpected);
  EXPECT_EQ(t.MemoOf(Note), nullptr);
  EXPECT_FALSE(t.LoadMemo(Note));
  EXPECT_EQ(t.MemoLineCount(Note), 0);
  EXPECT_EQ(t.MemoLine(Note, 1), "");
  EXPECT_FALSE(t.SaveMemo(Note));
  EXPECT_EQ(errors.Reports().size(), 1u);
}

TEST_F(MemoFileTest, MemoFileIsFoundByItsNameInAnyCase) {
  TMemoBuilder m(TMemoKind::Fox);
  const uint32_t block = m.Memo("found");
  TDbfBuilder b;
  b.Version(VersionFoxMemo).Field("NAME", 'C', 10).Field("NOTE", 'M', 10);
  b.Record({"X", BlockValue(block)});
  memoPath_ = m.WriteTo(dir, "ats_org.fpt");
  TDbfTable& t = OpenTable(b.WriteTo(dir, "ATS_ORG.DBF"), ModeSharedRead);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(Lines(), std::vector<std::string>{"found"});
  EXPECT_TRUE(errors.Empty());
}

TEST_F(MemoFileTest, EveryMemoFieldHasItsOwnObjectOnOneSharedHandle) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t a = m.Memo("note a");
  const uint32_t b = m.Memo("note b");
  TDbfBuilder d;
  d.Version(VersionDbase3Memo).Field("NAME", 'C', 10).Field("NOTE", 'M', 10);
  d.Field("PIC", 'G', 10).Field("BIN", 'B', 10).Field("CODE", 'N', 10);
  d.Record({"X", BlockValue(a), BlockValue(b), BlockValue(a), BlockValue(b)});
  memoPath_ = m.WriteTo(dir, "s.dbt");
  TDbfTable& t = OpenTable(d.WriteTo(dir, "s.dbf"), ModeSharedRead);
  TMemoFile* note = t.MemoOf(2);
  TMemoFile* pic = t.MemoOf(3);
  TMemoFile* bin = t.MemoOf(4);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(pic, nullptr);
  ASSERT_NE(bin, nullptr);
  EXPECT_NE(note, pic);
  EXPECT_EQ(t.MemoOf(2), note);
  EXPECT_EQ(t.MemoOf(5), nullptr);
  EXPECT_EQ(t.MemoOf(1), nullptr);
  EXPECT_EQ(t.MemoOf(0), nullptr);
  EXPECT_EQ(note->Handle, pic->Handle);
  EXPECT_EQ(note->Handle, bin->Handle);
  ASSERT_TRUE(t.LoadMemo(2));
  ASSERT_TRUE(t.LoadMemo(3));
  EXPECT_EQ(t.MemoLine(2, 1), "note a");
  EXPECT_EQ(t.MemoLine(3, 1), "note b");
  ASSERT_TRUE(t.LoadMemoByName("bin"));
  EXPECT_EQ(t.MemoLine(4, 1), "note a");
  // By name: only the memo types, and an unknown name is reported.
  EXPECT_FALSE(t.LoadMemoByName("NAME"));
  EXPECT_FALSE(t.LoadMemoByName("NONE"));
  EXPECT_EQ(errors.Reports(),
            (std::vector<TReport>{{1004, 1299, "NAME", true}, {1003, 1298, "NONE", true}}));
  // Closing the table disposes of the memo objects.
  EXPECT_TRUE(t.Close());
  for (const TFieldDesc& field : t.Fields) EXPECT_EQ(field.Memo, nullptr);
}

TEST_F(MemoFileTest, MovingToARecordOrBlankingItDropsTheMemoHeld) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t a = m.Memo("a");
  TDbfTable& t = Open(Formats[1], {a, a}, m);
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_GT(Memo().Capacity, 0);
  ASSERT_TRUE(t.GoTo(2));
  EXPECT_EQ(Memo().Capacity, 0);
  EXPECT_EQ(t.MemoLineCount(Note), 0);
  ASSERT_TRUE(t.LoadMemo(Note));
  t.BlankRecord();
  EXPECT_EQ(Memo().Capacity, 0);
  EXPECT_EQ(t.MemoLineCount(Note), 0);
}

TEST_F(MemoFileTest, SharedMemoWriteTakesTheHeaderLockAndReleasesIt) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t block = m.Memo("shared");
  TDbfTable& t = Open(Formats[0], {block}, m, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(t.LoadMemo(Note));
  TMemoFile& memo = Memo();
  ASSERT_TRUE(memo.Shared);
  memo.InsertLine(-1, " text", MemoEndingNone);
  EXPECT_EQ(memo.WriteMemo(1), 2);
  EXPECT_TRUE(memo.LastWriteOk());
  EXPECT_FALSE(memo.Locked);
  EXPECT_EQ(memo.LockOffset, memo.HeaderLockOffset - 1);
  EXPECT_EQ(memo.LockLength, 1u);
  EXPECT_EQ(StoredText(Formats[0], 2, 512), "shared text");

  // A scheme that locks nothing counts as refused: nothing is written.
  memo.SetLockScheme(7);
  const std::string before = MemoBytes();
  memo.InsertLine(-1, " more", MemoEndingNone);
  EXPECT_EQ(memo.WriteMemo(1), 1);
  EXPECT_FALSE(memo.LastWriteOk());
  ASSERT_EQ(errors.Reports().size(), 1u);
  EXPECT_EQ(errors.Reports()[0].Subcode, 1112);
  EXPECT_EQ(MemoBytes(), before);
}

// ---- files that lie ---------------------------------------------------------------------------

TEST_F(MemoFileTest, BlockSizeZeroInTheHeaderMeansTheDefault) {
  for (TMemoKind kind : {TMemoKind::Dbase4, TMemoKind::Fox}) {
    const TFormat& format = FormatOf(kind);
    SCOPED_TRACE(format.Name);
    TMemoBuilder m(kind, 512);
    m.BlockSizeInHeader(0);
    const uint32_t block = m.Memo("default");
    TDbfTable& t = Open(format, {block}, m, ModeExclusive);
    ASSERT_TRUE(t.LoadMemo(Note));
    EXPECT_EQ(Memo().BlockSize, 512);
    EXPECT_EQ(Lines(), std::vector<std::string>{"default"});
    Memo().InsertLine(-1, Repeat('d', 600), MemoEndingNone);
    ASSERT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(StoredText(format, static_cast<uint32_t>(t.Number(Note)), 512),
              "default" + Repeat('d', 600));
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(MemoFileTest, BlockSizeBeyondReasonMakesTheMemoFileUnusable) {
  struct TCase {
    TMemoKind Kind;
    uint32_t Size;
  };
  const TCase cases[] = {{TMemoKind::Dbase4, 70000},
                         {TMemoKind::Dbase4, 0xFFFFFFFF},
                         {TMemoKind::Dbase4, 16},
                         {TMemoKind::Dbase4, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    const TFormat& format = FormatOf(c.Kind);
    TMemoBuilder m(c.Kind);
    m.BlockSizeInHeader(c.Size);
    TDbfTable& t = Open(format, {m.Memo("never read")}, m, ModeExclusive);
    const std::string before = MemoBytes();
    EXPECT_FALSE(t.LoadMemo(Note));
    ASSERT_EQ(errors.Reports().size(), 1u);
    EXPECT_EQ(errors.Reports()[0].Code, 1005);
    EXPECT_EQ(errors.Reports()[0].Subcode, 6102);
    EXPECT_FALSE(t.MemoExpected);
    EXPECT_EQ(MemoBytes(), before);
    errors.Clear();
  }
}

TEST_F(MemoFileTest, BlocksPastTheEndOfTheFileOrOfAnyPositionReadEmpty) {
  const uint32_t blocks[] = {50, 4194304, 0x7FFFFFFF, 999999999};
  for (const TFormat& format : Formats) {
    for (uint32_t block : blocks) {
      SCOPED_TRACE(std::string(format.Name) + " block " + std::to_string(block));
      TMemoBuilder m(format.Kind);
      m.Memo("only");
      TDbfTable& t = Open(format, {block}, m);
      EXPECT_TRUE(t.LoadMemo(Note));
      EXPECT_EQ(t.MemoLineCount(Note), 0);
      // dBase IV sees no block header there.
      const std::vector<TReport> expected =
          format.Kind == TMemoKind::Dbase4
              ? std::vector<TReport>{{1005, 6199, Memo().FileName, true}}
              : std::vector<TReport>{};
      EXPECT_EQ(errors.Reports(), expected);
      errors.Clear();
    }
  }
}

TEST_F(MemoFileTest, BlockHeadersThatLieAboutTheMemo) {
  struct TCase {
    const char* Name;
    TMemoKind Kind;
    std::string Header;
    std::vector<std::string> Lines;
    std::vector<TReport> Reports;
  };
  const std::string ff("\xFF\xFF", 2);
  const TCase cases[] = {
      {"dBase IV length past the limit",
       TMemoKind::Dbase4,
       ff + Le16(8) + Le32(0xFFFFFFFF),
       {},
       {{230, 6104, "", false}}},
      {"dBase IV length 70000",
       TMemoKind::Dbase4,
       ff + Le16(8) + Le32(70000),
       {},
       {{230, 6104, "", false}}},
      {"dBase IV length below its header", TMemoKind::Dbase4, ff + Le16(8) + Le32(3), {}, {}},
      {"dBase IV length past the file",
       TMemoKind::Dbase4,
       ff + Le16(8) + Le32(2000) + "tail",
       {"tail"},
       {}},
      {"dBase IV without its mark",
       TMemoKind::Dbase4,
       "\0\0" + Le16(8) + Le32(12) + "text",
       {},
       {{1005, 6199, "", true}}},
      {"FoxPro length past the limit",
       TMemoKind::Fox,
       Be32(1) + Be32(0xFFFFFFF8),
       {},
       {{230, 6104, "", false}}},
      {"FoxPro type 0", TMemoKind::Fox, Be32(0) + Be32(4) + "pict", {"pict"}, {}},
      {"FoxPro type 2", TMemoKind::Fox, Be32(2) + Be32(4) + "text", {}, {{1005, 6199, "", true}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoBuilder m(c.Kind);
    const uint32_t block = m.Raw(c.Header);
    TDbfTable& t = Open(FormatOf(c.Kind), {block}, m.Unpadded());
    t.LoadMemo(Note);
    EXPECT_EQ(Lines(), c.Lines);
    std::vector<TReport> expected = c.Reports;
    for (TReport& r : expected) {
      if (r.HasText) r.Text = Memo().FileName;
    }
    EXPECT_EQ(errors.Reports(), expected);
    errors.Clear();
  }
}

TEST_F(MemoFileTest, Dbase3MemoWithoutItsEndMarkEndsAtTheEndOfTheFile) {
  TMemoBuilder m(TMemoKind::Dbase3);
  const uint32_t block = m.Raw(Repeat('r', 700));
  TDbfTable& t = Open(Formats[0], {block}, m.Unpadded(), ModeExclusive);
  const std::string before = MemoBytes();
  ASSERT_TRUE(t.LoadMemo(Note));
  EXPECT_EQ(t.MemoLineCount(Note), 3);
  EXPECT_EQ(Memo().TextView().size(), 700u + 2 * 2);  // and the soft returns of its wraps
  EXPECT_EQ(Memo().BlockCount, 2);
  EXPECT_TRUE(errors.Empty());
  // Written back it takes two blocks behind the end of the file (its last block counted whole),
  // now with its end mark; the text it was read from stays as it was.
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 3);
  EXPECT_EQ(MemoBytes().size(), 5u * 512);
  EXPECT_EQ(MemoBytes().substr(3 * 512 + 700, 2), "\x1A\x1A");
  EXPECT_EQ(StoredText(Formats[0], 3, 512), Repeat('r', 700));
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 5u);
  EXPECT_EQ(MemoBytes().substr(4, before.size() - 4), before.substr(4));
}

TEST_F(MemoFileTest, NextFreeBlockThatPointsIntoTheFileNeverOverwritesIt) {
  struct TCase {
    TMemoKind Kind;
    uint32_t NextFree;
  };
  const TCase cases[] = {{TMemoKind::Dbase3, 0},
                         {TMemoKind::Dbase3, 1},
                         {TMemoKind::Fox, 0},
                         {TMemoKind::Fox, 3},
                         {TMemoKind::Fox, 8}};
  for (const TCase& c : cases) {
    const TFormat& format = FormatOf(c.Kind);
    SCOPED_TRACE(std::string(format.Name) + " next free " + std::to_string(c.NextFree));
    TMemoBuilder m(c.Kind);
    const uint32_t kept = m.Memo("kept");
    const uint32_t end = m.NextBlock();
    m.NextFree(c.NextFree);
    TDbfTable& t = Open(format, {0, kept}, m, ModeExclusive);
    const std::string before = MemoBytes();
    Memo().InsertLine(-1, "new", MemoEndingNone);
    ASSERT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(t.Number(Note), end);
    const std::string after = MemoBytes();
    // Only the next free block of the header changed of what was there.
    EXPECT_EQ(after.substr(4, before.size() - 4), before.substr(4));
    EXPECT_EQ(StoredText(format, end, m.BlockSize()), "new");
    EXPECT_EQ(StoredText(format, kept, m.BlockSize()), "kept");
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(MemoFileTest, Dbase4FreeListThatLoopsOrLeadsAstrayEndsAtTheEndOfTheFile) {
  struct TCase {
    const char* Name;
    uint32_t HeadLink;  // the header's first free block
    uint32_t RunLink;   // the link of the run at block 1
    uint32_t RunCount;
  };
  const TCase cases[] = {
      {"run links to itself", 1, 1, 1},
      {"run of no blocks links to itself", 1, 1, 0},
      {"first free block is the header", 0, 0, 0},
      {"run links to the header", 1, 0, 1},
      {"run links past the end", 1, 1000, 1},
      {"first free block past the end", 77777, 0, 0},
      {"run reaches past the end", 1, 3, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoBuilder m(TMemoKind::Dbase4);
    m.FreeRun(c.RunLink, 1);
    m.Poke(512 + 4, Le32(c.RunCount));
    const uint32_t kept = m.Memo("kept");
    m.NextFree(c.HeadLink);
    TDbfTable& t = Open(Formats[1], {0, kept}, m, ModeExclusive);
    Memo().InsertLine(-1, Repeat('n', 600), MemoEndingNone);
    ASSERT_TRUE(t.SaveMemo(Note));
    EXPECT_EQ(t.Number(Note), 3);
    const std::string bytes = MemoBytes();
    EXPECT_EQ(ReadLe32(bytes, 20), 512u);
    EXPECT_EQ(StoredText(Formats[1], 3, 512), Repeat('n', 600));
    EXPECT_EQ(StoredText(Formats[1], kept, 512), "kept");
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(MemoFileTest, Dbase4BlockThatIsNoMemoIsNotFreed) {
  TMemoBuilder m(TMemoKind::Dbase4);
  const uint32_t kept = m.Memo("kept");
  TDbfTable& t = Open(Formats[1], {2, kept}, m, ModeExclusive);
  // Record 1 names block 2, where nothing is; writing its memo frees nothing.
  errors.Clear();
  t.LoadMemo(Note);
  errors.Clear();
  Memo().InsertLine(-1, "new", MemoEndingNone);
  ASSERT_TRUE(t.SaveMemo(Note));
  EXPECT_EQ(t.Number(Note), 2);
  EXPECT_EQ(ReadLe32(MemoBytes(), 0), 3u);
  EXPECT_EQ(StoredText(Formats[1], kept, 512), "kept");
}

}  // namespace
}  // namespace telq
