// A record's values as the front ends show them: the text without the padding of its width and
// the typed value of every field type, the fields by name or alias, and no report of the engine
// for a value that is damaged.
#include "query/record_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "engine/base/dbf_format.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::TDbfBuilder;
using test::TMemoBuilder;
using test::TMemoKind;

// Writes small tables with known field contents, opens them in area 1 and checks the text, kind
// and typed value read from each field. A TRecordValues is made for one table and one list of
// fields. The table is moved to a record first and Read then fills the values from it, so the same
// object serves one record after another. Some tests also check that damaged contents leave the
// fixture's errors empty.
class RecordValuesTest : public test::TTableTest {
 protected:
  void TearDown() override { CloseAllAreas(); }

  TDbfTable& Open(const std::string& path) {
    SelectArea(1);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a reference.
    EXPECT_TRUE(UseTable(path, false, true));
    return *CurrentTable();
  }

  // Every field of the table.
  static std::vector<TShownField> AllFields(TDbfTable& table) {
    std::vector<std::string> names;
    for (const TFieldDesc& field : table.Fields) names.emplace_back(field.NameText());
    std::string unknown;
    // The names come from the table itself, so none should be unknown and that answer is not
    // looked at.
    return ShownFields(table, names, false, unknown);
  }
  // values read at record n.
  static const TRecordValues& At(TDbfTable& table, TRecordValues& values, int32_t n) {
    // GoTo has to come before Read, which takes the record the table stands on. The reference
    // returned is to the caller's own object, so a later call changes what an earlier reference
    // shows.
    table.GoTo(n);
    values.Read();
    return values;
  }
};

TEST_F(RecordValuesTest, TextsLoseThePaddingOfTheirWidthAndNumbersThePaddingInFront) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 10).Field("SUM", 'N', 8, 2).Field("F", 'F', 6, 1);
  // Smith is stored with two blanks in front in a field of 10. Those two belong to the text and
  // stay, while the three that fill up the width go. In the numbers the blanks in front are the
  // padding.
  b.Record({"  Smith", "   12.50", "  -3.5"});
  TDbfTable& table = Open(b.WriteTo(dir, "t.dbf"));
  TRecordValues all(table, AllFields(table));
  const TRecordValues& values = At(table, all, 1);
  EXPECT_EQ(values[0].Kind, TValueKind::Text);
  EXPECT_EQ(values[0].Text, "  Smith");
  EXPECT_EQ(values[1].Text, "12.50");
  EXPECT_EQ(values[1].Kind, TValueKind::Real);
  EXPECT_DOUBLE_EQ(values[1].Real, 12.5);
  EXPECT_EQ(values[2].Kind, TValueKind::Real);
  EXPECT_DOUBLE_EQ(values[2].Real, -3.5);
}

TEST_F(RecordValuesTest, NumbersAreWholeRealOrNoneWithoutAReport) {
  // Each text fills the field's 8 characters. The Integer and Real columns are compared only for
  // their own kind, so the zeros elsewhere are just fillers.
  struct {
    std::string Stored;
    TValueKind Kind;
    int64_t Integer;
    double Real;
  } const cases[] = {
      {"      42", TValueKind::Integer, 42, 0}, {"     -17", TValueKind::Integer, -17, 0},
      {"   1.500", TValueKind::Real, 0, 1.5},   {"   1e300", TValueKind::Real, 0, 1e300},
      {"        ", TValueKind::Null, 0, 0},     {"     12A", TValueKind::Null, 0, 0},
      {"   12,50", TValueKind::Null, 0, 0},     {"       -", TValueKind::Null, 0, 0},
  };
  TDbfBuilder b;
  // No decimals are given for the field, yet 1.500 is expected as Real: the stored text decides
  // the kind. A text that is a number only in part, such as 12A or 12,50, gives Null and not 12.
  b.Field("N", 'N', 8);
  for (const auto& c : cases) b.Record({c.Stored});
  TDbfTable& table = Open(b.WriteTo(dir, "n.dbf"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Stored);
    TRecordValues all(table, AllFields(table));
    // Records count from 1 and the cases from 0, hence i + 1.
    const TRecordValues& values = At(table, all, static_cast<int32_t>(i + 1));
    EXPECT_EQ(values[0].Kind, c.Kind);
    if (c.Kind == TValueKind::Integer) {
      EXPECT_EQ(values[0].Integer, c.Integer);
    }
    if (c.Kind == TValueKind::Real) {
      EXPECT_DOUBLE_EQ(values[0].Real, c.Real);
    }
  }
  EXPECT_TRUE(errors.Empty()) << "a damaged number is no failure of the listing";
}

