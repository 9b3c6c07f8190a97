// Writing records: appends and rewrites with the bytes they put into the file, the header
// update with its date and stamp, deleting and recalling, the locks held while a write runs,
// the header put off by a table lock, the read cache kept in step, the flush, and what a
// read-only table leaves behind. What a failing file leaves: write_faults_test.
#include "engine/table/record_writing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/platform/platform.h"
#include "engine/support/dates.h"
#include "engine/support/error_hook.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::LockedElsewhere;
using test::ModeExclusive;
using test::ModeSharedRead;
using test::ModeSharedWrite;
using test::Names;
using test::OpenAs;
using test::ReadBytes;
using test::ReadLe32;
using test::Stored;
using test::TDbfBuilder;
using test::TLockHolder;
using test::TPtr;
using test::TReport;
using test::TTempDir;

// NAME C 8 and SUM N 6.2.
constexpr std::size_t HeaderBytes = test::NamesHeaderLength;
// A record is its mark byte, eight bytes of NAME and six of SUM: 1 + 8 + 6 = 15 bytes. The offsets
// checked below rest on this sum.
constexpr std::size_t RecordBytes = test::NamesRecordLength;

// The sum of a record buffer that nothing was stored into since the table was opened.
const std::string NoSum(6, ' ');

// Records count from 1, so record 2 starts at HeaderBytes + 15. A file cut inside the record gives
// a shorter string, which then differs from the expected one; one that ends before it makes substr
// throw.
std::string RecordInFile(const std::string& file, int32_t n) {
  return file.substr(HeaderBytes + RecordBytes * static_cast<std::size_t>(n - 1), RecordBytes);
}

// The tests take one of these before a write and one after it, because midnight may fall between
// the two and the header may carry either day.
struct TToday {
  uint16_t Year = 0, Month = 0, Day = 0;
};
TToday Today() {
  TToday t;
  GetDate(t.Year, t.Month, t.Day);
  return t;
}

// Header bytes 1-3 say the day of a write made between before and after.
void ExpectDateOfToday(const std::string& file, const TToday& before, const TToday& after) {
  // The year byte holds two digits: 2024 is compared as 24, and the century plays no part.
  const auto says = [&](const TToday& t) {
    return static_cast<uint8_t>(file[1]) == t.Year % 100 &&
           static_cast<uint8_t>(file[2]) == t.Month && static_cast<uint8_t>(file[3]) == t.Day;
  };
  // One of the two days has to match as a whole. A write around midnight may carry the day before
  // or the day after, but not the month of one with the day of the other.
  EXPECT_TRUE(says(before) || says(after))
      << "header date " << int(static_cast<uint8_t>(file[1])) << "-"
      << int(static_cast<uint8_t>(file[2])) << "-" << int(static_cast<uint8_t>(file[3]));
}

// Runs body in a child process and answers the numbers it gave back on its standard output;
// empty when the child did not end normally. The child opens its own tables, so that it holds
// handles of its own.
std::vector<int64_t> InChild(const std::function<std::vector<int64_t>()>& body) {
  // The numbers travel as raw eight-byte values on standard output, so body must print nothing
  // there itself: other text would be read as numbers. A failed assertion in the child is not
  // counted by the parent's test run, hence what matters has to come back as a number.
  const test::TRunResult run = test::RunInChild([&] {
    const std::vector<int64_t> facts = body();
    std::fwrite(facts.data(), sizeof(int64_t), facts.size(), stdout);
  });
  // Two things are asked: that body returned, and that only whole numbers arrived. Three facts
  // make 24 bytes; an output of 20 bytes is refused. The empty answer then fails the caller's
  // comparison too.
  if (run.ExitStatus != test::BodyReturnedStatus || run.Output.size() % sizeof(int64_t) != 0) {
    ADD_FAILURE() << "the child did not end normally: " << run.Errors;
    return {};
  }
  std::vector<int64_t> facts(run.Output.size() / sizeof(int64_t));
  // The bytes are copied rather than read in place, since a string's buffer need not be aligned
  // for int64_t.
  std::memcpy(facts.data(), run.Output.data(), run.Output.size());
  return facts;
}

class RecordWritingTest : public test::TTableTest {};

// ---- the stamp and the header bytes -----------------------------------------------------------

TEST(UpdateStampTest, PacksTheTimeOfDayWithTheClocksFraction) {
  struct TCase {
    uint16_t Hour, Minute, Second, Fraction;
    uint32_t Stamp;
  };
  // The stamp is ((hour * 64 + minute) * 64 + second) * 1024 + fraction. For 13:45:30 that is 877
  // minutes-and-hours, then 56158, then 57505792; a fraction of 250 makes 57506042 and one of 25
  // makes 57505817. The cases with a single 1 show the weight of each part alone.
  const TCase cases[] = {
      {13, 45, 30, 250, 57506042},  // a quarter second in thousandths
      {13, 45, 30, 25, 57505817},   // and in hundredths
      {0, 0, 0, 0, 0},
      {0, 0, 1, 0, 1024},
      {0, 1, 0, 0, 64 * 1024},
      {1, 0, 0, 0, 64 * 64 * 1024},
      {23, 59, 59, 999, ((23u * 64 + 59) * 64 + 59) * 1024 + 999},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MakeUpdateStamp(c.Hour, c.Minute, c.Second, c.Fraction), c.Stamp)
        << c.Hour << ":" << c.Minute << ":" << c.Second << "." << c.Fraction;
  }
}

TEST(UpdateStampTest, TheFractionIsInTheBuildsUnit) {
  // Thousandths reach past 99 within a few samples; hundredths never do.
  const uint32_t limit = IsW32 ? 1000 : 100;
  for (int i = 0; i < 200; ++i) {
    const uint32_t stamp = UpdateStampNow();
    // The parts come out again by the packing's own divisors: ten bits of fraction, then six of
    // seconds and six of minutes. Six bits could hold 63, so the limit of 60 also catches a part
    // that landed in the wrong place.
    ASSERT_LT(stamp % 1024, limit);
    ASSERT_LT(stamp / 1024 % 64, 60u);
    ASSERT_LT(stamp / (1024 * 64) % 64, 60u);
    // No remainder is taken here: whatever stands above the minutes must be below 24, so a stray
    // bit over the hour fails as well.
    ASSERT_LT(stamp / (1024 * 64 * 64), 24u);
  }
}

