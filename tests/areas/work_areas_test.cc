// The work areas: selecting, opening and closing tables in them, field numbers and values by
// name, the search through the current area, the area table's hooks and the exit procedure.
#include "engine/areas/work_areas.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::TDbfBuilder;
using test::TReport;

const TReport AreaNotActive{1008, 0, "Area not active", true};

class WorkAreasTest : public test::TTableTest {
 protected:
  void SetUp() override { CloseAllAreas(); }
  void TearDown() override { CloseAllAreas(); }

  std::string Table(const std::string& name) {
    TDbfBuilder b;
    b.Field("FAM", 'C', 10).Field("fam", 'C', 4).Field("TEL", 'C', 7);
    b.Record({"PETROV", "x", "1234567"}).Record({"IVANOV", "y", "7654321"});
    return b.WriteTo(dir, name);
  }
};

TEST_F(WorkAreasTest, SelectAreaTakesOneToForty) {
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_TRUE(SelectArea(7));
  EXPECT_EQ(CurrentArea, 7);
  for (uint8_t n : {0, 41, 255}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(SelectArea(n));
    EXPECT_EQ(CurrentArea, 7);
  }
  EXPECT_TRUE(SelectArea(40));
  EXPECT_EQ(CurrentArea, 40);
}

TEST_F(WorkAreasTest, UseTableOpensReadOnlySharedAndSetsTheAlias) {
  ASSERT_TRUE(UseTable(Table("ats_dom.dbf"), false, true));
  TAreaTable* table = CurrentTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(AreaTable(1), table);
  EXPECT_EQ(table->tag, TagDbfTable);
  EXPECT_EQ(table->OpenMode, ModeRead | ModeDenyNone);
  EXPECT_EQ(table->State, StateOpen);
  EXPECT_EQ(table->Alias, "ATS_DOM");
  EXPECT_TRUE(errors.Empty());
}

TEST_F(WorkAreasTest, OpenModeFollowsTheArguments) {
  const struct {
    bool ReadWrite, Shared;
    uint8_t Mode;
  } cases[] = {{false, false, 0x00}, {true, false, 0x02}, {false, true, 0x40}, {true, true, 0x42}};
  const std::string path = Table("t.dbf");
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    ASSERT_TRUE(UseTable(path, c.ReadWrite, c.Shared));
    EXPECT_EQ(CurrentTable()->OpenMode, c.Mode);
  }
}

TEST_F(WorkAreasTest, AliasIsTheBaseNameCutToTenCharacters) {
  ASSERT_TRUE(UseTable(Table("ats_organisations.dbf"), false, true));
  EXPECT_EQ(CurrentTable()->Alias, "ATS_ORGANI");
}

TEST_F(WorkAreasTest, EmptyNameClosesTheAreasTable) {
  SelectArea(3);
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  const std::string fileName = CurrentTable()->FileName;
  ASSERT_NE(FindOpen(fileName), nullptr);
  EXPECT_TRUE(UseTable("", false, true));
  EXPECT_EQ(CurrentTable(), nullptr);
  EXPECT_EQ(AreaTable(3), nullptr);
  EXPECT_EQ(FindOpen(fileName), nullptr);
}

TEST_F(WorkAreasTest, SecondTableClosesTheFirstEvenWhenItFailsToOpen) {
  ASSERT_TRUE(UseTable(Table("a.dbf"), false, true));
  const std::string first = CurrentTable()->FileName;
  ASSERT_TRUE(UseTable(Table("b.dbf"), false, true));
  EXPECT_EQ(FindOpen(first), nullptr);
  const std::string second = CurrentTable()->FileName;
  EXPECT_NE(second, first);

  EXPECT_FALSE(UseTable(dir.File("missing.dbf"), false, true));
  EXPECT_EQ(FindOpen(second), nullptr);
  EXPECT_EQ(CurrentTable(), nullptr);
  ASSERT_EQ(errors.Reports().size(), 1u);
  EXPECT_EQ(errors.Reports()[0].Code, 2);
  EXPECT_EQ(errors.Reports()[0].Subcode, 1204);
}

TEST_F(WorkAreasTest, AreasHoldTheirTablesApart) {
  ASSERT_TRUE(UseTable(Table("a.dbf"), false, true));
  TAreaTable* a = CurrentTable();
  SelectArea(2);
  EXPECT_EQ(CurrentTable(), nullptr);
  ASSERT_TRUE(UseTable(Table("b.dbf"), false, true));
  TAreaTable* b = CurrentTable();
  SelectArea(1);
  EXPECT_EQ(CurrentTable(), a);
  SelectArea(2);
  EXPECT_EQ(CurrentTable(), b);
  CloseAllAreas();
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_EQ(AreaTable(1), nullptr);
  EXPECT_EQ(AreaTable(2), nullptr);
}

