// The query on the chosen table: the query loop, the extra criteria and the listing lines; the
// criteria's aliases and what a hit must hold are the query's own (query/criteria.h).
#pragma once

#include <string>
#include <string_view>

#include "query/criteria.h"
#include "query/query.h"

namespace telq {

// Replaces every criterion's name through the aliases and checks, on the current area's table,
// that its field exists; the first unknown one ends the run with "Field <name> does not exist".
void ResolveFieldNames(TQuery& query);

// Opens the table in work area 1, resolves the query's names and lists its hits up to its page
// limit. The areas stay open; the caller closes them.
void RunLookup(const std::string& tableName, TQuery query);

}  // namespace telq
