// The record buffer and the moves between records, the read cache, the header refresh that
// shows records other programs appended, and the record, table and header locks, each lock
// also against a second process that holds the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/checks.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::CacheOn;
using test::LockedElsewhere;
using test::ModeExclusive;
using test::ModeSharedRead;
using test::ModeSharedWrite;
using test::Names;
using test::OpenAs;
using test::RecordBytes;
using test::Stored;
using test::TDbfBuilder;
using test::TLockHolder;
using test::TPtr;
using test::TReport;

// One blank record of a Names table, 15 bytes: the deletion mark and the eight-character name as
// nine spaces, then the six-character number as a written zero. NoneRead below differs just in the
// number, which tells a blanked buffer from one that was never filled.
const std::string BlankBytes = std::string(9, ' ') + "  0.00";

// ---- a second process -------------------------------------------------------------------------

// Another program appends one record: its bytes where the end mark stood, then a new end mark.
void AppendFromChild(const std::string& path, int64_t position, const std::string& record) {
  // The write goes straight to the file, past the table object the test holds open, and leaves the
  // count in the header as it was. The table can learn of the record only by looking at the file
  // again.
  const test::TRunResult run = test::RunInChild([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    const std::string bytes = record + "\x1A";
    // A failed open skips the write, and a partial write counts as a failure too, so exit status 0
    // means that the record and its end mark are both in the file.
    const bool ok = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), position) ==
                                   static_cast<ssize_t>(bytes.size());
    return ok ? 0 : 1;
  });
  // A fatal assertion in a helper leaves just the helper. The calling test is marked failed but
  // runs on, so its later counts may fail as well for the same reason.
  ASSERT_EQ(run.ExitStatus, 0);
}

// Base of the parameterised fixtures below as well, so that they share the temporary directory and
// the error capture of the table fixture.
class NavigationTest : public test::TTableTest {};

// ---- moves ------------------------------------------------------------------------------------

TEST_F(NavigationTest, EveryMoveInAnEmptyTableSetsBothEnds) {
  const std::string path = Names({}).WriteTo(dir, "empty.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  // GoBlank is not in the list because it asks for an empty record and not for a position;
  // MoveTest shows that it leaves both ends false.
  for (int32_t code : {GoFirst, GoNext, GoPrevious, GoLast, GoReread, 1, 2}) {
    SCOPED_TRACE(code);
    // Cleared before each move, so that a true flag afterwards comes from this move and not from
    // the round before.
    table->Eof = table->Bof = false;
    EXPECT_FALSE(table->GoTo(code));
    EXPECT_TRUE(table->Eof);
    EXPECT_TRUE(table->Bof);
    EXPECT_EQ(table->RecNo, 0);
    // Only the mark and the name are compared. The number's bytes depend on how the buffer came to
    // be empty: spaces if nothing was read, "  0.00" if the record was blanked.
    EXPECT_EQ(RecordBytes(*table).substr(0, 9), std::string(9, ' '));
  }
  for (int32_t n : {1, -1, 5}) {
    SCOPED_TRACE(n);
    table->Eof = table->Bof = false;
    table->Skip(n);
    EXPECT_TRUE(table->Eof);
    EXPECT_TRUE(table->Bof);
  }
  // Record 2 of an empty table is two past its end, a distance that is reported in a table of
  // three records (TwoPastTheEnd below). Without records it just answers false.
  EXPECT_TRUE(errors.Empty());
}

// Running off one end sets that end's flag and clears the other: after GoNext Eof is true, and the
// following GoPrevious turns it false and Bof true. RecNo stays 1 throughout, and the failed
// GoNext leaves SMITH in the buffer.
TEST_F(NavigationTest, OneRecordTable) {
  const std::string path = Names({"SMITH"}).WriteTo(dir, "one.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  EXPECT_TRUE(table->GoTo(GoFirst));
  EXPECT_EQ(table->RecNo, 1);
  EXPECT_FALSE(table->Eof || table->Bof);

  EXPECT_FALSE(table->GoTo(GoNext));
  EXPECT_TRUE(table->Eof);
  EXPECT_FALSE(table->Bof);
  EXPECT_EQ(table->RecNo, 1);
  EXPECT_EQ(RecordBytes(*table), Stored("SMITH"));

  EXPECT_FALSE(table->GoTo(GoPrevious));
  EXPECT_TRUE(table->Bof);
  EXPECT_FALSE(table->Eof);
  EXPECT_EQ(table->RecNo, 1);
  EXPECT_TRUE(errors.Empty());
}

// One row of the move table. The rows are filled by position, so a new member has to be added to
// every row in the same place.
struct TMoveCase {
  const char* Name;
  int32_t From;  // record to stand on first, 0 for none (as after OpenTable)
  int32_t Code;
  // What GoTo returns. For a false answer the test does not look at the record state or the
  // changed marks.
  bool Answer;
  // A refused move keeps the old position, so the rows with a false answer repeat From here.
  int32_t RecNo;
  bool Eof;
  bool Bof;
  std::string Bytes;  // the buffer afterwards
  bool Reported;      // 1002/1207 with the file name
};

class MoveTest : public NavigationTest, public testing::WithParamInterface<TMoveCase> {};

// Test names and failure messages show the case by its name.
void PrintTo(const TMoveCase& c, std::ostream* os) {
  *os << c.Name;
}

// Each case opens its own table of three records, takes its starting place, spoils the state a
// read should set, and then makes the one move under test.
TEST_P(MoveTest, AnswerPositionEndsAndBuffer) {
  const TMoveCase& c = GetParam();
  const std::string path = Names({"ANNA", "BORIS", "CYRIL"}).WriteTo(dir, "three.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  // With From 0 no move is made at all, which keeps the table as it was opened: RecNo 0 and a
  // buffer of spaces.
  if (c.From > 0) {
    ASSERT_TRUE(table->GoTo(c.From));
  }
  // Marks and state are set by hand to values a read must change. Without this, cleared marks and
  // RecordStateRead could be left over from the positioning move.
  std::fill(table->FieldChanged.begin(), table->FieldChanged.end(), 1);
  table->RecordState = RecordStateOpened;

  EXPECT_EQ(table->GoTo(c.Code), c.Answer);
  EXPECT_EQ(table->RecNo, c.RecNo);
  EXPECT_EQ(table->Eof, c.Eof);
  EXPECT_EQ(table->Bof, c.Bof);
  EXPECT_EQ(RecordBytes(*table), c.Bytes);
  // The buffer is one byte longer than the record and ends with the end mark 0x1A. Reads, blanking
  // and refused moves alike must leave that byte in place.
  EXPECT_EQ(table->Record.back(), 0x1A);
  if (c.Answer) {
    EXPECT_EQ(table->RecordState, RecordStateRead);
    EXPECT_EQ(std::count(table->FieldChanged.begin(), table->FieldChanged.end(), 1), 0);
  }
  if (c.Reported) {
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1002, 1207, table->FileName, true}}));
  } else {
    EXPECT_TRUE(errors.Empty());
  }
}