TEST(UpdateStampTest, FillChangesOnlyTheBytesOfAnUpdate) {
  std::array<uint8_t, DbfHeaderSize> header;
  // The filler differs from the value expected in each byte the update sets, so both a byte left
  // out and a byte touched by mistake show up in the comparison.
  header.fill(0xEE);
  // After the date come the record count, the stamp and the flags. Count and stamp are stored low
  // byte first, at 4 and at 16: 0x01020304 becomes 04 03 02 01. The flags 0xFF come out as 0x07.
  FillHeaderUpdate(header, 2024, 3, 9, 0x01020304, 0xA1B2C3D4, 0xFF);
  std::array<uint8_t, DbfHeaderSize> expected;
  expected.fill(0xEE);
  expected[1] = 24;
  expected[2] = 3;
  expected[3] = 9;
  expected[4] = 0x04, expected[5] = 0x03, expected[6] = 0x02, expected[7] = 0x01;
  expected[16] = 0xD4, expected[17] = 0xC3, expected[18] = 0xB2, expected[19] = 0xA1;
  expected[20] = expected[21] = expected[22] = expected[23] = 0;
  expected[28] = 0x07;
  EXPECT_EQ(header, expected);

  // The year is stored modulo 100, so 2000 and 2100 both give 0 and the header alone cannot tell
  // centuries apart.
  for (const auto& [year, byte] :
       std::vector<std::pair<uint16_t, uint8_t>>{{1999, 99}, {2000, 0}, {2100, 0}, {2025, 25}}) {
    FillHeaderUpdate(header, year, 12, 31, 0, 0, 0);
    EXPECT_EQ(header[1], byte) << year;
  }
}

// ---- appends ----------------------------------------------------------------------------------

class AppendModeTest : public RecordWritingTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(AppendModeTest, TheFirstRecordOfAnEmptyTableGoesAtTheHeaderLength) {
  TDbfBuilder b = Names({});
  // Flag bits 3-7 go, bits 0-2 stay; bytes 20-23 become zero; the other reserved bytes stay.
  b.Flags(0xFB).Stamp(0x11111111);
  // Each poked byte has a value of its own, so that a reserved byte moved or exchanged with its
  // neighbour is noticed as surely as one that was cleared.
  b.Poke(12, std::string("\xAA\xAB\xAC\xAD", 4)).Poke(20, std::string("\x01\x02\x03\x04", 4));
  b.Poke(24, std::string("\xBA\xBB\xBC\xBD", 4)).Poke(29, std::string("\xCA\xCB\xCC", 3));
  const std::string path = b.WriteTo(dir, "empty.dbf");
  const std::string before = ReadBytes(path);
  ASSERT_EQ(before.size(), HeaderBytes + 1);

  TPtr<> table = OpenAs(path, GetParam());
  ASSERT_EQ(table->RecordCount, 0);
  table->SetRawText(1, "IVANOV");
  table->SetNumber(2, 12.5);
  // Day and stamp are read on both sides of the append. What the append wrote must lie between
  // them, which lets the test check a clock value it cannot know in advance.
  const TToday dayBefore = Today();
  const uint32_t stampBefore = UpdateStampNow();
  EXPECT_TRUE(table->Append());
  const uint32_t stampAfter = UpdateStampNow();
  const TToday dayAfter = Today();

  EXPECT_EQ(table->RecordCount, 1);
  EXPECT_EQ(table->RecNo, 1);
  // An append leaves the table on its new record and at the end of the file at once: RecNo is 1,
  // and Eof is true all the same. Code that walks until Eof must not take it to mean that no
  // record is current.
  EXPECT_TRUE(table->Eof);
  EXPECT_FALSE(table->Bof);
  EXPECT_EQ(table->State, StateOpen);

  const std::string after = ReadBytes(path);
  ASSERT_EQ(after.size(), HeaderBytes + RecordBytes + 1);
  // The record begins where the old end mark stood and overwrites it; the new mark follows the
  // record. Without that the file would keep a 0x1A in place of the record's first byte.
  EXPECT_EQ(after.substr(HeaderBytes), Stored("IVANOV", " 12.50") + "\x1A");
  ExpectDateOfToday(after, dayBefore, dayAfter);
  EXPECT_EQ(ReadLe32(after, 4), 1u);
  const uint32_t stamp = ReadLe32(after, 16);
  EXPECT_EQ(stamp, table->UpdateStamp);
  // The stamp holds the time of day only. When midnight passes during the append, stampAfter is
  // the smaller one, as with 23:59:59 before and 0:00:00 after, and no range can be checked.
  if (stampAfter >= stampBefore) {
    EXPECT_GE(stamp, stampBefore);
    EXPECT_LE(stamp, stampAfter);
  }
  EXPECT_EQ(after.substr(20, 4), std::string(4, '\0'));
  // The builder wrote the flags as 0xFB; its low three bits are 011, which leaves 0x03.
  EXPECT_EQ(static_cast<uint8_t>(after[28]), 0x03);
  // Everything else of the header and the descriptors is as it was.
  for (std::size_t i = 0; i < HeaderBytes; ++i) {
    // The bytes passed over are the ones FillHeaderUpdate sets: date and count in 1-7, stamp and
    // zeroed bytes in 16-23, flags in 28. A change to that function's set of bytes has to be made
    // here too.
    if ((i >= 1 && i <= 7) || (i >= 16 && i <= 23) || i == 28) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_P(AppendModeTest, AppendsFollowEachOtherAndTheEndMarkMoves) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "one.dbf");
  TPtr<> table = OpenAs(path, GetParam());
  for (const char* name : {"BORIS", "CYRIL", "DMITRY"}) {
    // BlankRecord stores a zero in the sum, so the records below carry "  0.00". A buffer left
    // alone since the opening has six spaces there instead, which is what NoSum stands for.
    table->BlankRecord();
    table->SetRawText(1, name);
    ASSERT_TRUE(table->Append()) << name;
  }
  EXPECT_EQ(table->RecordCount, 4);
  const std::string file = ReadBytes(path);
  // Four records of 15 bytes and a single end mark make 61 bytes behind the header. A mark left
  // between records would make the file longer and shift the records after it.
  ASSERT_EQ(file.size(), HeaderBytes + 4 * RecordBytes + 1);
  EXPECT_EQ(RecordInFile(file, 1), Stored("ANNA"));
  EXPECT_EQ(RecordInFile(file, 2), Stored("BORIS", "  0.00"));
  EXPECT_EQ(RecordInFile(file, 4), Stored("DMITRY", "  0.00"));
  EXPECT_EQ(file.back(), '\x1A');
  EXPECT_EQ(ReadLe32(file, 4), 4u);
  // The table is closed before the file is opened again, so the second one starts from what the
  // file says and not from anything the first still held.
  table.reset();

