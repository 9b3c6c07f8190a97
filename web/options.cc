/*
 * Turns the command line into TWebOptions, with getopt_long splitting the options and Number and
 * ParseListen checking their values. Options are stored as they are met, so after a failure the
 * structure may hold those that came before the bad one, and the caller should use only the
 * message. A repeated option that takes a value keeps the last one.
 */
#include "web/options.h"

#include <getopt.h>

#include <charconv>

namespace telq::web {

namespace {

// The whole text must be a number: from_chars takes no leading space or plus sign, and the end
// check refuses 80x. A number out of range still lands in value, so 70000 read as a port returns
// false with value at 70000; use value only after true.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return problem == std::errc() && end == text.data() + text.size() && value >= low &&
         value <= high;
}

}  // namespace

bool ParseListen(const std::string& text, std::string& host, uint16_t& port) {
  // Without a colon the whole text is the port, so 9000 changes the port and leaves the caller's
  // host as it was. An empty host, as in :9000, does the same.
  std::string portText = text;
  std::string hostText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // For [::1]:80 the bracket closes at 4, the colon must stand at 5 and the port starts at 6.
    // The size is checked first so that text[close + 1] is not read past the end.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    hostText = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    hostText = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // An IPv6 address without brackets is refused, since in ::1:80 nothing tells the port from the
    // last group.
    if (hostText.find(':') != std::string::npos) return false;
  }
  int64_t value = 0;
  if (!Number(portText, 0, 65535, value)) return false;
  // Host and port are written only after every check has passed, so a refused text leaves both
  // unchanged.
  if (!hostText.empty()) host = hostText;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseWebOptions(const std::vector<std::string>& arguments, TWebOptions& options,
                     std::string& error) {
  // Numbers from 256 up lie above any character, so they cannot clash with 'h', 'V', ':' or '?' as
  // getopt_long returns them.
  enum : int { OptListen = 256, OptDir, OptWorkers, OptMaxRows, OptCors, OptLogQueries };
  static const option Long[] = {
      {"listen", required_argument, nullptr, OptListen},
      {"dir", required_argument, nullptr, OptDir},
      {"workers", required_argument, nullptr, OptWorkers},
      {"max-rows", required_argument, nullptr, OptMaxRows},
      {"cors", no_argument, nullptr, OptCors},
      {"log-queries", no_argument, nullptr, OptLogQueries},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string> copies = {"telq-web"};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // getopt_long wants writable char pointers. These point into copies, which must not grow or
  // change from here on.
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  // getopt keeps its place in globals. Setting optind to 0 makes glibc start afresh, so the
  // function can be called more than once in a process; opterr 0 keeps getopt from printing
  // messages of its own.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(copies.size());
  int64_t value = 0;
  while (true) {
    const int before = optind;
    // The plus stops the scan at the first argument that is no option, and the colon makes a
    // missing value come back as ':' and not as '?'.
    const int c = getopt_long(argc, argv.data(), "+:hV", Long, nullptr);
    if (c == -1) break;
    const std::string given = before < argc ? copies[before] : std::string();
    switch (c) {
      case OptListen:
        if (!ParseListen(optarg, options.Host, options.Port)) {
          error = "--listen takes ADDR:PORT, not '" + std::string(optarg) + "'";
          return false;
        }
        break;
      case OptDir:
        options.Dir = optarg;
        break;
      case OptWorkers:
        if (!Number(optarg, 1, 256, value)) {
          error = "--workers takes a number from 1 to 256, not '" + std::string(optarg) + "'";
          return false;
        }
        options.Workers = static_cast<int>(value);
        break;
      case OptMaxRows:
        if (!Number(optarg, 1, 1000000, value)) {
          error = "--max-rows takes a number from 1 to 1000000, not '" + std::string(optarg) + "'";
          return false;
        }
        options.MaxRows = value;
        break;
      case OptCors:
        options.Cors = true;
        break;
      case OptLogQueries:
        options.LogQueries = true;
        break;
      case 'h':
        options.Help = true;
        break;
      case 'V':
        options.Version = true;
        break;
      case ':':
        error = "option '" + given + "' needs an argument";
        return false;
      default:
        error = "unknown option '" + given + "'";
        return false;
    }
  }
  // The scan stopped before the end, so copies[optind] is the first plain argument, as in telq-web
  // --cors extra.
  if (optind < argc) {
    error = "no argument is taken besides the options, not '" + copies[optind] + "'";
    return false;
  }
  return true;
}

std::string WebHelpText() {
  return "Usage: telq-web [OPTION]...\n"
         "Serve the telephone directory as a web page and a JSON API.\n"
         "\n"
         "      --listen=ADDR:PORT  where to listen (default 127.0.0.1:8866)\n"
         "      --dir=DIR           the directory that holds the tables\n"
         "      --workers=N         look-ups that run at once (default: one a core)\n"
         "      --max-rows=N        the most rows a page may ask for (default 1000)\n"
         "      --cors              let pages of other origins read the API\n"
         "      --log-queries       log the query strings too (they hold people's names)\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "The directory is --dir, else TELQ_DIR, else the current directory where it\n"
         "holds the tables, else the sample directory installed with telq.\n"
         "GET / is the page; GET /api/lookup?fam=... the JSON API; see telq-web(1).\n";
}

}  // namespace telq::web
