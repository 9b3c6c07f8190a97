// Field values of the current record: raw bytes, display texts by type, dates, numbers and
// truth values, by number and by name, with the conversion warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/support/dates.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::BinaryFieldsTable;
using test::Le32;
using test::ModeSharedRead;
using test::TDbfBuilder;
using test::TReport;

// Records every notification it sends itself.
class TWatchedTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;
  // Stores the pair first and then passes it on, answering whatever the base class answers, so a
  // watched table behaves exactly like the plain one.
  bool Notify(int32_t code, int32_t value) override {
    Sent.emplace_back(code, value);
    return TDbfTable::Notify(code, value);
  }
  // Code and value in the order sent. LoadBuilt empties it after positioning, so a test finds just
  // what its own calls sent.
  std::vector<std::pair<int32_t, int32_t>> Sent;
};

using TTablePtr = test::TPtr<TWatchedTable>;

// Field numbers of the standard table.
enum : TFieldNo { Name = 1, Sum, Cnt, Rate, Born, Ok, Note, Pic, Bin, Code, FieldTotal = Code };

// NAME C10, SUM N5.2, CNT N5, RATE F8.3, BORN D8, OK L1, NOTE M10, PIC G10, BIN B10, CODE X4.
TDbfBuilder Standard() {
  // The order of these calls fixes the field numbers, so it must match the enum above. Byte 0 of
  // the record is the deletion flag, which puts NAME at offset 1, SUM at 11, CNT at 16 and RATE at
  // 21.
  TDbfBuilder b;
  b.Field("NAME", 'C', 10).Field("SUM", 'N', 5, 2).Field("CNT", 'N', 5).Field("RATE", 'F', 8, 3);
  b.Field("BORN", 'D', 8).Field("OK", 'L', 1).Field("NOTE", 'M', 10).Field("PIC", 'G', 10);
  b.Field("BIN", 'B', 10).Field("CODE", 'X', 4);
  return b;
}

// Fixture that owns one open table at a time. Load and LoadBuilt replace it, so a reference they
// returned earlier is dead after the next call.
class FieldValuesTest : public test::TTableTest {
 protected:
  // A table of one record with the given values, standing on that record.
  TWatchedTable& Load(const std::vector<std::string>& values, TDbfBuilder b = Standard(),
                      const std::string& name = "t.dbf") {
    // The builder came in by value, so the record goes into this copy and the caller's builder can
    // be used again.
    b.Record(values);
    return LoadBuilt(b, name);
  }
  TWatchedTable& LoadBuilt(const TDbfBuilder& b, const std::string& name = "t.dbf") {
    // Destroys the old table before the file is written again. A plain assignment would do so only
    // after the new table was open, and tests that load in a loop reuse the same file name.
    table_.reset();
    table_ = test::OpenAs<TWatchedTable>(b.WriteTo(dir, name), ModeSharedRead);
    EXPECT_TRUE(table_->GoTo(1));
    // Positioning may send notifications of its own. They are dropped here so that Sent can be
    // compared exactly.
    table_->Sent.clear();
    return *table_;
  }
  // The whole current record with its deletion flag in front, so a field's Offset can be used
  // directly as an index into this string.
  std::string Bytes() const { return test::RecordBytes(*table_); }

  TTablePtr table_;
};

// ---- the interface by number: out of range ----------------------------------------------------

TEST_F(FieldValuesTest, EveryOperationByNumberOutOfRangeAnswersItsEmptyValueAndDoesNothing) {
  // Field numbers run from 1 to 10 here, so 0, -1 and 11 cover both sides of the range. All values
  // are filled in so that a stray read or write would show.
  TWatchedTable& t = Load({"SMITH", "  1.5", "    7", "   2.500", "20240115", "T"});
  const std::string before = Bytes();
  for (TFieldNo n : {TFieldNo{0}, TFieldNo{-1}, TFieldNo{FieldTotal + 1}}) {
    SCOPED_TRACE(n);
    // A marker unlike anything the calls below should set: a refused number must leave LastField
    // as it was, neither cleared nor moved.
    t.LastField = &t.Fields[2];
    EXPECT_EQ(t.RawText(n), "");
    EXPECT_FALSE(t.SetRawText(n, "X"));
    EXPECT_EQ(t.FieldText(n), "");
    EXPECT_FALSE(t.SetFieldText(n, "X"));
    // By number the empty date answer is 0, while DateNumberByName answers -1 for an unknown name.
    // The two interfaces differ on purpose in these tests.
    EXPECT_EQ(t.DateNumber(n), 0);
    // The date itself is valid, so the field number is the sole reason for the refusal.
    EXPECT_FALSE(t.SetDateNumber(n, 2451545));
    EXPECT_EQ(t.Number(n), 0);
    EXPECT_FALSE(t.SetNumber(n, 1));
    EXPECT_FALSE(t.Logical(n));
    EXPECT_FALSE(t.SetLogical(n, true));
    EXPECT_EQ(t.LastField, &t.Fields[2]);
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_TRUE(t.Sent.empty());
  // An out-of-range number is silent, unlike an unknown name, which most of the by-name operations
  // report.
  EXPECT_TRUE(errors.Empty());
  // The invalid date is refused before the field number is looked at.
  EXPECT_FALSE(t.SetDateNumber(0, InvalidDate));
  // A report holds code, subcode, text and a flag. In the reports expected here the flag is true
  // exactly when there is a text.
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1251, "", false}}));
}

TEST_F(FieldValuesTest, EveryOperationByNumberSetsLastField) {
  TWatchedTable& t = Load({"SMITH"});
  using TOp = void (*)(TWatchedTable&, TFieldNo);
  // Lambdas without captures convert to plain function pointers, which lets getters and setters of
  // different result types share one array.
  const TOp ops[] = {
      [](TWatchedTable& x, TFieldNo n) { x.RawText(n); },
      [](TWatchedTable& x, TFieldNo n) { x.FieldText(n); },
      [](TWatchedTable& x, TFieldNo n) { x.SetRawText(n, "A"); },
      [](TWatchedTable& x, TFieldNo n) { x.SetFieldText(n, "A"); },
      [](TWatchedTable& x, TFieldNo n) { x.Logical(n); },
      [](TWatchedTable& x, TFieldNo n) { x.SetDateNumber(n, 0); },
  };
  for (const TOp op : ops) {
    // Cleared before each operation, otherwise the pointer left by the previous one would satisfy
    // the check.
    t.LastField = nullptr;
    op(t, Cnt);
    // Fields counts from 0 and field numbers from 1, so Cnt, number 3, is Fields[2]. The date
    // store in the list is refused for a numeric field and still has to set LastField.
    EXPECT_EQ(t.LastField, &t.Fields[Cnt - 1]);
  }
}

