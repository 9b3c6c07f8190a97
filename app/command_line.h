// The command line: run settings and the criteria list, every argument upper-cased into CP866.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/build.h"

namespace telq {

// One criterion: a field name and the text its value must begin with. Nodes live until the
// program ends.
struct TField {
  std::string Name;
  std::string Value;
  TField* Next = nullptr;
};

// Lines to list; 0 means no limit. The DOS program keeps it in 16 bits.
using TPageLimit = std::conditional_t<IsDos, int16_t, int32_t>;

// The longest argument the Win32 program takes (its conversion buffer holds 261 bytes).
inline constexpr std::size_t ArgumentLimit = 260;

extern bool OrgMode;
extern TPageLimit PageLimit;
// Head of the criteria list, or none.
extern TField* Criteria;

// OrgMode off, the list empty, the default page limit (23 in the DOS program; the console's rows
// less three in the Win32 program, or no limit when there is no console of more than one row).
void InitSettings();

// Scans the arguments after the program name, as the host gives them. True when there is a
// query to run, false when the usage screen is to be shown.
bool ParseCommandLine(const std::vector<std::string>& arguments);

// The upper-casing and code-page step applied to every argument.
std::string OemUpper(std::string_view argument);

}  // namespace telq
