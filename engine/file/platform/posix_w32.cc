// The Win32 program's last-error value on a POSIX host: it belongs to the thread, every failing
// call sets it, and a call that succeeds leaves it as it was.
#include "engine/file/platform/platform.h"
#include "engine/file/platform/posix_host.h"

namespace telq {

namespace {

thread_local int32_t lastError = 0;

}  // namespace

namespace posix {

void CallBegins(TCall) {}

int32_t CallFails(TCall, int32_t code) {
  lastError = code;
  return code;
}

}  // namespace posix

int32_t TakeOsError() {
  const int32_t code = lastError;
  lastError = 0;
  return code;
}

void PutOsError(int32_t code) {
  lastError = code;
}

}  // namespace telq
