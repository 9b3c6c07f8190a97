// The table's order hooks with their always-empty list of orders: no orders on any table, the
// order lock that always succeeds, the position that a write leaves, the key searches that find
// nothing, and the lock scheme passed on to the memo objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeSharedWrite;
using test::TDbfBuilder;
using test::TPtr;
using test::TTempDir;

// Shared write is the default mode because the tests that use this helper also change their
// tables.
TPtr<> Open(const std::string& path, uint8_t mode = ModeSharedWrite) {
  return test::OpenAs(path, mode);
}

// Record i holds "N" followed by i in a single 8-character field, so Names(3) gives N1, N2 and N3.
// A count of 0 skips the loop and gives a table with no records.
TDbfBuilder Names(int count) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 8);
  for (int i = 1; i <= count; ++i) b.Record({"N" + std::to_string(i)});
  return b;
}

class TableOrdersTest : public test::TTableTest {};

TEST_F(TableOrdersTest, NoTableHasOrdersAndTheOrderLockAlwaysSucceeds) {
  const std::string path = Names(2).WriteTo(dir, "t.dbf");
  // Constructed directly rather than through Open, because the first pass must see the table
  // before OpenTable has run.
  TPtr<> table(new TDbfTable(path, ModeSharedWrite));
  ASSERT_EQ(table->tag, TagDbfTable);
  // Built, open, closed: the same answers.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(table->HasOrders());
    // The qualified call bypasses virtual dispatch, so the base layer's own answer is tested as
    // well.
    EXPECT_FALSE(table->TDbfFile::HasOrders());
    EXPECT_TRUE(table->LockOrders());
    EXPECT_EQ(table->ActiveOrder, nullptr);
    // Holds for an empty list as well as for one whose entries are all null.
    for (const TBaseObject* order : table->Orders) EXPECT_EQ(order, nullptr);
    // The state changes only after the checks: pass 0 ends by opening the table, pass 1 by closing
    // it, and pass 2 sees it closed.
    if (step == 0) {
      ASSERT_TRUE(table->OpenTable());
    }
    if (step == 1) {
      ASSERT_TRUE(table->Close());
    }
  }
  EXPECT_TRUE(errors.Empty());
}