// ---- the interface by name: found and not found -----------------------------------------------

struct TByNameCase {
  // Also becomes part of the generated test name, so it must be unique and consist of letters and
  // digits.
  const char* Name;
  // Runs the operation with the field name; answers its result as text.
  std::string (*Run)(TWatchedTable&, const std::string&);
  // Compared as text, produced by the same Text overloads that convert the actual answer.
  std::string Found;     // the answer for the field asked in Field
  const char* Field;     // a field the operation finds
  std::string NotFound;  // the answer for an unknown name
  // False for FieldText alone, which answers an empty text for an unknown name without a report.
  bool Reported;         // an unknown name reports 1003/1298
};

// The Text overloads bring each result type to a string, so that one function signature serves all
// operations in the table.
std::string Text(bool b) {
  return b ? "true" : "false";
}
// Goes through double and shows six decimals, so 1.5 becomes "1.500000". Expected and actual
// values take the same path, which makes the comparison fair but no finer than six decimals.
std::string Text(long double v) {
  return std::to_string(static_cast<double>(v));
}
std::string Text(int32_t v) {
  return std::to_string(v);
}

// The names in the Field column vary in case and carry trailing blanks in one case, because the
// lookup has to ignore both. The DateToNumber call runs during static initialisation, so it must
// not depend on anything set up in main.
const TByNameCase ByNameCases[] = {
    {"RawText", [](TWatchedTable& t, const std::string& n) { return t.RawTextByName(n); },
     "SMITH     ", "name", "", true},
    {"SetRawText",
     [](TWatchedTable& t, const std::string& n) { return Text(t.SetRawTextByName(n, "X")); },
     "true", "Name", "false", true},
    {"FieldText", [](TWatchedTable& t, const std::string& n) { return t.FieldTextByName(n); },
     "SMITH", "NAME  ", "", false},
    {"SetFieldText",
     [](TWatchedTable& t, const std::string& n) { return Text(t.SetFieldTextByName(n, "3")); },
     "true", "cnt", "false", true},
    {"DateNumber",
     [](TWatchedTable& t, const std::string& n) { return Text(t.DateNumberByName(n)); },
     Text(DateToNumber(1, 15, 2024)), "born", "-1", true},
    {"SetDateNumber",
     [](TWatchedTable& t, const std::string& n) { return Text(t.SetDateNumberByName(n, 2451545)); },
     "true", "BORN", "false", true},
    {"Number", [](TWatchedTable& t, const std::string& n) { return Text(t.NumberByName(n)); },
     Text(1.5L), "sum", Text(0.0L), true},
    {"NumberOfMemo", [](TWatchedTable& t, const std::string& n) { return Text(t.NumberByName(n)); },
     Text(12.0L), "NOTE", Text(0.0L), true},
    {"SetNumber",
     [](TWatchedTable& t, const std::string& n) { return Text(t.SetNumberByName(n, 4)); }, "true",
     "RATE", "false", true},
    {"Logical", [](TWatchedTable& t, const std::string& n) { return Text(t.LogicalByName(n)); },
     "true", "ok", "false", true},
    {"SetLogical",
     [](TWatchedTable& t, const std::string& n) { return Text(t.SetLogicalByName(n, false)); },
     "true", "OK", "false", true},
};

class ByNameTest : public FieldValuesTest, public testing::WithParamInterface<TByNameCase> {};
// Test names and failure messages show each case by its name.
void PrintTo(const TByNameCase& c, std::ostream* os) {
  *os << c.Name;
}

// Runs the operation twice on one table. The known field must leave no report, which ties the
// single report after the second call to the unknown name. The record gives each operation a field
// of a type it accepts.
TEST_P(ByNameTest, FoundFieldsAnswerAsByNumberAndUnknownNamesAsTheTableSays) {
  const TByNameCase& c = GetParam();
  TWatchedTable& t = Load({"SMITH", "  1.5", "    7", "   2.500", "20240115", "T", "        12"});
  EXPECT_EQ(c.Run(t, c.Field), c.Found);
  EXPECT_TRUE(errors.Empty());
  EXPECT_EQ(c.Run(t, "NOPE"), c.NotFound);
  if (c.Reported) {
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1003, 1298, "NOPE", true}}));
  } else {
    EXPECT_TRUE(errors.Empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, ByNameTest, testing::ValuesIn(ByNameCases),
                         [](const testing::TestParamInfo<TByNameCase>& info) {
                           // The test framework requires these names to be unique within the
                           // suite.
                           return info.param.Name;
                         });

// By name the field type is checked even for getters. By number it is not: DateNumber and Number
// there convert the text of a character field as well.
TEST_F(FieldValuesTest, TypedOperationsByNameRefuseFieldsOfAnotherType) {
  TWatchedTable& t = Load({"SMITH", "  1.5"});
  struct TCase {
    const char* Field;
    std::string (*Run)(TWatchedTable&, const std::string&);
    std::string Answer;
  };
  const TCase cases[] = {
      {"NAME", [](TWatchedTable& x, const std::string& n) { return Text(x.DateNumberByName(n)); },
       "-1"},
      {"NAME",
       [](TWatchedTable& x, const std::string& n) { return Text(x.SetDateNumberByName(n, 1)); },
       "false"},
      {"BORN", [](TWatchedTable& x, const std::string& n) { return Text(x.NumberByName(n)); },
       Text(0.0L)},
      {"OK", [](TWatchedTable& x, const std::string& n) { return Text(x.SetNumberByName(n, 1)); },
       "false"},
      {"SUM", [](TWatchedTable& x, const std::string& n) { return Text(x.LogicalByName(n)); },
       "false"},
      {"NAME",
       [](TWatchedTable& x, const std::string& n) { return Text(x.SetLogicalByName(n, true)); },
       "false"},
  };
  const std::string before = Bytes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    // Each case compares the complete list of reports, so those of the previous case have to go
    // first.
    errors.Clear();
    EXPECT_EQ(c.Run(t, c.Field), c.Answer);
    // The text is the field name as passed in. The same refusal by number carries an empty text.
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1299, c.Field, true}}));
  }
  // The refused setters must not have touched a byte, even though their field exists.
  EXPECT_EQ(Bytes(), before);
}

