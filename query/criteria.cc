#include "query/criteria.h"

#include <array>
#include <utility>

namespace telq {

namespace {

// Typed names (CP866) and the fields they stand for. НАЗ has no one-letter form.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> Aliases{{
    {"\x8d\x80\x87", "NAZ"},  // НАЗ
    {"\x94\x80\x8c", "FAM"},  // ФАМ
    {"\x94", "FAM"},          // Ф
    {"\x88\x8c\x9f", "IMA"},  // ИМЯ
    {"\x88", "IMA"},          // И
    {"\x8e\x92\x97", "OTH"},  // ОТЧ
    {"\x8e", "OTH"},          // О
    {"\x92\x85\x8b", "TEL"},  // ТЕЛ
    {"\x92", "TEL"},          // Т
    {"\x80\x84\x90", "ADR"},  // АДР
    {"\x80", "ADR"},          // А
    {"\x84\x8e\x8c", "DOM"},  // ДОМ
    {"\x84", "DOM"},          // Д
    {"\x8a\x82\x92", "KWT"},  // КВТ
    {"\x8a", "KWT"},          // К
}};

}  // namespace

std::string_view FieldNameForAlias(std::string_view typed) {
  for (const auto& [alias, field] : Aliases) {
    if (typed == alias) return field;
  }
  return typed;
}

std::vector<std::string_view> AliasesOfField(std::string_view field) {
  std::vector<std::string_view> aliases;
  for (const auto& [alias, name] : Aliases) {
    if (name == field) aliases.push_back(alias);
  }
  return aliases;
}

TSearchAcceptance HitAcceptance(const TQuery& query) {
  TSearchAcceptance acceptance;
  // Subscribers: the text must stand at the start of the field; organisations: anywhere.
  acceptance.AnyPosition = query.OrgMode;
  for (std::size_t i = 1; i < query.Criteria.size(); ++i) {
    acceptance.Prefixes.push_back({query.Criteria[i].Name, query.Criteria[i].Value});
  }
  return acceptance;
}

}  // namespace telq
