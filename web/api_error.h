// An answer that went wrong, as the API gives it: the HTTP status, a code a program can test, a
// message a person can read, and the engine's code and subcode where the engine failed.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/build.h"
#include "web/request.h"

namespace telq::web {

struct TEngineCodes {
  TCode Code = 0;
  TCode Subcode = 0;
};

struct TApiError {
  int Status = 400;
  std::string Code;
  // In English, UTF-8.
  std::string Message;
  std::optional<TEngineCodes> Engine;
  // The parts of the message that vary (the field, the value, a limit), by name, so that the
  // page can say the same in its own language.
  std::map<std::string, std::string> Details;
};

// The error as JSON {"error": {"code", "message"[, "engine_code", "engine_subcode"][,
// "details": {NAME: TEXT, ...}]}}.
TResponse ErrorResponse(const TApiError& error);

// The error the API gives for a status that the HTTP layer sets itself (a request it could not
// read, a path or method it does not serve).
TApiError ErrorOfStatus(int status);

}  // namespace telq::web