// ---- raw text and its store -------------------------------------------------------------------

TEST_F(FieldValuesTest, RawTextKeepsBlanksAndEndsBeforeANul) {
  TDbfBuilder b = Standard();
  // The explicit length of 10 is needed because the literal has a NUL inside and would otherwise
  // end at "AB". The field then holds bytes behind the NUL which the getters must not show.
  b.RawRecord(" " + std::string("AB\0CD     ", 10) + std::string(62, ' '));
  TWatchedTable& t = LoadBuilt(b);
  EXPECT_EQ(t.RawText(Name), "AB");
  EXPECT_EQ(t.FieldText(Name), "AB");
  // A store fills the full width with blanks, so the NUL and the old "CD" disappear and the next
  // raw read yields all ten characters.
  t.SetRawText(Name, "SMITH");
  EXPECT_EQ(t.RawText(Name), "SMITH     ");
  EXPECT_EQ(t.FieldText(Name), "SMITH");
}

struct TStoreCase {
  const char* Name;
  // The field number, used below both for the call and to find the field's offset.
  TFieldNo Field;
  std::string Text;
  // The field at its full width after the store, padding included. Its length also tells how many
  // record bytes may differ.
  std::string Stored;
};

class StoreTest : public FieldValuesTest, public testing::WithParamInterface<TStoreCase> {};
void PrintTo(const TStoreCase& c, std::ostream* os) {
  *os << c.Name;
}

// Checks one raw store from all sides: the text, the change flag, the notification and the
// untouched neighbours.
TEST_P(StoreTest, SetRawTextAlignsByTypeCutsAndNotifies) {
  const TStoreCase& c = GetParam();
  // The six fields are filled to their width, so padding that failed to overwrite old characters
  // would be visible.
  TWatchedTable& t = Load({"ZZZZZZZZZZ", "99.99", "99999", "9999.999", "20240115", "T"});
  const std::string before = Bytes();
  EXPECT_TRUE(t.SetRawText(c.Field, c.Text));
  EXPECT_EQ(t.RawText(c.Field), c.Stored);
  // FieldChanged is indexed by the field number itself, without the shift by one that Fields
  // needs. The count on the next line proves that no other entry was set.
  EXPECT_EQ(t.FieldChanged[static_cast<std::size_t>(c.Field)], 1);
  EXPECT_EQ(std::count(t.FieldChanged.begin(), t.FieldChanged.end(), 1), 1);
  // Exactly one notification, with code 1 and the field number as its value.
  EXPECT_EQ(t.Sent, (std::vector<std::pair<int32_t, int32_t>>{{1, c.Field}}));
  // Nothing else of the record changed.
  const std::size_t offset = t.Fields[static_cast<std::size_t>(c.Field - 1)].Offset;
  // Builds the expected record from the old one. For CNT at offset 16 the five bytes become "
  // 7" and the rest has to match the copy taken before.
  std::string expected = before;
  expected.replace(offset, c.Stored.size(), c.Stored);
  EXPECT_EQ(Bytes(), expected);
}

// Character, date and logical fields align left and the other types shown align right. Text that
// is too long keeps its beginning whatever the alignment: "1234567" in a field of width 5 becomes
// "12345", not "34567".
INSTANTIATE_TEST_SUITE_P(
    Texts, StoreTest,
    testing::Values(TStoreCase{"CharacterLeft", Name, "AB", "AB        "},
                    TStoreCase{"CharacterCut", Name, "ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
                    TStoreCase{"NumberRight", Cnt, "7", "    7"},
                    TStoreCase{"NumberCutAtItsEnd", Cnt, "1234567", "12345"},
                    TStoreCase{"FloatRight", Rate, "2.5", "     2.5"},
                    TStoreCase{"DateLeft", Born, "2024", "2024    "},
                    TStoreCase{"LogicalLeft", Ok, "Y", "Y"},
                    TStoreCase{"MemoRight", Note, "12", "        12"},
                    TStoreCase{"OtherRight", Code, "ab", "  ab"},
                    TStoreCase{"Empty", Name, "", "          "}),
    [](const testing::TestParamInfo<TStoreCase>& info) { return info.param.Name; });

// ---- display texts ----------------------------------------------------------------------------

struct TTextCase {
  const char* Name;
  TFieldNo Field;
  std::string Stored;  // the field's bytes, at their full width
  std::string Shown;
};

class FieldTextTest : public FieldValuesTest, public testing::WithParamInterface<TTextCase> {};
void PrintTo(const TTextCase& c, std::ostream* os) {
  *os << c.Name;
}

// The value is put in through SetRawText, so "12" in a memo field is stored right-aligned and an
// empty text stands for an all-blank field.
TEST_P(FieldTextTest, ShowsTheFieldByItsType) {
  const TTextCase& c = GetParam();
  TWatchedTable& t = Load({});
  t.SetRawText(c.Field, c.Stored);
  EXPECT_EQ(t.FieldText(c.Field), c.Shown);
  // Showing a field gives no warning, not even for "12,50", which Number would report.
  EXPECT_TRUE(errors.Empty());
}

// A blank number shows zero with the field's own decimals: "0.00" with two, "0.000" with three,
// "0" with none. Memo, general and binary fields show capitals for a block number other than zero
// and small letters for blank or zero. Numbers lose their leading blanks, while character and
// other types keep them.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldTextTest,
    testing::Values(TTextCase{"CharacterTrimmed", Name, "  SMITH", "  SMITH"},
                    TTextCase{"NumberNotReformatted", Sum, "  1.5", "1.5"},
                    TTextCase{"NumberBlankTwoDecimals", Sum, "", "0.00"},
                    TTextCase{"NumberBlankNoDecimals", Cnt, "", "0"},
                    TTextCase{"FloatBlank", Rate, "", "0.000"},
                    TTextCase{"NumberBadTextAsItIs", Sum, "12,50", "12,50"},
                    TTextCase{"LogicalSmallT", Ok, "t", "T"}, TTextCase{"LogicalY", Ok, "Y", "T"},
                    TTextCase{"LogicalJ", Ok, "j", "T"}, TTextCase{"LogicalN", Ok, "N", "F"},
                    TTextCase{"LogicalQuestion", Ok, "?", "F"},
                    TTextCase{"LogicalBlank", Ok, "", "F"},
                    TTextCase{"MemoBlock", Note, "12", "---MEMO---"},
                    TTextCase{"MemoBlank", Note, "", "---memo---"},
                    TTextCase{"MemoZero", Note, "0", "---memo---"},
                    TTextCase{"GeneralBlock", Pic, "12", "-GENERAL--"},
                    TTextCase{"GeneralBlank", Pic, "", "-general--"},
                    TTextCase{"GeneralZero", Pic, "0", "-general--"},
                    TTextCase{"BinaryBlock", Bin, "7", "--BINARY--"},
                    TTextCase{"BinaryBlank", Bin, "", "--binary--"},
                    TTextCase{"BinaryZero", Bin, "0", "--binary--"},
                    TTextCase{"OtherTypeAsItIs", Code, "ab", "  ab"}),
    [](const testing::TestParamInfo<TTextCase>& info) { return info.param.Name; });

