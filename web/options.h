// telq-web's command line, read as getopt_long reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telq::web {

struct TWebOptions {
  // Where to listen: a numeric address or a host name, and a port (0: any free one).
  std::string Host = "127.0.0.1";
  uint16_t Port = 8866;
  std::optional<std::string> Dir;
  // Worker processes; 0: one a core.
  int Workers = 0;
  int64_t MaxRows = 1000;
  bool Cors = false;
  bool LogQueries = false;
  bool Help = false;
  bool Version = false;
};

// The options of arguments (without the program's name); false with the message of a usage
// error.
bool ParseWebOptions(const std::vector<std::string>& arguments, TWebOptions& options,
                     std::string& error);

// ADDR:PORT, [IPv6]:PORT or PORT alone into host and port; false for anything else.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port);

std::string WebHelpText();

}  // namespace telq::web
