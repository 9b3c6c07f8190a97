// The telq command's command line: options as getopt_long takes them, anywhere and up to "--",
// the classic spellings in front of the first field, then the criteria, every one upper-cased
// into CP866 as the Win32 program does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "query/encodings.h"
#include "query/query.h"

namespace telq::command {

struct TCommand {
  // The criteria and the organisations mode; the page limit stays 0 (see Limit).
  TQuery Query;
  std::optional<std::string> Dir;
  TFormat Format = TFormat::Table;
  // Field names or aliases, upper-cased CP866; none: the default fields.
  std::optional<std::vector<std::string>> Fields;
  // At most this many records; 0: all of them.
  int64_t Limit = 0;
  bool Count = false;
  bool Deleted = false;
  bool NoPager = false;
  bool Help = false;
  bool Version = false;
};

// The longest name or value of a criterion, in CP866 bytes: what the record search compares.
inline constexpr std::size_t CriterionLimit = 255;

// Reads the arguments after the program's name, as the host gives them. False, with the message
// of the usage error (without "telq: ") in error, when they make no command.
bool ParseCommandLine(const std::vector<std::string>& arguments, TCommand& command,
                      std::string& error);

}  // namespace telq::command
