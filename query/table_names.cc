/*
 * Names each mode's table files in search order; the spans view constant arrays, so they stay
 * valid throughout the run.
 */
#include "query/table_names.h"

#include <array>

namespace telq {

namespace {

constexpr std::array<std::string_view, 2> SubscriberTables = {"ats_dom.dbf", "adres.dbf"};
constexpr std::array<std::string_view, 1> OrganisationTables = {"ats_org.dbf"};

}  // namespace

std::span<const std::string_view> TableFileNames(bool orgMode) {
  if (orgMode) return OrganisationTables;
  return SubscriberTables;
}

}  // namespace telq
