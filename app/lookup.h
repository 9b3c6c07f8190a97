// The query on the chosen table: the field aliases, the query loop, the extra criteria and the
// listing lines.
#pragma once

#include <string>
#include <string_view>

#include "app/query.h"
#include "engine/table/search/search_types.h"

namespace telq {

// The table's field name for a typed (upper-cased) name: the Russian aliases become field
// names, any other name passes unchanged.
std::string_view FieldNameForAlias(std::string_view typed);

// Replaces every criterion's name through the aliases and checks, on the current area's table,
// that its field exists; the first unknown one ends the run with "Field <name> does not exist".
void ResolveFieldNames(TQuery& query);

// What the query takes of a hit of the head criterion: the position (at the start of the field,
// anywhere in the organisations mode) and every later criterion's value as a prefix of its
// field's stored text.
TSearchAcceptance HitAcceptance(const TQuery& query);

// Opens the table in work area 1, resolves the query's names and lists its hits up to its page
// limit. The areas stay open; the caller closes them.
void RunLookup(const std::string& tableName, TQuery query);

}  // namespace telq
