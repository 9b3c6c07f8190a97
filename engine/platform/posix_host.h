// The platform layer of both programs on a POSIX host, one concern a file, and what those files
// ask of each other:
//   posix_files.cc       file calls, locks, attributes, names resolved case-blind, full names,
//                        the file guard, the program's own path
//   posix_console.cc     the console: CP866 and the locale's character set, upper-casing in that
//                        set, output, the terminal's rows, key reads
//   posix_locale.cc      the start-up in the user's locale, the regional date format
//   posix_clock.cc       the date and time of day, the pause of a wait
//   posix_last_error.cc  each program's last-error cell
// Beside them, what every host shares: program_start.cc, the table of host calls
// (host_calls.h) and the fault seam's hook (fault_seam.h), which each host call asks.
#pragma once

#include <cstdint>

#include "engine/build.h"
#include "engine/platform/host_calls.h"

namespace telq::posix {

// The DOS program's cell cleared, and a code kept in the build's cell (posix_last_error.cc).
void ClearDosCell();
void KeepInCell(int32_t code);

// How a file call reaches the last-error cell, by its family in the table of host calls: called
// before the host is asked.
template <THostCall Call>
void CallBegins() {
  constexpr TErrorFamily family = HostCallRow(Call).Family;
  static_assert(family == TErrorFamily::CellKept || family == TErrorFamily::CellLeft,
                "only a file call reaches the last-error cell");
  if constexpr (IsDos && family == TErrorFamily::CellKept) ClearDosCell();
}

// Called when the file call failed with code (the program's own code); answers code.
template <THostCall Call>
int32_t CallFails(int32_t code) {
  constexpr TErrorFamily family = HostCallRow(Call).Family;
  static_assert(family == TErrorFamily::CellKept || family == TErrorFamily::CellLeft,
                "only a file call reaches the last-error cell");
  if constexpr (!IsDos || family == TErrorFamily::CellKept) KeepInCell(code);
  return code;
}

// Builds the console's tables for the character set of the locale in force; PlatformStartup
// calls it once it has taken the user's locale.
void SetUpConsole();

}  // namespace telq::posix