struct TPositionCase {
  const char* Name;
  int Records;
  int32_t Written;  // the record written, 0 for an append
  // Eof and Bof are the values expected after the write, not those set before it.
  bool Eof;
  bool Bof;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure.
// Without it the struct would be shown as raw bytes.
void PrintTo(const TPositionCase& c, std::ostream* os) {
  *os << c.Name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's own.
class PositionTest : public TableOrdersTest, public testing::WithParamInterface<TPositionCase> {};

TEST_P(PositionTest, AWriteLeavesTheEndsByTheRecordItWrote) {
  const TPositionCase& c = GetParam();
  const std::string path = Names(c.Records).WriteTo(dir, "t.dbf");
  TPtr<> table = Open(path);
  // An append starts from record 1, so the later check of RecNo proves that the position moved to
  // the new record.
  ASSERT_TRUE(table->GoTo(c.Written > 0 ? c.Written : 1));
  // Each flag starts as the opposite of what is expected, so a write that leaves it alone fails
  // the test.
  table->Eof = !c.Eof;
  table->Bof = !c.Bof;
  ASSERT_TRUE(c.Written > 0 ? table->WriteRecord(c.Written) : table->Append());
  EXPECT_EQ(table->Eof, c.Eof);
  EXPECT_EQ(table->Bof, c.Bof);
  EXPECT_EQ(table->RecNo, c.Written > 0 ? c.Written : c.Records + 1);
  EXPECT_EQ(table->RecordState, RecordStateRead);
  EXPECT_TRUE(errors.Empty());
}

// A sole record is both first and last, so writing it sets both flags. Appending to that table
// makes record 2, which is last but not first, so only Eof is set.
INSTANTIATE_TEST_SUITE_P(Writes, PositionTest,
                         testing::Values(TPositionCase{"FirstOfThree", 3, 1, false, true},
                                         TPositionCase{"MiddleOfThree", 3, 2, false, false},
                                         TPositionCase{"LastOfThree", 3, 3, true, false},
                                         TPositionCase{"OnlyRecord", 1, 1, true, true},
                                         TPositionCase{"Append", 3, 0, true, false},
                                         TPositionCase{"AppendToOne", 1, 0, true, false}),
                         [](const testing::TestParamInfo<TPositionCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in
                           // this list and hold no blanks or punctuation.
                           return info.param.Name;
                         });

// Of the codes tried, only 7 touches the flags. Its value acts as a record number, with 0 for an
// append: among three records, 0 and 3 set Eof alone, 1 sets Bof alone, and 2 clears both, as does
// 4, which lies past the last record.
TEST_F(TableOrdersTest, OnlyTheWriteNotificationMovesTheEnds) {
  const std::string path = Names(3).WriteTo(dir, "t.dbf");
  TPtr<> table = Open(path);
  struct TCase {
    int32_t Code;
    int32_t Value;
    bool Eof;
    bool Bof;
  };
  // The flags start set, so that a code that leaves them shows it.
  const TCase cases[] = {{7, 0, true, false}, {7, 1, false, true},  {7, 2, false, false},
                         {7, 3, true, false}, {7, 4, false, false}, {0, 0, true, true},
                         {1, 1, true, true},  {2, 0, true, true},   {4, 1, true, true},
                         {5, 1, true, true},  {6, 1, true, true},   {8, 1, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << "/" << c.Value);
    table->Eof = true;
    table->Bof = true;
    EXPECT_TRUE(table->Notify(c.Code, c.Value));
    EXPECT_EQ(table->Eof, c.Eof);
    EXPECT_EQ(table->Bof, c.Bof);
  }
  // The layer below only marks the record read.
  table->Eof = table->Bof = false;
  // Set to something other than the expected state, so that the change can only come from the call
  // below.
  table->RecordState = RecordStateOpened;
  EXPECT_TRUE(table->TDbfFile::Notify(7, 0));
  EXPECT_FALSE(table->Eof || table->Bof);
  EXPECT_EQ(table->RecordState, RecordStateRead);
}

TEST_F(TableOrdersTest, WritesBehaveAsThoseOfThePlainTable) {
  // The same writes through both layers leave the same bytes.
  std::vector<std::string> files;
  // Each pass builds its own copy of the table in a fresh directory. files[0] comes from the
  // derived layer and files[1] from the plain one.
  for (bool plain : {false, true}) {
    TTempDir here;
    const std::string path = Names(2).WriteTo(here, "t.dbf");
    TPtr<> table = Open(path);
    ASSERT_TRUE(table->GoTo(2));
    table->SetRawText(1, "CHANGED");
    ASSERT_TRUE(plain ? table->TDbfFile::WriteRecord(2) : table->WriteRecord(2));
    table->SetRawText(1, "NEW");
    ASSERT_TRUE(plain ? table->TDbfFile::Append() : table->Append());
    // Record number 0 appends: the two records become three with Append and four here.
    ASSERT_TRUE(plain ? table->TDbfFile::WriteRecord(0) : table->WriteRecord(0));
    EXPECT_EQ(table->RecordCount, 4);
    // The table is still open, so its writes must already be visible in the file without a Close.
    std::string bytes = test::ReadBytes(path);
    // Everything but the date and the stamp of the last update.
    bytes.replace(1, 3, 3, '\0');
    bytes.replace(16, 4, 4, '\0');
    files.push_back(bytes);
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableOrdersTest, KeySearchesFindNothing) {
  const std::string path = Names(3).WriteTo(dir, "t.dbf");
  TPtr<> table = Open(path);
  ASSERT_TRUE(table->GoTo(1));
  // N2 is a stored value, so the failure does not come from a missing key.
  EXPECT_FALSE(table->Find("N2"));
  // The table moves to its last record and stands at the end.
  EXPECT_EQ(table->RecNo, 3);
  // The record's text is loaded along with the move, padded with blanks to the field's 8
  // characters.
  EXPECT_EQ(table->RawText(1), "N3      ");
  EXPECT_TRUE(table->Eof);
  // This search reports failure as -1, not false, and the position stays at record 3.
  EXPECT_EQ(table->FindWithTag("NAME", "N2"), -1);
  EXPECT_EQ(table->RecNo, 3);

  const std::string emptyPath = Names(0).WriteTo(dir, "empty.dbf");
  TPtr<> empty = Open(emptyPath);
  EXPECT_FALSE(empty->Find("N1"));
  // With no last record to move to, the number stays 0 and, unlike above, Eof is not set.
  EXPECT_EQ(empty->RecNo, 0);
  EXPECT_FALSE(empty->Eof);
  EXPECT_EQ(empty->FindWithTag("", ""), -1);
  // A search without a match is an ordinary result and must not be reported as an error.
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableOrdersTest, TheLockSchemeReachesTheTableAndEveryMemoObject) {
  TPtr<> table = Open(test::TwoMemoTable(dir));
  ASSERT_TRUE(table->GoTo(1));
  TMemoFile* first = table->MemoOf(2);
  TMemoFile* second = table->MemoOf(3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  table->SetLockScheme(2);
  // The casts give the braced list one element type, which the loop needs to deduce it, and let
  // the same checks run on the table and both memo objects.
  for (const TDiskFile* file :
       {static_cast<const TDiskFile*>(table.get()), static_cast<const TDiskFile*>(first),
        static_cast<const TDiskFile*>(second)}) {
    EXPECT_EQ(file->LockScheme, 2);
    EXPECT_EQ(file->RecordLockBase, 1000000000u);
    EXPECT_EQ(file->HeaderLockOffset, 1000000000u);
    EXPECT_EQ(file->FileLockLength, 1000000000u);
  }
  // A second switch must replace the values of the first, also in memo objects that already exist.
  table->SetLockScheme(1);
  EXPECT_EQ(second->HeaderLockOffset, 0xEFFFFFFFu);
  EXPECT_EQ(table->HeaderLockOffset, 0xEFFFFFFFu);
  EXPECT_TRUE(errors.Empty());
}

}  // namespace
}  // namespace telq
