// The engine as a server uses it: one look-up at a time in a process (its work areas and error
// hook are the process's own), each table opened for the request that reads it, read-only and
// shared, and closed again, so that nothing read is kept to go stale; a failure of the engine
// ends that request alone.
#pragma once

#include <string>

#include "engine/build.h"

namespace telq::web {

// A failure the engine reported on its error road, carried to the end of the request.
struct TEngineFailure {
  TCode Code = 0;
  TCode Subcode = 0;
  std::string Text;
};

// Puts the server's hook on the error road: a failure is thrown as a TEngineFailure; a warning
// of a stored value that is no number lets the look-up go on, the value counting as 0, as the
// telq command counts it.
void UseServerErrorHook();

// What went wrong, for a person, naming the table by its file name alone.
std::string EngineFailureMessage(const TEngineFailure& failure, const std::string& table);

// The path of the mode's table in dir, found as the telq command finds it; empty when dir holds
// none.
std::string TablePathIn(const std::string& dir, bool orgMode);

// Opens path in area 1, read-only and shared; false when the engine built no table. A failure
// of the engine is thrown.
bool OpenTable(const std::string& path);

// Closes every table, also after a failure: what a request opened never outlives it.
void CloseTables();

}  // namespace telq::web
