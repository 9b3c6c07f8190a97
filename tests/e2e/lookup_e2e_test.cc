// The look-up through the built programs, copied beside their tables in a fresh directory: the
// query loop and its listing, the page limit, the field names, and what bad input does, with the
// exact bytes written and the exit status, under an ASCII locale (CP866 as it is) and under
// UTF-8 (converted both ways).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/build.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/engine_failure.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::Cp866ToUtf8;
using test::OrganisationFields;
using test::SubscriberFields;
using test::TDbfBuilder;
using test::TFieldSpec;
using test::TProgramDir;
using test::TRunOptions;
using test::TRunResult;
using test::Utf8ToCp866;

struct TLocale {
  const char* Name;
  bool Utf8;
};
const TLocale Locales[] = {{"C", false}, {"C.UTF-8", true}};

// Arguments are written in UTF-8 here and passed in the locale's bytes; expectations are CP866
// and are converted for the UTF-8 locale.
TRunResult RunIn(const TProgramDir& dir, const TLocale& locale,
                 const std::vector<std::string>& utf8Args) {
  std::vector<std::string> arguments;
  for (const std::string& a : utf8Args) arguments.push_back(locale.Utf8 ? a : Utf8ToCp866(a));
  TRunOptions options;
  options.Locale = locale.Name;
  return dir.Run(arguments, options);
}

std::string Seen(const TLocale& locale, const std::string& cp866) {
  return locale.Utf8 ? Cp866ToUtf8(cp866) : cp866;
}

std::string Pad(const std::string& utf8, std::size_t width) {
  std::string value = Utf8ToCp866(utf8);
  value.resize(width, ' ');
  return value;
}

// ---- the tables -------------------------------------------------------------------------------

using TRow = std::vector<std::string>;  // UTF-8 values in column order

const std::vector<TRow> Subscribers = {
    {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "2234567", "ЛЕНИНА", "1", "12"},
    {"ПЕТРОВ-ИВАНОВ", "ПЕТР", "ИВАНОВИЧ", "2345678", "МИРА", "2", "3"},
    {"ИВАНОВА", "ИРИНА", "ОЛЕГОВНА", "2456789", "ЛЕНИНА", "1", "7"},
    {"СИДОРОВ", "ИВАН", "ИВАНОВИЧ", "2567890", "САДОВАЯ", "10", "1"},
    {"ИВАНОВ", "ПЕТР", "ИЛЬИЧ", "2678901", "МИРА", "5", "44"},
    {"ИВАНОВ", "ИЛЬЯ", "ИГОРЕВИЧ", "2789012", "ЛЕСНАЯ", "3", ""},
};

std::string TableBytes(const std::vector<TFieldSpec>& columns, const std::vector<TRow>& rows) {
  return test::TableOfUtf8(columns, rows).Bytes();
}

std::string ValueOf(const std::vector<TFieldSpec>& columns, const TRow& row,
                    const std::string& name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (name == columns[i].Name) return Pad(i < row.size() ? row[i] : "", columns[i].Length);
  }
  return {};
}

// The listing line of a row: every value at its full stored width.
std::string SubscriberLine(const TRow& row,
                           const std::vector<TFieldSpec>& columns = SubscriberFields) {
  auto v = [&](const char* name) { return ValueOf(columns, row, name); };
  return v("FAM") + " " + v("IMA") + ". " + v("OTH") + ". " + v("TEL") + " " + v("ADR") + " " +
         v("DOM") + " " + v("KWT") + "\r\n";
}

std::string Lines(const std::vector<TRow>& rows, const std::vector<std::size_t>& which) {
  std::string text;
  for (std::size_t i : which) text += SubscriberLine(rows[i]);
  return text;
}

const std::vector<TRow> Organisations = {
    {"СВЯЗЬ-СЕРВИС", "ЛЕНИНА", "4"},
    {"МАГАЗИН", "МИРА", "8"},
    {"ЦЕНТР СВЯЗЬ", "САДОВАЯ", "15"},
    {"СВЯЗИСТ", "МИРА", "9"},
};

std::string OrganisationLine(const TRow& row) {
  auto v = [&](const char* name) { return ValueOf(OrganisationFields, row, name); };
  return v("NAZ") + " " + v("ADR") + " " + v("DOM") + " \r\n";
}

