// Building a table from its file, opening and closing it, and finding its fields.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeSharedRead;
using test::TDbfBuilder;
using test::TReport;
using TTablePtr = test::TPtr<>;

// The constructor does the whole build, so the result is read from the tag: TagDbfTable when it
// worked, TagDiskFile when it failed. The returned pointer owns the table, and resetting it
// destroys the table.
TTablePtr Build(const std::string& path) {
  return TTablePtr(new TDbfTable(path, ModeSharedRead));
}

// The name as the table reports it: the full path, upper-cased.
std::string Upper(std::string text) {
  // toupper takes values of unsigned char or EOF, so a path byte above 127 must not reach it as a
  // negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The numbers in many tests rest on this layout: a record of 1 + 10 + 1 + 8 = 20 bytes and a
// header of 32 + 3 * 32 + 1 = 129 bytes.
TDbfBuilder ThreeFields() {
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("POL", 'L', 1).Field("DATA", 'D', 8);
  return b;
}

// The base class supplies dir, where the files are written, and errors, which collects the reports
// made while a test runs.
class TableBuildTest : public test::TTableTest {};

// ---- versions ---------------------------------------------------------------------------------

TEST_F(TableBuildTest, AcceptedVersionsBuildAReadyTable) {
  for (uint8_t version : {0x03, 0x30, 0x44, 0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(version);
    TDbfBuilder b = ThreeFields();
    b.Version(version).Record({"IVANOV", "T", "20240115"});
    TTablePtr table = Build(b.WriteTo(dir, "v.dbf"));
    EXPECT_EQ(table->tag, TagDbfTable);
    EXPECT_EQ(table->Version, version);
    EXPECT_EQ(table->FieldCount, 3);
    EXPECT_EQ(table->RecordCount, 1);
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(TableBuildTest, OtherVersionsAreRefusedWith1001) {
  for (uint8_t version : {0x43, 0x04, 0x00, 0x02, 0xFF}) {
    SCOPED_TRACE(version);
    // Reports pile up until they are cleared, and the check below compares the whole list, so each
    // round has to start with an empty one.
    errors.Clear();
    TDbfBuilder b = ThreeFields();
    b.Version(version);
    const std::string path = b.WriteTo(dir, "bad.dbf");
    TTablePtr table = Build(path);
    EXPECT_EQ(table->tag, TagDiskFile);
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1001, 1204, Upper(path), true}}));
  }
}

// ---- failures of the build --------------------------------------------------------------------

TEST_F(TableBuildTest, MissingFileReportsCode2WithTheFullUpperCasedName) {
  const std::string path = dir.File("nothere");
  // The blanks and quotes around the path are part of what is passed. The name checked below has
  // neither, and has the extension added.
  TTablePtr table = Build("  \"" + path + "\" ");
  EXPECT_EQ(table->tag, TagDiskFile);
  EXPECT_EQ(table->FileName, Upper(path) + ".DBF");
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{2, 1204, Upper(path) + ".DBF", true}}));
}

TEST_F(TableBuildTest, ExtensionIsAddedOnlyWhenMissing) {
  // The file has its extension on disk while the name passed below has none, so the build finds it
  // only after adding one.
  const std::string path = ThreeFields().WriteTo(dir, "adres.dbf");
  TTablePtr table = Build(dir.File("adres"));
  EXPECT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FileName, Upper(path));
  EXPECT_TRUE(errors.Empty());
}

// Bytes is the whole content of the file. Code is the first number of the expected report; the
// second is 1204 for all of the cases.
struct TFailureCase {
  const char* Name;
  std::string Bytes;
  TCode Code;
};

