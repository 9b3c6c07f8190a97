// Each program's last-error cell on a POSIX host. The DOS program has one 16-bit cell of its
// own: the handle calls clear it before they start and put their code into it when they fail;
// the commit and the locks leave it alone and answer their code instead, and the attribute query
// leaves it alone and answers only -1 (each call's family in host_calls.h). The Win32 program's
// last-error value belongs to the thread, every failing call sets it, and a call that succeeds
// leaves it as it was.
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "engine/platform/posix_host.h"

namespace telq {

namespace {

// The cell, of the build's code type (16 bits in the DOS program).
TCode& Cell() {
  if constexpr (IsDos) {
    static TCode cell = 0;
    return cell;
  } else {
    thread_local TCode cell = 0;
    return cell;
  }
}

}  // namespace

namespace posix {

void ClearDosCell() {
  Cell() = 0;
}

void KeepInCell(int32_t code) {
  Cell() = static_cast<TCode>(code);
}

}  // namespace posix

int32_t TakeOsError() {
  const int32_t code = Cell();
  Cell() = 0;
  return code;
}

void PutOsError(int32_t code) {
  Cell() = static_cast<TCode>(code);
}

}  // namespace telq
