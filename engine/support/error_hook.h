// The engine's one road for errors: a code (what went wrong), a subcode (where) and an optional
// text, handed to the replaceable ErrorHook.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/build.h"

namespace telq {

using TErrorHook = void (*)(TCode code, TCode subcode, const char* text);
extern TErrorHook ErrorHook;

void EngineError(TCode code, TCode subcode, const char* text);
void DefaultErrorHook(TCode code, TCode subcode, const char* text);

// The message the default hook shows for a report.
std::string ErrorMessage(TCode code, TCode subcode, const char* text);

// The input/output-error exception of the Win32 program: raised by its default hook and left
// to the run time's handler, which writes a report line and ends with exit code 1.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The report line the run time writes for an unhandled EInOutError (without its line end).
std::string UnhandledExceptionLine(const EInOutError& error);

// What the run time does with an EInOutError nobody catches: writes the report line and ends
// the run with exit code 1.
[[noreturn]] void HaltOnUnhandled(const EInOutError& error);

// Runs the closing steps of a Done, which nothing may leave: a report raised in them ends the
// run there, as an error nobody catches does.
template <class TStep>
void ClosingInDone(TStep&& step) {
  try {
    step();
  } catch (const EInOutError& error) {
    HaltOnUnhandled(error);
  }
}

void ErrorHookStartup();

}  // namespace telq
