// A look-up's parameters as the API and the page take them: criteria by field name or alias,
// Cyrillic or Latin, in the order given, and the settings that begin with an underscore, so that
// no field name can clash with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/query.h"
#include "web/api_error.h"
#include "web/query_string.h"

namespace telq::web {

// The most criteria a look-up takes, and the longest value (bytes of the table's code page).
inline constexpr std::size_t MostCriteria = 16;
inline constexpr std::size_t LongestValue = 254;
// The page's rows when _limit does not say, at most --max-rows.
inline constexpr int64_t DefaultLimit = 100;

struct TLookupParams {
  // The criteria in CP866, upper-cased as the telq command upper-cases its arguments, names not
  // yet resolved; OrgMode from _org.
  TQuery Query;
  // Each criterion's name as given (UTF-8), for a message, and its value as given, for the
  // page's form to show what the user typed.
  std::vector<std::string> GivenNames;
  std::vector<std::string> GivenValues;
  int64_t Limit = DefaultLimit;
  // _next: the record number the page goes on after; 0 from the start.
  int32_t After = 0;
  bool Deleted = false;
};

// What a path takes of the parameters.
enum class TParamUse {
  // Criteria, at least one; every setting.
  Lookup,
  // Criteria where given (the page shows its form without them); every setting.
  Page,
  // No criteria; _org alone.
  Fields,
};

// The parameters read for use; false with the error to answer. A criterion with an empty value
// is left out, as a form sends its empty fields.
bool ReadLookupParams(const std::vector<TParam>& params, TParamUse use, int64_t maxRows,
                      TLookupParams& lookup, TApiError& error);

}  // namespace telq::web
