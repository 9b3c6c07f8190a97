// The platform layer of both programs on a POSIX host, one concern a file, and what those files
// ask of each other:
//   posix_files.cc       file calls, locks, attributes, names resolved case-blind, full names,
//                        the file guard, the program's own path
//   posix_console.cc     the console: CP866 and the locale's character set, upper-casing in that
//                        set, output, the terminal's rows, key reads
//   posix_locale.cc      the start-up in the user's locale, the regional date format
//   posix_clock.cc       the date and time of day, the pause of a wait
//   posix_last_error.cc  each program's last-error cell
// Beside them, what every host shares: program_start.cc and the fault seam's hook
// (fault_seam.h), which every file, console and key call and the clock ask first.
#pragma once

#include <cstdint>

namespace telq::posix {

// The platform calls that can fail with an OS code, in the order of their families: the first
// seven keep their code in the DOS program's cell, the others answer it.
enum class TCall {
  Open,
  Create,
  Read,
  Write,
  Close,
  Seek,
  Truncate,
  Attributes,
  Commit,
  Lock,
  Unlock
};

// How the file calls reach the last-error cell. Called before the host is asked.
void CallBegins(TCall call);
// Called when the call failed with code (the program's own code); answers code.
int32_t CallFails(TCall call, int32_t code);

// Builds the console's tables for the character set of the locale in force; PlatformStartup
// calls it once it has taken the user's locale.
void SetUpConsole();

}  // namespace telq::posix