  // What was appended reads back through a fresh table.
  TPtr<> again = OpenAs(path, ModeSharedRead);
  EXPECT_EQ(again->RecordCount, 4);
  ASSERT_TRUE(again->GoTo(3));
  EXPECT_EQ(again->RawText(1), "CYRIL   ");
  EXPECT_TRUE(errors.Empty());
}

TEST_P(AppendModeTest, AnAppendMakesTheRecordLiveWhateverItsMark) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "mark.dbf");
  TPtr<> table = OpenAs(path, GetParam());
  ASSERT_TRUE(table->GoTo(1));
  // The deletion mark is set in the buffer alone, after record 1 was read into it. The append
  // writes a live mark in its place and takes the other fields as they were read, the sum
  // included.
  table->Record[0] = '*';
  ASSERT_TRUE(table->Append());
  EXPECT_EQ(RecordInFile(ReadBytes(path), 2), Stored("ANNA"));
}

TEST_P(AppendModeTest, AppendQuickWritesTheRecordAndLeavesTheHeaderToClose) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "quick.dbf");
  TPtr<> table = OpenAs(path, GetParam());
  const std::string header = ReadBytes(path).substr(0, 32);
  table->SetRawText(1, "BORIS");
  table->SetRawText(2, "  2.00");
  EXPECT_TRUE(table->AppendQuick());
  table->SetRawText(1, "CYRIL");
  // The sum is not set again: the buffer keeps its contents across an append, so the second record
  // has "  2.00" as well.
  EXPECT_TRUE(table->AppendQuick());
  EXPECT_EQ(table->RecordCount, 3);
  EXPECT_EQ(table->RecNo, 3);
  EXPECT_TRUE(table->Eof);
  EXPECT_FALSE(table->Bof);
  // From here to the close the two counts differ: the table says 3 while the header in the file
  // still says 1. StateHeaderPending is what makes the close write the header.
  EXPECT_EQ(table->State, StateHeaderPending);

  std::string file = ReadBytes(path);
  EXPECT_EQ(file.substr(0, 32), header);
  EXPECT_EQ(file.substr(HeaderBytes + RecordBytes),
            Stored("BORIS", "  2.00") + Stored("CYRIL", "  2.00") + "\x1A");
  EXPECT_TRUE(table->Close());
  file = ReadBytes(path);
  EXPECT_EQ(ReadLe32(file, 4), 3u);
  EXPECT_TRUE(errors.Empty());
}

// The test framework needs a distinct name for each value. A third mode added to the list would
// also be called "Shared" here and needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Modes, AppendModeTest, testing::Values(ModeExclusive, ModeSharedWrite),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return info.param == ModeExclusive ? "Exclusive" : "Shared";
                         });

TEST_F(RecordWritingTest, AnAppendCountsWhatOtherProgramsAppendedMeanwhile) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "others.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_EQ(table->RecordCount, 1);
  // Another program appends a record of its own and its end mark.
  {
    // The file is written past the table, and its header is left as it was. Both the header and
    // the table's RecordCount therefore still say 1 when the append starts.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string bytes = Stored("OTHER") + "\x1A";
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), HeaderBytes + RecordBytes),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  table->SetRawText(1, "MINE");
  ASSERT_TRUE(table->Append());
  // Only the length of the file tells of the other record: 31 bytes behind the header hold two
  // whole records and an end mark, so the new one is number 3. Going by RecordCount would put it
  // over OTHER.
  EXPECT_EQ(table->RecNo, 3);
  const std::string file = ReadBytes(path);
  EXPECT_EQ(RecordInFile(file, 2), Stored("OTHER"));
  EXPECT_EQ(RecordInFile(file, 3), Stored("MINE", NoSum));
  EXPECT_EQ(ReadLe32(file, 4), 3u);
}

TEST_F(RecordWritingTest, ARecordLongerThanOneTransferIsNeverWrittenInPart) {
  // A record of 65,535 bytes and its end mark: one byte more than a DOS transfer moves.
  TDbfBuilder b = Names({});
  // The header claims 65,535 bytes for a record whose two fields fill only 15. This is enough to
  // make the transfer long; the text of the record is checked only as far as the end of NAME.
  b.RecordLength(65535);
  const std::string path = b.WriteTo(dir, "long.dbf");
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  table->SetRawText(1, "LONG");
  if constexpr (IsDos) {
    EXPECT_FALSE(table->Append());
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1, 1102, table->FileName, true}}));
    // A refused append must leave no trace: the count stays at 0, and the close finds no header
    // update to write, so the file is the same to the last byte.
    EXPECT_EQ(table->RecordCount, 0);
    EXPECT_TRUE(table->Close());
    EXPECT_EQ(ReadBytes(path), before);
  } else {
    EXPECT_TRUE(table->Append());
    EXPECT_TRUE(errors.Empty());
    EXPECT_TRUE(table->Close());
    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), HeaderBytes + 65536);
    // Nine bytes are compared: the live mark and the eight bytes of NAME, filled up with spaces.
    EXPECT_EQ(file.substr(HeaderBytes, 9), " LONG    ");
    EXPECT_EQ(file.back(), '\x1A');
  }
}

// ---- rewrites ---------------------------------------------------------------------------------

