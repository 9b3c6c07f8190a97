// A query run on the current area's table: its names resolved, then the records it finds in
// table order, without or with those marked deleted.
#include "query/lookup_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

// Runs look-ups over a five-record table and checks which record numbers come back. SetUp writes
// the table and opens it in area 1, and a run then works on the current area's table, so a test
// that opens another table there searches that one instead. A query goes through ResolveCriteria
// first, which turns typed names into the table's own, and then Next steps from one find to the
// next until it answers false.
class LookupRunTest : public test::TTableTest {
 protected:
  void SetUp() override {
    test::TDbfBuilder b = test::TableOf(test::SubscriberFields);
    b.Record({"AB", "IVAN"});
    b.Record({"ABC", "PETR"}, true);
    b.Record({"XAB", "IVAN"});
    b.Record({"ABD", "ILYA"});
    b.Record({"AB", "IRA"}, true);
    SelectArea(1);
    ASSERT_TRUE(UseTable(b.WriteTo(dir, "ats_dom.dbf"), false, true));
  }
  void TearDown() override { CloseAllAreas(); }

  // Takes the query by value because ResolveCriteria rewrites the names in it. The caller's query
  // stays unresolved and must be resolved again before a run is made from it directly.
  std::vector<int32_t> Found(TQuery query, bool withDeleted) {
    std::string unknown;
    EXPECT_TRUE(ResolveCriteria(query, unknown)) << unknown;
    TLookupRun run(query, withDeleted);
    std::vector<int32_t> found;
    while (run.Next()) found.push_back(run.Record());
    EXPECT_FALSE(run.Next()) << "a run that ended stays ended";
    return found;
  }
};

TQuery QueryOf(std::vector<TField> criteria, bool orgMode = false) {
  TQuery query;
  query.Criteria = std::move(criteria);
  query.OrgMode = orgMode;
  return query;
}

TEST_F(LookupRunTest, FindsInTableOrderLeavingOutTheDeletedUnlessAsked) {
  const std::string Fam = "\x94\x80\x8c";  // ФАМ
  // AB begins the field in records 1, 2, 4 and 5. Records 2 and 5 are marked deleted, and record 3
  // holds XAB, where the text does not come first.
  EXPECT_EQ(Found(QueryOf({{Fam, "AB"}}), false), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(Found(QueryOf({{Fam, "AB"}}), true), (std::vector<int32_t>{1, 2, 4, 5}));
  // The further criteria are prefixes of their fields.
  EXPECT_EQ(Found(QueryOf({{"FAM", "AB"}, {"\x88", "I"}}), true), (std::vector<int32_t>{1, 4, 5}));
  // Anywhere in the field where the organisations' rule holds.
  EXPECT_EQ(Found(QueryOf({{"FAM", "AB"}}, true), false), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_TRUE(Found(QueryOf({{"FAM", "ZZ"}}), true).empty());
  EXPECT_TRUE(Found(QueryOf({{"FAM", ""}}), true).empty()) << "an empty text finds nothing";
}

TEST_F(LookupRunTest, StartedAfterARecordGoesOnWithTheNextFound) {
  const TQuery query = QueryOf({{"FAM", "AB"}});
  // The number need not be a find: record 3 does not match, so starting after 3 gives the same 4
  // and 5 as starting after 2. 0 leaves out nothing, and 99, past the table's five records, finds
  // nothing.
  for (const auto& [after, expected] : std::vector<std::pair<int32_t, std::vector<int32_t>>>{
           {0, {1, 2, 4, 5}}, {1, {2, 4, 5}}, {2, {4, 5}}, {3, {4, 5}}, {5, {}}, {99, {}}}) {
    TQuery resolved = query;
    std::string unknown;
    ASSERT_TRUE(ResolveCriteria(resolved, unknown));
    TLookupRun run(resolved, true);
    run.StartAfter(after);
    std::vector<int32_t> found;
    while (run.Next()) found.push_back(run.Record());
    EXPECT_EQ(found, expected) << "after " << after;
  }
}

TEST_F(LookupRunTest, FoldingYoIsTheCallersChoiceAndOnlyWhereTheCriteriaHoldTheLetters) {
  const std::string Yolkin = "\xf0\x8b\x8a\x88\x8d";  // ЁЛКИН
  const std::string Elkin = "\x85\x8b\x8a\x88\x8d";   // ЕЛКИН
  test::TDbfBuilder b = test::TableOf(test::SubscriberFields);
  b.Record({Elkin, "A"}).Record({Yolkin, "B"}).Record({"AB", "C"});
  SelectArea(1);
  ASSERT_TRUE(UseTable(b.WriteTo(dir, "yo.dbf"), false, true));
  TQuery query = QueryOf({{"FAM", Yolkin}});
  EXPECT_EQ(Found(query, false), (std::vector<int32_t>{2}));
  std::string unknown;
  ASSERT_TRUE(ResolveCriteria(query, unknown));
  TLookupRun folding(query, false, true);
  std::vector<int32_t> found;
  while (folding.Next()) found.push_back(folding.Record());
  EXPECT_EQ(found, (std::vector<int32_t>{1, 2}));
  // The folding is set on the table and not only in the run, so it is still there when the run has
  // ended. The next run has to set it back.
  EXPECT_EQ(CurrentTable()->SearchOptions, SearchFoldYo);

  // A later run on the same table that does not fold, as a server's next request, finds the
  // letter alone again.
  TLookupRun exact(query, false, false);
  found.clear();
  while (exact.Next()) found.push_back(exact.Record());
  EXPECT_EQ(found, (std::vector<int32_t>{2}));
  EXPECT_EQ(CurrentTable()->SearchOptions, SearchDefaultOptions);

  // A query without the letters keeps the table's options as they were.
  SelectArea(1);
  ASSERT_TRUE(UseTable(dir.File("yo.dbf"), false, true));
  TQuery plain = QueryOf({{"FAM", "AB"}});
  ASSERT_TRUE(ResolveCriteria(plain, unknown));
  // Folding is asked for, but AB holds neither letter. The options are looked at before any Next,
  // so this checks what making the run does.
  TLookupRun run(plain, false, true);
  EXPECT_EQ(CurrentTable()->SearchOptions, SearchDefaultOptions);
}

TEST_F(LookupRunTest, TheFirstUnknownNameIsGivenAsTyped) {
  TQuery query = QueryOf({{"\x94", "A"}, {"NOPE", "B"}, {"ALSO", "C"}});
  std::string unknown;
  EXPECT_FALSE(ResolveCriteria(query, unknown));
  EXPECT_EQ(unknown, "NOPE");
  // The names are resolved one after another, so a failed call leaves the earlier ones already
  // rewritten.
  EXPECT_EQ(query.Criteria[0].Name, "FAM");
}

TEST_F(LookupRunTest, AQueryWithoutCriteriaFindsNothing) {
  // The table is open and its deleted records are let in, so it is the lack of criteria alone that
  // leaves nothing to find.
  TLookupRun run(TQuery{}, true);
  EXPECT_FALSE(run.Next());
}

}  // namespace
}  // namespace telq