TEST_F(FieldValuesTest, DatesShowInTheCurrentStyle) {
  TWatchedTable& t = Load({"", "", "", "", "20240115"});
  // DateStyle is shared by the whole program, so it is put back at the end. The checks in between
  // are of the kind that continues after a failure, so the restoring line is reached either way.
  const uint8_t saved = DateStyle;
  DateStyle = 4;
  EXPECT_EQ(t.FieldText(Born), "15.01.24");
  DateStyle = 0;
  EXPECT_EQ(t.FieldText(Born), "01/15/24");
  // An empty or invalid stored date shows the blank mask.
  t.SetRawText(Born, "");
  EXPECT_EQ(t.FieldText(Born), "  /  /  ");
  // 30 February has the form of a stored date but does not exist. The display falls back to the
  // blank mask silently, whereas DateNumber warns about the same bytes.
  t.SetRawText(Born, "20240230");
  EXPECT_EQ(t.FieldText(Born), "  /  /  ");
  DateStyle = saved;
  EXPECT_TRUE(errors.Empty());
}

// ---- numbers ----------------------------------------------------------------------------------

struct TNumberCase {
  std::string Stored;  // into a numeric field of width 40
  bool Valid;
  // Must be 0 for an invalid text, since that is what Number answers along with its warning.
  long double Value;
};

// Leading blanks, a sign, a bare point on either side of the digits and a complete exponent are
// accepted. Forms that the C library's own conversion would take, such as "0x10", "inf" and "nan",
// are refused, and so is an exponent beyond the range of long double.
TEST_F(FieldValuesTest, NumbersAreReadByTheGrammarOfStoredNumbers) {
  TDbfBuilder b;
  // Wide enough that none of the texts is cut by the store, which could turn an invalid text into
  // a valid one.
  b.Field("V", 'N', 40, 2);
  const TNumberCase cases[] = {
      {"1.5", true, 1.5L},
      {"  -1.5e3", true, -1500.0L},
      {"+7", true, 7.0L},
      {"1.", true, 1.0L},
      {".5", true, 0.5L},
      {"-0.25", true, -0.25L},
      {"1E2", true, 100.0L},
      {"0.1", true, 0.1L},
      {"1234567890.123456789", true, 1234567890.123456789L},
      {"0.000000000000000000000000001", true, 1e-27L},
      {"000000000000000000000000042", true, 42.0L},
      {"2e-1", true, 0.2L},
      {"3e+2", true, 300.0L},
      {"", true, 0.0L},
      {"12,50", false, 0},
      {"1e", false, 0},
      {"1.2.3", false, 0},
      {"- 1", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e99999", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"1-", false, 0},
      {"e5", false, 0},
      {"12\xA0", false, 0},
  };
  TWatchedTable& t = Load({}, b);
  for (const TNumberCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    errors.Clear();
    t.SetRawText(1, c.Stored);
    // An exact comparison with long double literals. Where long double is wider than double, a
    // conversion by way of double would fail for 0.1.
    EXPECT_EQ(t.Number(1), c.Value);
    // Ties the warning to the validity in both directions: a report for each bad text and none for
    // a good one, the blank field included.
    EXPECT_EQ(errors.Empty(), c.Valid);
  }
}

TEST_F(FieldValuesTest, AnInvalidNumberWarnsWithTheTableFieldAndTrimmedText) {
  TDbfBuilder b = Standard();
  b.Field("LONG", 'N', 40);
  // The warning names the table in capitals and without its extension, so "adres.dbf" appears as
  // ADRES.
  TWatchedTable& t = Load({"", "12,50"}, b, "adres.dbf");
  EXPECT_EQ(t.Number(Sum), 0);
  EXPECT_EQ(errors.Reports(),
            (std::vector<TReport>{{1004, -7, "Invalid number in field ADRES->SUM (12,50)", true}}));
  // The code also stays in the table after the report has been sent.
  EXPECT_EQ(t.ErrorCode, 1004);

  // The text shown is the stored text without trailing blanks, at most 31 characters.
  errors.Clear();
  // The added field comes right behind the ten standard ones and so has number 11.
  const TFieldNo wide = Code + 1;
  // 34 nines and the "x" make 35 characters, right-aligned in 40. Of the 31 characters shown, 5
  // are the leading blanks and 26 are nines, so the "x" that makes the number invalid is not in
  // the message.
  t.SetRawText(wide, std::string(34, '9') + "x");  // behind 5 blanks
  EXPECT_EQ(t.Number(wide), 0);
  EXPECT_EQ(
      errors.Reports(),
      (std::vector<TReport>{
          {1004, -7, "Invalid number in field ADRES->LONG (     " + std::string(26, '9') + ")",
           true}}));
}

// The limit of 31 characters applies to the warning text and not to the conversion. Here the
// digits stand at positions 38 to 40, so reading a shortened copy would give 0.
TEST_F(FieldValuesTest, ANumberRightAlignedInAWideFieldKeepsItsDigits) {
  TDbfBuilder b;
  b.Field("WIDE", 'N', 40);
  TWatchedTable& t = Load({std::string(37, ' ') + "123"}, b);
  EXPECT_EQ(t.Number(1), 123.0L);
  EXPECT_TRUE(errors.Empty());
}

// The number getter ignores the field type and converts the text. "42" is followed by blanks in
// the character field, so trailing blanks must be accepted as well as leading ones.
TEST_F(FieldValuesTest, NumberConvertsTheTextOfAnyTypeAndBlanksAreZero) {
  TWatchedTable& t = Load({"42", "     ", "  1.5", "", "", "", "        12"});
  EXPECT_EQ(t.Number(Name), 42.0L);
  EXPECT_EQ(t.Number(Sum), 0.0L);
  EXPECT_EQ(t.Number(Cnt), 1.5L);
  EXPECT_EQ(t.Number(Note), 12.0L);
  EXPECT_TRUE(errors.Empty());
}

struct TSetNumberCase {
  const char* Name;
  TFieldNo Field;
  long double Value;
  bool Answer;
  // For a refused value this is the old content, which shows that nothing was written.
  std::string Stored;    // the field afterwards
  std::string Reported;  // the 1011/1261 text, empty for none
};

class SetNumberTest : public FieldValuesTest, public testing::WithParamInterface<TSetNumberCase> {};
void PrintTo(const TSetNumberCase& c, std::ostream* os) {
  *os << c.Name;
}

// Each target field starts with content that differs from the expected result of a successful
// store, so a store that did nothing cannot pass.
TEST_P(SetNumberTest, FormatsRoundsAndRefusesWhatDoesNotFit) {
  const TSetNumberCase& c = GetParam();
  TWatchedTable& t = Load({"", "99.99", "99999", "9999.999", "", "", "        99"});
  EXPECT_EQ(t.SetNumber(c.Field, c.Value), c.Answer);
  EXPECT_EQ(t.RawText(c.Field), c.Stored);
  if (c.Reported.empty()) {
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(t.FieldChanged[static_cast<std::size_t>(c.Field)], 1);
  } else {
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1011, 1261, c.Reported, true}}));
    // A refusal must leave the change flag alone too, not only the bytes.
    EXPECT_EQ(t.FieldChanged[static_cast<std::size_t>(c.Field)], 0);
  }
}

