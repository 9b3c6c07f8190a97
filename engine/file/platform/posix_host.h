// How the calls of the POSIX layer (posix_host.cc) reach each program's last-error cell
// (posix_last_error.cc).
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

// Called before the host is asked.
void CallBegins(TCall call);
// Called when the call failed with code (the program's own code); answers code.
int32_t CallFails(TCall call, int32_t code);

}  // namespace telq::posix