TEST_F(RecordWritingTest, ARewriteWritesTheRecordOnlyAndUpdatesTheHeader) {
  const std::string path = Names({"ANNA", "BORIS", "CYRIL"}).WriteTo(dir, "three.dbf");
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  // The move reads record 2 into the buffer. Only NAME is replaced afterwards, so the sum goes
  // back as it was read.
  ASSERT_TRUE(table->GoTo(2));
  table->SetRawText(1, "BORIS II");
  const TToday dayBefore = Today();
  EXPECT_TRUE(table->WriteCurrent());
  const TToday dayAfter = Today();
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_EQ(table->RecordCount, 3);
  EXPECT_EQ(table->State, StateOpen);

  const std::string after = ReadBytes(path);
  // An unchanged length shows that a rewrite adds neither a record nor a second end mark.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(RecordInFile(after, 2), Stored("BORIS II"));
  // Records 1 and 3 and the end mark stay as they were.
  EXPECT_EQ(after.substr(HeaderBytes, RecordBytes), before.substr(HeaderBytes, RecordBytes));
  EXPECT_EQ(after.substr(HeaderBytes + 2 * RecordBytes),
            before.substr(HeaderBytes + 2 * RecordBytes));
  ExpectDateOfToday(after, dayBefore, dayAfter);
  EXPECT_EQ(ReadLe32(after, 4), 3u);

  // Writing the buffer as another record moves the table there.
  EXPECT_TRUE(table->WriteRecord(3));
  EXPECT_EQ(table->RecNo, 3);
  EXPECT_EQ(RecordInFile(ReadBytes(path), 3), Stored("BORIS II"));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, NumbersOutsideTheTableAppend) {
  // With three records, 1 to 3 are rewrites. The lowest int32_t is among the numbers because
  // arithmetic such as n - 1 would overflow on it; it has to be seen as out of range by comparison
  // alone.
  for (const int32_t n : {0, 4, 5, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(n);
    // Each number gets a directory of its own, as each turn makes its file longer. It is declared
    // before the table, so the table is closed first and the directory goes after it.
    TTempDir here;
    const std::string path = Names({"ANNA", "BORIS", "CYRIL"}).WriteTo(here, "three.dbf");
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    table->SetRawText(1, "NEW");
    // RecordCount + 1 is 4: the number just past the end appends as well.
    ASSERT_TRUE(table->WriteRecord(n));
    EXPECT_EQ(table->RecordCount, 4);
    EXPECT_EQ(table->RecNo, 4);
    EXPECT_TRUE(table->Eof);
    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), HeaderBytes + 4 * RecordBytes + 1);
    EXPECT_EQ(RecordInFile(file, 4), Stored("NEW", NoSum));
    EXPECT_EQ(file.back(), '\x1A');
    EXPECT_EQ(ReadLe32(file, 4), 4u);
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, DeleteThenRecallWritesTheMarkTwice) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "mark.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_TRUE(table->DeleteRecord());
  // Slot 0 belongs to the deletion mark; the fields start at 1. Deleting and recalling both count
  // as a change of the mark.
  EXPECT_EQ(table->FieldChanged[0], 1);
  EXPECT_EQ(RecordInFile(ReadBytes(path), 2), Stored("BORIS", "  1.00", '*'));
  EXPECT_TRUE(table->IsDeleted());

  // A fresh read of the record sees the mark; the recall writes it back as live.
  ASSERT_TRUE(table->GoTo(1));
  // Going to record 1 and back replaces the buffer, so the mark seen next comes from the file and
  // not from what DeleteRecord left in memory. The same move clears the slot of changes, as the
  // check on FieldChanged shows.
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_TRUE(table->IsDeleted());
  EXPECT_EQ(table->FieldChanged[0], 0);
  EXPECT_TRUE(table->RecallRecord());
  EXPECT_EQ(table->FieldChanged[0], 1);
  EXPECT_EQ(RecordInFile(ReadBytes(path), 2), Stored("BORIS"));
  // Neither looks at the mark there was: a second recall writes again.
  EXPECT_TRUE(table->RecallRecord());
  EXPECT_EQ(RecordInFile(ReadBytes(path), 1), Stored("ANNA"));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, DeleteOrRecallWithoutACurrentRecordWritesNothing) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "none.dbf");
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_EQ(table->RecNo, 0);
  // With RecNo at 0 the number must not reach WriteRecord: there 0 means an append, and the buffer
  // would become a third record. Both calls answer false before that, and without a report.
  EXPECT_FALSE(table->DeleteRecord());
  EXPECT_FALSE(table->RecallRecord());
  EXPECT_EQ(table->RecordCount, 2);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_TRUE(errors.Empty());
}

// ---- notifications and locks while a write runs ----------------------------------------------

// Records the notifications, and at every write whether the header bytes, the append byte and
// record locks are held (asked from another open file, as another program would see them).
class TWatchedTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;

  // The file's path as the host spells it (FileName is upper-cased).
  std::string RealPath;

  // The note is kept first and then passed on, so the base class still decides the answer and the
  // table behaves as it would without the watcher.
  bool Notify(int32_t code, int32_t value) override {
    Notes.emplace_back(code, value);
    return TDbfTable::Notify(code, value);
  }
  // The locks are looked at before the bytes go out, while the writer holds whatever it took for
  // them. RealPath has to be set before the first write, because the question is put to the file
  // by that name.
  bool Write(int32_t position, const void* buffer, int32_t count) override {
    TSeen seen;
    seen.Position = position;
    seen.Count = count;
    seen.HeaderLocked = LockedElsewhere(RealPath, 0, 32);
    seen.AppendLocked = LockedElsewhere(RealPath, HeaderLockOffset, 1);
    // Records 1 to 4 are asked about whether they exist or not; a test with more records would not
    // see locks on the later ones.
    for (int32_t n = 1; n <= 4; ++n) {
      // A record is locked by one byte, at RecordLockBase plus the record's own place in the file.
      // The sum is made in 64 bits so that a high base cannot wrap round.
      const uint64_t offset =
          uint64_t{RecordLockBase} + HeaderLength + uint64_t(n - 1) * RecordLength;
      if (LockedElsewhere(RealPath, offset, 1)) seen.RecordLocked.push_back(n);
    }
    Writes.push_back(seen);
    return TDbfTable::Write(position, buffer, count);
  }

  struct TSeen {
    int32_t Position = 0;
    int32_t Count = 0;
    bool HeaderLocked = false;
    bool AppendLocked = false;
    std::vector<int32_t> RecordLocked;
  };
  std::vector<std::pair<int32_t, int32_t>> Notes;
  std::vector<TSeen> Writes;
};