TEST_F(WorkAreasTest, FieldNumberUpperCasesAndTrimsAndComparesStoredNamesAsTheyAre) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  const struct {
    const char* Name;
    uint16_t Number;
  } cases[] = {
      {"FAM", 1},
      {"fam ", 1},
      {"Fam  ", 1},
      {"TEL", 3},
      {"tel", 3},
      // The stored name fam is in lower case: never found.
      {"FA", 0},
      {" FAM", 0},
      {"FAMX", 0},
      {"", 0},
      {"KWT", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FieldNumber(c.Name), c.Number);
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(WorkAreasTest, FieldValueIsTheStoredTextAtFullWidth) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  CurrentTable()->GoTo(2);
  EXPECT_EQ(FieldValue("FAM"), "IVANOV    ");
  EXPECT_EQ(FieldValue("TEL"), "7654321");
  EXPECT_TRUE(errors.Empty());
  EXPECT_EQ(FieldValue("KWT"), "");
  EXPECT_EQ(errors.Reports(), (std::vector<TReport>{{1003, 1298, "KWT", true}}));
}

// A field numbered once gives, record after record, the text FieldValue gives, without a text
// of its own: the stored bytes up to a NUL, the field it names as the last one looked at.
TEST_F(WorkAreasTest, FieldValueAtGivesWhatFieldValueGives) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("fam", 'C', 4).Field("TEL", 'C', 7);
  b.Record({"PETROV", "x", "1234567"}).Record({std::string("IVA\0OV", 6), "yy", ""});
  ASSERT_TRUE(UseTable(b.WriteTo(dir, "t.dbf"), false, true));
  for (const std::string name : {"FAM", "fam", "Tel ", "tel"}) {
    SCOPED_TRACE(name);
    const uint16_t n = FieldValueNumber(name);
    ASSERT_NE(n, 0);
    for (const int32_t record : {1, 2}) {
      CurrentTable()->GoTo(record);
      const std::string expected = FieldValue(name);
      const TFieldDesc* const last = CurrentTable()->LastField;
      CurrentTable()->LastField = nullptr;
      EXPECT_EQ(FieldValueAt(n), expected);
      EXPECT_EQ(CurrentTable()->LastField, last);
    }
  }
  // A name the table lacks is left to FieldValue, which reports it.
  EXPECT_EQ(FieldValueNumber("KWT"), 0);
  EXPECT_TRUE(errors.Empty());
  CloseAllAreas();
  EXPECT_EQ(FieldValueNumber("FAM"), 0);
  EXPECT_TRUE(errors.Empty());
}

// A whole line's fields in one call are what FieldValueAt gives one by one, numbers out of range
// too, with the same field left as the last one looked at: lines asked for again and again (where
// the fields lie is kept from one call to the next), other lines in between, a line longer than
// what is kept, records with and without a NUL.
TEST_F(WorkAreasTest, FieldValuesAtGivesWhatFieldValueAtGivesInTurn) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("IMA", 'C', 1).Field("TEL", 'C', 9).Field("N", 'N', 3);
  b.Record({"PETROV", "P", "123456789", "12"}).Record({std::string("IVA\0OV", 6), "", "", "x"});
  const std::vector<uint16_t> numbers{3, 1, 0, 4, 2, 5, 65535, 1, 2, 3, 4, 4, 3, 2, 1, 0, 9, 2};
  std::vector<std::string_view> values(numbers.size());
  FieldValuesAt(std::span(numbers.data(), 7), values.data());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(values[i], "");
  ASSERT_TRUE(UseTable(b.WriteTo(dir, "t.dbf"), false, true));
  // Lines as the first and the count numbers from there.
  const std::pair<std::size_t, std::size_t> lines[] = {{0, 7},  {0, 7},  {0, 4},  {7, 4},  {0, 7},
                                                       {0, 2},  {8, 2},  {0, 1},  {0, 18}, {0, 18},
                                                       {0, 16}, {2, 16}, {2, 16}, {0, 7}};
  for (const auto& [first, count] : lines) {
    for (const int32_t record : {1, 2, 1}) {
      SCOPED_TRACE(testing::Message()
                   << count << " fields from " << first << ", record " << record);
      CurrentTable()->GoTo(record);
      const std::span<const uint16_t> line(numbers.data() + first, count);
      std::vector<std::string> expected;
      for (const uint16_t n : line) expected.emplace_back(FieldValueAt(n));
      const TFieldDesc* const last = CurrentTable()->LastField;
      CurrentTable()->LastField = nullptr;
      FieldValuesAt(line, values.data());
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(values[i], expected[i]) << i;
      EXPECT_EQ(CurrentTable()->LastField, last);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(WorkAreasTest, SearchAreaSearchesTheCurrentTable) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  uint16_t field = 1;
  int32_t record = 0;
  EXPECT_EQ(SearchArea("IV", field, record, 0), 1);
  EXPECT_EQ(record, 2);
  EXPECT_EQ(FieldValue("TEL"), "7654321");
  field = 0;
  record = 0;
  EXPECT_EQ(SearchArea("TROV", field, record, 0), 3);
  EXPECT_EQ(field, 1);
  EXPECT_EQ(record, 1);
}

TEST_F(WorkAreasTest, EmptyAreaReportsAreaNotActive) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  CloseAllAreas();
  EXPECT_FALSE(AreaActive());
  EXPECT_EQ(FieldNumber("FAM"), 0);
  uint16_t field = 1;
  int32_t record = 0;
  EXPECT_EQ(SearchArea("IV", field, record, 0), 0);
  // Asking for a value without a table is reported the same way instead of reaching nothing.
  EXPECT_EQ(FieldValue("FAM"), "");
  EXPECT_EQ(errors.Reports(),
            (std::vector<TReport>{AreaNotActive, AreaNotActive, AreaNotActive, AreaNotActive}));
}