// The width is judged after rounding. 123.456 becomes "123.46", six characters for a width of 5,
// and is refused; 9.999 becomes "10.00" and fits; 99.999 becomes "100.00" and does not. Halves
// round away from zero, so 0.125 gives 0.13 where rounding to even would give 0.12. A negative
// value that rounds to zero loses its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Values, SetNumberTest,
    testing::Values(TSetNumberCase{"TooWide", Sum, 123.456L, false, "99.99", "SUM - 123.46"},
                    TSetNumberCase{"MinusOne", Sum, -1, true, "-1.00", ""},
                    TSetNumberCase{"Zero", Sum, 0, true, " 0.00", ""},
                    TSetNumberCase{"RoundsHalfUp", Sum, 0.125L, true, " 0.13", ""},
                    TSetNumberCase{"RoundsDown", Sum, 1.234L, true, " 1.23", ""},
                    TSetNumberCase{"RoundsNegativeHalfAway", Sum, -0.125L, true, "-0.13", ""},
                    TSetNumberCase{"TinyNegativeIsZero", Sum, -0.001L, true, " 0.00", ""},
                    TSetNumberCase{"CarriesIntoANewDigit", Sum, 9.999L, true, "10.00", ""},
                    TSetNumberCase{"CarryMakesItTooWide", Sum, 99.999L, false, "99.99",
                                   "SUM - 100.00"},
                    TSetNumberCase{"NoDecimals", Cnt, 2.5L, true, "    3", ""},
                    TSetNumberCase{"NoDecimalsNegative", Cnt, -2.5L, true, "   -3", ""},
                    TSetNumberCase{"FullWidth", Cnt, 99999, true, "99999", ""},
                    TSetNumberCase{"OneTooMany", Cnt, 100000, false, "99999", "CNT - 100000"},
                    TSetNumberCase{"Float", Rate, 3.14159L, true, "   3.142", ""},
                    TSetNumberCase{"Huge", Cnt, 1e10L, false, "99999", "CNT - 10000000000"},
                    TSetNumberCase{"NotANumber", Cnt, std::numeric_limits<long double>::quiet_NaN(),
                                   false, "99999", "CNT - nan"},
                    TSetNumberCase{"Infinity", Rate, std::numeric_limits<long double>::infinity(),
                                   false, "9999.999", "RATE - inf"},
                    TSetNumberCase{"MemoBlockNumber", Note, 12, true, "        12", ""}),
    [](const testing::TestParamInfo<TSetNumberCase>& info) { return info.param.Name; });

TEST_F(FieldValuesTest, SetNumberRefusesTypesThatHoldNoNumber) {
  // The four fields tried below hold real content, so that a partial write before the type check
  // would be noticed.
  TWatchedTable& t = Load({"SMITH", "", "", "", "20240115", "T", "", "", "", "abcd"});
  const std::string before = Bytes();
  for (TFieldNo n : {Name, Born, Ok, Code}) {
    SCOPED_TRACE(n);
    errors.Clear();
    EXPECT_FALSE(t.SetNumber(n, 1));
    // The type is refused before the value is looked at: 1 would fit even the logical field.
    EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1299, "", false}}));
  }
  EXPECT_EQ(Bytes(), before);
  // G and B hold block numbers as text outside version-0x30 tables.
  errors.Clear();
  EXPECT_TRUE(t.SetNumber(Pic, 3));
  // Right-aligned over the ten characters of the field, like any other number kept as text.
  EXPECT_EQ(t.RawText(Pic), "         3");
  EXPECT_TRUE(t.SetNumber(Bin, 4));
  EXPECT_EQ(t.RawText(Bin), "         4");
  EXPECT_TRUE(errors.Empty());
}

// ---- text into fields by type -----------------------------------------------------------------

struct TSetTextCase {
  const char* Name;
  TFieldNo Field;
  std::string Text;
  bool Answer;
  std::string Stored;
  // Written as {} where no report is expected, which leaves the code at 0.
  TReport Report;  // code 0 for none
};

class SetFieldTextTest : public FieldValuesTest,
                         public testing::WithParamInterface<TSetTextCase> {};
void PrintTo(const TSetTextCase& c, std::ostream* os) {
  *os << c.Name;
}