TEST_F(RecordWritingTest, AnAppendHoldsTheHeaderAndAppendLocksForItsWrites) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "locks.dbf");
  TPtr<TWatchedTable> table = OpenAs<TWatchedTable>(path, ModeSharedWrite);
  table->RealPath = path;
  // Notes sent while the table was opened are dropped, so that the exact comparison at the end
  // covers the append alone.
  table->Notes.clear();
  ASSERT_TRUE(table->Append());

  // An append makes two writes, the record with its end mark first and the header second. In this
  // order the header's count does not promise a record that has yet to be written.
  ASSERT_EQ(table->Writes.size(), 2u);
  const auto& record = table->Writes[0];
  EXPECT_EQ(record.Position, static_cast<int32_t>(HeaderBytes + 2 * RecordBytes));
  EXPECT_EQ(record.Count, static_cast<int32_t>(RecordBytes + 1));
  EXPECT_TRUE(record.HeaderLocked);
  EXPECT_TRUE(record.AppendLocked);
  const auto& header = table->Writes[1];
  EXPECT_EQ(header.Position, 0);
  EXPECT_EQ(header.Count, 32);
  EXPECT_TRUE(header.HeaderLocked);
  EXPECT_TRUE(header.AppendLocked);
  // All given back afterwards.
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
  EXPECT_FALSE(LockedElsewhere(path, table->HeaderLockOffset, 1));
  EXPECT_FALSE(table->Locked);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_EQ(table->LockDepth, 0);
  // The second number of each note is the record asked for. An append passes 0, while the rewrite
  // of record 3 in the next test passes 3.
  EXPECT_EQ(table->Notes, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {7, 0}}));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, ARewriteLocksTheRecordItWrites) {
  const std::string path = Names({"ANNA", "BORIS", "CYRIL"}).WriteTo(dir, "locks.dbf");
  TPtr<TWatchedTable> table = OpenAs<TWatchedTable>(path, ModeSharedWrite);
  table->RealPath = path;
  ASSERT_TRUE(table->GoTo(1));
  table->Notes.clear();
  // Record 1 is current; record 3 is written, and its lock byte is the one held.
  ASSERT_TRUE(table->WriteRecord(3));
  ASSERT_EQ(table->Writes.size(), 2u);
  EXPECT_EQ(table->Writes[0].Position, static_cast<int32_t>(HeaderBytes + 2 * RecordBytes));
  // The count is 15 and not 16, although record 3 is the last one: a rewrite leaves the end mark
  // alone, unlike an append.
  EXPECT_EQ(table->Writes[0].Count, static_cast<int32_t>(RecordBytes));
  EXPECT_EQ(table->Writes[0].RecordLocked, std::vector<int32_t>{3});
  EXPECT_FALSE(table->Writes[0].AppendLocked);
  // The header is written under the header lock while the record lock still stands.
  EXPECT_EQ(table->Writes[1].Position, 0);
  EXPECT_TRUE(table->Writes[1].HeaderLocked);
  EXPECT_EQ(table->Writes[1].RecordLocked, std::vector<int32_t>{3});
  EXPECT_FALSE(table->Locked);
  EXPECT_EQ(table->RecNo, 3);
  EXPECT_EQ(table->Notes, (std::vector<std::pair<int32_t, int32_t>>{{5, 3}, {7, 3}}));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, WithoutAutoLockAWriteTakesNoRecordOrAppendLock) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "nolock.dbf");
  TPtr<TWatchedTable> table = OpenAs<TWatchedTable>(path, ModeSharedWrite);
  table->RealPath = path;
  // AutoLock governs the record lock and the append byte. The header lock does not depend on it,
  // as the last check shows.
  table->AutoLock = false;
  ASSERT_TRUE(table->GoTo(1));
  ASSERT_TRUE(table->WriteCurrent());
  ASSERT_TRUE(table->Append());
  for (const auto& seen : table->Writes) {
    EXPECT_FALSE(seen.AppendLocked);
    EXPECT_TRUE(seen.RecordLocked.empty());
  }
  // The header lock is taken all the same.
  EXPECT_TRUE(table->Writes.back().HeaderLocked);
}

TEST_F(RecordWritingTest, ARecordLockedElsewhereIsNotWritten) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "held.dbf");
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->GoTo(2));
  table->SetRawText(1, "LOST");
  {
    // The lock is on the byte that stands for record 2, at the record's offset plus
    // RecordLockBase, and not on the record's data. It ends with the block, before the file is
    // read for the comparison.
    TLockHolder other(path, uint64_t{table->RecordLockBase} + HeaderBytes + RecordBytes, 1);
    EXPECT_FALSE(table->WriteCurrent());
  }
  EXPECT_EQ(errors.Reports(),
            (std::vector<TReport>{{CodeLockViolation, 1112, table->FileName, true}}));
  EXPECT_EQ(ReadBytes(path), before);
  // The record was not written, so no header update may be left pending; otherwise the close would
  // put a new date on a file that has not changed.
  EXPECT_EQ(table->State, StateOpen);
  EXPECT_FALSE(table->Locked);
}

// Offset and Length say which bytes the other program holds, and Subcode which report the append
// then has to make.
struct TRefusedCase {
  const char* Name;
  uint64_t Offset;
  uint64_t Length;
  TCode Subcode;
};
// The test framework finds this by the argument's type and prints the case's name with a failure
// instead of the bytes of the struct.
void PrintTo(const TRefusedCase& c, std::ostream* os) {
  *os << c.Name;
}

class RefusedLockTest : public RecordWritingTest,
                        public testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedLockTest, AnAppendRefusedItsLocksWritesNothing) {
  const TRefusedCase& c = GetParam();
  const std::string path = Names({"ANNA"}).WriteTo(dir, "held.dbf");
  const std::string before = ReadBytes(path);
  const std::vector<int64_t> facts = InChild([&] {
    std::vector<int64_t> out;
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    // Another program takes its lock once the table is open.
    TLockHolder other(path, c.Offset, c.Length);
    // Reports from the opening are dropped here, because each one left in the list would add two
    // numbers to the facts.
    errors.Clear();
    table->SetRawText(1, "LOST");
    out.push_back(table->Append());
    out.push_back(table->RecordCount);
    out.push_back(table->RecNo);
    out.push_back(table->HeaderLockDepth);
    out.push_back(table->Locked);
    out.push_back(table->State);
    for (const TReport& r : errors.Reports()) {
      out.push_back(r.Code);
      out.push_back(r.Subcode);
    }
    return out;
  });
  // In order: the append answers false, one record, no current record, no header lock, no other
  // lock, the state, and one report with its code and subcode. A second report would make the list
  // longer and fail the comparison too.
  EXPECT_EQ(facts, (std::vector<int64_t>{0, 1, 0, 0, 0, 2, CodeLockViolation, c.Subcode}));
  EXPECT_EQ(ReadBytes(path), before);
}

// An append needs both locks, and the lack of either must stop it. The offset of the append byte
// is written out, since no table is open yet; it must equal the table's HeaderLockOffset, or the
// holder would sit on a byte nobody asks for and the append would go through.
INSTANTIATE_TEST_SUITE_P(Holders, RefusedLockTest,
                         testing::Values(TRefusedCase{"HeaderLock", 0, 32, 1201},
                                         TRefusedCase{"AppendLock", 0x7FFFFFFE, 1, 1112}),
                         [](const testing::TestParamInfo<TRefusedCase>& info) {
                           return info.param.Name;
                         });

