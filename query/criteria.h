// What the criteria of a query mean on a table: the field names they may use and what the look-up
// takes of a hit of the head criterion.
#pragma once

#include <string_view>
#include <vector>

#include "engine/table/search/search_types.h"
#include "query/query.h"

namespace telq {

// The table's field name for a typed (upper-cased, CP866) name: the Russian aliases become field
// names, any other name passes unchanged.
std::string_view FieldNameForAlias(std::string_view typed);

// The aliases (upper-cased CP866) that stand for the field of a table name, longest first.
std::vector<std::string_view> AliasesOfField(std::string_view field);

// What the query takes of a hit of the head criterion: the position (at the start of the field,
// anywhere in the organisations mode) and every later criterion's value as a prefix of its
// field's stored text.
TSearchAcceptance HitAcceptance(const TQuery& query);

}  // namespace telq
