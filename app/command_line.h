// The command line: the query it gives, every argument upper-cased into CP866.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "query/query.h"

namespace telq {

// The longest argument the Win32 program takes (its conversion buffer holds 261 bytes).
inline constexpr std::size_t ArgumentLimit = 260;

// The query before the command line: no criteria, OrgMode off, the default page limit (23 in
// the DOS program; the console's rows less three in the Win32 program, or no limit when there
// is no console of more than one row).
TQuery InitSettings();

// Scans the arguments after the program name, as the host gives them, into query: the
// settings, and criteria appended to those it holds. True when there is a query to run, false
// when the usage screen is to be shown.
bool ParseCommandLine(const std::vector<std::string>& arguments, TQuery& query);

// The upper-casing and code-page step applied to every argument.
std::string OemUpper(std::string_view argument);

}  // namespace telq