// The buffer before the first read: the number is six spaces here and not "  0.00", since nothing
// has blanked the record yet.
const std::string NoneRead = std::string(9, ' ') + std::string(6, ' ');

// With three records, 4 is the place just past the end: Eof and a blank record, but no report. 5
// and the largest number do the same and are reported. Codes below the named moves, -6 and the
// lowest number, set both ends, keep BORIS in the buffer and are reported. The lambda makes the
// case names part of the test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, MoveTest,
    testing::Values(
        TMoveCase{"NextFromNone", 0, GoNext, true, 1, false, false, Stored("ANNA"), false},
        TMoveCase{"PreviousFromNone", 0, GoPrevious, false, 0, false, true, NoneRead, false},
        TMoveCase{"RereadOfNone", 0, GoReread, false, 0, false, true, NoneRead, false},
        TMoveCase{"First", 2, GoFirst, true, 1, false, false, Stored("ANNA"), false},
        TMoveCase{"Last", 1, GoLast, true, 3, false, false, Stored("CYRIL"), false},
        TMoveCase{"Next", 1, GoNext, true, 2, false, false, Stored("BORIS"), false},
        TMoveCase{"Previous", 3, GoPrevious, true, 2, false, false, Stored("BORIS"), false},
        TMoveCase{"Reread", 2, GoReread, true, 2, false, false, Stored("BORIS"), false},
        TMoveCase{"NextAtLast", 3, GoNext, false, 3, true, false, Stored("CYRIL"), false},
        TMoveCase{"PreviousAtFirst", 1, GoPrevious, false, 1, false, true, Stored("ANNA"), false},
        TMoveCase{"Number", 1, 3, true, 3, false, false, Stored("CYRIL"), false},
        TMoveCase{"JustPastTheEnd", 2, 4, false, 2, true, false, BlankBytes, false},
        TMoveCase{"TwoPastTheEnd", 2, 5, false, 2, true, false, BlankBytes, true},
        TMoveCase{"FarPastTheEnd", 2, std::numeric_limits<int32_t>::max(), false, 2, true, false,
                  BlankBytes, true},
        TMoveCase{"Zero", 2, GoBlank, false, 2, false, false, BlankBytes, false},
        TMoveCase{"BelowMinusFive", 2, -6, false, 2, true, true, Stored("BORIS"), true},
        TMoveCase{"Lowest", 2, std::numeric_limits<int32_t>::min(), false, 2, true, true,
                  Stored("BORIS"), true}),
    [](const testing::TestParamInfo<TMoveCase>& info) { return info.param.Name; });

