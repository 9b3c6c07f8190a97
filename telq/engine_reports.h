// The engine's reports as the telq command gives them: its own hook on the engine's error road,
// which warns of a damaged value once a field and lets the run go on, and ends the run on every
// failure with a message that names the file as the user gave it and keeps the engine's codes.
#pragma once

#include <string>

#include "engine/build.h"

namespace telq::command {

// The table the run reads, as the user would name it, and its directory (empty: the current
// one): the names the messages give the engine's files.
void ReportTableAs(const std::string& shownPath, const std::string& directory);

// The hook, which the command puts in place of the default one.
void CommandErrorHook(TCode code, TCode subcode, const char* text);

// What an OS code of the Win32 program means, in the user's language.
std::string OsReason(TCode code);

// The message of a failure (without "telq: ").
std::string FailureMessage(TCode code, TCode subcode, const char* text);

// Ends the run on a failure: the output finished, the message said, status 2.
[[noreturn]] void Fail(const std::string& message);

}  // namespace telq::command
