// The read cache: what a fill serves and for how long, the sizes of its block and of its fills,
// the records it copies whole, the reads it leaves to the file, and the table's own writes kept
// in step with it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/checks.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::CacheOn;
using test::ModeSharedRead;
using test::ModeSharedWrite;
using test::Names;
using test::OpenAs;
using test::RecordBytes;
using test::Stored;
using test::TDbfBuilder;
using test::TPtr;

constexpr std::size_t HeaderBytes = test::NamesHeaderLength;
constexpr std::size_t NamesRecordBytes = test::NamesRecordLength;

// Replaces nothing; being a class of its own gives it the search's general walk.
class TDerivedTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;
};

class ReadCacheTest : public test::TTableTest {};

// Bytes read before the program last made something observable are never served again: the
// next read fills the cache anew, and sees what another program changed meanwhile.
TEST_F(ReadCacheTest, AnObservableMomentEndsWhatTheCacheServes) {
  TDbfBuilder b = Names({"A1", "B2", "C3", "D4"});
  const std::string path = b.WriteTo(dir, "moment.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  CacheOn(*table, 4 * table->RecordLength);
  ASSERT_TRUE(table->GoTo(1));
  test::OverwriteBytes(path, static_cast<int64_t>(b.RecordPosition(2)), Stored("b2"));
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_EQ(RecordBytes(*table), Stored("B2"));

  NoteObservableMoment();
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_EQ(RecordBytes(*table), Stored("b2"));
  EXPECT_EQ(table->Cache.CacheStart, table->HeaderLength + table->RecordLength);

  // A lock taken or given back is such a moment too, whether or not the host grants it.
  test::OverwriteBytes(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("c3"));
  OsUnlock(table->Handle, 0, 1);
  ASSERT_TRUE(table->GoTo(3));
  EXPECT_EQ(RecordBytes(*table), Stored("c3"));
  EXPECT_TRUE(errors.Empty());
}

// A block left half used by an observable moment held more than the walk could use: the next
// fill reads half as much, down to 32 KiB; a block used up makes the next one twice as large.
// A fill is fresh until the program makes something observable; stale from then on, it holds
// nothing for a read, and the next read fills the block anew.
TEST_F(ReadCacheTest, AFillIsFreshUntilTheProgramMakesSomethingObservable) {
  const std::string path = Names({"A1", "B2", "C3"}).WriteTo(dir, "fresh.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  const int32_t length = table->RecordLength;
  CacheOn(*table, 3 * length);
  ASSERT_TRUE(table->GoTo(1));
  const int32_t second = table->HeaderLength + length;
  EXPECT_TRUE(table->Cache.Fresh());
  EXPECT_TRUE(table->Cache.Holds(second, length));

  NoteObservableMoment();
  EXPECT_FALSE(table->Cache.Fresh());
  EXPECT_FALSE(table->Cache.Holds(second, length));
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_TRUE(table->Cache.Fresh());
  EXPECT_EQ(table->Cache.CacheStart, second);
}

// A block that claims more bytes than it has fails its check in the test builds, instead of a
// read copying bytes from beyond it.
TEST_F(ReadCacheTest, ABlockThatClaimsMoreThanItHasFailsItsCheck) {
  if constexpr (!ChecksOn) GTEST_SKIP() << "the state checks are built out of this tree";
  const std::string path = Names({"A1", "B2", "C3", "D4", "E5"}).WriteTo(dir, "claims.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  const int32_t length = table->RecordLength;
  CacheOn(*table, 2 * length);
  ASSERT_TRUE(table->GoTo(1));
  TReadCache& cache = table->Cache;
  ASSERT_EQ(cache.CacheEnd - cache.CacheStart, 2 * length);
  cache.CacheEnd = cache.CacheStart + 4 * length;
  std::vector<uint8_t> record(static_cast<std::size_t>(length));
  EXPECT_DEATH(table->Read(cache.CacheStart + 2 * length, record.data(), length),
               "state check failed: position >= CacheStart");
}

TEST_F(ReadCacheTest, FillsShrinkAfterAnObservableMomentAndGrowWhenUsedUp) {
  TDbfBuilder b;
  b.Field("A", 'C', 99);
  for (int i = 0; i < 25000; ++i) b.Record({std::to_string(i)});
  TPtr<> table = OpenAs(b.WriteTo(dir, "fills.dbf"), ModeSharedRead);
  table->SetReadCache(true);
  const int32_t whole = table->Cache.CacheSize;
  ASSERT_TRUE(table->GoTo(1));
  EXPECT_EQ(table->Cache.CacheFill, whole);
  NoteObservableMoment();
  ASSERT_TRUE(table->GoTo(2));
  const int32_t half = std::max(whole / 2 - whole / 2 % 100, 32700);
  EXPECT_EQ(table->Cache.CacheFill, half);
  EXPECT_EQ(table->Cache.CacheEnd - table->Cache.CacheStart, half);
  // The walk reaches the last record of that block: the next fill doubles.
  ASSERT_TRUE(table->GoTo(2 + half / 100 - 1));
  EXPECT_EQ(table->Cache.CacheFill, std::min(2 * half, whole));
  EXPECT_TRUE(errors.Empty());
}

// However many observable moments come one after another, each with a read inside the block
// the last fill left, a fill never reads less than its floor: 32 KiB cut to whole records.
TEST_F(ReadCacheTest, FillsAfterObservableMomentsInARowStayAtTheirFloor) {
  TDbfBuilder b;
  b.Field("A", 'C', 99);
  for (int i = 0; i < 25000; ++i) b.Record({std::to_string(i)});
  TPtr<> table = OpenAs(b.WriteTo(dir, "floor.dbf"), ModeSharedRead);
  table->SetReadCache(true);
  constexpr int32_t Floor = 32700;
  ASSERT_TRUE(table->GoTo(1));
  for (int32_t n = 2; n < 12; ++n) {
    SCOPED_TRACE(n);
    NoteObservableMoment();
    ASSERT_TRUE(table->GoTo(n));
    EXPECT_GE(table->Cache.CacheFill, Floor);
    EXPECT_EQ(table->Cache.CacheEnd - table->Cache.CacheStart, table->Cache.CacheFill);
  }
  EXPECT_EQ(table->Cache.CacheFill, Floor);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(ReadCacheTest, CachedReadsServeWholeRecordsAndRefillAtTheLastOne) {
  TDbfBuilder b = Names({"A1", "B2", "C3", "D4", "E5"});
  const std::string path = b.WriteTo(dir, "cache.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  const int32_t length = table->RecordLength;
  const int32_t start = table->HeaderLength;
  CacheOn(*table, 3 * length);

  ASSERT_TRUE(table->GoTo(1));
  EXPECT_EQ(table->Cache.CacheStart, start);
  EXPECT_EQ(table->Cache.CacheEnd, start + 3 * length);

  // Another program changes records 2 and 3 behind the cache.
  test::OverwriteBytes(path, static_cast<int64_t>(b.RecordPosition(2)), Stored("b2"));
  test::OverwriteBytes(path, static_cast<int64_t>(b.RecordPosition(3)), Stored("c3"));
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_EQ(RecordBytes(*table), Stored("B2"));  // still the cached bytes
  EXPECT_EQ(table->Cache.CacheStart, start);

  // Record 3 is the last whole record in the cache: it starts the next fill.
  ASSERT_TRUE(table->GoTo(3));
  EXPECT_EQ(RecordBytes(*table), Stored("c3"));
  EXPECT_EQ(table->Cache.CacheStart, start + 2 * length);
  EXPECT_EQ(table->Cache.CacheEnd, start + 5 * length);

  ASSERT_TRUE(table->GoTo(4));
  EXPECT_EQ(table->Cache.CacheStart, start + 2 * length);
  // At the end of the file the fill is short: the last record and the end mark.
  ASSERT_TRUE(table->GoTo(5));
  EXPECT_EQ(table->Cache.CacheStart, start + 4 * length);
  EXPECT_EQ(table->Cache.CacheEnd, start + 5 * length + 1);
  EXPECT_EQ(RecordBytes(*table), Stored("E5"));
  EXPECT_FALSE(table->GoTo(GoNext));
  EXPECT_TRUE(table->Eof);

  // A move back lies before the cache and refills it at that record.
  test::OverwriteBytes(path, static_cast<int64_t>(b.RecordPosition(2)), Stored("bb"));
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_EQ(RecordBytes(*table), Stored("bb"));
  EXPECT_EQ(table->Cache.CacheStart, start + length);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(ReadCacheTest, CachedReadsOfAnyCacheSizeGiveTheSameRecords) {
  std::vector<std::string> names;
  for (int i = 0; i < 23; ++i) names.push_back("N" + std::to_string(i));
  const std::string path = Names(names).WriteTo(dir, "sizes.dbf");
  for (int32_t records2 : {2, 3, 5, 7, 16, 100}) {  // half records: 1, 1.5, 2.5, 3.5, 8, 50
    SCOPED_TRACE(records2);
    TPtr<> table = OpenAs(path, ModeSharedRead);
    CacheOn(*table, records2 * table->RecordLength / 2);
    std::vector<std::string> seen;
    for (table->GoTo(GoFirst); !table->Eof; table->GoTo(GoNext)) {
      seen.push_back(RecordBytes(*table));
    }
    ASSERT_EQ(seen.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(seen[i], Stored(names[i]));
  }
  EXPECT_TRUE(errors.Empty());
}

// A cached scan copies each record whole, whatever its length: every byte of every record,
// for short records, records near the sizes of the copy's blocks and long ones.
TEST_F(ReadCacheTest, CachedScanCopiesEveryByteOfRecordsOfAnyLength) {
  for (const uint8_t width : {1, 14, 15, 16, 30, 31, 32, 33, 63, 64, 65, 103, 127, 128, 200, 254}) {
    SCOPED_TRACE(int{width});
    TDbfBuilder b;
    b.Field("A", 'C', width);
    std::vector<std::string> values;
    for (int i = 0; i < 9; ++i) {
      std::string value(width, ' ');
      for (std::size_t k = 0; k < value.size(); ++k)
        value[k] = static_cast<char>('A' + (i * 7 + k) % 26);
      values.push_back(value);
      b.Record({value});
    }
    TPtr<> table = OpenAs(b.WriteTo(dir, "w" + std::to_string(width) + ".dbf"), ModeSharedRead);
    CacheOn(*table, 4 * table->RecordLength);
    std::vector<std::string> seen;
    for (table->GoTo(GoFirst); !table->Eof; table->GoTo(GoNext))
      seen.push_back(RecordBytes(*table));
    ASSERT_EQ(seen.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(seen[i], " " + values[i]);
    // The byte behind the record is never written by a read.
    EXPECT_EQ(table->Record.back(), 0x1A);
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(ReadCacheTest, ReadsTheCacheCannotServeGoToTheFile) {
  const std::string path = Names({"A", "B", "C"}).WriteTo(dir, "bypass.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  CacheOn(*table, 2 * table->RecordLength);
  ASSERT_TRUE(table->GoTo(1));
  const int32_t cacheStart = table->Cache.CacheStart;

  // The header lies before the first record.
  std::array<uint8_t, DbfHeaderSize> header{};
  ASSERT_TRUE(table->Read(0, header.data(), DbfHeaderSize));
  EXPECT_EQ(header[0], VersionDbase3);
  // A count other than one record.
  std::vector<uint8_t> two(static_cast<std::size_t>(2 * table->RecordLength));
  ASSERT_TRUE(table->Read(table->HeaderLength, two.data(), 2 * table->RecordLength));
  EXPECT_EQ(std::string(two.begin(), two.end()), Stored("A") + Stored("B"));
  EXPECT_EQ(table->Cache.CacheStart, cacheStart);

  // A cache too small for one record (a record wider than the cache) reads plainly.
  CacheOn(*table, table->RecordLength - 1);
  ASSERT_TRUE(table->GoTo(3));
  EXPECT_EQ(RecordBytes(*table), Stored("C"));
  EXPECT_EQ(table->Cache.CacheStart, -1);
}

TEST_F(ReadCacheTest, ACachedReadOfARecordCutByTheFileDeliversWhatThereIs) {
  TDbfBuilder b = Names({"A", "B"});
  b.EndMark(false).Tail(" PART");
  const std::string path = b.WriteTo(dir, "part.dbf");
  TPtr<> table = OpenAs(path, ModeSharedRead);
  ASSERT_EQ(table->RecordCount, 2);
  CacheOn(*table, 4 * table->RecordLength);
  const int32_t third = table->HeaderLength + 2 * table->RecordLength;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(table->RecordLength), '#');
  EXPECT_FALSE(table->Read(third, buffer.data(), table->RecordLength));
  EXPECT_EQ(table->ErrorCode, CodeReadPastEnd);
  EXPECT_EQ(table->LastCount, 5);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), " PART");
  EXPECT_EQ(buffer[5], '#');
  EXPECT_TRUE(errors.Empty());
}

// One fill is one transfer: at most 65,535 bytes in the DOS program, 128 KiB in the Win32 one,
// cut to whole records.
TEST_F(ReadCacheTest, ReadCacheTakesWholeRecordsOfOneTransfer) {
  TDbfBuilder b;
  b.Field("A", 'C', 99).Record({"a"});
  TPtr<TDerivedTable> t = OpenAs<TDerivedTable>(b.WriteTo(dir, "t.dbf"), ModeSharedRead);
  ASSERT_EQ(t->RecordLength, 100);
  t->SetReadCache(true);
  const int32_t size = IsDos ? 65500 : 131000;
  EXPECT_TRUE(t->Cache.CacheOn);
  EXPECT_EQ(t->Cache.CacheSize, size);
  EXPECT_EQ(t->Cache.CacheRecords, size / 100);
  EXPECT_EQ(t->Cache.CacheBuffer.size(), static_cast<std::size_t>(size));
  EXPECT_EQ(t->Cache.CacheStart, -1);
  // Off, it keeps its block and what it holds; on again, it takes them up unchanged.
  ASSERT_TRUE(t->GoTo(1));
  const int32_t start = t->Cache.CacheStart;
  t->SetReadCache(false);
  EXPECT_FALSE(t->Cache.CacheOn);
  EXPECT_EQ(t->Cache.CacheBuffer.size(), static_cast<std::size_t>(size));
  t->SetReadCache(true);
  EXPECT_EQ(t->Cache.CacheStart, start);
  t->SetReadCache(false);
  t->Cache.CacheAllowed = false;
  t->SetReadCache(true);
  EXPECT_FALSE(t->Cache.CacheOn);
}

TEST_F(ReadCacheTest, ReadCacheHoldsAtLeastOneRecord) {
  if constexpr (!IsDos) GTEST_SKIP() << "no record of the Win32 program is longer than its block";
  TDbfBuilder b;
  for (int i = 0; i < 200; ++i) b.Field("F" + std::to_string(i), 'C', 254);
  b.Record({"a"});
  TPtr<TDerivedTable> t = OpenAs<TDerivedTable>(b.WriteTo(dir, "t.dbf"), ModeSharedRead);
  ASSERT_EQ(t->RecordLength, 50801);
  t->SetReadCache(true);
  EXPECT_EQ(t->Cache.CacheSize, 50801);
  EXPECT_EQ(t->Cache.CacheRecords, 1);
  uint16_t field = 1;
  int32_t recNo = 0;
  EXPECT_EQ(t->Search("a", field, recNo, 0), 1);
}

TEST_F(ReadCacheTest, AfterItsOwnWriteTheTableFillsItsCacheAnew) {
  const std::string path = Names({"ANNA", "BORIS", "CYRIL", "DMITRY"}).WriteTo(dir, "cache.dbf");
  TPtr<> table = OpenAs(path, ModeSharedWrite);
  table->SetReadCache(true);
  ASSERT_TRUE(table->Cache.CacheOn);
  ASSERT_TRUE(table->GoTo(1));
  ASSERT_EQ(table->Cache.CacheStart, static_cast<int32_t>(HeaderBytes));

  ASSERT_TRUE(table->GoTo(2));
  table->SetRawText(1, "BORIS II");
  ASSERT_TRUE(table->WriteCurrent());
  // Another program changes record 3 meanwhile. The table's own write made something
  // observable, so the cache no longer serves what it read before: the next read fills it
  // anew and shows the other program's change as well as the table's own.
  test::OverwriteBytes(path, HeaderBytes + 2 * NamesRecordBytes, Stored("ELSE"));
  ASSERT_TRUE(table->GoTo(1));
  ASSERT_EQ(table->Cache.CacheStart, static_cast<int32_t>(HeaderBytes));
  ASSERT_TRUE(table->GoTo(2));
  EXPECT_EQ(table->RawText(1), "BORIS II");
  ASSERT_TRUE(table->GoTo(3));
  EXPECT_EQ(table->RawText(1), "ELSE    ");
  EXPECT_EQ(table->Cache.CacheStart, static_cast<int32_t>(HeaderBytes));
  EXPECT_TRUE(errors.Empty());
}

}  // namespace
}  // namespace telq
