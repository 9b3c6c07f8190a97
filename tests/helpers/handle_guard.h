// A handle of the platform layer closed at the end of a scope, so that a failing assertion
// leaves no file open behind it (the Windows host would then refuse to remove the folder).
#pragma once

#include "engine/platform/platform.h"

namespace telq::test {

class THandleGuard {
 public:
  explicit THandleGuard(THandle handle) : handle_(handle) {}
  ~THandleGuard() {
    if (handle_ != BadHandle) OsClose(handle_);
  }
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;
  THandle Get() const { return handle_; }

 private:
  THandle handle_;
};

}  // namespace telq::test
