// Records every report of the error road while it lives, in place of the default hook, so that
// tests can see the codes, subcodes and texts without ending the test program.
#pragma once

#include <string>
#include <vector>

#include "engine/support/error_hook.h"

namespace telq::test {

struct TReport {
  TCode Code;
  TCode Subcode;
  std::string Text;
  bool HasText;
  bool operator==(const TReport&) const = default;
};

class TErrorCapture {
 public:
  TErrorCapture();
  ~TErrorCapture();
  TErrorCapture(const TErrorCapture&) = delete;
  TErrorCapture& operator=(const TErrorCapture&) = delete;

  const std::vector<TReport>& Reports() const { return reports_; }
  bool Empty() const { return reports_.empty(); }
  void Clear() { reports_.clear(); }

 private:
  static void Record(TCode code, TCode subcode, const char* text);
  TErrorHook saved_;
  std::vector<TReport> reports_;
  TErrorCapture* outer_;
};

}  // namespace telq::test
