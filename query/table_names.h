// The table files of the telephone directory, by mode: what every front end looks for, the
// classic one beside its program, the others by the directory rules (query/tables.h).
#pragma once

#include <span>
#include <string_view>

namespace telq {

// The table files of a mode, in the order they are looked for: ats_dom.dbf, else adres.dbf;
// ats_org.dbf in the organisations mode.
std::span<const std::string_view> TableFileNames(bool orgMode);

}  // namespace telq