// A rewrite that finds the header locked by another program for the whole retry window has its
// record in the file already: it answers true, reports the refused lock with 1201, and leaves the
// header update pending for the next one (here the close, once the lock is given back). An
// append cannot begin without that lock: it answers false and writes nothing.
TEST_F(RecordWritingTest, ARewriteBesideAHeldHeaderLockIsWrittenAndItsHeaderUpdateWaits) {
  struct TCase {
    const char* Name;
    std::function<bool(TDbfTable&)> Write;
    bool Answer;
    std::string Second;  // record 2 in the file afterwards
  };
  const TCase cases[] = {
      {"WriteCurrent", [](TDbfTable& t) { return t.SetRawText(1, "BORIS II") && t.WriteCurrent(); },
       true, Stored("BORIS II")},
      {"DeleteRecord", [](TDbfTable& t) { return t.DeleteRecord(); }, true,
       Stored("BORIS", "  1.00", '*')},
      {"WriteRecord 0", [](TDbfTable& t) { return t.WriteRecord(0); }, false, Stored("BORIS")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDbfBuilder b = Names({"ANNA", "BORIS"});
    // A date and a count that a header update replaces.
    b.Poke(1, std::string("\x5F\x01\x02", 3));
    // The count is wrong on purpose: 7 for a file of two records. If the close only wrote back
    // what the header said, the 7 would survive; the 2 expected afterwards has to come from the
    // file.
    b.Poke(4, std::string("\x07\x00\x00\x00", 4));
    const std::string path = b.WriteTo(dir, "header.dbf");
    const std::string before = ReadBytes(path);
    const std::vector<int64_t> facts = InChild([&] {
      std::vector<int64_t> out;
      TPtr<> table = OpenAs(path, ModeSharedWrite);
      // When the move fails, the child gives back an empty list. It cannot equal the eight
      // expected numbers, so the case fails rather than passing unseen.
      if (!table->GoTo(2)) return out;
      TLockHolder other(path, 0, 32);
      errors.Clear();
      {
        // Nothing fails by the seam; its clock ends the retry window at its first retry.
        TFaultScope clock(TFaultPlan{});
        // The scope of the fault clock covers this one call, so the close further down runs on the
        // ordinary clock.
        out.push_back(c.Write(*table));
      }
      out.push_back(table->State);
      out.push_back(table->HeaderLockDepth);
      out.push_back(table->Locked);
      // The header is compared while the other program still holds its lock: the new record may be
      // in the file already, but the old date and the false count must still stand.
      out.push_back(ReadBytes(path).substr(0, 32) == before.substr(0, 32));
      for (const TReport& r : errors.Reports()) {
        out.push_back(r.Code);
        out.push_back(r.Subcode);
      }
      // The lock is given up before the close, which then gets the header lock and can write the
      // pending update. With the lock still held the close would meet the same refusal.
      other.Release();
      out.push_back(table->Close());
      return out;
    });
    const int64_t state = c.Answer ? StateHeaderPending : StateOpen;
    // In order: the answer, the state, header lock depth 0, no other lock, the header unchanged,
    // one report, and the close that succeeds. The reports are collected before the close, so they
    // belong to the write alone.
    EXPECT_EQ(facts, (std::vector<int64_t>{c.Answer, state, 0, 0, 1, CodeLockViolation,
                                           SubHeaderLock, 1}));
    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), before.size());
    EXPECT_EQ(RecordInFile(file, 1), Stored("ANNA"));
    EXPECT_EQ(RecordInFile(file, 2), c.Second);
    if (c.Answer) {
      // The update the close made: the count of the file, today's date.
      EXPECT_EQ(ReadLe32(file, 4), 2u);
      EXPECT_NE(file.substr(1, 3), before.substr(1, 3));
    } else {
      EXPECT_EQ(file, before);
    }
  }
}

// ---- the table lock puts the header off -------------------------------------------------------

class TableLockTest : public RecordWritingTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(TableLockTest, NoHeaderIsWrittenUntilTheReleaseThatEndsTheLock) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "locked.dbf");
  const std::string header = ReadBytes(path).substr(0, 32);
  TPtr<> table = OpenAs(path, GetParam());
  const bool shared = GetParam() == ModeSharedWrite;
  ASSERT_TRUE(table->LockTable());
  // Only a shared table counts nested locks; the other one's first release ends its lock.
  if (shared) {
    ASSERT_TRUE(table->LockTable());
  }
  ASSERT_TRUE(table->TableLocked);

  table->SetRawText(1, "CYRIL");
  // An append and a rewrite both run under the lock, so neither kind of write may send the header
  // out, nor may the locking each does for itself end the table lock.
  ASSERT_TRUE(table->Append());
  ASSERT_TRUE(table->GoTo(1));
  table->SetRawText(1, "ANNA II");
  ASSERT_TRUE(table->WriteCurrent());
  // The records are in the file; the header is not touched, and the lock still stands.
  std::string file = ReadBytes(path);
  EXPECT_EQ(file.substr(0, 32), header);
  EXPECT_EQ(RecordInFile(file, 1), Stored("ANNA II"));
  EXPECT_EQ(RecordInFile(file, 3), Stored("CYRIL", NoSum));
  EXPECT_EQ(table->State, StateHeaderPending);
  EXPECT_TRUE(table->TableLocked);
  // The table's own count goes up at once, while the header in the file still gives the old one.
  // Another program that trusts the header sees two records until the lock ends.
  EXPECT_EQ(table->RecordCount, 3);

  // LockTable was called twice on a shared table, so the first release only takes the depth from
  // two to one: the lock stays and the header remains unwritten.
  if (shared) {
    ASSERT_TRUE(table->ReleaseLock());
    EXPECT_TRUE(table->TableLocked);
    EXPECT_EQ(ReadBytes(path).substr(0, 32), header);
  }

  const TToday dayBefore = Today();
  // The release that ends the lock writes the pending header, which brings the count to 3 and the
  // state back to StateOpen. No separate call is needed for it.
  ASSERT_TRUE(table->ReleaseLock());
  const TToday dayAfter = Today();
  EXPECT_FALSE(table->TableLocked);
  EXPECT_EQ(table->State, StateOpen);
  file = ReadBytes(path);
  EXPECT_EQ(ReadLe32(file, 4), 3u);
  ExpectDateOfToday(file, dayBefore, dayAfter);
  EXPECT_TRUE(errors.Empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, TableLockTest, testing::Values(ModeExclusive, ModeSharedWrite),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return info.param == ModeExclusive ? "Exclusive" : "Shared";
                         });

TEST_F(RecordWritingTest, WriteHeaderWritesOnlyWhatIsPending) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "pending.dbf");
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  EXPECT_EQ(table->State, StateOpen);
  // The answer true means that nothing went wrong, not that something was written. A table that
  // was opened and closed without a write keeps even its old date.
  EXPECT_TRUE(table->WriteHeader(false));
  EXPECT_TRUE(table->Flush());
  EXPECT_TRUE(table->Close());
  EXPECT_EQ(ReadBytes(path), before);
}

// ---- flush ------------------------------------------------------------------------------------

