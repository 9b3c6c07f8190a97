/*
 * Starts the web server: it reads the command line, settles the table directories, opens the
 * listening socket and hands it to the workers. The socket is opened once, ahead of RunWorkers, so
 * the workers all serve the same one, and a bad directory or address ends the program before any
 * worker is started. The function given to RunWorkers builds the service and the HTTP server, so a
 * worker that runs it has its own. Errors in the options, the directories or the address end with
 * status 2.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/areas/startup.h"
#include "engine/base/error_codes.h"
#include "engine/platform/platform.h"
#include "query/tables.h"
#include "web/engine_access.h"
#include "web/http_server.h"
#include "web/options.h"
#include "web/service.h"
#include "web/workers.h"

#ifndef TELQ_VERSION
#define TELQ_VERSION "0"
#endif

namespace {

using namespace telq;
using namespace telq::web;

// Callers rely on this not returning: Listen goes on to use the address list, and Directories its
// results, with no further check after a call.
[[noreturn]] void Fail(const std::string& message, int status = 2) {
  const std::string line = "telq-web: " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::exit(status);
}

// The listening socket, bound and listening; its address as a client would name it in shown.
int Listen(const TWebOptions& options, std::string& shown) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is always digits made from a number, so AI_NUMERICSERV spares a look-up of service
  // names.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.Port);
  if (const int problem = getaddrinfo(options.Host.c_str(), port.c_str(), &hints, &found)) {
    Fail("--listen " + options.Host + ": " + gai_strerror(problem));
  }
  int listening = -1;
  std::string why;
  // A host name can stand for several addresses, IPv4 and IPv6. They are tried in the order given
  // and the first that both binds and listens is kept, so the server listens on one address only.
  for (addrinfo* a = found; a != nullptr && listening < 0; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    const int on = 1;
    // Lets a restarted server bind its port while connections of the previous run still linger in
    // TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, SOMAXCONN) == 0) {
      listening = s;
    } else {
      // The reason is taken before close, which may itself change errno.
      why = std::strerror(errno);
      close(s);
    }
  }
  freeaddrinfo(found);
  // The workers all wait on it; the one that loses a connection to another must not block.
  if (listening >= 0) fcntl(listening, F_SETFL, fcntl(listening, F_GETFL) | O_NONBLOCK);
  if (listening < 0) Fail("cannot listen on " + options.Host + ":" + port + ": " + why);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // Asks the socket for its address instead of repeating the options: with port 0 the system has
  // picked a free port, and only the socket knows which.
  getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &size);
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t boundPort = 0;
  if (bound.ss_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &six->sin6_addr, host, sizeof host);
    boundPort = ntohs(six->sin6_port);
    // An IPv6 address has colons of its own, so it needs brackets before the port, as in
    // [::1]:8866.
    shown = "[" + std::string(host) + "]:" + std::to_string(boundPort);
  } else {
    const auto* four = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &four->sin_addr, host, sizeof host);
    boundPort = ntohs(four->sin_port);
    shown = std::string(host) + ":" + std::to_string(boundPort);
  }
  return listening;
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.rfind('/');
  // Keeps the closing slash, so /usr/bin/telq-web gives /usr/bin/; a path without a slash gives an
  // empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory of each mode's table by the telq command's rules. A mode whose table is not
// found takes the other's directory, and its requests answer that the table is missing; none
// found at all ends the start.
std::array<std::string, 2> Directories(const TWebOptions& options) {
  TDirectoryRules rules;
  rules.Option = options.Dir;
  // A TELQ_DIR that is set but empty counts as not set, and the rules go on to the next place.
  if (const char* dir = std::getenv("TELQ_DIR"); dir != nullptr && *dir != '\0') {
    rules.Environment = dir;
  }
  rules.Installed = InstalledDirectories(ProgramDirectory());
  std::array<std::string, 2> dirs;
  std::array<bool, 2> found{};
  std::string problem;
  // The flag doubles as the index: 0 is the subscribers' table, 1 the organisations'.
  for (const bool org : {false, true}) {
    const TTableChoice choice = ChooseTable(rules, org);
    found[org] = choice.Problem == TTableProblem::None;
    if (found[org]) {
      dirs[org] = choice.Directory;
    } else if (choice.Problem == TTableProblem::NoDirectory) {
      // A directory that is missing or is no directory ends the start at once, even when the other
      // mode's table was found; only a missing table is put off until both modes have been tried.
      Fail(choice.Directory +
           (choice.Error == CodeFileNotFound || choice.Error == CodePathNotFound
                ? ": no such directory"
                : ": cannot look at the directory (error " + std::to_string(choice.Error) + ")"));
    } else if (choice.Problem == TTableProblem::NotADirectory) {
      Fail(choice.Directory +
           ": not a directory; --dir and TELQ_DIR name the directory that "
           "holds the tables");
    } else {
      std::string places;
      for (const std::string& place : choice.LookedIn) {
        places += (places.empty() ? "" : ", ") + place;
      }
      problem = "no table of the directory in " + places +
                ": name the directory that holds it with --dir DIR or TELQ_DIR=DIR";
    }
  }
  if (!found[0] && !found[1]) Fail(problem);
  if (!found[0]) dirs[0] = dirs[1];
  if (!found[1]) dirs[1] = dirs[0];
  return dirs;
}

}  // namespace

int main(int argc, char** argv) {
  TWebOptions options;
  std::string error;
  if (!ParseWebOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "telq-web: %s\nTry 'telq-web --help' for more information.\n",
                 error.c_str());
    return 2;
  }
  if (options.Help || options.Version) {
    std::fputs(options.Help ? WebHelpText().c_str()
                            : "telq-web " TELQ_VERSION
                              "\nLicence MIT: free software, without any warranty.\n",
               stdout);
    return 0;
  }
  TServiceSettings settings;
  settings.Directories = Directories(options);
  settings.MaxRows = options.MaxRows;
  settings.Cors = options.Cors;
  // hardware_concurrency may return 0 when it cannot tell, so at least one worker is asked for.
  const int workers = options.Workers > 0
                          ? options.Workers
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  BlockStopSignals();
  std::string shown;
  const int listening = Listen(options, shown);
  std::fprintf(stderr, "telq-web: listening on http://%s/ (%d worker%s)\n", shown.c_str(), workers,
               workers == 1 ? "" : "s");
  std::fflush(stderr);

  return RunWorkers(workers, [&] {
    EngineStartup();
    UseServerErrorHook();
    TService service(settings);
    THttpServer server(service, TServerLimits{}, options.LogQueries);
    // The handler refers to the server on this worker's stack, so it must not be called once this
    // function has returned.
    StopOnSignal([&server] { server.Stop(); });
    return server.Serve(listening) ? 0 : 1;
  });
}
