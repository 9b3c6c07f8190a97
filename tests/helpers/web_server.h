// telq-web run for real by a test: started on a loopback port of its own choosing (the test reads
// which from its first line), its log kept, stopped by a signal or killed with every worker when
// the object goes; and a plain HTTP client that sends any bytes, so that a test can send what no
// library would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/helpers/dbf_builder.h"

namespace telq::test {

// The program the tests run: telq-web is built on the Win32 program's engine alone.
#ifdef TELQ_WEB
inline constexpr const char* WebProgram = TELQ_WEB;
#else
inline constexpr const char* WebProgram = "";
#endif

// An answer as read off the socket. Status 0: none came (the connection was refused, reset or
// closed first).
struct THttpAnswer {
  int Status = 0;
  // The header names in small letters.
  std::map<std::string, std::string> Headers;
  std::string Body;

  std::string Header(const std::string& lowerName) const {
    const auto found = Headers.find(lowerName);
    return found == Headers.end() ? std::string() : found->second;
  }
};

// Sends request (bytes as they are) to 127.0.0.1:port and reads the answer until the server
// closes or the answer's length is read; gives up after timeout.
THttpAnswer HttpExchange(int port, const std::string& request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
// A GET of target with Connection: close and any further header lines ("Name: value").
THttpAnswer HttpGet(int port, const std::string& target,
                    const std::vector<std::string>& headers = {});
// A connection to 127.0.0.1:port; -1 when refused.
int ConnectTo(int port);

class TWebServer {
 public:
  // Starts the program (telq-web, or program) on 127.0.0.1, port 0, with these further arguments;
  // waits until it listens. A server that does not is a test failure (Port() is then 0).
  explicit TWebServer(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      const std::string& program = WebProgram);
  // Kills the server and its workers where they still run.
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // What it has written to standard error so far.
  std::string Log() const;
  // Sends signal to the server (not its workers).
  void Signal(int signal);
  // Waits at most timeout for the server to end; its status as the shell sees it, -1 when it
  // did not end.
  int Wait(std::chrono::milliseconds timeout);
  // Whether the server's process still runs.
  bool Running();

 private:
  TTempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

}  // namespace telq::test