TEST_F(RecordWritingTest, FlushWritesThePendingHeaderAndKeepsTheFlushMode) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "flush.dbf");
  TPtr<TWatchedTable> table = OpenAs<TWatchedTable>(path, ModeSharedWrite);
  table->RealPath = path;
  ASSERT_TRUE(table->LockTable());
  table->SetRawText(1, "BORIS");
  ASSERT_TRUE(table->Append());
  ASSERT_EQ(table->State, StateHeaderPending);
  // The mode is changed after the append, so that only the Flush below runs under it. Both lists
  // are then emptied, and what they hold later is the work of Flush alone.
  table->FlushMode = FlushAfterWrite;
  table->Notes.clear();
  table->Writes.clear();

  EXPECT_TRUE(table->Flush());
  // The header went out at once, table lock or not, and the file is committed.
  EXPECT_EQ(table->State, StateOpen);
  EXPECT_EQ(ReadLe32(ReadBytes(path), 4), 2u);
  ASSERT_EQ(table->Writes.size(), 1u);
  EXPECT_EQ(table->Writes[0].Position, 0);
  // Dirty says that written bytes have yet to be committed. It is separate from State: the header
  // may have been written and the file still be dirty, as the second half of this test shows.
  EXPECT_FALSE(table->Dirty);
  EXPECT_EQ(table->FlushMode, FlushAfterWrite);
  EXPECT_EQ(table->Notes, (std::vector<std::pair<int32_t, int32_t>>{{8, 2}}));

  // With nothing pending the written records are still committed.
  table->FlushMode = FlushOnRequest;
  ASSERT_TRUE(table->WriteCurrent());
  // The rewrite leaves the header pending because of the table lock, and this release writes it.
  // Flush then has no header to write and still has to commit, since Dirty is set.
  ASSERT_TRUE(table->ReleaseLock());
  EXPECT_TRUE(table->Dirty);
  EXPECT_TRUE(table->Flush());
  EXPECT_FALSE(table->Dirty);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, FlushCommitsTheMemoFileOfTheLastMemoField) {
  TPtr<> table = OpenAs(test::TwoMemoTable(dir), ModeSharedWrite);
  ASSERT_TRUE(table->GoTo(1));
  for (TFieldNo n : {2, 3}) {
    ASSERT_TRUE(table->LoadMemo(n));
    // Loading a memo and saving it back is enough to leave its memo file dirty; the text need not
    // change.
    ASSERT_TRUE(table->SaveMemo(n));
  }
  TMemoFile* first = table->MemoOf(2);
  TMemoFile* last = table->MemoOf(3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(first->Dirty);
  ASSERT_TRUE(last->Dirty);
  EXPECT_TRUE(table->Flush());
  // Flush reaches one memo file only, that of the last memo field. The file of field 2 stays dirty
  // after a Flush that answered true, so a caller cannot take that answer as covering each memo.
  EXPECT_FALSE(last->Dirty);
  EXPECT_TRUE(first->Dirty);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordWritingTest, ACloseWritesThePendingHeader) {
  const std::string path = Names({"ANNA"}).WriteTo(dir, "close.dbf");
  TPtr<> table = OpenAs(path, ModeExclusive);
  ASSERT_TRUE(table->LockTable());
  ASSERT_TRUE(table->Append());
  ASSERT_TRUE(table->Append());
  EXPECT_EQ(ReadLe32(ReadBytes(path), 4), 1u);
  // The table lock is still in force here. The close does not wait for a ReleaseLock and takes the
  // count from 1 to 3 by itself.
  EXPECT_TRUE(table->Close());
  EXPECT_EQ(ReadLe32(ReadBytes(path), 4), 3u);
  EXPECT_EQ(ReadBytes(path).size(), HeaderBytes + 3 * RecordBytes + 1);
}

// ---- a read-only table ------------------------------------------------------------------------

struct TReadOnlyCase {
  const char* Name;
  bool Attribute;  // read-only by the file's permissions, opened for writing
};
void PrintTo(const TReadOnlyCase& c, std::ostream* os) {
  *os << c.Name;
}

class ReadOnlyTest : public RecordWritingTest, public testing::WithParamInterface<TReadOnlyCase> {};

TEST_P(ReadOnlyTest, EveryWriteIsRefusedAndReportedAndNoByteChanges) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "ro.dbf");
  if (GetParam().Attribute) {
    // The permissions are taken away before the opening, because the table settles ReadOnly when
    // it is opened. It is then asked for write access and must come out read-only nonetheless.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  const std::string before = ReadBytes(path);
  TPtr<> table = OpenAs(path, GetParam().Attribute ? ModeSharedWrite : ModeSharedRead);
  ASSERT_TRUE(table->ReadOnly);
  ASSERT_TRUE(table->GoTo(1));
  table->SetRawText(1, "CHANGED");

  // The calls run one after another on the same table, so a refusal that moved it or changed its
  // state would show in the next turn. Number 0 is listed beside 1 to take the appending way as
  // well as the rewriting one.
  const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
      {"Append", [&] { return table->Append(); }},
      {"AppendQuick", [&] { return table->AppendQuick(); }},
      {"WriteRecord 1", [&] { return table->WriteRecord(1); }},
      {"WriteRecord 0", [&] { return table->WriteRecord(0); }},
      {"WriteCurrent", [&] { return table->WriteCurrent(); }},
      {"DeleteRecord", [&] { return table->DeleteRecord(); }},
      {"RecallRecord", [&] { return table->RecallRecord(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    errors.Clear();
    EXPECT_FALSE(write());
    // One report each, and the same for all: a refused append must not add a second one, for
    // instance about its locks.
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{5, 1102, table->FileName, true}}));
    EXPECT_EQ(table->RecordCount, 2);
    EXPECT_EQ(table->RecNo, 1);
    EXPECT_EQ(table->State, StateOpen);
  }
  errors.Clear();
  // Nothing is pending; even a forced header update writes nothing.
  table->State = StateHeaderPending;
  // The state was set to pending by hand, and the table still writes nothing and reports nothing:
  // ReadOnly is respected here as well, so closing such a table succeeds.
  EXPECT_TRUE(table->WriteHeader(false));
  EXPECT_TRUE(table->Flush());
  EXPECT_TRUE(table->Close());
  EXPECT_TRUE(errors.Empty());
  EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadOnlyTest,
                         testing::Values(TReadOnlyCase{"OpenedForReading", false},
                                         TReadOnlyCase{"ReadOnlyFile", true}),
                         [](const testing::TestParamInfo<TReadOnlyCase>& info) {
                           return info.param.Name;
                         });