// The text setter chooses its path by field type, so the same kind of text can be refused in one
// field and stored as it is in another.
TEST_P(SetFieldTextTest, StoresTheTextByTheFieldsType) {
  const TSetTextCase& c = GetParam();
  TWatchedTable& t = Load({"ZZ", "99.99", "99999", "9999.999", "19991231", "T"});
  EXPECT_EQ(t.SetFieldText(c.Field, c.Text), c.Answer);
  EXPECT_EQ(t.RawText(c.Field), c.Stored);
  if (c.Report.Code == 0) {
    EXPECT_TRUE(errors.Empty());
  } else {
    EXPECT_EQ(errors.Reports(), std::vector<TReport>{c.Report});
  }
}

// N fields parse the text and format it again: "1e2" becomes 100 and is stored as "  100". F
// fields take the text unchanged, letters included. Two failures share subcode 1261: text that is
// no number gives code 1004 with no text, and a number that is too wide gives 1011 with the field
// name and the rounded value.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetFieldTextTest,
    testing::Values(
        TSetTextCase{"NumberEmptyIsZero", Sum, "", true, " 0.00", {}},
        TSetTextCase{"NumberBlanksAreZero", Sum, "   ", true, " 0.00", {}},
        TSetTextCase{"NumberReformatted", Sum, " 1.5  ", true, " 1.50", {}},
        TSetTextCase{"NumberExponent", Cnt, "1e2", true, "  100", {}},
        TSetTextCase{"NumberLetters", Sum, "abc", false, "99.99", {1004, 1261, "", false}},
        TSetTextCase{"NumberComma", Sum, "1,5", false, "99.99", {1004, 1261, "", false}},
        TSetTextCase{
            "NumberTooWide", Sum, "123.456", false, "99.99", {1011, 1261, "SUM - 123.46", true}},
        TSetTextCase{"DateEmpty", Born, "", true, "        ", {}},
        TSetTextCase{"DateStored", Born, "20240115", true, "20240115", {}},
        TSetTextCase{"DateInvalid", Born, "20240230", false, "19991231", {1004, 1251, "", false}},
        TSetTextCase{"FloatAsText", Rate, "2.5", true, "     2.5", {}},
        TSetTextCase{"FloatLettersAsText", Rate, "ab", true, "      ab", {}},
        TSetTextCase{"LogicalAsText", Ok, "x", true, "x", {}},
        TSetTextCase{"CharacterAsText", Name, "Ivanov", true, "Ivanov    ", {}}),
    [](const testing::TestParamInfo<TSetTextCase>& info) { return info.param.Name; });

// With style 4 the text is read as day, month and year, and the field receives the storage form of
// year, month and day. The table above shows that the storage form itself is accepted as input
// too.
TEST_F(FieldValuesTest, SetFieldTextOfADateReadsTheDisplayForm) {
  TWatchedTable& t = Load({});
  const uint8_t saved = DateStyle;
  DateStyle = 4;
  EXPECT_TRUE(t.SetFieldText(Born, "15.01.24"));
  EXPECT_EQ(t.RawText(Born), "20240115");
  DateStyle = saved;
}

// ---- dates ------------------------------------------------------------------------------------

TEST_F(FieldValuesTest, DateNumbersOfStoredDates) {
  // The character field holds a date in display form. It is 8 characters long in a field of 10, so
  // two blanks follow it.
  TWatchedTable& t = Load({"01/01/00", "", "", "", "20240115"});
  EXPECT_EQ(t.DateNumber(Born), DateToNumber(1, 15, 2024));
  // The getter does not look at the type: a character field's text is read as a date, blanks
  // and all.
  const uint8_t saved = DateStyle;
  // The style decides how a text with separators is read, so it is fixed here to keep the result
  // independent of other tests.
  DateStyle = 0;
  // Day number 2451545 is 1 January 2000, so the two-digit year 00 is taken as 2000.
  EXPECT_EQ(t.DateNumber(Name), 2451545);
  DateStyle = saved;
  t.SetRawText(Born, "");
  // A blank date is a valid empty date: 0 without a warning. An invalid date also answers 0, and
  // only the report tells the two apart.
  EXPECT_EQ(t.DateNumber(Born), 0);
  EXPECT_TRUE(errors.Empty());
}

// Unlike the number warning, this one keeps trailing blanks: the seven digits of "2024023" appear
// with the blank that fills the eighth place.
TEST_F(FieldValuesTest, AnInvalidDateWarnsWithTheUntrimmedText) {
  TWatchedTable& t = Load({"", "", "", "", "20240230"}, Standard(), "ats_dom.dbf");
  EXPECT_EQ(t.DateNumber(Born), 0);
  EXPECT_EQ(
      errors.Reports(),
      (std::vector<TReport>{{1004, -7, "Invalid date in field ATS_DOM->BORN (20240230)", true}}));
  errors.Clear();
  t.SetRawText(Born, "2024023");
  EXPECT_EQ(t.DateNumber(Born), 0);
  EXPECT_EQ(
      errors.Reports(),
      (std::vector<TReport>{{1004, -7, "Invalid date in field ATS_DOM->BORN (2024023 )", true}}));
}

TEST_F(FieldValuesTest, ALongTableNameStaysWholeInTheWarning) {
  // As long as the build lets a full file name be.
  const std::size_t room = FileNameLimit - dir.Path().size() - 4;
  const std::string name(std::min<std::size_t>(room, 200), 'L');
  // A short name would fit any message buffer and prove nothing, so the test stops here if the
  // directory leaves too little room.
  ASSERT_GT(name.size(), 30u);
  TWatchedTable& t = Load({"", "", "", "", "20240230"}, Standard(), name + ".dbf");
  EXPECT_EQ(t.DateNumber(Born), 0);
  // This check ends the test when it fails, because the next line reads the first report. The name
  // consists of capitals, so it comes back unchanged from the upper-casing.
  ASSERT_EQ(errors.Reports().size(), 1u);
  EXPECT_EQ(errors.Reports()[0].Text, "Invalid date in field " + name + "->BORN (20240230)");
}

