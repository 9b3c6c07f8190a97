/*
 * Swaps ErrorHook for a static function that reaches the newest live capture through current;
 * captures nest, so they must end in reverse order.
 */
#include "tests/helpers/error_capture.h"

namespace telq::test {

namespace {
TErrorCapture* current = nullptr;
}

TErrorCapture::TErrorCapture() : saved_(ErrorHook), outer_(current) {
  current = this;
  ErrorHook = &TErrorCapture::Record;
}

TErrorCapture::~TErrorCapture() {
  current = outer_;
  ErrorHook = saved_;
}

void TErrorCapture::Record(TCode code, TCode subcode, const char* text) {
  current->reports_.push_back({code, subcode, text ? text : "", text != nullptr});
}

}  // namespace telq::test
