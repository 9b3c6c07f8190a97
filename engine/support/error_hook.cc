/*
 * Hands each report to the function in ErrorHook and supplies the default one, which picks by
 * build, code and subcode whether to return, end the run through Halt or throw EInOutError with
 * ErrorMessage's text.
 */
#include "engine/support/error_hook.h"

#include "engine/base/error_codes.h"
#include "engine/platform/platform.h"
#include "engine/support/runtime.h"

namespace telq {

TErrorHook ErrorHook = DefaultErrorHook;

void EngineError(TCode code, TCode subcode, const char* text) {
  ErrorHook(code, subcode, text);
}

std::string ErrorMessage(TCode code, TCode subcode, const char* text) {
  std::string message = "Tessary Error " + std::to_string(code);
  if constexpr (IsDos) {
    if (subcode != SubWarning) message += ", SubCode " + std::to_string(subcode);
    if (text != nullptr) message += std::string(", ") + text;
    return BuildText(message);
  } else {
    message += ", SubCode " + std::to_string(subcode) + "  ";
    if (text != nullptr) message += text;
    return message;
  }
}

std::string UnhandledExceptionLine(const EInOutError& error) {
  return std::string("Exception EInOutError: ") + error.what();
}

void HaltOnUnhandled(const EInOutError& error) {
  ConsoleWrite(UnhandledExceptionLine(error) + LineEnd);
  Halt(1);
}

void DefaultErrorHook(TCode code, TCode subcode, const char* text) {
  if constexpr (IsDos) {
    std::string message = ErrorMessage(code, subcode, text);
    // Only a warning comes back to the caller, once a key is read; any other report ends the run,
    // even one with code 0.
    if (subcode == SubWarning) {
      ConsoleWrite(std::string("\a") + LineEnd + message + LineEnd);
      ConsoleFlush();
      ReadKey();
      return;
    }
    ConsoleWrite(message + LineEnd);
    Halt(0);
  } else {
    if (code == 0) return;
    // A negative subcode ends the run with no message and the code as exit code: a bad list index,
    // 213 with subcode -1, exits with 213.
    if (subcode < 0) Halt(code);
    throw EInOutError(ErrorMessage(code, subcode, text));
  }
}

void ErrorHookStartup() {
  ErrorHook = DefaultErrorHook;
}

}  // namespace telq
