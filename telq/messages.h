// What the telq command says on standard error: "telq: <what happened>: <why>", in the user's
// language, in the output's character set.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace telq::command {

inline constexpr const char* CommandName = "telq";

// A message with its places {0}, {1}, ... filled in by args, in order.
std::string Format(std::string_view message, std::initializer_list<std::string_view> args);

// Writes "telq: " + message and a line end to standard error.
void Say(std::string_view message);

// A text of the user's for a message: a long one is cut, so that a message stays a line.
std::string Quoted(std::string_view text);

// A CP866 text of the tables or of the criteria in the output's character set, quoted as Quoted.
std::string QuotedOem(std::string_view cp866);

// The usage error's second line, the way to the usage text.
void SayTryHelp();

}  // namespace telq::command