// ---- the area table's hooks -------------------------------------------------------------------

std::vector<std::vector<int32_t>> statusCalls;
void RecordStatus(int32_t code, int32_t value, int32_t limit) {
  statusCalls.push_back({code, value, limit});
}
int acceptAsked = 0;
bool RejectAll() {
  ++acceptAsked;
  return false;
}
int32_t SumOfArguments(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) {
  return a1 + a2 + a3 + a4 + a5;
}

TEST_F(WorkAreasTest, AreaTableGetsTheDefaultHooks) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  TAreaTable* table = CurrentTable();
  EXPECT_EQ(table->AcceptHook, DefaultAcceptHook);
  EXPECT_EQ(table->FunctionHook, DefaultFunctionHook);
  EXPECT_EQ(table->StatusHook, DefaultStatusHook);
  EXPECT_TRUE(table->AcceptRecord());
  EXPECT_EQ(table->ExternalFunction(1, 2, 3, 4, 5), -1);
  table->NotifyStatus(21, 2, 0);
}

TEST_F(WorkAreasTest, HooksAnswerForTheTable) {
  ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
  TAreaTable* table = CurrentTable();
  table->StatusHook = RecordStatus;
  table->AcceptHook = RejectAll;
  table->FunctionHook = SumOfArguments;
  EXPECT_EQ(table->ExternalFunction(1, 2, 3, 4, 5), 15);

  // The filter is asked except while the search has set the record state.
  acceptAsked = 0;
  table->RecordState = RecordStateSearching;
  EXPECT_TRUE(table->AcceptRecord());
  EXPECT_EQ(acceptAsked, 0);
  table->RecordState = RecordStateRead;
  EXPECT_FALSE(table->AcceptRecord());
  EXPECT_EQ(acceptAsked, 1);

  // The search reports its progress through the status hook.
  statusCalls.clear();
  table->AcceptHook = DefaultAcceptHook;
  uint16_t field = 1;
  int32_t record = 0;
  EXPECT_EQ(SearchArea("IV", field, record, 0), 1);
  EXPECT_EQ(statusCalls, (std::vector<std::vector<int32_t>>{{-1, 21, 2}, {21, 2, 0}, {0, 2, 0}}));
}

// With a hook of its own, the table sees exactly the calls of the loop that the operation stands
// for: SearchArea again after each hit the acceptance does not take.
TEST_F(WorkAreasTest, SearchAreaAcceptedIsTheLoopOfSearchAreaCalls) {
  TSearchAcceptance acceptance;
  acceptance.Prefixes.push_back({"TEL", "7"});
  const auto loop = [&](uint16_t& field, int32_t& record) {
    for (;;) {
      field = 1;
      const uint16_t result = SearchArea("V", field, record, 0);
      if (result == 0 || CurrentTable()->Accepts(acceptance, result)) return result;
    }
  };
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    for (const bool anyPosition : {false, true}) {
      SCOPED_TRACE(anyPosition);
      ASSERT_TRUE(UseTable(Table("t.dbf"), false, true));
      if (hooked) CurrentTable()->StatusHook = RecordStatus;
      statusCalls.clear();
      uint16_t field = 1;
      int32_t record = 0;
      acceptance.AnyPosition = anyPosition;
      const uint16_t result = SearchAreaAccepted("V", field, record, 0, acceptance);
      const std::vector<std::vector<int32_t>> calls = statusCalls;
      const int32_t recNo = CurrentTable()->RecNo;

      statusCalls.clear();
      uint16_t loopField = 1;
      int32_t loopRecord = 0;
      CurrentTable()->GoTo(GoBlank);
      CurrentTable()->RecNo = 0;
      EXPECT_EQ(loop(loopField, loopRecord), result);
      EXPECT_EQ(loopRecord, record);
      EXPECT_EQ(CurrentTable()->RecNo, recNo);
      EXPECT_EQ(statusCalls, calls);
      EXPECT_EQ(calls.empty(), !hooked);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(WorkAreasTest, FailedBuildGetsNoHooks) {
  TAreaTable table(dir.File("missing.dbf"), ModeRead);
  EXPECT_NE(table.tag, TagDbfTable);
  EXPECT_EQ(table.AcceptHook, nullptr);
  EXPECT_EQ(table.StatusHook, nullptr);
  EXPECT_EQ(table.FunctionHook, nullptr);
}

}  // namespace
}  // namespace telq
