// The one file of ours that knows the HTTP library: a server that takes requests on a listening
// socket it is given, hands each to the service as a value and writes its answer, with the
// limits that keep a slow or silent client from holding a worker and that bound the connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/service.h"

namespace telq::web {

struct TServerLimits {
  // A request must come whole within the read timeout of its first byte (and begin within it,
  // or within the keep-alive timeout after the one before); a write that finds no room for this
  // long drops the connection.
  std::chrono::milliseconds ReadTimeout{5000};
  std::chrono::milliseconds WriteTimeout{5000};
  // Connections served at once, and waiting for one of them; past both, a few more are answered
  // 503 at once by threads of their own, and past those the server takes no more until there is
  // room (the system's queue of the listening socket holds them, then refuses).
  // A thread waits mostly (for its client, or for the engine, which runs one look-up at a time
  // in a process): enough of them that a load generator's or a proxy's kept-alive connections
  // are all served by one worker.
  std::size_t Threads = 64;
  std::size_t Queue = 64;
  std::size_t RefusingThreads = 2;
  std::size_t RefusingQueue = 64;
  // Requests on one connection, and how long it waits idle for the next.
  std::size_t KeepAliveRequests = 100;
  std::chrono::seconds KeepAliveTimeout{5};
  // A body is no part of a request here; a larger one is 413.
  std::size_t MaxBody = 8192;
  // The request line and every header line together: past it the request is answered 431 and
  // its connection closed, so that a client cannot keep a worker reading header lines until its
  // deadline.
  std::size_t MaxHead = 64 * 1024;
};

// What the log line of a request holds.
struct TRequestRecord {
  std::string Method;
  // The path, with the query string (after '?') only where queries are logged.
  std::string Target;
  int Status = 0;
  int64_t Records = -1;
  double Ms = 0;
};

// The log line of a request, its time first, a line end behind it.
std::string LogLine(const TRequestRecord& record, std::chrono::system_clock::time_point when);

class THttpServer {
 public:
  THttpServer(TService& service, const TServerLimits& limits, bool logQueries);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Serves on listening, a bound, listening, non-blocking socket (which other processes may
  // share), until Stop; then finishes the requests under way (a request not read within a second
  // of the stop is not waited for) and answers. False when the socket failed under it.
  bool Serve(int listening);
  // From any thread: takes no more connections.
  void Stop();

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace telq::web