TEST_F(FieldValuesTest, SetDateNumberStoresTheStorageFormInDateFieldsOnly) {
  TWatchedTable& t = Load({"SMITH", "", "", "", "19991231"});
  EXPECT_TRUE(t.SetDateNumber(Born, 2451545));
  EXPECT_EQ(t.RawText(Born), "20000101");
  // Day number 0 is the empty date and is stored as eight blanks, the same value that the getter
  // turns back into 0.
  EXPECT_TRUE(t.SetDateNumber(Born, 0));
  EXPECT_EQ(t.RawText(Born), "        ");
  // By number a field of the wrong type is refused without a report. SetNumber and SetLogical do
  // report it, and so does SetDateNumberByName.
  EXPECT_FALSE(t.SetDateNumber(Name, 2451545));
  EXPECT_EQ(t.RawText(Name), "SMITH     ");
  EXPECT_TRUE(errors.Empty());
  EXPECT_FALSE(t.SetDateNumber(Born, InvalidDate));
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1251, "", false}}));
  // Still blank from the store of 0 above: the invalid date was refused before anything was
  // written.
  EXPECT_EQ(t.RawText(Born), "        ");
}

// ---- logicals ---------------------------------------------------------------------------------

TEST_F(FieldValuesTest, LogicalReadsTheTruthCharacters) {
  TWatchedTable& t = Load({});
  const std::pair<const char*, bool> cases[] = {
      {"T", true},  {"t", true},  {"Y", true},  {"y", true},  {"J", true}, {"j", true},
      {"F", false}, {"N", false}, {"?", false}, {" ", false}, {"", false}};
  for (const auto& [stored, truth] : cases) {
    SCOPED_TRACE(stored);
    // An empty text is stored as a blank, so the last two cases put the same byte into the field.
    t.SetRawText(Ok, stored);
    EXPECT_EQ(t.Logical(Ok), truth);
  }
  // Nothing but its text decides, whatever the type.
  t.SetRawText(Code, "");
  // A blank field of another type reads as false without a type error. LogicalByName would report
  // the type instead.
  EXPECT_FALSE(t.Logical(Code));
  EXPECT_TRUE(errors.Empty());
}

TEST_F(FieldValuesTest, SetLogicalWritesTOrFIntoLogicalFieldsOnly) {
  TWatchedTable& t = Load({"SMITH", "", "", "", "", "?"});
  // The field starts with "?", which reads as false, so both stores have to change the byte.
  EXPECT_TRUE(t.SetLogical(Ok, true));
  EXPECT_EQ(t.RawText(Ok), "T");
  EXPECT_TRUE(t.SetLogical(Ok, false));
  EXPECT_EQ(t.RawText(Ok), "F");
  EXPECT_TRUE(errors.Empty());
  EXPECT_FALSE(t.SetLogical(Name, true));
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1299, "", false}}));
  EXPECT_EQ(t.RawText(Name), "SMITH     ");
}

// ---- quiet tables and the external function ---------------------------------------------------

TEST_F(FieldValuesTest, AQuietTableKeepsTheCodeAndReportsNothing) {
  TWatchedTable& t = Load({"", "12,50", "", "", "20240230"});
  // A counter rather than a switch, so quiet sections can be nested. It is raised and lowered in
  // pairs.
  ++t.QuietDepth;
  EXPECT_EQ(t.Number(Sum), 0);
  EXPECT_EQ(t.ErrorCode, 1004);
  // Reset because the date failure gives the same code 1004; without this the next check could
  // pass on the old value.
  t.ErrorCode = 0;
  EXPECT_EQ(t.DateNumber(Born), 0);
  EXPECT_EQ(t.ErrorCode, 1004);
  // With two decimals 1234 needs the seven characters of "1234.00" and SUM has five.
  EXPECT_FALSE(t.SetNumber(Sum, 1234));
  EXPECT_EQ(t.ErrorCode, 1011);
  --t.QuietDepth;
  // Covers the three failures above, none of which may have been reported.
  EXPECT_TRUE(errors.Empty());
}

TEST_F(FieldValuesTest, TheTablesExternalFunctionAnswersMinusOne) {
  TWatchedTable& t = Load({});
  // The arguments are arbitrary: the table's own implementation answers -1 for them.
  EXPECT_EQ(t.ExternalFunction(1, 2, 3, 4, 5), -1);
}

// ---- version-0x30 binary fields ---------------------------------------------------------------

std::string Le64(uint64_t v) {
  // The low half goes first, which gives the eight bytes in little-endian order.
  return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32));
}

std::string DoubleBytes(double d) {
  uint64_t bits = 0;
  // Copies the bit pattern. A cast to an integer would convert the value, and reading through a
  // pointer of another type is undefined.
  std::memcpy(&bits, &d, sizeof bits);
  return Le64(bits);
}

TEST_F(FieldValuesTest, BinaryFieldsOfVersion30ReadAsNumbers) {
  // The bytes follow the field order: a 4-byte integer, an 8-byte date and time, an 8-byte scaled
  // integer, an 8-byte double, two 4-byte block numbers and 3 characters, 39 bytes in all.
  const std::string values = Le32(static_cast<uint32_t>(-42)) + std::string(8, ' ') +
                             Le64(static_cast<uint64_t>(int64_t{-10000})) + DoubleBytes(2.75) +
                             Le32(12) + Le32(0) + "abc";
  TWatchedTable& t = LoadBuilt(BinaryFieldsTable(values));
  EXPECT_EQ(t.Number(1), -42);
  // Eight blanks: day 2,415,019, no milliseconds.
  EXPECT_EQ(t.Number(2), 59926521600000.0L);
  // This field is an integer scaled by 10,000, so the stored -10000 reads as -1.
  EXPECT_EQ(t.Number(3), -1);
  EXPECT_EQ(t.Number(4), 2.75L);
  EXPECT_EQ(t.Number(5), 12);
  EXPECT_EQ(t.Number(6), 0);
  EXPECT_EQ(t.FieldText(6), "---memo---");
  // The general field keeps its block number in binary as well.
  EXPECT_EQ(t.FieldText(5), "-GENERAL--");
  // Block numbers count as numbers for the type check by name as well.
  EXPECT_EQ(t.NumberByName("G"), 12);
  EXPECT_TRUE(errors.Empty());
}

