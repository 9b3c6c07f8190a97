// What the criteria of a query mean on a table: the aliases of the field names, and what the
// look-up takes of a hit of the head criterion.
#include "query/criteria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/query.h"

namespace telq {
namespace {

TQuery QueryOf(std::vector<TField> criteria, bool orgMode = false) {
  TQuery query;
  query.Criteria = std::move(criteria);
  query.OrgMode = orgMode;
  return query;
}

TEST(FieldNameForAlias, TheRussianNamesAndTheirFirstLettersBecomeFieldNames) {
  struct {
    std::string Typed;
    std::string Field;
  } const cases[] = {
      {"\x94\x80\x8c", "FAM"},  // ФАМ
      {"\x94", "FAM"},          // Ф
      {"\x88\x8c\x9f", "IMA"},  // ИМЯ
      {"\x8e", "OTH"},          // О
      {"\x92\x85\x8b", "TEL"},  // ТЕЛ
      {"\x80", "ADR"},          // А
      {"\x84\x8e\x8c", "DOM"},  // ДОМ
      {"\x8a", "KWT"},          // К
      {"\x8d\x80\x87", "NAZ"},  // НАЗ
      // НАЗ has no one-letter form: Н passes as it is, and so does any other name.
      {"\x8d", "\x8d"},
      {"FAM", "FAM"},
      {"\x94\x80\x8c\x88\x8b\x88\x9f", "\x94\x80\x8c\x88\x8b\x88\x9f"},  // ФАМИЛИЯ
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldNameForAlias(c.Typed), c.Field);
  }
}

TEST(AliasesOfField, EveryAliasOfATableNameLongestFirstAndNoneForOtherNames) {
  using TAliases = std::vector<std::string_view>;
  EXPECT_EQ(AliasesOfField("FAM"), (TAliases{"\x94\x80\x8c", "\x94"}));  // ФАМ, Ф
  EXPECT_EQ(AliasesOfField("NAZ"), (TAliases{"\x8d\x80\x87"}));          // НАЗ
  EXPECT_TRUE(AliasesOfField("NOTE").empty());
  // Each alias leads back to its field.
  for (const char* field : {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT", "NAZ"}) {
    for (const std::string_view alias : AliasesOfField(field)) {
      EXPECT_EQ(FieldNameForAlias(alias), field);
    }
  }
}

TEST(HitAcceptance, TakesThePositionRuleAndThePrefixesOfTheQuery) {
  struct {
    const char* Title;
    TQuery Query;
    bool AnyPosition;
    std::vector<TSearchAcceptance::TPrefix> Prefixes;
  } const cases[] = {
      {"no criteria", QueryOf({}), false, {}},
      {"the head alone", QueryOf({{"FAM", "A"}}), false, {}},
      {"the head alone, organisations", QueryOf({{"NAZ", "A"}}, true), true, {}},
      {"every criterion after the head, in order",
       QueryOf({{"FAM", "A"}, {"IMA", "B"}, {"OTH", ""}}),
       false,
       {{"IMA", "B"}, {"OTH", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    const TSearchAcceptance acceptance = HitAcceptance(c.Query);
    EXPECT_EQ(acceptance.AnyPosition, c.AnyPosition);
    EXPECT_EQ(acceptance.Prefixes, c.Prefixes);
  }
}

}  // namespace
}  // namespace telq