std::vector<TFailureCase> FailureCases() {
  TDbfBuilder noArea = ThreeFields();
  // 33 bytes are the fixed 32 and the terminator, which leaves 33 - 33 = 0 bytes for descriptors.
  // That is refused, while a header of 40 bytes is accepted further down as a table without
  // fields.
  noArea.HeaderLength(33);
  TDbfBuilder below32 = ThreeFields();
  below32.HeaderLength(20);
  TDbfBuilder foxShort = ThreeFields();
  foxShort.Version(0x30).HeaderLength(296);  // no room for one descriptor after the backlink
  TDbfBuilder foxTiny = ThreeFields();
  foxTiny.Version(0x30).HeaderLength(200);
  TDbfBuilder noRecordLength = ThreeFields();
  // The number of records is the file size behind the header divided by the record length, so a
  // length of zero cannot be used.
  noRecordLength.RecordLength(0).Record({"A", "T", "20240101"});
  TDbfBuilder headerPastEnd = ThreeFields();
  // The length 65535 is possible in itself, as a later test shows. Here the file ends at 300
  // bytes, so the code is the one for missing bytes (221) and not the one for a bad header value
  // (203).
  headerPastEnd.HeaderLength(0xFFFF).Cut(300);
  TDbfBuilder areaCut = ThreeFields();
  areaCut.Cut(32 + 32 + 10);  // the second descriptor is cut short
  // The codes fall into three groups: 221 when the file ends before the bytes its header needs,
  // 203 when a length in the header cannot be right, and 1001 for the version. A file of 31 bytes
  // is one short of the fixed header part.
  return {
      {"empty file", "", 221},
      {"31 bytes", ThreeFields().Bytes().substr(0, 31), 221},
      {"header length 33", noArea.Bytes(), 203},
      {"header length below 32", below32.Bytes(), 203},
      {"fox header length 296", foxShort.Bytes(), 203},
      {"fox header length below 296", foxTiny.Bytes(), 203},
      {"record length 0", noRecordLength.Bytes(), 203},
      {"header length past the end", headerPastEnd.Bytes(), 221},
      {"descriptor area cut short", areaCut.Bytes(), 221},
      {"version 0x43", TDbfBuilder(ThreeFields()).Version(0x43).Bytes(), 1001},
  };
}

TEST_F(TableBuildTest, EveryFailureIsReportedOnceAndLeavesTheDiskFileTag) {
  for (const TFailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.Name);
    errors.Clear();
    // The same file is written again in each round, under the name that the failed table of the
    // round before had used.
    const std::string path = test::WriteBytes(dir.File("f.dbf"), c.Bytes);
    TTablePtr table = Build(path);
    EXPECT_EQ(table->tag, TagDiskFile);
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{c.Code, 1204, Upper(path), true}}));
    // A failed table holds no handle and no buffers.
    EXPECT_TRUE(table->Closed);
    EXPECT_EQ(FindOpen(table->FileName), nullptr);
    EXPECT_TRUE(table->Record.empty());
    EXPECT_TRUE(table->Fields.empty());
    EXPECT_EQ(table->FieldCount, 0);
    // A failed build stops in this state; a build that works goes on to StateClosed.
    EXPECT_EQ(table->State, StateBuilding);
    // Destroying it reports nothing more.
    table.reset();
    // The list was not cleared after the build, so the one report left is that of the build and
    // the destructor added none.
    EXPECT_EQ(errors.Reports().size(), 1u);
  }
}

TEST_F(TableBuildTest, FailureOfTheOpenOrTheReadIsReportedWithItsOwnCode) {
  // A directory exists but gives no header: the open or the read fails with the host's code.
  const std::string path = dir.File("folder.dbf");
  // The folder's name already ends in .dbf, so the name is used as it stands and leads to the
  // folder itself.
  std::filesystem::create_directory(path);
  TTablePtr table = Build(path);
  EXPECT_EQ(table->tag, TagDiskFile);
  ASSERT_EQ(errors.Reports().size(), 1u);
  // The code comes from the host and differs between platforms, so the test asks only that there
  // is one.
  EXPECT_NE(errors.Reports()[0].Code, 0);
  EXPECT_EQ(errors.Reports()[0].Subcode, 1204);
  EXPECT_EQ(errors.Reports()[0].Text, Upper(path));
  EXPECT_TRUE(table->Closed);
}

// The depth has to return to zero both when the build runs to its end and when it breaks off
// early, hence one table of each kind.
TEST_F(TableBuildTest, QuietDepthIsBackAfterTheBuild) {
  TTablePtr good = Build(ThreeFields().WriteTo(dir, "g.dbf"));
  TTablePtr bad = Build(dir.File("missing.dbf"));
  EXPECT_EQ(good->QuietDepth, 0);
  EXPECT_EQ(bad->QuietDepth, 0);
}

// ---- header and descriptors -------------------------------------------------------------------

