/*
 * Turns the decoded parameters of a request into a look-up, or into the error that explains the
 * first one refused. Names that begin with '_' are options, each allowed once; the others are
 * criteria, converted to the tables' character set before their lengths are checked. Parameters
 * are taken in the order given, and reading stops at the first failure, so the look-up may then be
 * half filled and only the error counts.
 */
#include "web/lookup_params.h"

#include <charconv>
#include <limits>

#include "query/text_coding.h"

namespace telq::web {

namespace {

TApiError BadRequest(std::string code, std::string message,
                     std::map<std::string, std::string> details = {}) {
  // The engine codes stay empty, as these errors arise before a table is read.
  return {400, std::move(code), std::move(message), {}, std::move(details)};
}

// A whole number of digits alone within [low, high]; false for anything else.
bool WholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // Eighteen digits at most always fit an int64_t, so the conversion below cannot overflow and its
  // result needs no check. Leading zeros pass ("007" is 7); a sign or a space does not.
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  // The value is stored even when it is out of range, so a caller must not use it after false.
  return value >= low && value <= high;
}

bool Flag(const TParam& param, bool& value, TApiError& error) {
  if (param.Value == "1" || param.Value == "0") {
    value = param.Value == "1";
    return true;
  }
  error = BadRequest("bad_parameter", param.Name + " is 0 or 1, not '" + param.Value + "'",
                     {{"parameter", param.Name}});
  return false;
}

// A name or value as the criteria hold it: UTF-8 decoded, in CP866, upper-cased.
bool CriterionText(const std::string& given, const char* what, std::string& text,
                   TApiError& error) {
  std::u32string points;
  for (std::size_t at = 0; at < given.size();) {
    char32_t c = 0;
    const std::size_t size = DecodeUtf8At(given, at, c);
    // A size of 0 marks bytes that are not UTF-8; stopping here also keeps the loop from standing
    // still, as it moves on by that size.
    if (size == 0) {
      error = BadRequest("not_utf8", std::string(what) + " is not valid UTF-8");
      return false;
    }
    points.push_back(c);
    at += size;
  }
  char32_t lacking = 0;
  // On failure, lacking holds the character that has no place in CP866, and the message names it.
  if (!CodePointsToOemUpper(points, text, lacking)) {
    error = BadRequest("not_cp866",
                       std::string(what) + " '" + given +
                           "' holds a character the tables cannot hold: '" + Utf8Of(lacking) + "'",
                       {{"text", given}, {"character", Utf8Of(lacking)}});
    return false;
  }
  return true;
}

}  // namespace

bool ReadLookupParams(const std::vector<TParam>& params, TParamUse use, int64_t maxRows,
                      TLookupParams& lookup, TApiError& error) {
  lookup = TLookupParams();
  // The default must not exceed the server's own maximum: with maxRows 50 and a default of 100,
  // the limit would be 50.
  lookup.Limit = std::min(DefaultLimit, maxRows);
  bool seenOrg = false;
  bool seenLimit = false;
  bool seenNext = false;
  bool seenDeleted = false;
  for (const TParam& param : params) {
    if (!param.Name.empty() && param.Name.front() == '_') {
      const bool fieldsOnly = use == TParamUse::Fields;
      // Points to the flag of a known option, or to nothing for an unknown one. The order matters:
      // _org is tested before fieldsOnly, so it is the one option a request for the fields
      // accepts.
      bool* seen = param.Name == "_org"       ? &seenOrg
                   : fieldsOnly               ? nullptr
                   : param.Name == "_limit"   ? &seenLimit
                   : param.Name == "_next"    ? &seenNext
                   : param.Name == "_deleted" ? &seenDeleted
                                              : nullptr;
      if (seen == nullptr) {
        error = BadRequest("unknown_parameter", "no parameter " + param.Name,
                           {{"parameter", param.Name}});
        return false;
      }
      // A repeat is refused even when it gives the same value, so no order of parameters decides
      // which one wins.
      if (*seen) {
        error = BadRequest("bad_parameter", param.Name + " is given more than once",
                           {{"parameter", param.Name}});
        return false;
      }
      *seen = true;
      if (param.Name == "_org") {
        if (!Flag(param, lookup.Query.OrgMode, error)) return false;
      } else if (param.Name == "_deleted") {
        if (!Flag(param, lookup.Deleted, error)) return false;
      } else if (param.Name == "_limit") {
        if (!WholeNumber(param.Value, 1, maxRows, lookup.Limit)) {
          error = BadRequest("bad_limit",
                             "_limit is a whole number from 1 to " + std::to_string(maxRows) +
                                 ", not '" + param.Value + "'",
                             {{"limit", std::to_string(maxRows)}, {"value", param.Value}});
          return false;
        }
      } else {
        // Read as 64 bits but bounded by the largest int32_t, 2147483647, so the cast below loses
        // nothing.
        int64_t after = 0;
        if (!WholeNumber(param.Value, 0, std::numeric_limits<int32_t>::max(), after)) {
          error =
              BadRequest("bad_next", "_next is the token a page gave, not '" + param.Value + "'",
                         {{"value", param.Value}});
          return false;
        }
        lookup.After = static_cast<int32_t>(after);
      }
      continue;
    }
    if (use == TParamUse::Fields) {
      error = BadRequest("unknown_parameter", "the fields take no criterion, not " + param.Name,
                         {{"parameter", param.Name}});
      return false;
    }
    TField criterion;
    if (!CriterionText(param.Name, "the field name", criterion.Name, error)) return false;
    if (!CriterionText(param.Value, "the value", criterion.Value, error)) return false;
    // Tested before the empty value is skipped, so "=" alone is an error, while "fam=" is passed
    // over.
    if (criterion.Name.empty()) {
      error = BadRequest("no_field_name", "a criterion without a field name");
      return false;
    }
    // A field left blank, as a form sends it, sets no condition and does not count towards the
    // most criteria allowed.
    if (criterion.Value.empty()) continue;
    // The length is that of the CP866 text, one byte a character: a Cyrillic letter counts as 1,
    // though it took two bytes in UTF-8.
    if (criterion.Value.size() > LongestValue) {
      error = BadRequest("value_too_long",
                         "the value of " + param.Name + " is " +
                             std::to_string(criterion.Value.size()) + " characters long, at most " +
                             std::to_string(LongestValue),
                         {{"field", param.Name},
                          {"length", std::to_string(criterion.Value.size())},
                          {"limit", std::to_string(LongestValue)}});
      return false;
    }
    // Checked before the criterion is added, so exactly MostCriteria are accepted and the next one
    // with a value is refused.
    if (lookup.Query.Criteria.size() == MostCriteria) {
      error =
          BadRequest("too_many_criteria", "at most " + std::to_string(MostCriteria) + " criteria",
                     {{"limit", std::to_string(MostCriteria)}});
      return false;
    }
    // The three lists grow together, so one index finds a criterion and the name and value as the
    // client spelt them, before conversion and upper-casing.
    lookup.Query.Criteria.push_back(std::move(criterion));
    lookup.GivenNames.push_back(param.Name);
    lookup.GivenValues.push_back(param.Value);
  }
  // Counts only what was kept: a request with just "_limit=5" or "fam=" ends here.
  if (use == TParamUse::Lookup && lookup.Query.Criteria.empty()) {
    error = BadRequest("no_criterion", "name a field and the value it begins with, as fam=ivanov");
    return false;
  }
  return true;
}

}  // namespace telq::web