// The value is milliseconds: days since day 1721425 times 86,400,000, plus the time of day. For
// day 2451545 and 3,600,000 ms that is 730,120 days and one hour, 63,082,371,600,000. Each half is
// checked for blanks separately: a blank day counts as 2415019 and a blank time as 0.
TEST_F(FieldValuesTest, ADateTimeReadsDayAndMillisecondsAndBlankHalves) {
  const std::string day = Le32(2451545);
  const std::string ms = Le32(3600000);
  struct TCase {
    std::string Bytes;
    long double Value;
  };
  const TCase cases[] = {
      {day + ms, (2451545.0L - 1721425) * 86400000 + 3600000},
      {day + "    ", (2451545.0L - 1721425) * 86400000},
      {"    " + ms, (2415019.0L - 1721425) * 86400000 + 3600000},
  };
  for (const TCase& c : cases) {
    // Opens a fresh table for each case. The 4 bytes before and 27 bytes after the value fill the
    // other fields up to 39.
    TWatchedTable& t =
        LoadBuilt(BinaryFieldsTable(std::string(4, '\0') + c.Bytes + std::string(27, '\0')));
    EXPECT_EQ(t.Number(2), c.Value);
  }
}

// Fractions that a binary form cannot hold are cut towards zero, not rounded as in text fields:
// -7.9 is stored as -7, 44.9 as 44, and -1.23456 times 10,000 as -12345.
TEST_F(FieldValuesTest, SetNumberStoresBinaryValuesInVersion30) {
  TWatchedTable& t = LoadBuilt(BinaryFieldsTable(std::string(36, '\0') + "abc"));
  const long double stamp = (2451545.0L - 1721425) * 86400000 + 3600000;
  EXPECT_TRUE(t.SetNumber(1, -7.9L));
  EXPECT_TRUE(t.SetNumber(2, stamp));
  EXPECT_TRUE(t.SetNumber(3, -1.23456L));
  EXPECT_TRUE(t.SetNumber(4, 0.1L));
  EXPECT_TRUE(t.SetNumber(5, 33));
  EXPECT_TRUE(t.SetNumber(6, 44.9L));
  EXPECT_EQ(Bytes(), " " + Le32(static_cast<uint32_t>(-7)) + Le32(2451545) + Le32(3600000) +
                         Le64(static_cast<uint64_t>(int64_t{-12345})) + DoubleBytes(0.1) +
                         Le32(33) + Le32(44) + "abc");
  // Splitting into day and milliseconds and joining them again must give back the exact value.
  EXPECT_EQ(t.Number(2), stamp);
  EXPECT_EQ(t.FieldText(6), "---MEMO---");
  for (TFieldNo n = 1; n <= 6; ++n) EXPECT_EQ(t.FieldChanged[static_cast<std::size_t>(n)], 1);
  EXPECT_TRUE(errors.Empty());

  // Values the binary forms cannot hold are refused, not stored as something else.
  const std::string before = Bytes();
  // Above 2,147,483,647, the largest 32-bit signed value.
  EXPECT_FALSE(t.SetNumber(1, 3e9L));
  // Multiplied by 10,000 this is 1e24, far beyond a 64-bit integer, so the range has to be checked
  // against the scaled value.
  EXPECT_FALSE(t.SetNumber(3, 1e20L));
  EXPECT_FALSE(t.SetNumber(5, std::numeric_limits<long double>::quiet_NaN()));
  // Finite as a wide long double, but beyond the range of a double, where a plain conversion would
  // store infinity.
  EXPECT_FALSE(t.SetNumber(4, 1e400L));
  EXPECT_EQ(errors.Reports().size(), 4u);
  for (const TReport& r : errors.Reports()) {
    EXPECT_EQ(r.Code, 1011);
    EXPECT_EQ(r.Subcode, 1261);
  }
  EXPECT_EQ(Bytes(), before);
}

// Text getters do not decode binary numbers. The first field is a 4-byte integer, yet both show
// its bytes as characters and stop at the NUL.
TEST_F(FieldValuesTest, BinaryFieldsShowTheirBytesUpToTheFirstNul) {
  TWatchedTable& t =
      LoadBuilt(BinaryFieldsTable("AB" + std::string(2, '\0') + std::string(32, '\0') + "abc"));
  EXPECT_EQ(t.FieldText(1), "AB");
  EXPECT_EQ(t.RawText(1), "AB");
  EXPECT_EQ(t.FieldText(7), "abc");
}

// The field letters mean binary only together with the version of the table. Here the number is
// read from the text "  12", and storing one is refused as for any type that holds no number.
TEST_F(FieldValuesTest, OutsideVersion30TheLettersIAndTAreText) {
  TDbfBuilder b;
  b.Field("I", 'I', 4).Field("T", 'T', 8);
  TWatchedTable& t = Load({"  12", "1.5"}, b);
  EXPECT_EQ(t.Number(1), 12);
  EXPECT_EQ(t.FieldText(2), "1.5");
  EXPECT_FALSE(t.SetNumber(1, 3));
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1004, 1299, "", false}}));
}

// ---- damaged descriptors ----------------------------------------------------------------------

TEST_F(FieldValuesTest, FieldsCutByTheRecordEndNeverReachOutsideIt) {
  // The descriptors ask for 1 + 10 + 10 bytes, the header says the record has 15.
  TDbfBuilder b;
  // One byte of deletion flag and ten of A leave four of the fifteen for B, although its
  // descriptor says ten.
  b.Field("A", 'C', 10).Field("B", 'N', 10).RecordLength(15);
  // A second record follows directly in the file, so a read by the descriptor's width would bring
  // in bytes that do not belong to the first.
  b.RawRecord(" AAAAAAAAAA1234").RawRecord(" BBBBBBBBBB5678");
  TWatchedTable& t = LoadBuilt(b);
  const std::size_t size = t.Record.size();
  EXPECT_EQ(t.RawText(2), "1234");
  EXPECT_EQ(t.Number(2), 1234);
  EXPECT_TRUE(t.SetRawText(2, "123456789"));
  // Cut to the four bytes that exist, keeping the beginning as in any store that is too long.
  EXPECT_EQ(t.RawText(2), "1234");
  EXPECT_TRUE(t.SetNumber(2, 7));
  EXPECT_EQ(t.RawText(2), "   7");
  // Five digits would fit the declared width of 10, but the limit is the four bytes really
  // available.
  EXPECT_FALSE(t.SetNumber(2, 12345));
  EXPECT_EQ(t.Record.size(), size);
  // The buffer carries one closing byte behind the record. It must survive the stores above, which
  // shows that none of them ran past the end.
  EXPECT_EQ(t.Record.back(), 0x1A);
}

}  // namespace
}  // namespace telq