TEST_F(TableBuildTest, HeaderValuesAreTakenFromTheFile) {
  TDbfBuilder b = ThreeFields();
  // The values are picked to show what is kept: of the flags 0xFF the table keeps 7, the three
  // lowest bits, and the 7 in the header's record count loses against the three records written
  // below.
  b.Flags(0xFF).Stamp(0x12345678).CountInHeader(7);
  for (int i = 0; i < 3; ++i) b.Record({"X", "F", "20200101"});
  TTablePtr table = Build(b.WriteTo(dir, "h.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->HeaderLength, 32 + 3 * 32 + 1);
  EXPECT_EQ(table->RecordLength, 1 + 10 + 1 + 8);
  EXPECT_EQ(table->TableFlags, 7);
  EXPECT_EQ(table->UpdateStamp, 0x12345678u);
  EXPECT_EQ(table->RecordCount, 3);  // the count in the header is not used
  EXPECT_EQ(table->State, StateClosed);
  EXPECT_EQ(table->RecNo, 0);
  EXPECT_TRUE(table->Bof);
  EXPECT_FALSE(table->Eof);
  EXPECT_TRUE(table->ShowDeleted);
  EXPECT_TRUE(table->AutoLock);
  EXPECT_EQ(table->HeaderLockDepth, 0);
  EXPECT_EQ(table->LockDepth, 0);
  EXPECT_FALSE(table->TableLocked);
  // The buffer is one byte longer than the record: 20 blanks and then the end mark 0x1A, 21 bytes
  // in all.
  std::vector<uint8_t> blank(21, ' ');
  blank.back() = 0x1A;
  EXPECT_EQ(table->Record, blank);
  // There is one entry more than there are fields, so three fields give four entries.
  EXPECT_EQ(table->FieldChanged, std::vector<uint8_t>(4, 0));
  // The starting values of the top layer.
  EXPECT_EQ(table->ActiveOrder, nullptr);
  EXPECT_FALSE(table->HasOrders());
  // CacheStart is a position in the file once something is cached, so -1 stands for an empty
  // cache.
  EXPECT_EQ(table->Cache.CacheStart, -1);
  EXPECT_EQ(table->Cache.CacheEnd, 0);
  EXPECT_FALSE(table->Cache.CacheOn);
  EXPECT_TRUE(table->Cache.CacheAllowed);
  EXPECT_EQ(table->SearchOptions, 0);
}

TEST_F(TableBuildTest, FieldCountComesFromTheHeaderLengthNotFromTheTerminator) {
  // Header length 97: two descriptors, although a third one and no 0x0D follow.
  TDbfBuilder b = ThreeFields();
  // The count is (97 - 33) / 32 = 2. Position 96 = 32 + 2 * 32 is the byte behind the second
  // descriptor, where the terminator would stand; an X there shows that the build does not look
  // for it.
  b.HeaderLength(97).Poke(96, 'X');
  TTablePtr table = Build(b.WriteTo(dir, "t.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldCount, 2);
  EXPECT_EQ(table->FieldName(2), "POL");
  EXPECT_EQ(table->FieldName(3), "");
}

TEST_F(TableBuildTest, DescriptorAreaRemainderIsDropped) {
  // 74 bytes of descriptors: two whole ones and 10 bytes more.
  TDbfBuilder b = ThreeFields();
  // 107 - 33 = 74 bytes, and 74 / 32 gives 2 with 10 left over. The third descriptor is whole in
  // the file, but the header length does not cover it.
  b.HeaderLength(33 + 74);
  TTablePtr table = Build(b.WriteTo(dir, "t.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldCount, 2);
  EXPECT_EQ(table->FieldChanged.size(), 3u);
}

TEST_F(TableBuildTest, SmallAreaWithoutAWholeDescriptorHasNoFields) {
  TDbfBuilder b = ThreeFields();
  // The area is 40 - 33 = 7 bytes, and 7 / 32 = 0 fields. Unlike an area of zero bytes, this is no
  // failure.
  b.HeaderLength(40).Record({"A"});
  TTablePtr table = Build(b.WriteTo(dir, "t.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldCount, 0);
  EXPECT_EQ(table->FieldName(1), "");
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, VisualFoxFieldCountAndMemoFlag) {
  // In a version 0x30 file the fields are counted from 296 bytes on, so a header of 392 bytes has
  // (392 - 296) / 32 = 3 fields. The bit 0x02 of the flags decides about the memo: 0x05 lacks it,
  // 0x07 has it.
  struct {
    int Fields;
    uint8_t Flags;
    bool Memo;
  } cases[] = {{1, 0x00, false}, {2, 0x02, true}, {3, 0x05, false}, {3, 0x07, true}};
  for (const auto& c : cases) {
    // Both numbers of the case are packed into one for the trace: 3 fields with flags 0x07 show as
    // 3 * 256 + 7 = 775.
    SCOPED_TRACE(c.Fields * 256 + c.Flags);
    TDbfBuilder b;
    b.Version(0x30).Flags(c.Flags);
    for (int i = 0; i < c.Fields; ++i) b.Field("F" + std::to_string(i), 'C', 4);
    // This checks the builder first, so that a wrong header length in the file is not taken for a
    // wrong count in the table.
    ASSERT_EQ(b.HeaderLengthValue(), 296 + 32 * c.Fields);
    TTablePtr table = Build(b.WriteTo(dir, "fox.dbf"));
    ASSERT_EQ(table->tag, TagDbfTable);
    EXPECT_EQ(table->FieldCount, c.Fields);
    EXPECT_EQ(table->MemoExpected, c.Memo);
  }
}

TEST_F(TableBuildTest, MemoExpectedByVersion) {
  struct {
    uint8_t Version;
    bool Memo;
  } cases[] = {{0x03, false}, {0x44, false}, {0x83, true}, {0x8B, true}, {0xF5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TDbfBuilder b = ThreeFields();
    b.Version(c.Version).Flags(0x02);  // the flag only speaks for version 0x30
    TTablePtr table = Build(b.WriteTo(dir, "m.dbf"));
    ASSERT_EQ(table->tag, TagDbfTable);
    EXPECT_EQ(table->MemoExpected, c.Memo);
  }
}

TEST_F(TableBuildTest, RecordCountComesFromTheFileSize) {
  TDbfBuilder b = ThreeFields();
  // The header claims 100 records and no end mark follows the data, so neither can supply the
  // count.
  b.CountInHeader(100).EndMark(false);
  for (int i = 0; i < 90; ++i) b.Record({"R" + std::to_string(i), "T", "20240101"});
  // These 8 bytes are less than a record of 20. Behind the header lie 90 * 20 + 8 = 1808 bytes,
  // and 1808 / 20 = 90 whole records.
  b.RawRecord(" PARTIAL");
  TTablePtr table = Build(b.WriteTo(dir, "p.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->RecordCount, 90);
}

TEST_F(TableBuildTest, EmptyTableWithoutEndMarkOrTerminatorHasNoRecords) {
  // The file ends right after the descriptors: the 0x0D byte is missing.
  TDbfBuilder b = ThreeFields();
  // The file is cut to 128 bytes, one less than its header length of 129. All three descriptors
  // still fit in (32 + 96 = 128), so the build goes on, and the size behind the header, -1, has to
  // count as no records.
  b.EndMark(false).Cut(b.HeaderLengthValue() - 1);
  TTablePtr table = Build(b.WriteTo(dir, "e.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->RecordCount, 0);
  EXPECT_EQ(table->FieldCount, 3);
}

// ---- field layout -----------------------------------------------------------------------------

TEST_F(TableBuildTest, FieldsFollowEachOtherFromOffsetOne) {
  TDbfBuilder b;
  b.Field("A", 'C', 10).Field("B", 'C', 1).Field("C", 'C', 8);
  TTablePtr table = Build(b.WriteTo(dir, "o.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  // Byte 0 of a record is the deletion flag, so the first field starts at 1, the second at 1 + 10
  // = 11 and the third at 11 + 1 = 12.
  const uint32_t offsets[] = {1, 11, 12};
  const uint32_t lengths[] = {10, 1, 8};
  for (TFieldNo n = 1; n <= 3; ++n) {
    EXPECT_EQ(table->FieldOffset(n), offsets[n - 1]);
    EXPECT_EQ(table->FieldLength(n), lengths[n - 1]);
    // Field numbers start at 1 while Fields is indexed from 0, so field n is found at n - 1.
    EXPECT_EQ(table->Fields[n - 1].FieldNo, n);
    EXPECT_EQ(table->Fields[n - 1].Memo, nullptr);
  }
}

TEST_F(TableBuildTest, WideCharacterFieldFollowsTheBuildsWidthRule) {
  // Length 44 and Decimals 1: 300 bytes in the Win32 program, 44 in the DOS program.
  TDbfBuilder b;
  b.Field("NAME", 'C', 44, 1).Field("SUM", 'N', 8, 2).Field("NEXT", 'C', 3);
  b.Record({"X", "    1.50", "ABC"});
  TTablePtr table = Build(b.WriteTo(dir, "w.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  const uint32_t wide = IsW32 ? 300 : 44;
  // This is 1 + 300 + 8 + 3 = 312 bytes with the wide rule and 1 + 44 + 8 + 3 = 56 without it. The
  // fields behind the wide one move with it, so a wrong width would misplace them too.
  EXPECT_EQ(table->RecordLength, static_cast<int32_t>(1 + wide + 8 + 3));
  EXPECT_EQ(table->FieldLength(1), wide);
  // The descriptor holds 1 here, but the field reports no decimals under either width rule.
  EXPECT_EQ(table->FieldDecimals(1), 0);
  EXPECT_EQ(table->FieldOffset(2), 1 + wide);
  EXPECT_EQ(table->FieldDecimals(2), 2);
  EXPECT_EQ(table->FieldOffset(3), 1 + wide + 8);
}

TEST_F(TableBuildTest, DecimalsOfOtherTypesNeverWidenThem) {
  TDbfBuilder b;
  // If decimals widened these types too, N would be 10 + 3 * 256 = 778 bytes long. As they do not,
  // the offsets are 1, 11 and 21.
  b.Field("N", 'N', 10, 3).Field("M", 'M', 10, 1).Field("C", 'C', 2);
  TTablePtr table = Build(b.WriteTo(dir, "d.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldLength(1), 10u);
  EXPECT_EQ(table->FieldLength(2), 10u);
  EXPECT_EQ(table->FieldOffset(3), 21u);
  EXPECT_EQ(table->FieldDecimals(2), 1);
}

// ---- malformed tables that are still used ----------------------------------------------------

TEST_F(TableBuildTest, FieldsPastTheRecordAreCutAtItsEnd) {
  // Widths 10, 10 and 5 in a record of 15 bytes: the second field keeps 4 bytes, the third none.
  TDbfBuilder b;
  b.Field("A", 'C', 10).Field("B", 'C', 10).Field("C", 'C', 5).RecordLength(15);
  // One deletion flag, ten A and four B make exactly 15 bytes, one whole record of the shortened
  // length.
  b.RawRecord(" AAAAAAAAAABBBB");
  TTablePtr table = Build(b.WriteTo(dir, "cut.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->RecordCount, 1);
  EXPECT_EQ(table->FieldOffset(1), 1u);
  EXPECT_EQ(table->FieldLength(1), 10u);
  EXPECT_EQ(table->FieldOffset(2), 11u);
  EXPECT_EQ(table->FieldLength(2), 4u);
  EXPECT_EQ(table->FieldOffset(3), 15u);
  EXPECT_EQ(table->FieldLength(3), 0u);
  // For each field, offset plus length must stay within the record, so that reading the field
  // stays inside the buffer. The third field meets this at the limit: 15 + 0.
  for (TFieldNo n = 1; n <= table->FieldCount; ++n) {
    EXPECT_LE(table->FieldOffset(n) + table->FieldLength(n), 15u);
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, RecordOfOnlyTheDeletionFlagHasEmptyFields) {
  TDbfBuilder b;
  // The deletion flag uses up the whole record, so both fields start at its end, offset 1, with
  // length 0. The buffer still has its extra byte and is 1 + 1 = 2 bytes long.
  b.Field("A", 'C', 200).Field("B", 'N', 255).RecordLength(1);
  TTablePtr table = Build(b.WriteTo(dir, "one.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->Record.size(), 2u);
  EXPECT_EQ(table->FieldOffset(1), 1u);
  EXPECT_EQ(table->FieldLength(1), 0u);
  EXPECT_EQ(table->FieldOffset(2), 1u);
  EXPECT_EQ(table->FieldLength(2), 0u);
}

TEST_F(TableBuildTest, LargestHeaderLengthIsReadWhenTheFileHoldsIt) {
  // 65535 bytes of header: 2046 descriptors of whatever bytes the file holds.
  TDbfBuilder b;
  // Position 0xFFFF is the first byte behind the header. The text put there is a blank deletion
  // flag and five characters, 6 bytes, which is one record. The length must be read as unsigned:
  // as a signed 16-bit number it would be -1.
  b.Field("A", 'C', 5).HeaderLength(0xFFFF).Poke(0xFFFF, " 12345");
  TTablePtr table = Build(b.WriteTo(dir, "big.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  // 65502 / 32 gives 2046, and the 30 bytes left over are dropped.
  EXPECT_EQ(table->FieldCount, (0xFFFF - 33) / 32);
  EXPECT_EQ(table->FieldName(1), "A");
  EXPECT_EQ(table->FieldLength(1), 5u);
  EXPECT_EQ(table->RecordCount, 1);
}

// ---- finding fields ---------------------------------------------------------------------------

TEST_F(TableBuildTest, FindFieldIgnoresCaseAndTrailingBlanksOnly) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 5).Field("FAM", 'C', 10).Field("ABCDEFGHIJK", 'C', 1);
  TTablePtr table = Build(b.WriteTo(dir, "f.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  // N is what the call leaves in its second argument: the field's number, or for an unknown name
  // the field count plus one, here 3 + 1 = 4. The name of 12 letters must not be cut to 11, as it
  // would then match the third field.
  struct {
    const char* Name;
    bool Found;
    TFieldNo N;
  } cases[] = {
      {"fam", true, 2},
      {"FAM  ", true, 2},
      {"Fam", true, 2},
      {"FA", false, 4},
      {" FAM", false, 4},
      {"FAMX", false, 4},
      {"abcdefghijk", true, 3},
      {"ABCDEFGHIJK  ", true, 3},
      {"ABCDEFGHIJKL", false, 4},
      {"ABCDEFGHIJ", false, 4},
      {"", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // -7 is neither a field number nor the answer for an unknown name, so a call that left n alone
    // would be noticed.
    TFieldNo n = -7;
    EXPECT_EQ(table->FindField(c.Name, n), c.Found);
    EXPECT_EQ(n, c.N);
  }
  // FindField answers an unknown name without a report, unlike FieldByName in the next test.
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, FieldByNameReportsAnUnknownNameAsPassed) {
  TTablePtr table = Build(ThreeFields().WriteTo(dir, "f.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  TFieldDesc* fam = table->FieldByName("fam ");
  ASSERT_NE(fam, nullptr);
  // The answer points into the table's own Fields and is no copy, so it stays good only as long as
  // that vector does.
  EXPECT_EQ(fam, &table->Fields[0]);
  EXPECT_EQ(table->LastField, fam);
  EXPECT_TRUE(errors.Empty());

  EXPECT_EQ(table->FieldByName(" nope "), nullptr);
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1003, 1298, " nope ", true}}));
  // A search that fails leaves LastField at the field found before it.
  EXPECT_EQ(table->LastField, fam);
}

TEST_F(TableBuildTest, FieldOfTypePairings) {
  TDbfBuilder b;
  const char types[] = {'C', 'D', 'F', 'N', 'L', 'M', 'G', 'B', 'I'};
  // The fields are named after their types, FC, FD and so on, so that each case below can make the
  // name from its type letter.
  for (char type : types) b.Field(std::string("F") + type, type, 4);
  TTablePtr table = Build(b.Version(0x30).WriteTo(dir, "t.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  // The pairs are not symmetric: a G field may be used as N, but an N field not as G. Of the pairs
  // here, N also takes M, B, F, G and I, and G also takes B and M, while D and L take just their
  // own type.
  struct {
    char Type;
    char Wanted;
    bool Fits;
  } cases[] = {
      {'D', 'D', true},  {'L', 'L', true},  {'N', 'N', true},  {'G', 'G', true},  {'M', 'N', true},
      {'B', 'N', true},  {'F', 'N', true},  {'G', 'N', true},  {'I', 'N', true},  {'B', 'G', true},
      {'M', 'G', true},  {'C', 'D', false}, {'C', 'N', false}, {'L', 'N', false}, {'D', 'N', false},
      {'N', 'G', false}, {'C', 'G', false}, {'I', 'G', false}, {'N', 'D', false}, {'M', 'L', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.Type) + " as " + c.Wanted);
    errors.Clear();
    // The small f relies on the search ignoring case, and the report must show the name with it,
    // as passed.
    const std::string name = std::string("f") + c.Type;
    TFieldDesc* field = table->FieldOfType(name, c.Wanted);
    if (c.Fits) {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->FieldType, c.Type);
      EXPECT_TRUE(errors.Empty());
    } else {
      EXPECT_EQ(field, nullptr);
      EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1299, name, true}}));
    }
  }
  // An unknown name is reported once, as an unknown name.
  errors.Clear();
  // The search by name fails first and reports 1003; no second report with 1004 for the type may
  // follow.
  EXPECT_EQ(table->FieldOfType("nope", 'D'), nullptr);
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1003, 1298, "nope", true}}));
}

TEST_F(TableBuildTest, LookUpsByNumberOutOfRange) {
  TTablePtr table = Build(ThreeFields().WriteTo(dir, "r.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldName(1), "FAM");
  EXPECT_EQ(table->FieldTypeOf(3), 'D');
  // FieldTypeOf(3) has just moved LastField to the third field. The calls in the loop must leave
  // it there.
  TFieldDesc* third = table->LastField;
  EXPECT_EQ(third, &table->Fields[2]);
  // These are the numbers just below and just above the range 1 to 3, and a negative one. 4 is
  // also what FindField leaves for an unknown name, so passing that on gives empty answers and no
  // report.
  for (TFieldNo n : {TFieldNo{0}, TFieldNo{4}, TFieldNo{-1}}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(table->FieldName(n), "");
    EXPECT_EQ(table->FieldTypeOf(n), 0);
    EXPECT_EQ(table->FieldLength(n), 0u);
    EXPECT_EQ(table->FieldDecimals(n), 0);
    EXPECT_EQ(table->FieldOffset(n), 0u);
    EXPECT_EQ(table->FieldAt(n), nullptr);
    EXPECT_EQ(table->LastField, third);
  }
  EXPECT_EQ(table->FieldAt(1), &table->Fields[0]);
  EXPECT_EQ(table->LastField, &table->Fields[0]);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, FieldNameStopsAtTheFirstNulAndKeepsElevenBytes) {
  TDbfBuilder b;
  // The first name fills all eleven bytes and has no NUL behind it, so reading it has to stop by
  // length. The second stops at its NUL.
  b.Field("ABCDEFGHIJK", 'C', 1).Field("AB", 'C', 1);
  // Counted from the start of the descriptor, bytes 0 and 1 are AB and byte 2 is the NUL, so Z
  // lands at byte 3 and must show neither in the name nor in the search.
  b.Poke(test::TDbfBuilder::DescriptorPosition(2) + 3, 'Z');  // a byte behind the NUL
  TTablePtr table = Build(b.WriteTo(dir, "n.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->FieldName(1), "ABCDEFGHIJK");
  EXPECT_EQ(table->FieldName(2), "AB");
  TFieldNo n = 0;
  EXPECT_TRUE(table->FindField("ab", n));
  EXPECT_EQ(n, 2);
}

// ---- open and close ---------------------------------------------------------------------------

TEST_F(TableBuildTest, BuildGivesTheHandleBackUntilOpenTable) {
  TDbfBuilder b = ThreeFields();
  b.Record({"IVANOV", "T", "20240115"});
  TTablePtr table = Build(b.WriteTo(dir, "c.dbf"));
  ASSERT_EQ(table->tag, TagDbfTable);
  EXPECT_TRUE(table->Closed);
  EXPECT_EQ(table->Handle, 0);
  EXPECT_EQ(FindOpen(table->FileName), nullptr);
  EXPECT_EQ(table->State, StateClosed);

  // The build read the file and let it go again; the handle used for records comes from this call.
  ASSERT_TRUE(table->OpenTable());
  EXPECT_FALSE(table->Closed);
  EXPECT_EQ(FindOpen(table->FileName), table.get());
  EXPECT_EQ(table->State, StateOpen);
  EXPECT_EQ(table->RecordState, RecordStateOpened);
  EXPECT_EQ(table->RecNo, 0);
  EXPECT_TRUE(table->Bof);
  EXPECT_EQ(table->Record.back(), 0x1A);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, OpenTableOnAnOpenTableChangesNothing) {
  TTablePtr table = Build(ThreeFields().WriteTo(dir, "c.dbf"));
  ASSERT_TRUE(table->OpenTable());
  const THandle handle = table->Handle;
  // An open that really ran would set RecNo to 0 and blank the buffer. The values set here by hand
  // would then be lost, which makes a second run visible.
  table->RecNo = 5;  // as if a record had been read
  table->Record[1] = 'Q';
  EXPECT_TRUE(table->OpenTable());
  EXPECT_EQ(table->Handle, handle);
  EXPECT_EQ(table->RecNo, 5);
  EXPECT_EQ(table->Record[1], 'Q');
  EXPECT_EQ(table->State, StateOpen);
}

TEST_F(TableBuildTest, CloseAnswersFalseOnAClosedTable) {
  TTablePtr table = Build(ThreeFields().WriteTo(dir, "c.dbf"));
  EXPECT_FALSE(table->Close());  // built, never opened
  ASSERT_TRUE(table->OpenTable());
  // The cache is switched on so that the checks after Close show it dropped and not merely unused.
  table->SetReadCache(true);
  EXPECT_TRUE(table->Close());
  EXPECT_EQ(table->State, StateClosed);
  EXPECT_TRUE(table->Closed);
  EXPECT_FALSE(table->TableLocked);
  EXPECT_EQ(FindOpen(table->FileName), nullptr);
  EXPECT_FALSE(table->Cache.CacheOn);
  EXPECT_EQ(table->Cache.CacheSize, 0);
  EXPECT_TRUE(table->Cache.CacheBuffer.empty());
  EXPECT_EQ(table->Cache.CacheStart, -1);
  // The answer tells whether this call closed anything, so a second Close answers false and
  // reports nothing.
  EXPECT_FALSE(table->Close());
  // A closed table opens again.
  EXPECT_TRUE(table->OpenTable());
  EXPECT_EQ(table->State, StateOpen);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, FailedOpenLeavesTheTableClosedForAnotherTry) {
  const std::string path = ThreeFields().WriteTo(dir, "gone.dbf");
  TTablePtr table = Build(path);
  ASSERT_EQ(table->tag, TagDbfTable);
  // Removing the file here works on Windows too, as the build has given its handle back and
  // nothing holds the file open.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(table->OpenTable());
  ASSERT_EQ(errors.Reports().size(), 1u);
  // 1107 marks a failure in OpenTable, where a failure of the build has 1204. The code beside it
  // comes from the platform and is not checked.
  EXPECT_EQ(errors.Reports()[0].Subcode, 1107);
  EXPECT_EQ(table->State, StateClosed);
  EXPECT_TRUE(table->Closed);
  EXPECT_FALSE(table->Close());
  // The file is back: the next OpenTable opens it.
  ThreeFields().WriteTo(dir, "gone.dbf");
  // The failed call has left the table in StateClosed, so the same object can be opened without
  // building it again.
  EXPECT_TRUE(table->OpenTable());
  EXPECT_EQ(table->State, StateOpen);
}

TEST_F(TableBuildTest, TwoTablesOnOneFileShareTheHandleAndCloseInAnyOrder) {
  const std::string path = ThreeFields().WriteTo(dir, "s.dbf");
  TTablePtr first = Build(path);
  TTablePtr second = Build(path);
  ASSERT_TRUE(first->OpenTable());
  ASSERT_TRUE(second->OpenTable());
  EXPECT_EQ(first->Handle, second->Handle);
  EXPECT_TRUE(first->Close());
  // The name is still found as open, now through the second table: the first Close must not take
  // the shared handle away from it.
  EXPECT_EQ(FindOpen(second->FileName), second.get());
  first.reset();
  // The first table was closed before it was destroyed, while this one is still open, so its
  // destructor has to let go of the last use of the handle.
  second.reset();
  EXPECT_EQ(FindOpen(Upper(path)), nullptr);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(TableBuildTest, DestroyingAnOpenTableClosesIt) {
  const std::string path = ThreeFields().WriteTo(dir, "d.dbf");
  TTablePtr table = Build(path);
  ASSERT_TRUE(table->OpenTable());
  table.reset();
  // The table and its FileName are gone, so the name to look for is made from the path again.
  EXPECT_EQ(FindOpen(Upper(path)), nullptr);
  EXPECT_TRUE(errors.Empty());
}

}  // namespace
}  // namespace telq
