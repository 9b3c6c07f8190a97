// The look-up of a query given as a value, without a command line: the names it resolves, and
// the listing its settings ask for.
#include "app/lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/areas/work_areas.h"
#include "engine/build.h"
#include "query/query.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::OrganisationFields;
using test::RunInChild;
using test::SubscriberFields;
using test::TableOf;
using test::TRunResult;
using test::TTempDir;

const std::string Fam = "\x94\x80\x8c";  // ФАМ
const std::string I = "\x88";            // И, the alias of IMA
const std::string Naz = "\x8d\x80\x87";  // НАЗ

// A page limit of 0, the default, sets no limit, so tests that leave it out see every hit.
TQuery QueryOf(std::vector<TField> criteria, bool orgMode = false, TPageLimit pageLimit = 0) {
  TQuery query;
  query.Criteria = std::move(criteria);
  query.OrgMode = orgMode;
  query.PageLimit = pageLimit;
  return query;
}

// A subscriber table in a directory of its own, its rows in CP866.
class LookupTest : public testing::Test {
 protected:
  void SetUp() override {
    // XAB holds AB but does not begin with it, so it tells a prefix match from a match anywhere.
    // IVAN and ILYA share their first letter and PETR does not, which gives a second criterion
    // something to drop.
    subscribers = TableOf(SubscriberFields,
                          {
                              {"AB", "IVAN", "X", "1"},
                              {"ABC", "PETR", "X", "2"},
                              {"XAB", "IVAN", "X", "3"},
                              {"ABD", "ILYA", "X", "4"},
                          })
                      .WriteTo(dir, "ats_dom.dbf");
    organisations =
        TableOf(OrganisationFields, {{"SHOP", "MIRA", "8"}, {"BIG SHOP", "LENINA", "4"}})
            .WriteTo(dir, "ats_org.dbf");
  }

  // The listing of the query on the table, in a child, which closes the areas afterwards.
  TRunResult Listing(const std::string& table, const TQuery& query) {
    // The child keeps a look-up that ends the program from ending the test run. In that case
    // CloseAllAreas is not reached, and the exit status differs from BodyReturnedStatus.
    return RunInChild([&] {
      RunLookup(table, query);
      CloseAllAreas();
    });
  }

  // The subscriber line of the table's row that begins with fam.
  static std::string Line(const std::string& fam, const std::string& ima, const std::string& tel) {
    auto pad = [](std::string value, std::size_t width) {
      value.resize(width, ' ');
      return value;
    };
    // Each column is blank-filled to a fixed width, so a line is 100 characters and then CR LF.
    // The last three columns are blank because the rows give only four values.
    return pad(fam, 20) + " " + pad(ima, 15) + ". " + pad("X", 15) + ". " + pad(tel, 8) + " " +
           pad("", 25) + " " + pad("", 5) + " " + pad("", 4) + "\r\n";
  }

  TTempDir dir;
  std::string subscribers;
  std::string organisations;
};

TEST_F(LookupTest, ListsTheHitsOfTheQueryUpToItsPageLimit) {
  // Rows 1, 2 and 4 in table order; XAB is missing.
  const std::string all =
      Line("AB", "IVAN", "1") + Line("ABC", "PETR", "2") + Line("ABD", "ILYA", "4");
  struct {
    TPageLimit Limit;
    std::string Output;
  } const cases[] = {
      {0, all},
      {2, Line("AB", "IVAN", "1") + Line("ABC", "PETR", "2")},
      {1, Line("AB", "IVAN", "1")},
      {-1, all},
  };
  // A limit of 2 drops ABD and a limit of 1 leaves AB alone, while -1 lists all three hits just as
  // 0 does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    const TRunResult run = Listing(subscribers, QueryOf({{Fam, "AB"}}, false, c.Limit));
    EXPECT_EQ(run.ExitStatus, test::BodyReturnedStatus);
    EXPECT_EQ(run.Output, c.Output);
  }
}

TEST_F(LookupTest, ExtraCriteriaOfTheQueryArePrefixes) {
  const TRunResult run = Listing(subscribers, QueryOf({{Fam, "AB"}, {I, "I"}}));
  EXPECT_EQ(run.ExitStatus, test::BodyReturnedStatus);
  EXPECT_EQ(run.Output, Line("AB", "IVAN", "1") + Line("ABD", "ILYA", "4"));
}

TEST_F(LookupTest, OrganisationsModeOfTheQueryTakesTheTextAnywhere) {
  // BIG SHOP has the text from its fifth character on, so a prefix match would list SHOP alone.
  const TRunResult run = Listing(organisations, QueryOf({{Naz, "SHOP"}}, true));
  EXPECT_EQ(run.ExitStatus, test::BodyReturnedStatus);
  std::string shop = "SHOP";
  std::string bigShop = "BIG SHOP";
  shop.resize(40, ' ');
  bigShop.resize(40, ' ');
  EXPECT_EQ(run.Output, shop + " MIRA                      8     \r\n" + bigShop +
                            " LENINA                    4     \r\n");
}

TEST_F(LookupTest, ResolvesTheQuerysNamesInPlace) {
  SelectArea(1);
  // ResolveFieldNames is given no table and works on the current area, so one must be open there
  // first.
  ASSERT_TRUE(UseTable(subscribers, false, true));
  TQuery query = QueryOf({{Fam, "A"}, {I, "B"}, {"TEL", "1"}});
  ResolveFieldNames(query);
  // This test runs in the test process itself, so the areas are closed before the ASSERT below,
  // which could return early and leave the table open.
  CloseAllAreas();
  ASSERT_EQ(query.Criteria.size(), 3u);
  EXPECT_EQ(query.Criteria[0].Name, "FAM");
  EXPECT_EQ(query.Criteria[1].Name, "IMA");
  EXPECT_EQ(query.Criteria[2].Name, "TEL");
  EXPECT_EQ(query.Criteria[1].Value, "B") << "values stay as they are";
}

TEST_F(LookupTest, AnUnknownFieldOfTheQueryEndsTheRunWithItsName) {
  // The run ends at NAME, the first unknown name: Q gets no line, and no hit is listed although AB
  // has some.
  const TRunResult run = Listing(subscribers, QueryOf({{Fam, "AB"}, {"NAME", "X"}, {"Q", "Y"}}));
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, "Field NAME does not exist\r\n");
}

}  // namespace
}  // namespace telq