// The full name under which the engine reports a table: upper-cased.
std::string EngineName(const TProgramDir& dir, const std::string& file) {
  std::string name = dir.FilePath(file);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

using test::EngineFailure;
using test::EngineFailureStatus;

class LookupE2E : public testing::Test {
 protected:
  void SetUp() override { dir.WriteFile("ats_dom.dbf", TableBytes(SubscriberFields, Subscribers)); }

  void Expect(const std::vector<std::string>& args, const std::string& cp866, int status = 0) {
    for (const TLocale& locale : Locales) {
      SCOPED_TRACE(locale.Name);
      TRunResult run = RunIn(dir, locale, args);
      EXPECT_FALSE(run.TimedOut);
      EXPECT_EQ(run.Output, Seen(locale, cp866));
      EXPECT_EQ(run.ExitStatus, status);
      EXPECT_EQ(run.Errors, "");
    }
  }

  TProgramDir dir;
};

// ---- listing ----------------------------------------------------------------------------------

TEST_F(LookupE2E, SurnameListsEveryRecordThatBeginsWithIt) {
  // ПЕТРОВ-ИВАНОВ holds the text only after its start and is passed over.
  Expect({"фам", "иванов"}, Lines(Subscribers, {0, 2, 4, 5}));
  Expect({"Ф", "Иванов"}, Lines(Subscribers, {0, 2, 4, 5}));
  Expect({"фам", "петров"}, Lines(Subscribers, {1}));
}

TEST_F(LookupE2E, ExtraCriteriaArePrefixesOfTheirFields) {
  Expect({"фам", "иванов", "имя", "и", "отч", "и"}, Lines(Subscribers, {0, 5}));
  Expect({"отч", "иванович", "ф", "с"}, Lines(Subscribers, {3}));
  Expect({"а", "мира", "д", "5"}, Lines(Subscribers, {4}));
  // A criterion may name a field directly.
  Expect({"TEL", "24", "KWT", "7"}, Lines(Subscribers, {2}));
}

TEST_F(LookupE2E, EmptyExtraValueNeverMatches) {
  Expect({"фам", "иванов", "имя"}, "");
}

TEST_F(LookupE2E, NothingFoundListsNothing) {
  Expect({"фам", "яковлев"}, "");
}

TEST_F(LookupE2E, OrganisationsMatchTheNameAnywhere) {
  TProgramDir orgDir;
  orgDir.WriteFile("ats_org.dbf", TableBytes(OrganisationFields, Organisations));
  for (const TLocale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    TRunResult run = RunIn(orgDir, locale, {"/o", "наз", "связь"});
    EXPECT_EQ(run.Output, Seen(locale, OrganisationLine(Organisations[0]) +
                                           OrganisationLine(Organisations[2])));
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

TEST_F(LookupE2E, OnlyAdresDbfIsUsed) {
  TProgramDir adres;
  adres.WriteFile("adres.dbf", TableBytes(SubscriberFields, {Subscribers[3]}));
  for (const TLocale& locale : Locales) {
    TRunResult run = RunIn(adres, locale, {"фам", "сидоров"});
    EXPECT_EQ(run.Output, Seen(locale, SubscriberLine(Subscribers[3])));
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

TEST_F(LookupE2E, OrganisationsModeWithoutItsTableNamesTheSubscriberTables) {
  // Файл БД  (ats_dom.dbf или adres.dbf) не найден
  Expect({"/o", "наз", "связь"}, Utf8ToCp866("Файл БД  (ats_dom.dbf или adres.dbf) не найден\r\n"));
}

TEST_F(LookupE2E, Cp866ArgumentsInAUtf8LocaleAreUpperCasedAsCp866) {
  // ф иванов typed in CP866: bytes that do not decode as UTF-8 are taken as CP866.
  TRunOptions options;
  options.Locale = "C.UTF-8";
  const TRunResult run = dir.Run({"\xe4", "\xa8\xa2\xa0\xad\xae\xa2"}, options);
  EXPECT_EQ(run.Output, Cp866ToUtf8(Lines(Subscribers, {0, 2, 4, 5})));
  EXPECT_EQ(run.ExitStatus, 0);
}

// The shapes a scan meets: a deleted record (listed like any other, as the table shows deleted
// records), a NUL byte that ends a stored text, hits of the text after the start of the field
// (passed over), extra criteria that fail and pass, and a partial last record, which is never
// read; over more records than one read of the table takes.
TEST(LookupScanShapes, EveryHitIsTestedWhereverItStands) {
  TDbfBuilder b = test::TableOf(SubscriberFields);
  std::vector<TRow> rows;
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    const bool hit = i % 97 == 0;
    const TRow row = {hit ? "ИВАНОВ" : (i % 2 ? "ПЕТРОВ-ИВАНОВ" : "СИДОРОВ"),
                      i % 3 ? "ИВАН" : "ПЕТР",
                      "",
                      std::to_string(i),
                      "МИРА",
                      "1",
                      "2"};
    std::vector<std::string> values;
    for (const std::string& v : row) values.push_back(Utf8ToCp866(v));
    // Record 5 holds a NUL in its first name: the stored text ends there.
    if (i == 97 * 5) values[1] = std::string("\x88\x82\x80\x00\x8d", 5);
    b.Record(values, i % 5 == 0);
    if (hit && i % 3 != 0 && i != 97 * 5) expected += SubscriberLine(row);
  }
  b.EndMark(false).Tail(Utf8ToCp866("ИВАНОВ ИВАН"));
  TProgramDir dir;
  dir.WriteFile("ats_dom.dbf", b.Bytes());
  for (const TLocale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    TRunResult run = RunIn(dir, locale, {"/n", "фам", "иванов", "имя", "иван"});
    EXPECT_EQ(run.Output, Seen(locale, expected));
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

TEST_F(LookupE2E, OrganisationsTakeExtraCriteriaToo) {
  TProgramDir orgDir;
  orgDir.WriteFile("ats_org.dbf", TableBytes(OrganisationFields, Organisations));
  for (const TLocale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    TRunResult run = RunIn(orgDir, locale, {"/o", "наз", "связ", "адр", "мир"});
    EXPECT_EQ(run.Output, Seen(locale, OrganisationLine(Organisations[3])));
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

// ---- page limit -------------------------------------------------------------------------------

class PageLimitE2E : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 30; ++i) {
      rows.push_back(
          {"АБРАМОВ", "ИВАН", "", std::to_string(1000000 + i), "МИРА", "1", std::to_string(i)});
    }
    dir.WriteFile("ats_dom.dbf", TableBytes(SubscriberFields, rows));
  }

  std::string First(std::size_t n) const {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += SubscriberLine(rows[i]);
    return text;
  }

  std::vector<TRow> rows;
  TProgramDir dir;
};

TEST_F(PageLimitE2E, LimitStopsTheListing) {
  // Output to a pipe: the Win32 program has no console height and lists everything.
  const struct {
    std::vector<std::string> Args;
    std::size_t Lines;
  } cases[] = {
      {{"/n5", "фам", "а"}, 5},   {{"/n", "фам", "а"}, 30},        {{"/n40", "фам", "а"}, 30},
      {{"/n-5", "фам", "а"}, 30}, {{"фам", "а"}, IsDos ? 23 : 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    for (const TLocale& locale : Locales) {
      SCOPED_TRACE(locale.Name);
      TRunResult run = RunIn(dir, locale, c.Args);
      EXPECT_EQ(run.Output, Seen(locale, First(c.Lines)));
      EXPECT_EQ(run.ExitStatus, 0);
    }
  }
}

// ---- field names ------------------------------------------------------------------------------

TEST_F(LookupE2E, UnknownFieldNameEndsTheRun) {
  Expect({"ФАМИЛИЯ", "иванов"}, Utf8ToCp866("Field ФАМИЛИЯ does not exist\r\n"));
  // The first unknown name ends it; a later one is not examined.
  Expect({"фам", "иванов", "X", "1", "Y", "2"}, "Field X does not exist\r\n");
}

TEST_F(LookupE2E, LongUnknownFieldNameEndsTheRun) {
  // The DOS program's message is a 255-byte string.
  const std::string name(250, 'N');
  std::string message = "Field " + name + " does not exist";
  if constexpr (IsDos) message.resize(255);
  Expect({name, "1"}, message + "\r\n");
}

TEST_F(LookupE2E, AliasOfAFieldTheTableLacksNamesTheField) {
  TProgramDir small;
  std::vector<TFieldSpec> columns(SubscriberFields.begin(), SubscriberFields.end() - 1);
  small.WriteFile("ats_dom.dbf", TableBytes(columns, Subscribers));
  for (const TLocale& locale : Locales) {
    TRunResult run = RunIn(small, locale, {"фам", "иванов", "к", "1"});
    EXPECT_EQ(run.Output, "Field KWT does not exist\r\n");
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

// ---- bad input --------------------------------------------------------------------------------

TEST(LookupBadInput, TableThatCannotBeOpenedOrReadIsReportedByTheEngine) {
  const struct {
    const char* Title;
    std::string Bytes;
    int Code;
  } cases[] = {
      {"no dBASE version", TDbfBuilder().Version(0x43).Field("FAM", 'C', 10).Bytes(), 1001},
      {"shorter than a header", std::string("\x03\x18\x01", 3), 221},
      {"no descriptors", TDbfBuilder().HeaderLength(33).Field("FAM", 'C', 10).Bytes(), 203},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TProgramDir dir;
    dir.WriteFile("ats_dom.dbf", c.Bytes);
    for (const TLocale& locale : Locales) {
      SCOPED_TRACE(locale.Name);
      TRunResult run = RunIn(dir, locale, {"фам", "иванов"});
      EXPECT_EQ(run.Output, EngineFailure(c.Code, 1204, EngineName(dir, "ats_dom.dbf")));
      EXPECT_EQ(run.ExitStatus, EngineFailureStatus);
    }
  }
}

// The DOS program writes each value as it fetches it, so the line stands written up to the
// first missing field, which it names; the Win32 program fetches from the end of the line and
// names the missing field it meets first there, having written nothing of the line.
TEST(LookupBadInput, ListingFieldsMissingFromTheTable) {
  const struct {
    std::vector<std::string> Missing;
    // The fields the DOS program writes before it stops, and the one each program names.
    std::vector<std::string> DosWrites;
    const char* DosNames;
    const char* W32Names;
  } cases[] = {
      {{"KWT"}, {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM"}, "KWT", "KWT"},
      {{"OTH", "DOM"}, {"FAM", "IMA"}, "OTH", "DOM"},
  };
  // What the DOS program writes after each field of the line.
  const std::map<std::string, std::string> after = {{"FAM", " "}, {"IMA", ". "}, {"OTH", ". "},
                                                    {"TEL", " "}, {"ADR", " "},  {"DOM", " "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DosNames);
    TProgramDir dir;
    std::vector<TFieldSpec> columns;
    for (const TFieldSpec& field : SubscriberFields) {
      if (std::find(c.Missing.begin(), c.Missing.end(), field.Name) == c.Missing.end()) {
        columns.push_back(field);
      }
    }
    dir.WriteFile("ats_dom.dbf", TableBytes(columns, Subscribers));
    std::string expected;
    if constexpr (IsDos) {
      for (const std::string& name : c.DosWrites) {
        expected += ValueOf(columns, Subscribers[0], name.c_str()) + after.at(name);
      }
      expected += std::string("Tessary Error 1003, SubCode 1298, ") + c.DosNames + "\r\n";
    } else {
      expected = EngineFailure(1003, 1298, c.W32Names);
    }
    for (const TLocale& locale : Locales) {
      SCOPED_TRACE(locale.Name);
      TRunResult run = RunIn(dir, locale, {"фам", "иванов"});
      EXPECT_EQ(run.Output, Seen(locale, expected));
      EXPECT_EQ(run.ExitStatus, EngineFailureStatus);
    }
  }
}

// Subscribers with a numeric house number field, the second of whose numbers is none ("12А").
std::vector<TFieldSpec> NumericHouseFields() {
  std::vector<TFieldSpec> columns = SubscriberFields;
  columns[5] = {"DOM", 'N', 5};
  return columns;
}
const std::vector<TRow> NumericHouseRows = {
    {"ИВАНОВ", "ИВАН", "", "1", "МИРА", "   12", "1"},
    {"ПЕТРОВ", "ПЕТР", "", "2", "МИРА", "  12А", "2"},
    {"СИДОРОВ", "ИВАН", "", "3", "МИРА", "   12", "3"},
};

// A look-up whose last hit is the last record goes on from there after another program
// appended a match: the next call must see it. The DOS program's warning holds the run between
// two hits (it waits for a key), which is when the record is appended.
TEST(LookupShared, AMatchAppendedWhileTheLookUpRunsIsListed) {
  if constexpr (!IsDos) GTEST_SKIP() << "only the DOS program goes on after a warning";
  const std::vector<TFieldSpec> columns = NumericHouseFields();
  const std::vector<TRow>& rows = NumericHouseRows;
  const TRow appended = {"ОРЛОВ", "ОЛЕГ", "", "4", "МИРА", "   12", "4"};
  TProgramDir dir;
  const std::string before = TableBytes(columns, rows);
  dir.WriteFile("ats_dom.dbf", before);
  // The table as another program leaves it after its append: the new record where the end
  // mark stood, its count in the header.
  const std::string after = TableBytes(columns, {rows[0], rows[1], rows[2], appended});
  const std::string warning =
      Utf8ToCp866("Tessary Error 1004, Invalid number in field ATS_DOM->DOM (  12А)\r\n");
  TRunOptions options;
  options.Input = "x";
  options.InputAfterOutput = warning;
  options.BeforeInput = [&] {
    std::fstream file(dir.FilePath("ats_dom.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    const std::size_t at = before.size() - 1;
    file.seekp(static_cast<std::streamoff>(at));
    file.write(after.data() + at, static_cast<std::streamsize>(after.size() - at));
    file.seekp(4);
    file.write(after.data() + 4, 4);
  };
  const TRunResult run = dir.Run({Utf8ToCp866("дом"), "12"}, options);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Output, SubscriberLine(rows[0], columns) + "\a\r\n" + warning +
                            SubscriberLine(rows[2], columns) + SubscriberLine(appended, columns));
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.ReadFile("ats_dom.dbf"), after);
}

// The program's own path longer than the first buffer that reads it (256 bytes): the tables are
// looked for beside the program, by the whole path. Where the first 256 bytes end inside a
// directory's name, a cut path would name the directory above, which holds tables of its own;
// where they end inside the program's name, the Win32 program finds its table (259 bytes at
// most), the DOS program none (80 bytes at most).
TEST(LookupLongPath, TablesAreLookedForBesideTheProgramByItsWholePath) {
  const std::string notFound = Utf8ToCp866("Файл БД  (ats_dom.dbf или adres.dbf) не найден\r\n");
  const std::string real = SubscriberLine(Subscribers[3]);
  for (const bool cutInDirectory : {false, true}) {
    SCOPED_TRACE(cutInDirectory ? "cut in a directory" : "cut in the program's name");
    TProgramDir dir;
    const std::string name = std::filesystem::path(dir.Program()).filename().string();
    // Short enough that the DOS program could open a table there too.
    const std::string above = dir.Path() + "/";
    ASSERT_LT(above.size() + 11, 80u);
    // The directory beside the program: its name crosses the buffer's end, or its path stops 6
    // bytes short of it, so that the program's name (8 bytes) crosses the end.
    ASSERT_EQ(name.size(), 8u);
    const std::size_t end = cutInDirectory ? 256 + 8 : 256 - 7;
    const std::string beside = above + std::string(end - above.size(), 'p') + "/";
    ASSERT_EQ(beside.size(), end + 1);
    std::filesystem::create_directories(beside);
    std::filesystem::copy_file(dir.Program(), beside + name);
    test::WriteBytes(beside + "adres.dbf", TableBytes(SubscriberFields, {Subscribers[3]}));
    test::WriteBytes(above + "ats_dom.dbf",
                     TableBytes(SubscriberFields, {Subscribers[3], {"СИДОРОВ", "ЛОЖНЫЙ"}}));
    test::WriteBytes(above + "adres.dbf", TableBytes(SubscriberFields, {{"СИДОРОВ", "ЛОЖНЫЙ"}}));
    ASSERT_GT((beside + name).size(), 256u);
    const TRunResult run =
        test::RunProgram({beside + name, Utf8ToCp866("фам"), Utf8ToCp866("сидоров")});
    const bool found = !IsDos && (beside + "adres.dbf").size() <= 259;
    EXPECT_EQ(found, !IsDos && !cutInDirectory);
    EXPECT_EQ(run.Output, found ? real : notFound);
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

// A numeric main field whose stored text is no number: the DOS program rings the bell, shows
// the warning (the stored text keeps its leading blanks), waits for a key (none comes from
// /dev/null) and goes on with 0 for that record; the Win32 program ends at once with exit code
// 1004, seen as 236, and prints nothing more.
TEST(LookupBadInput, NumericFieldThatHoldsNoNumber) {
  const std::vector<TFieldSpec> columns = NumericHouseFields();
  const std::vector<TRow>& rows = NumericHouseRows;
  TProgramDir dir;
  dir.WriteFile("ats_dom.dbf", TableBytes(columns, rows));
  std::string expected;
  if constexpr (IsDos) {
    expected = SubscriberLine(rows[0], columns) + "\a\r\n" +
               Utf8ToCp866("Tessary Error 1004, Invalid number in field ATS_DOM->DOM (  12А)\r\n") +
               SubscriberLine(rows[2], columns);
  }
  for (const TLocale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    TRunResult run = RunIn(dir, locale, {"дом", "12"});
    EXPECT_FALSE(run.TimedOut);
    if constexpr (IsDos) {
      EXPECT_EQ(run.Output, Seen(locale, expected));
      EXPECT_EQ(run.ExitStatus, 0);
    } else {
      // The first hit was written before the second record was read.
      EXPECT_EQ(run.Output, Seen(locale, SubscriberLine(rows[0], columns)));
      EXPECT_EQ(run.ExitStatus, 1004 & 255);
    }
  }
}

}  // namespace
}  // namespace telq
