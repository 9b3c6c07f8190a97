// The DOS program's last-error cell on a POSIX host: one 16-bit cell of its own. The handle
// calls clear it before they start and put their code into it when they fail; the attribute
// query, the commit and the locks leave it alone and answer their code instead.
#include "engine/file/platform/platform.h"
#include "engine/file/platform/posix_host.h"

namespace telq {

namespace {

int16_t lastError = 0;

constexpr bool KeepsCodeInCell(posix::TCall call) {
  return call <= posix::TCall::Truncate;
}

}  // namespace

namespace posix {

void CallBegins(TCall call) {
  if (KeepsCodeInCell(call)) lastError = 0;
}

int32_t CallFails(TCall call, int32_t code) {
  if (KeepsCodeInCell(call)) lastError = static_cast<int16_t>(code);
  return code;
}

}  // namespace posix

int32_t TakeOsError() {
  const int32_t code = lastError;
  lastError = 0;
  return code;
}

void PutOsError(int32_t code) {
  lastError = static_cast<int16_t>(code);
}

}  // namespace telq