TEST_F(RecordValuesTest, DatesAndLogicals) {
  // 20240230 has eight digits but names no day of the calendar, so it is Null like the blank date.
  // Logicals are taken in small letters too, and both ? and a blank are Null, not false.
  struct {
    std::string Date;
    bool IsDate;
    uint16_t Year, Month, Day;
    std::string Logical;
    TValueKind LogicalKind;
    bool Truth;
  } const cases[] = {
      {"20240115", true, 2024, 1, 15, "T", TValueKind::Logical, true},
      {"19991231", true, 1999, 12, 31, "y", TValueKind::Logical, true},
      {"        ", false, 0, 0, 0, "F", TValueKind::Logical, false},
      {"20240230", false, 0, 0, 0, "n", TValueKind::Logical, false},
      {"2024-1-1", false, 0, 0, 0, "?", TValueKind::Null, false},
      {"00000000", false, 0, 0, 0, " ", TValueKind::Null, false},
  };
  TDbfBuilder b;
  b.Field("D", 'D', 8).Field("L", 'L', 1);
  for (const auto& c : cases) b.Record({c.Date, c.Logical});
  TDbfTable& table = Open(b.WriteTo(dir, "d.dbf"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Date);
    TRecordValues all(table, AllFields(table));
    const TRecordValues& values = At(table, all, static_cast<int32_t>(i + 1));
    EXPECT_EQ(values[0].Kind, c.IsDate ? TValueKind::Date : TValueKind::Null);
    // The text is kept even where the date is Null, so 20240230 still shows as stored. For the
    // blank date find_last_not_of gives npos, and npos + 1 wraps to 0, which makes the expected
    // text empty.
    EXPECT_EQ(values[0].Text, std::string(c.Date).substr(0, c.Date.find_last_not_of(' ') + 1));
    if (c.IsDate) {
      EXPECT_EQ(values[0].Year, c.Year);
      EXPECT_EQ(values[0].Month, c.Month);
      EXPECT_EQ(values[0].Day, c.Day);
    }
    EXPECT_EQ(values[1].Kind, c.LogicalKind);
    if (c.LogicalKind == TValueKind::Logical) {
      EXPECT_EQ(values[1].Logical, c.Truth);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(RecordValuesTest, AMemoFieldShowsItsMemosText) {
  TMemoBuilder memo(TMemoKind::Dbase3);
  // The memo's block number is what the table's record stores, written as digits in the NOTE
  // field.
  const uint32_t block = memo.Memo("line one\r\nline two   ");
  // The memo file has the table's base name and directory, m.dbt beside m.dbf, so that the two
  // belong together.
  memo.WriteTo(dir, "m.dbt");
  TDbfBuilder b;
  b.Version(VersionDbase3Memo).Field("NAME", 'C', 8).Field("NOTE", 'M', 10);
  b.Record({"X", std::to_string(block)});
  b.Record({"Y", ""});
  TDbfTable& table = Open(b.WriteTo(dir, "m.dbf"));
  TRecordValues values(table, AllFields(table));
  At(table, values, 1);
  EXPECT_EQ(values[1].Kind, TValueKind::Text);
  // The three blanks at the memo's end are dropped, but the line end inside it stays as CR and LF.
  EXPECT_EQ(values[1].Text, "line one\r\nline two");
  // The same object is read again, so the first record's memo must not linger. A record without a
  // memo gives an empty Text, not Null.
  At(table, values, 2);
  EXPECT_EQ(values[1].Kind, TValueKind::Text);
  EXPECT_EQ(values[1].Text, "");
}

TEST_F(RecordValuesTest, BinaryFieldsOfAVisualFoxTableAreWrittenOut) {
  std::string bytes;
  // The cast keeps the two's complement bits: -123 becomes FFFFFF85, stored low byte first.
  bytes += test::Le32(static_cast<uint32_t>(-123));  // I
  // T: 2024-01-15 (Julian day 2460325) at 10:20:30.
  bytes += test::Le32(2460325) + test::Le32((10 * 3600 + 20 * 60 + 30) * 1000);
  // Y: -1.5 as units of 1/10,000.
  const int64_t units = -15000;
  // The low half goes first, then the high one. Going through uint64_t makes the shift an unsigned
  // one; for -15000 the halves are FFFFC568 and FFFFFFFF.
  bytes += test::Le32(static_cast<uint32_t>(units)) +
           test::Le32(static_cast<uint32_t>(static_cast<uint64_t>(units) >> 32));
  const double real = 0.25;
  uint64_t bits;
  // memcpy takes the double's bits as they are, where a cast to an integer would turn 0.25 into 0.
  std::memcpy(&bits, &real, sizeof bits);
  bytes += test::Le32(static_cast<uint32_t>(bits)) + test::Le32(static_cast<uint32_t>(bits >> 32));
  bytes += test::Le32(0) + test::Le32(0) + "abc";  // G, M, C
  // The bytes have no separators, so they must follow the fields of BinaryFieldsTable in order and
  // width. A piece added or left out above shifts every value after it.
  TDbfTable& table = Open(test::BinaryFieldsTable(bytes).WriteTo(dir, "b.dbf"));
  TRecordValues all(table, AllFields(table));
  const TRecordValues& values = At(table, all, 1);
  EXPECT_EQ(values[0].Kind, TValueKind::Integer);
  EXPECT_EQ(values[0].Integer, -123);
  EXPECT_EQ(values[0].Text, "-123");
  EXPECT_EQ(values[1].Kind, TValueKind::Text);
  EXPECT_EQ(values[1].Text, "2024-01-15T10:20:30");
  EXPECT_EQ(values[2].Kind, TValueKind::Real);
  EXPECT_DOUBLE_EQ(values[2].Real, -1.5);
  EXPECT_EQ(values[3].Kind, TValueKind::Real);
  EXPECT_EQ(values[3].Text, "0.25");
  // The zero in G gives Null, while the zero in M, checked next, gives an empty text.
  EXPECT_EQ(values[4].Kind, TValueKind::Null);
  EXPECT_EQ(values[5].Text, "");
  EXPECT_EQ(values[6].Text, "abc");
}

TEST_F(RecordValuesTest, TheFieldsByNameOrAliasInTheOrderAsked) {
  TDbfTable& table =
      Open(test::TableOf(test::SubscriberFields, {{"A", "B", "C", "1", "D", "2", "3"}})
               .WriteTo(dir, "ats_dom.dbf"));
  std::string unknown;
  // ТЕЛ, ф, and a name in small letters as the table keeps them in capitals.
  std::vector<TShownField> fields =
      ShownFields(table, {"\x92\x85\x8b", "\x94", "kwt"}, false, unknown);
  ASSERT_EQ(fields.size(), 3u);
  // The fields come in the order asked and under the table's own names, whatever alias or case was
  // typed.
  EXPECT_EQ(fields[0].Name, "TEL");
  EXPECT_EQ(fields[1].Name, "FAM");
  EXPECT_EQ(fields[2].Name, "KWT");
  EXPECT_EQ(fields[1].TextWidth, 20u);

  fields = ShownFields(table, {"FAM", "NAZ", "NOPE"}, false, unknown);
  // One unknown name empties the whole list, FAM included, and only the first of the two unknown
  // names is reported.
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(unknown, "NAZ");
  // With true as the third argument a name the table lacks is skipped instead of failing the call:
  // of NAZ, ADR, DOM and TEL the last three remain.
  fields = ShownFields(table, DefaultFieldNames(true), true, unknown);
  ASSERT_EQ(fields.size(), 3u) << "the organisations' name is left out where the table lacks it";
  EXPECT_EQ(fields[0].Name, "ADR");
  EXPECT_EQ(fields[2].Name, "TEL");
}

TEST_F(RecordValuesTest, TheDefaultFieldsAreTheClassicListingsAndTheOrganisationsTelephone) {
  EXPECT_EQ(DefaultFieldNames(false),
            (std::vector<std::string>{"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT"}));
  // Whole vectors are compared, so the order of the names counts as well as the names.
  EXPECT_EQ(DefaultFieldNames(true), (std::vector<std::string>{"NAZ", "ADR", "DOM", "TEL"}));
}

TEST_F(RecordValuesTest, TheRecordsNumberAndDeletionMark) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 4).Record({"A"}).Record({"B"}, true);
  TDbfTable& table = Open(b.WriteTo(dir, "t.dbf"));
  TRecordValues values(table, AllFields(table));
  // The deleted record is read first and the other after it, which shows that Read sets the mark
  // anew and does not carry it over.
  At(table, values, 2);
  EXPECT_EQ(values.RecNo(), 2);
  EXPECT_TRUE(values.Deleted());
  At(table, values, 1);
  EXPECT_FALSE(values.Deleted());
}

}  // namespace
}  // namespace telq