// A hook that throws, as the Win32 program's default hook does.
void ThrowingHook(TCode code, TCode subcode, const char* text) {
  // The exception leaves from inside the report, and so passes through the table's own code in the
  // middle of a write.
  throw EInOutError(ErrorMessage(code, subcode, text));
}

TEST_F(RecordWritingTest, AReportThatEscapesLeavesNoLockBehind) {
  const std::string path = Names({"ANNA", "BORIS"}).WriteTo(dir, "escape.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_TRUE(table->GoTo(2));
  // The hook is shared by the whole program, so it has to be put back. Between here and the line
  // that restores it, only checks that go on after a failure may stand: an ASSERT would leave the
  // function and keep the throwing hook for later tests.
  const TErrorHook saved = ErrorHook;
  ErrorHook = &ThrowingHook;
  EXPECT_THROW(table->Append(), EInOutError);
  // The exception skips the ordinary way out of Append, so the counters and the locks in the file
  // must be put right while it passes. A depth left at 1 would make the table believe it still
  // held a lock.
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_FALSE(table->Locked);
  EXPECT_EQ(table->LockDepth, 0);
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
  EXPECT_FALSE(LockedElsewhere(path, table->HeaderLockOffset, 1));
  EXPECT_EQ(table->QuietDepth, 0);

  EXPECT_THROW(table->WriteRecord(2), EInOutError);
  EXPECT_FALSE(table->Locked);
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_FALSE(
      LockedElsewhere(path, uint64_t{table->RecordLockBase} + HeaderBytes + RecordBytes, 1));
  ErrorHook = saved;
  EXPECT_EQ(table->RecordCount, 2);
  // The table goes on: a lock of its own is granted at once.
  EXPECT_TRUE(table->LockRecord());
  EXPECT_TRUE(table->ReleaseLock());
}

// ---- another program reads what was written ---------------------------------------------------

// Lists a table as python3-dbfread reads it: the header's count and date, the fields, and every
// live and deleted record field by field, all in ASCII.
const char* const DbfreadLister = R"(import sys
try:
    import dbfread
except ImportError:
    print('NO-DBFREAD')
    sys.exit(0)
t = dbfread.DBF(sys.argv[1], encoding='cp866', char_decode_errors='strict')
print('count', t.header.numrecords)
print('date', t.date.isoformat())
print('fields', ascii([(f.name, f.type, f.length, f.decimal_count) for f in t.fields]))
for r in t:
    print('live', ascii(list(r.items())))
for r in t.deleted:
    print('deleted', ascii(list(r.items())))
)";

TEST_F(RecordWritingTest, AnotherReaderSeesEveryAppendedFieldAsWritten) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 12).Field("DOM", 'N', 4).Field("SUM", 'N', 8, 2);
  b.Field("DATA", 'D', 8).Field("POL", 'L', 1).Field("KOEF", 'F', 10, 3);
  const std::string path = b.WriteTo(dir, "other.dbf");
  {
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    table->SetRawText(1, "\x88\x82\x80\x8D\x8E\x82");  // IVANOV in Cyrillic
    table->SetNumber(2, 12);
    table->SetNumber(3, 12.5);
    // DateToNumber takes month, day and year in that order: 1, 15, 2024 is 15 January, listed
    // below as datetime.date(2024, 1, 15).
    table->SetDateNumber(4, DateToNumber(1, 15, 2024));
    table->SetLogical(5, true);
    table->SetNumber(6, 1.125);
    ASSERT_TRUE(table->Append());
    table->SetRawText(1, "PETROV");
    table->SetNumber(2, 7);
    table->SetNumber(3, -3);
    table->SetDateNumber(4, DateToNumber(12, 31, 1999));
    table->SetLogical(5, false);
    table->SetNumber(6, 0);
    ASSERT_TRUE(table->Append());
    // The append left PETROV current, so it is record 2 that gets the mark. It stays in the file
    // and in the header's count of 3.
    ASSERT_TRUE(table->DeleteRecord());
    table->BlankRecord();
    // Only the name is set after the blanking. The numbers are then read as 0, while the blank
    // date and logical field come out as None.
    table->SetRawText(1, "SIDOROV");
    ASSERT_TRUE(table->WriteRecord(0));
  }
  ASSERT_TRUE(errors.Empty());

  const std::string script = dir.File("list.py");
  test::WriteBytes(script, DbfreadLister);
  const TToday dayBefore = Today();
  const test::TRunResult run = test::RunProgram({"/usr/bin/python3", script, path});
  const TToday dayAfter = Today();
  const std::string& listing = run.Output;
  // The lister ends with status 0 when the module is lacking, so its text has to be looked at
  // before the status; otherwise the test would fail on the listing instead of being skipped.
  if (listing == "NO-DBFREAD\n") GTEST_SKIP() << "python3-dbfread is not installed";
  ASSERT_EQ(run.ExitStatus, 0) << listing << run.Errors;
  EXPECT_EQ(run.Errors, "");

  // The header has no century, so it is put back as 2000: a year byte of 24 becomes 2024.
  const auto isoDate = [](const TToday& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + t.Year % 100, t.Month, t.Day);
    return std::string(text);
  };
  // The script lists the live records first and the deleted ones after them, so PETROV, the second
  // in the file, comes last. Only the date line depends on the day passed in.
  const auto expected = [&](const TToday& t) {
    return "count 3\n"
           "date " +
           isoDate(t) +
           "\n"
           "fields [('NAME', 'C', 12, 0), ('DOM', 'N', 4, 0), ('SUM', 'N', 8, 2), "
           "('DATA', 'D', 8, 0), ('POL', 'L', 1, 0), ('KOEF', 'F', 10, 3)]\n"
           "live [('NAME', '\\u0418\\u0412\\u0410\\u041d\\u041e\\u0412'), ('DOM', 12), "
           "('SUM', 12.5), ('DATA', datetime.date(2024, 1, 15)), ('POL', True), "
           "('KOEF', 1.125)]\n"
           "live [('NAME', 'SIDOROV'), ('DOM', 0), ('SUM', 0.0), ('DATA', None), "
           "('POL', None), ('KOEF', 0.0)]\n"
           "deleted [('NAME', 'PETROV'), ('DOM', 7), ('SUM', -3.0), "
           "('DATA', datetime.date(1999, 12, 31)), ('POL', False), ('KOEF', 0.0)]\n";
  };
  // The day before the run is tried first. If midnight passed, or the listing is wrong, the second
  // comparison decides and shows the difference.
  if (listing != expected(dayBefore)) {
    EXPECT_EQ(listing, expected(dayAfter));
  }
}

}  // namespace
}  // namespace telq