// BORIS is deleted and deleted records are hidden, yet the qualified call stops on him: passing
// over records belongs to the table's own GoTo, not to the file layer's. Code that needs the
// physical neighbour uses this call.
TEST_F(NavigationTest, PlainGoToOfTheFileLayerIsTheMoveWithoutFilters) {
  const std::string path = Names({"ANNA", "BORIS"}, {false, true}).WriteTo(dir, "plain.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  table->ShowDeleted = false;
  ASSERT_TRUE(table->TDbfFile::GoTo(GoFirst));
  EXPECT_TRUE(table->TDbfFile::GoTo(GoNext));
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_TRUE(table->IsDeleted());
  // The plain move does not blank the buffer either.
  EXPECT_FALSE(table->TDbfFile::GoTo(GoBlank));
  // The '*' in front shows that the deleted record itself is still in the buffer after GoBlank,
  // where the table's GoTo would have left an empty one.
  EXPECT_EQ(RecordBytes(*table), Stored("BORIS", "  1.00", '*'));
}

TEST_F(NavigationTest, AReadCutShortByTheFileEndsAtEof) {
  TDbfBuilder b = Names({"ANNA", "BORIS", "CYRIL"});
  const std::string path = b.WriteTo(dir, "short.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_EQ(table->RecordCount, 3);
  // Another program cuts the file inside record 3 after the count was taken.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(b.RecordPosition(3) + 4)), 0);
  // Record 2 lies wholly before the cut, so it still reads and gives a position that the failed
  // move must keep.
  ASSERT_TRUE(table->GoTo(2));
  // The known count is still 3, so the number is accepted and the read is tried, but just 4 of the
  // record's 15 bytes are left. That ends as Eof with an error code and without a report, and
  // RecNo stays on 2.
  EXPECT_FALSE(table->TDbfFile::GoTo(3));
  EXPECT_TRUE(table->Eof);
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_EQ(table->ErrorCode, CodeReadPastEnd);
  EXPECT_TRUE(errors.Empty());
}

// ---- deleted and filtered records -------------------------------------------------------------

struct TDeletedCase {
  const char* Name;
  bool ShowDeleted;
  int32_t From;
  int32_t Code;
  // True does not mean that a visible record was found. HiddenRunToEof answers true with Eof set,
  // standing on a deleted record, so a caller has to look at the end flags as well.
  bool Answer;
  int32_t RecNo;
  bool Eof;
  bool Bof;
};

class DeletedTest : public NavigationTest, public testing::WithParamInterface<TDeletedCase> {};

// Test names and failure messages show the case by its name.
void PrintTo(const TDeletedCase& c, std::ostream* os) {
  *os << c.Name;
}

// Records 1 and 3 are live; 2, 4 and 5 are deleted.
TEST_P(DeletedTest, RelativeMovesPassOverDeletedRecordsOnlyWhenTheyAreHidden) {
  const TDeletedCase& c = GetParam();
  const std::string path =
      Names({"A", "B", "C", "D", "E"}, {false, true, false, true, true}).WriteTo(dir, "del.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  // The plain move is used so that a case can start on a deleted record, as HiddenRereadGoesOn
  // does on record 2.
  if (c.From > 0) {
    ASSERT_TRUE(table->TDbfFile::GoTo(c.From));
  }
  table->ShowDeleted = c.ShowDeleted;
  EXPECT_EQ(table->GoTo(c.Code), c.Answer);
  EXPECT_EQ(table->RecNo, c.RecNo);
  EXPECT_EQ(table->Eof, c.Eof);
  EXPECT_EQ(table->Bof, c.Bof);
  // The buffer holds the record RecNo names, the last one read.
  EXPECT_EQ(table->Record[1], static_cast<uint8_t>('A' + c.RecNo - 1));
}

// With deleted records hidden, GoLast finds 5 and 4 deleted and steps back to 3, and GoReread on
// the deleted 2 goes forward to 3. GoNext from 3 finds no live record, so it stays on 5 with Eof.
// A move by number visits record 4 although it is deleted.
INSTANTIATE_TEST_SUITE_P(
    Moves, DeletedTest,
    testing::Values(TDeletedCase{"ShownNext", true, 1, GoNext, true, 2, false, false},
                    TDeletedCase{"HiddenNext", false, 1, GoNext, true, 3, false, false},
                    TDeletedCase{"HiddenPrevious", false, 3, GoPrevious, true, 1, false, false},
                    TDeletedCase{"HiddenRunToEof", false, 3, GoNext, true, 5, true, false},
                    TDeletedCase{"HiddenLast", false, 1, GoLast, true, 3, false, false},
                    TDeletedCase{"HiddenFirst", false, 5, GoFirst, true, 1, false, false},
                    TDeletedCase{"HiddenRereadGoesOn", false, 2, GoReread, true, 3, false, false},
                    TDeletedCase{"HiddenNumberIsVisited", false, 1, 4, true, 4, false, false},
                    TDeletedCase{"ShownRunToEof", true, 5, GoNext, false, 5, true, false}),
    [](const testing::TestParamInfo<TDeletedCase>& info) { return info.param.Name; });

// Going back from 3, records 2 and 1 are both deleted, so the move runs into the start and stays
// on the deleted record 1. Bof is the sign that no visible record was found, since the answer is
// true.
TEST_F(NavigationTest, AllDeletedFromTheStartEndsAtBofWithTheAnswerTrue) {
  const std::string path = Names({"A", "B", "C"}, {true, true, false}).WriteTo(dir, "bof.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  table->ShowDeleted = false;
  ASSERT_TRUE(table->GoTo(3));
  EXPECT_TRUE(table->GoTo(GoPrevious));
  EXPECT_TRUE(table->Bof);
  EXPECT_EQ(table->RecNo, 1);
  EXPECT_TRUE(table->IsDeleted());
}

// A table whose filter takes only names that do not start with X.
class TFilteredTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;
  // Counts each question, so that a test can tell a record the filter refused from one it was not
  // asked about. In the searching state it takes every record, X or not.
  bool AcceptRecord() override {
    ++Asked;
    return RecordState == RecordStateSearching || Record[1] != 'X';
  }
  // The class does not reset the count. A test sets it to 0 right before the move it wants to
  // measure.
  int Asked = 0;
};

// Of XA, B, XC, XD and E the filter takes 2 and 5: GoFirst passes over 1, GoNext goes from 2 over
// 3 and 4 to 5, and GoPrevious comes back to 2. Number 3 is then visited although the filter would
// refuse it.
TEST_F(NavigationTest, RelativeMovesAskTheFilterAndNumbersDoNot) {
  const std::string path = Names({"XA", "B", "XC", "XD", "E"}).WriteTo(dir, "filter.dbf");
  TPtr<TFilteredTable> table = OpenAs<TFilteredTable>(path, ModeSharedRead);
  EXPECT_TRUE(table->GoTo(GoFirst));
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_TRUE(table->GoTo(GoNext));
  EXPECT_EQ(table->RecNo, 5);
  EXPECT_TRUE(table->GoTo(GoPrevious));
  EXPECT_EQ(table->RecNo, 2);
  table->Asked = 0;
  EXPECT_TRUE(table->GoTo(3));
  EXPECT_EQ(table->RecNo, 3);
  EXPECT_EQ(table->Asked, 0);
}

TEST_F(NavigationTest, ADeletedRecordIsNotOfferedToTheFilterWhileHidden) {
  const std::string path = Names({"A", "B", "C"}, {false, true, false}).WriteTo(dir, "f2.dbf");
  TPtr<TFilteredTable> table = OpenAs<TFilteredTable>(path, ModeSharedRead);
  table->ShowDeleted = false;
  ASSERT_TRUE(table->GoTo(GoFirst));
  // GoFirst has asked the filter about record 1, which must not be counted with the next move.
  table->Asked = 0;
  EXPECT_TRUE(table->GoTo(GoNext));
  EXPECT_EQ(table->RecNo, 3);
  // GoNext passes record 2 because it is deleted, before the filter is asked, and asks about
  // record 3 alone. A filter therefore need not check for hidden records itself.
  EXPECT_EQ(table->Asked, 1);
}

TEST_F(NavigationTest, TheTablesOwnFilterAcceptsEveryRecord) {
  const std::string path = Names({"A"}).WriteTo(dir, "accept.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  // The answer must not depend on the state; an override such as TFilteredTable's may look at it.
  for (TRecordState state : {RecordStateOpened, RecordStateRead, RecordStateSearching}) {
    table->RecordState = state;
    EXPECT_TRUE(table->AcceptRecord());
  }
}

TEST_F(NavigationTest, NotificationsOfReadsAndWritesMarkTheRecordRead) {
  const std::string path = Names({"A"}).WriteTo(dir, "notify.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  for (int32_t code = 0; code <= 8; ++code) {
    SCOPED_TRACE(code);
    // Set anew for each code, because a code that marks the record read would otherwise pass its
    // state on to the next round.
    table->RecordState = RecordStateSearching;
    EXPECT_TRUE(table->TDbfFile::Notify(code, 1));
    // Codes 4, 6 and 7 mark the record read. The others leave the state alone, and each code is
    // answered with true.
    const bool read = code == 4 || code == 6 || code == 7;
    EXPECT_EQ(table->RecordState, read ? RecordStateRead : RecordStateSearching);
  }
}

// ---- Skip -------------------------------------------------------------------------------------

struct TSkipCase {
  const char* Name;
  bool ShowDeleted;
  int32_t From;
  // A signed distance. While deleted records are hidden it counts visible records, so the deleted
  // one passed over uses up none of it.
  int32_t Count;
  int32_t RecNo;
  bool Eof;
  bool Bof;
};

class SkipTest : public NavigationTest, public testing::WithParamInterface<TSkipCase> {};

// Test names and failure messages show the case by its name.
void PrintTo(const TSkipCase& c, std::ostream* os) {
  *os << c.Name;
}

// Records 1, 2, 4 and 5 are live; 3 is deleted.
TEST_P(SkipTest, LandsClampsAndSetsTheEnds) {
  const TSkipCase& c = GetParam();
  const std::string path =
      Names({"A", "B", "C", "D", "E"}, {false, false, true, false, false}).WriteTo(dir, "s.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_TRUE(table->GoTo(c.From));
  table->ShowDeleted = c.ShowDeleted;
  // Skip gives no answer. What happened shows in RecNo and the two end flags.
  table->Skip(c.Count);
  EXPECT_EQ(table->RecNo, c.RecNo);
  EXPECT_EQ(table->Eof, c.Eof);
  EXPECT_EQ(table->Bof, c.Bof);
  EXPECT_EQ(table->Record[1], static_cast<uint8_t>('A' + c.RecNo - 1));
  // Even the extreme counts are clamped without a report, unlike GoTo with a number far past the
  // end.
  EXPECT_TRUE(errors.Empty());
}

// Added to RecNo 1 in 32 bits this count would overflow, so the case fails if Skip adds before it
// clamps.
constexpr int32_t MaxCount = std::numeric_limits<int32_t>::max();
// This value has no positive counterpart in 32 bits, so a Skip that simply turned the sign round
// would overflow.
constexpr int32_t MinCount = std::numeric_limits<int32_t>::min();

// From 2, a count of 3 lands exactly on 5 and leaves Eof false; from 5, a count of 1 stays there
// and sets it. From 2, a count of -3 would give -1 and is clamped to 1 with Bof. With record 3
// hidden, a count of 3 from record 1 goes over 2 and 4 to 5.
INSTANTIATE_TEST_SUITE_P(
    Counts, SkipTest,
    testing::Values(TSkipCase{"ForwardOverDeleted", true, 2, 1, 3, false, false},
                    TSkipCase{"Forward", true, 1, 3, 4, false, false},
                    TSkipCase{"OntoTheLastLeavesEof", true, 2, 3, 5, false, false},
                    TSkipCase{"AtLastRereadsAndSetsEof", true, 5, 1, 5, true, false},
                    TSkipCase{"BackClampsAtFirst", true, 2, -3, 1, false, true},
                    TSkipCase{"FarForward", true, 1, MaxCount, 5, true, false},
                    TSkipCase{"FarBack", true, 5, MinCount, 1, false, true},
                    TSkipCase{"HiddenForward", false, 2, 1, 4, false, false},
                    TSkipCase{"HiddenTwo", false, 1, 3, 5, false, false},
                    TSkipCase{"HiddenBack", false, 4, -1, 2, false, false},
                    TSkipCase{"HiddenPastTheEnd", false, 4, 5, 5, true, false},
                    TSkipCase{"HiddenPastTheStart", false, 2, -4, 1, false, true},
                    TSkipCase{"HiddenFarForward", false, 1, MaxCount, 5, true, false},
                    TSkipCase{"HiddenFarBack", false, 5, MinCount, 1, false, true}),
    [](const testing::TestParamInfo<TSkipCase>& info) { return info.param.Name; });

TEST_F(NavigationTest, SkipZeroReadsTheCurrentRecordAgain) {
  const std::string path = Names({"A", "B"}).WriteTo(dir, "zero.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_TRUE(table->GoTo(2));
  // The buffer and a mark are changed by hand, so that finding "B" and a cleared mark proves a new
  // read. Skip(0) thus throws away changes that were not written.
  table->Record[1] = 'Q';
  table->FieldChanged[1] = 1;
  table->Skip(0);
  EXPECT_EQ(table->RecNo, 2);
  EXPECT_EQ(RecordBytes(*table), Stored("B"));
  EXPECT_EQ(table->FieldChanged[1], 0);
}

// Every field's changed mark goes with a move, in tables of more fields than a word of marks
// holds, stored field by field or all set by BlankRecord.
TEST_F(NavigationTest, AMoveClearsTheChangedMarkOfEveryFieldOfAWideTable) {
  // There is one mark more than there are fields, index 0 being the deletion mark. 15 fields
  // therefore make 16 marks and 16 make 17, so the sizes fall on and beside multiples of eight,
  // where clearing in larger steps could miss a tail.
  for (const int fields : {9, 12, 15, 16, 17, 24, 40}) {
    SCOPED_TRACE(std::to_string(fields) + " fields");
    TDbfBuilder b;
    for (int i = 1; i <= fields; ++i) b.Field("F" + std::to_string(i), 'C', 3);
    b.Record(std::vector<std::string>(static_cast<std::size_t>(fields), "AAA"));
    b.Record(std::vector<std::string>(static_cast<std::size_t>(fields), "BBB"));
    TPtr<> table = OpenAs(b.WriteTo(dir, "wide.dbf"), ModeSharedRead);
    ASSERT_TRUE(table->GoTo(1));
    ASSERT_EQ(table->FieldChanged.size(), static_cast<std::size_t>(fields) + 1);
    for (TFieldNo n = 1; n <= fields; ++n) ASSERT_TRUE(table->SetRawText(n, "ZZZ"));
    // The deletion mark's flag, which deleting or recalling sets.
    table->FieldChanged[0] = 1;
    EXPECT_EQ(std::count(table->FieldChanged.begin(), table->FieldChanged.end(), 1), fields + 1);
    ASSERT_TRUE(table->GoTo(2));
    EXPECT_EQ(std::count(table->FieldChanged.begin(), table->FieldChanged.end(), 0), fields + 1);
    // Sets all the marks a second time by the other route, so that the following move has to clear
    // them again.
    table->BlankRecord();
    ASSERT_TRUE(table->GoTo(GoPrevious));
    EXPECT_EQ(std::count(table->FieldChanged.begin(), table->FieldChanged.end(), 0), fields + 1);
    // The last field comes back as the file has it: neither "ZZZ" nor the blank was written by the
    // moves.
    EXPECT_EQ(table->RawText(static_cast<TFieldNo>(fields)), "AAA");
  }
}

// ---- the empty record -------------------------------------------------------------------------

TEST_F(NavigationTest, BlankRecordWritesZeroIntoNumbersAndSetsEveryChangeFlag) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 4).Field("SUM", 'N', 6, 2).Field("CNT", 'N', 3).Field("RATE", 'F', 5, 1);
  b.Field("BORN", 'D', 8).Field("OK", 'L', 1).Field("NOTE", 'M', 10);
  b.Record({"ANNA", "123.45", "  7", "  2.5", "20240115", "T", "        12"}, true);
  const std::string path = b.WriteTo(dir, "blank.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_TRUE(table->GoTo(1));
  table->BlankRecord();
  // The first space is the deletion mark. Numeric fields get a zero in their own width and
  // decimals: "  0.00" for 6,2, "  0" for 3 and "  0.0" for 5,1. The character, date, logical and
  // memo fields become spaces.
  EXPECT_EQ(RecordBytes(*table), " " + std::string(4, ' ') + "  0.00" + "  0" + "  0.0" +
                                     std::string(8, ' ') + " " + std::string(10, ' '));
  EXPECT_EQ(table->Record.back(), 0x1A);
  // The count is FieldCount + 1 because the deletion mark has a flag of its own at index 0.
  EXPECT_EQ(std::count(table->FieldChanged.begin(), table->FieldChanged.end(), 1),
            table->FieldCount + 1);
  // Blanking touches the buffer and its marks alone. The table still stands on record 1, with
  // neither end set.
  EXPECT_EQ(table->RecNo, 1);
  EXPECT_FALSE(table->Eof || table->Bof);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(NavigationTest, BlankRecordZeroesTheBinaryFieldsOfVersion30) {
  // The six binary fields take 4 + 8 + 8 + 8 + 4 + 4 = 36 bytes and the text field 3. Filling them
  // with letters makes sure that each zero byte found later was put there by BlankRecord.
  const std::string path = test::BinaryFieldsTable(std::string(4 + 8 + 8 + 8 + 4 + 4, 'x') + "abc")
                               .WriteTo(dir, "fox.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_TRUE(table->GoTo(1));
  table->BlankRecord();
  // Zero as a date-time is the day 1,721,425 and no milliseconds.
  const std::string zeroTime = test::Le32(1721425) + test::Le32(0);
  EXPECT_EQ(RecordBytes(*table),
            " " + std::string(4, '\0') + zeroTime + std::string(24, '\0') + "   ");
  // Field 2 is the date-time. Its bytes are not all zero, yet it must read back as the number 0,
  // so the blank value and the reading have to agree on the same day.
  EXPECT_EQ(table->Number(2), 0);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(NavigationTest, AMoveAndTheEmptyRecordDropTheMemoTextsHeld) {
  TDbfBuilder b;
  b.Version(VersionDbase3Memo).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
  b.Field("PIC", 'G', 10);
  b.Record({"A", "         1", "         2"}).Record({"B", "", ""});
  const std::string path = b.WriteTo(dir, "memo.dbf");
  test::WriteBytes(dir.File("memo.dbt"), std::string(512, '\0'));
  TPtr<> table = OpenAs(path, ModeSharedRead);
  // Memo objects as the memo link builds them on first use, each holding a memo.
  const auto hold = [&] {
    // Fields counts from 0, so 1 and 2 are NOTE and PIC, while the field numbers given to calls
    // such as Number and SetRawText count from 1.
    for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
      TFieldDesc& field = table->Fields[i];
      // The later calls of hold find the memo object already there and just fill its buffer again.
      if (!field.Memo) {
        field.Memo = std::make_unique<TMemoFile>(table.get(), table->FileName, table->Version,
                                                 ModeSharedRead);
      }
      // Buffer and Capacity are set together, so that the object looks as if it held a loaded text
      // of 64 bytes.
      field.Memo->Buffer.assign(64, 'x');
      field.Memo->Capacity = 64;
    }
  };
  // Reads through the memo pointer without a test, so hold must have run before it.
  const auto held = [&](std::size_t i) { return !table->Fields[i].Memo->Buffer.empty(); };
  hold();
  ASSERT_TRUE(table->GoTo(1));
  EXPECT_FALSE(held(1));
  EXPECT_FALSE(held(2));
  hold();
  table->BlankRecord();
  EXPECT_FALSE(held(1));
  EXPECT_FALSE(held(2));
  // A move that reads nothing keeps them.
  hold();
  // BlankRecord has left the table on record 1, so there is no record before it and nothing is
  // read. The texts still belong to the current record and stay.
  EXPECT_FALSE(table->GoTo(GoPrevious));
  EXPECT_TRUE(held(1));
}

// ---- records appended by others ---------------------------------------------------------------

TEST_F(NavigationTest, ASharedTableSeesRecordsAnotherProcessAppended) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    TDbfBuilder b = Names({"A", "B"});
    const std::string path = b.WriteTo(dir, "append.dbf");
    TPtr<> table = OpenAs(path, ModeSharedRead);
    // Room for four records, so the cache could hold the place of record 3 as it was before the
    // append. The move must bring the new bytes and not the cached ones.
    if (cached) CacheOn(*table, 4 * table->RecordLength);
    ASSERT_TRUE(table->GoTo(2));
    AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("NEW"));
    // The append alone changes nothing in the table object. It is the GoNext from the last known
    // record that looks at the file and raises the count to 3.
    EXPECT_EQ(table->RecordCount, 2);
    EXPECT_TRUE(table->GoTo(GoNext));
    EXPECT_EQ(table->RecordCount, 3);
    EXPECT_EQ(table->RecNo, 3);
    EXPECT_EQ(RecordBytes(*table), Stored("NEW"));
    EXPECT_FALSE(table->GoTo(GoNext));
    EXPECT_TRUE(table->Eof);
  }
  EXPECT_TRUE(errors.Empty());
}

// Skip past the last record known looks at the file again however deleted records are shown:
// showing them, it must not stop at the count it knew.
TEST_F(NavigationTest, SkipFromTheLastRecordSeesWhatAnotherProcessAppended) {
  for (bool showDeleted : {true, false}) {
    for (bool cached : {false, true}) {
      SCOPED_TRACE(testing::Message() << "deleted shown " << showDeleted << ", cached " << cached);
      TDbfBuilder b = Names({"A", "B"});
      const std::string path = b.WriteTo(dir, "skip.dbf");
      TPtr<> table = OpenAs(path, ModeSharedRead);
      table->ShowDeleted = showDeleted;
      if (cached) CacheOn(*table, 4 * table->RecordLength);
      ASSERT_TRUE(table->GoTo(2));
      AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("NEW"));
      // The target, record 3, lies past the known count of 2. Clamping before the header is
      // refreshed would leave the table on 2 with Eof.
      table->Skip(1);
      EXPECT_FALSE(table->Eof);
      EXPECT_EQ(table->RecordCount, 3);
      EXPECT_EQ(table->RecNo, 3);
      EXPECT_EQ(RecordBytes(*table), Stored("NEW"));
      table->Skip(1);
      EXPECT_TRUE(table->Eof);
      EXPECT_EQ(table->RecNo, 3);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(NavigationTest, ATableThatIsNotSharedCountsOnlyWhatItKnew) {
  TDbfBuilder b = Names({"A", "B"});
  const std::string path = b.WriteTo(dir, "alone.dbf");
  TPtr<> table = OpenAs(path, ModeExclusive);
  ASSERT_FALSE(table->Shared);
  ASSERT_TRUE(table->GoTo(2));
  AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("NEW"));
  EXPECT_FALSE(table->GoTo(GoNext));
  EXPECT_TRUE(table->Eof);
  EXPECT_EQ(table->RecordCount, 2);
  // The answer is true although nothing was read again: for a table that is not shared the call
  // succeeds and the known count stands.
  EXPECT_TRUE(table->RefreshHeader());
  EXPECT_EQ(table->RecordCount, 2);
}

TEST_F(NavigationTest, RefreshHeaderRereadsTheHeaderAndCountsFromTheFileSize) {
  TDbfBuilder b = Names({"A", "B"});
  // The header claims 100 records but the table counts 2, as many as fit in the file: 128 bytes
  // less the header's 97 leave 31, which is two records of 15 and the end mark.
  b.CountInHeader(100).Stamp(0x01020304);
  const std::string path = b.WriteTo(dir, "refresh.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  EXPECT_EQ(table->RecordCount, 2);
  // Bytes 16 to 19 hold the stamp with its lowest byte first, which is why Header[16] must become
  // 0x0D below.
  test::OverwriteBytes(path, 16, test::Le32(0x0A0B0C0D));
  AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("C"));
  // While the table is locked nobody else writes: no refresh.
  table->TableLocked = true;
  EXPECT_TRUE(table->RefreshHeader());
  EXPECT_EQ(table->RecordCount, 2);
  table->TableLocked = false;
  EXPECT_TRUE(table->RefreshHeader());
  EXPECT_EQ(table->RecordCount, 3);
  EXPECT_EQ(table->UpdateStamp, 0x0A0B0C0Du);
  EXPECT_EQ(table->Header[16], 0x0D);
}

// ---- locks ------------------------------------------------------------------------------------

TEST_F(NavigationTest, LocksOfATableThatIsNotSharedSucceedWithoutTheFile) {
  const std::string path = Names({"A", "B"}).WriteTo(dir, "nolock.dbf");
  for (uint8_t scheme : {0, 1, 2, 3}) {
    SCOPED_TRACE(scheme);
    TPtr<> table = OpenAs(path, ModeExclusive);
    ASSERT_FALSE(table->Shared);
    table->SetLockScheme(scheme);
    ASSERT_TRUE(table->GoTo(2));
    // Without sharing each kind of lock is granted at once and no file region is taken, so Locked
    // stays false even after the table lock.
    EXPECT_TRUE(table->LockRecord());
    EXPECT_TRUE(table->LockAppend());
    EXPECT_TRUE(table->LockCounted(5, 1));
    EXPECT_TRUE(table->LockTable());
    EXPECT_TRUE(table->LockWholeTable());
    EXPECT_EQ(table->HeaderLock(true), 0);
    EXPECT_FALSE(table->Locked);
    EXPECT_FALSE(LockedElsewhere(path, 0, 0));
    EXPECT_EQ(table->HeaderLock(false), 0);
    EXPECT_TRUE(table->ReleaseLock());
    // The release ends the table lock also where no file lock stood behind it.
    EXPECT_FALSE(table->TableLocked);
    // One release after the locks granted above is enough to bring the table back to depth 0.
    EXPECT_EQ(table->LockDepth, 0);
  }
  TPtr<> table = OpenAs(path, ModeExclusive);
  ASSERT_TRUE(table->GoTo(1));
  // Schemes 0 to 3 are known. With any other number such as 4 the place of a record lock is
  // undefined, and the lock is refused even where no file lock would be needed.
  table->SetLockScheme(4);
  EXPECT_FALSE(table->LockRecord());
  EXPECT_TRUE(errors.Empty());
}

struct TSchemeCase {
  uint8_t Scheme;
  uint32_t Offset;  // for record 5 of a table with header length 97 and record length 15
};

TEST_F(NavigationTest, RecordLocksLieWhereTheSchemeSays) {
  std::vector<std::string> names = {"A", "B", "C", "D", "E", "F"};
  const std::string path = Names(names).WriteTo(dir, "scheme.dbf");
  // Record 5 starts at 97 + 4 * 15 = 157, and schemes 0 and 3 lock that position moved up by
  // 0x40000000. Scheme 1 counts down from the top: 0xEFFFFFFF - 6 = 0xEFFFFFF9. Scheme 2 adds the
  // record number to 1,000,000,000. These bytes lie far past the file's data and can be locked
  // without existing.
  const TSchemeCase cases[] = {
      {0, 0x40000000u + 97 + 4 * 15},
      {1, 0xEFFFFFFFu - 5 - 1},
      {2, 1000000000u + 5},
      {3, 0x40000000u + 97 + 4 * 15},
  };
  for (const TSchemeCase& c : cases) {
    SCOPED_TRACE(c.Scheme);
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    ASSERT_TRUE(table->Shared);
    // The expected offsets are worked out from these two lengths, so a change in the table builder
    // stops the test here and not in a puzzling offset.
    ASSERT_EQ(table->HeaderLength, 97);
    ASSERT_EQ(table->RecordLength, 15);
    table->SetLockScheme(c.Scheme);
    ASSERT_TRUE(table->GoTo(5));
    ASSERT_TRUE(table->LockRecord());
    EXPECT_EQ(table->LockOffset, c.Offset);
    EXPECT_EQ(table->LockLength, 1u);
    EXPECT_EQ(table->LockDepth, 1);
    EXPECT_TRUE(LockedElsewhere(path, c.Offset, 1));
    // The byte after it is free, so under schemes such as 2, where neighbouring records lock
    // neighbouring bytes, one lock does not reach into the next record.
    EXPECT_FALSE(LockedElsewhere(path, c.Offset + 1, 1));
    EXPECT_TRUE(table->ReleaseLock());
    EXPECT_FALSE(LockedElsewhere(path, c.Offset, 1));
    EXPECT_EQ(table->LockDepth, 0);
  }
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  table->SetLockScheme(4);
  ASSERT_TRUE(table->GoTo(5));
  EXPECT_FALSE(table->LockRecord());
  EXPECT_FALSE(table->Locked);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(NavigationTest, ARecordLockNestsForItsOwnRecordAndRefusesAnother) {
  const std::string path = Names({"A", "B", "C", "D", "E", "F"}).WriteTo(dir, "nest.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->GoTo(5));
  ASSERT_TRUE(table->LockRecord());
  // Kept because the lock stays on record 5 while the table moves to 6: a table holds one locked
  // region at a time, and moving does not release it.
  const uint32_t offset = table->LockOffset;
  ASSERT_TRUE(table->GoTo(6));
  EXPECT_FALSE(table->LockRecord());
  EXPECT_EQ(table->ErrorCode, CodeLockViolation);
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{33, 1112, table->FileName, true}}));
  // The refused lock was not counted, so a caller must not release after it, or it would give up
  // the lock on record 5.
  EXPECT_EQ(table->LockDepth, 1);

  ASSERT_TRUE(table->GoTo(5));
  EXPECT_TRUE(table->LockRecord());
  EXPECT_EQ(table->LockDepth, 2);
  EXPECT_TRUE(table->ReleaseLock());
  // The first release only takes the depth from 2 to 1. The byte is given back to others with the
  // second.
  EXPECT_TRUE(LockedElsewhere(path, offset, 1));
  EXPECT_TRUE(table->ReleaseLock());
  EXPECT_FALSE(LockedElsewhere(path, offset, 1));
  EXPECT_FALSE(table->Locked);
  // Nothing held: the release answers true and the count stays 0.
  EXPECT_TRUE(table->ReleaseLock());
  EXPECT_EQ(table->LockDepth, 0);
}

TEST_F(NavigationTest, LockAppendTakesOneByteAtTheHeaderLockOffset) {
  const std::string path = Names({"A"}).WriteTo(dir, "applock.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->LockAppend());
  // 0x7FFFFFFE is the last byte of the region that LockTable takes, so a table lock and an append
  // lock of two programs shut each other out.
  EXPECT_EQ(table->LockOffset, 0x7FFFFFFEu);
  EXPECT_EQ(table->LockLength, 1u);
  EXPECT_TRUE(LockedElsewhere(path, 0x7FFFFFFE, 1));
  EXPECT_FALSE(table->TableLocked);
  EXPECT_TRUE(table->ReleaseLock());
  EXPECT_FALSE(LockedElsewhere(path, 0x7FFFFFFE, 1));
}

TEST_F(NavigationTest, TableLocksRefreshTheCountAndGrantRecordLocksInside) {
  struct TCase {
    const char* Name;
    bool Whole;
    uint32_t Offset;
    uint32_t Length;
  };
  // The table region runs from 0x40000000 for 0x3FFFFFFF bytes, to 0x7FFFFFFE. It covers the
  // append byte and the record bytes of scheme 0. The whole lock starts at 0 and so covers the
  // header and the records too.
  for (const TCase& c :
       {TCase{"table", false, 0x40000000u, 0x3FFFFFFFu}, TCase{"whole", true, 0u, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.Name);
    TDbfBuilder b = Names({"A", "B"});
    const std::string path = b.WriteTo(dir, std::string(c.Name) + ".dbf");
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    // Appended before the lock is taken, so the count of 3 afterwards shows that the lock itself
    // refreshed the header.
    AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("C"));
    ASSERT_EQ(table->RecordCount, 2);
    ASSERT_TRUE(c.Whole ? table->LockWholeTable() : table->LockTable());
    EXPECT_TRUE(table->TableLocked);
    EXPECT_EQ(table->RecordCount, 3);
    EXPECT_EQ(table->LockOffset, c.Offset);
    EXPECT_EQ(table->LockLength, c.Length);
    EXPECT_EQ(table->WholeLocked, c.Whole);
    EXPECT_TRUE(LockedElsewhere(path, c.Offset, 1));

    // Inside the table lock a record lock is granted without another region.
    ASSERT_TRUE(table->GoTo(3));
    EXPECT_TRUE(table->LockRecord());
    EXPECT_TRUE(table->LockAppend());
    // The table lock, the record lock and the append lock each count one, while LockOffset still
    // names the table's region.
    EXPECT_EQ(table->LockDepth, 3);
    EXPECT_EQ(table->LockOffset, c.Offset);
    // Nor is the header lock taken from the file.
    EXPECT_EQ(table->HeaderLock(true), 0);
    EXPECT_EQ(table->HeaderLock(false), 0);

    EXPECT_TRUE(table->ReleaseLock());
    EXPECT_TRUE(table->ReleaseLock());
    // Two releases have undone the inner locks. The table lock ends with the third, so releases
    // must balance the locks exactly.
    EXPECT_TRUE(table->TableLocked);
    EXPECT_TRUE(table->ReleaseLock());
    EXPECT_FALSE(table->TableLocked);
    EXPECT_FALSE(table->Locked);
    EXPECT_FALSE(LockedElsewhere(path, c.Offset, 1));
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(NavigationTest, EveryLockIsRefusedWhileASecondProcessHoldsTheFile) {
  TDbfBuilder b = Names({"A", "B"});
  const std::string path = b.WriteTo(dir, "held.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->Shared);
  ASSERT_TRUE(table->GoTo(1));
  AppendFromChild(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("C"));
  // 2 to the power of 32 bytes from 0 on cover every offset a 32-bit lock can have, whatever its
  // kind or scheme.
  TLockHolder holder(path, 0, uint64_t{1} << 32);
  // Each lock is still tried against the holder again and again by the real clock, but only up
  // to the clock's next second instead of for the build's whole window.
  TFaultPlan window;
  window.Reads = false;
  window.Writes = false;
  window.ClockRunsAhead = false;
  window.WindowSeconds = 0;
  // The plan stays in force until ClearFaultPlan at the end. The checks in between are EXPECTs,
  // which do not leave the test, so the end is reached even when one fails.
  SetFaultPlan(window);

  struct TCase {
    const char* Name;
    bool (TDbfFile::*Lock)();
  };
  for (const TCase& c :
       {TCase{"record", &TDbfFile::LockRecord}, TCase{"append", &TDbfFile::LockAppend},
        TCase{"table", &TDbfFile::LockTable}, TCase{"whole", &TDbfFile::LockWholeTable}}) {
    SCOPED_TRACE(c.Name);
    errors.Clear();
    // Set back to the old count by hand, because the refresh in the whole-table case raises it to
    // 3 and the cases should not depend on their order.
    table->RecordCount = 2;
    EXPECT_FALSE(((*table).*c.Lock)());
    EXPECT_EQ(table->ErrorCode, CodeLockViolation);
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{33, 1112, table->FileName, true}}));
    EXPECT_EQ(table->LockDepth, 0);
    EXPECT_FALSE(table->Locked);
    EXPECT_FALSE(table->TableLocked);
    // A refused whole-table lock refreshes the header all the same; a refused table lock not.
    EXPECT_EQ(table->RecordCount, std::string(c.Name) == "whole" ? 3 : 2);
  }
  errors.Clear();
  // The header lock answers with an error code and not with a bool: 0 is success and 33 the lock
  // violation.
  EXPECT_EQ(table->HeaderLock(true), 33);
  EXPECT_EQ(table->ErrorCode, 33);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_TRUE(errors.Empty());  // the header lock's callers report
  ClearFaultPlan();
}

// ---- the header lock --------------------------------------------------------------------------

TEST_F(NavigationTest, HeaderLockNestsAndLocksTheHeaderBytesOnlyOnce) {
  const std::string path = Names({"A"}).WriteTo(dir, "hdr.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_EQ(table->HeaderLockDepth, 1);
  EXPECT_TRUE(LockedElsewhere(path, 0, 32));
  // Byte 32 is free: the lock covers bytes 0 to 31 and stops before the field descriptions.
  EXPECT_FALSE(LockedElsewhere(path, 32, 1));
  // It is not the file's region lock.
  EXPECT_FALSE(table->Locked);
  // The second lock just counts. The bytes stay locked until the count is back at 0, as the check
  // after the first unlock shows.
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_EQ(table->HeaderLockDepth, 2);
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 1);
  EXPECT_TRUE(LockedElsewhere(path, 0, 32));
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
  // An unlock without a lock leaves the count at 0, so the next lock is taken from the file.
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_TRUE(LockedElsewhere(path, 0, 32));
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
}

TEST_F(NavigationTest, AFailedHeaderLockLeavesTheCountSoTheNextOneLocksTheFile) {
  const std::string path = Names({"A"}).WriteTo(dir, "mend.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  {
    // The holder lives in this inner block, so the other process's lock is gone when the block
    // ends and the next HeaderLock can succeed.
    TLockHolder holder(path, 0, 32);
    EXPECT_EQ(table->HeaderLock(true), 33);
    // If the failed try were counted, the next call would take itself for a nested one and answer
    // 0 without holding the bytes.
    EXPECT_EQ(table->HeaderLockDepth, 0);
  }
  // The append that failed gives up without an unlock; the next append locks the header.
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_EQ(table->HeaderLockDepth, 1);
  EXPECT_TRUE(LockedElsewhere(path, 0, 32));
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
}

TEST_F(NavigationTest, HeaderLockWaitsWithinTheRetryWindowForTheOtherHolder) {
  const std::string path = Names({"A"}).WriteTo(dir, "wait.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  // The other process lets go a little after taking the lock, well inside the window.
  TLockHolder holder(path, 0, 32, 300);
  // The first tries meet the holder's lock. The call keeps trying until the bytes are free and
  // answers 0, without the caller seeing the wait.
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_EQ(table->HeaderLockDepth, 1);
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 0);
}

TEST_F(NavigationTest, HeaderLockOfALockedOrUnsharedTableOnlyCounts) {
  const std::string path = Names({"A"}).WriteTo(dir, "count.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  // Set by hand with no region locked in the file, so the check that bytes 0 to 31 are free shows
  // that HeaderLock relied on the flag. The count still goes up and down, so lock and unlock pair
  // as usual.
  table->TableLocked = true;
  EXPECT_EQ(table->HeaderLock(true), 0);
  EXPECT_EQ(table->HeaderLockDepth, 1);
  EXPECT_FALSE(LockedElsewhere(path, 0, 32));
  EXPECT_EQ(table->HeaderLock(false), 0);
  EXPECT_EQ(table->HeaderLockDepth, 0);
}

// ---- the checks of the lock states ------------------------------------------------------------

// A broken lock state fails the check that relies on it in the test builds: a lock counted as
// granted under a table lock that the file does not hold, a shared table's table lock ended as
// if the table were not shared, a header lock whose count went below 0.
TEST_F(NavigationTest, ABrokenLockStateFailsItsCheck) {
  // The skip returns from the test. Without the checks built in, the calls below would not end the
  // process and each EXPECT_DEATH would fail.
  if constexpr (!ChecksOn) GTEST_SKIP() << "the state checks are built out of this tree";
  const std::string path = Names({"A", "B"}).WriteTo(dir, "broken.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  ASSERT_TRUE(table->Shared);
  ASSERT_TRUE(table->GoTo(1));
  table->TableLocked = true;
  ASSERT_FALSE(table->Locked);
  // EXPECT_DEATH runs the call in a child process, so the table here keeps its broken state for
  // the next line. The text is a regular expression, which is why the bars are escaped.
  EXPECT_DEATH(table->LockRecord(), "state check failed: !TableLocked \\|\\| Locked");
  EXPECT_DEATH(table->ReleaseLock(), "state check failed: !Shared \\|\\| !TableLocked");
  // Taken back first, so that the header lock meets just one broken value, the count of -1.
  table->TableLocked = false;
  table->HeaderLockDepth = -1;
  EXPECT_DEATH(table->HeaderLock(true), "state check failed: HeaderLockDepth >= 0");
}

}  // namespace
}  // namespace telq
