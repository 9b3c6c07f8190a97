#include "web/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace telq::web {

namespace {

using Clock = std::chrono::steady_clock;

// What the request of this thread came to, for its log line.
thread_local int64_t answeredRecords = -1;
thread_local Clock::time_point requestStart;
thread_local bool started = false;
// Whether the request reached the service: one that the library answered itself (a request it
// could not read) may have left the rest of its bytes unread, and the connection is closed.
thread_local bool handled = false;
// Whether the request of this thread was cut off because its head grew past the limit.
thread_local bool headTooLarge = false;

// The longest wait of a poll, so that a thread notices a stop.
constexpr int PollSliceMs = 200;

int MsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// Waits for events on socket until deadline; false when it passed first.
bool WaitFor(int socket, short events, Clock::time_point deadline) {
  while (true) {
    const int wait = MsUntil(deadline);
    if (wait == 0) return false;
    pollfd p{socket, events, 0};
    const int n = poll(&p, 1, wait);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A server's stop: once stopped, a request not read by the deadline is not waited for.
struct TStop {
  std::atomic<bool> Stopped = false;
  std::atomic<Clock::rep> Deadline = Clock::time_point::max().time_since_epoch().count();

  void Now(std::chrono::milliseconds grace) {
    Deadline = (Clock::now() + grace).time_since_epoch().count();
    Stopped = true;
  }
  Clock::time_point End(Clock::time_point deadline) const {
    if (!Stopped) return deadline;
    return std::min(deadline, Clock::time_point(Clock::duration(Deadline.load())));
  }
};

// A connection as the library reads and writes it: reading the head and body of a request ends
// at its deadline, however the client spreads its bytes, and a stop brings the deadline near;
// each write waits at most the write timeout for room.
class TConnectionStream : public httplib::Stream {
 public:
  TConnectionStream(int socket, std::chrono::milliseconds writeTimeout, std::size_t maxHead,
                    const TStop& stop)
      : socket_(socket), writeTimeout_(writeTimeout), maxHead_(maxHead), stop_(stop) {}

  void ReadUntil(Clock::time_point deadline) { readDeadline_ = deadline; }
  // A request's head begins: its bytes are counted up to its blank line, and a head that goes
  // on past the limit reads as a failed read (the library answers it, and the rest stays unread).
  void StartHead() {
    inHead_ = true;
    headBytes_ = 0;
    headEnd_ = 0;
    headTooLarge = false;
  }
  // Whether bytes of a request already wait, read or not.
  bool Pending() const { return begin_ < end_; }

  bool is_readable() const override { return Pending() || Readable(); }
  bool is_writable() const override {
    return WaitFor(socket_, POLLOUT, Clock::now() + writeTimeout_);
  }

  ssize_t read(char* out, size_t size) override {
    if (!Pending()) {
      if (!Readable()) return -1;
      const ssize_t n = recv(socket_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n <= 0) return n < 0 ? -1 : 0;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t taken = std::min(size, end_ - begin_);
    if (inHead_) {
      if (headBytes_ >= maxHead_) {
        headTooLarge = true;
        return -1;
      }
      taken = std::min(taken, maxHead_ - headBytes_);
      CountHead(buffer_ + begin_, taken);
    }
    std::memcpy(out, buffer_ + begin_, taken);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  // What the system takes of bytes now: a send that waited for all of them would wait as long
  // as the client takes to read them.
  ssize_t write(const char* bytes, size_t size) override {
    while (true) {
      const ssize_t n = send(socket_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (!is_writable()) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  int socket() const override { return socket_; }

 private:
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ip.clear();
    port = -1;
    if (get(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
      const auto& four = reinterpret_cast<const sockaddr_in&>(address);
      inet_ntop(AF_INET, &four.sin_addr, text, sizeof text);
      port = ntohs(four.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
      inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
      port = ntohs(six.sin6_port);
    }
    ip = text;
  }

  // The head ends with an empty line after a line end: "\n\r\n" (the library skips a line that
  // ends in a bare "\n").
  void CountHead(const char* bytes, std::size_t size) {
    headBytes_ += size;
    for (std::size_t i = 0; i < size && inHead_; ++i) {
      if (bytes[i] == '\n') {
        if (headEnd_ == 2) inHead_ = false;
        headEnd_ = 1;
      } else {
        headEnd_ = bytes[i] == '\r' && headEnd_ == 1 ? 2 : 0;
      }
    }
  }

  // Waits for bytes until the deadline, in slices, so that a stop meanwhile is seen.
  bool Readable() const {
    while (true) {
      const Clock::time_point end = stop_.End(readDeadline_);
      if (Clock::now() >= end) return false;
      if (WaitFor(socket_, POLLIN,
                  std::min(end, Clock::now() + std::chrono::milliseconds(PollSliceMs)))) {
        return true;
      }
    }
  }

  const int socket_;
  const std::chrono::milliseconds writeTimeout_;
  const std::size_t maxHead_;
  const TStop& stop_;
  bool inHead_ = false;
  std::size_t headBytes_ = 0;
  // How much of "\n\r\n" the last bytes of the head were.
  int headEnd_ = 0;
  Clock::time_point readDeadline_;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The library's request handling (parsing, routing, writing, logging) on connections that this
// server accepts and schedules itself.
class TConnectionServer : public httplib::Server {
 public:
  // Serves the requests of one connection one after the other while it keeps alive, then closes
  // it; after a stop, the request under way alone.
  void ServeConnection(int socket, const TServerLimits& limits, const TStop& stop) {
    TConnectionStream stream(socket, limits.WriteTimeout, limits.MaxHead, stop);
    for (std::size_t served = 0; served < limits.KeepAliveRequests; ++served) {
      // The first request has the read timeout to begin; a later one, the keep-alive timeout.
      const auto idle = served == 0 ? limits.ReadTimeout : limits.KeepAliveTimeout;
      if (stop.Stopped && served > 0 && !stream.Pending()) break;
      stream.ReadUntil(Clock::now() + idle);
      if (!stream.is_readable()) break;
      // Then the whole request within the read timeout, however slowly it comes.
      stream.ReadUntil(Clock::now() + limits.ReadTimeout);
      bool closed = false;
      handled = false;
      stream.StartHead();
      const bool last = served + 1 == limits.KeepAliveRequests || stop.Stopped;
      const bool ok = process_request(stream, last, closed, [&](httplib::Request& req) {
        stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
      });
      if (!ok || closed || last || !handled) break;
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
  }
};

// The answer to a connection that came while every thread was busy and the queue full, with the
// headers of every other answer.
std::string BusyAnswer(bool cors) {
  TResponse answer = ErrorResponse(ErrorOfStatus(503));
  answer.SetHeader("Retry-After", "1");
  std::string text = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + answer.ContentType +
                     "\r\nContent-Length: " + std::to_string(answer.Body.size()) +
                     "\r\nConnection: close\r\n";
  AddCommonHeaders(answer, cors);
  for (const THeader& header : answer.Headers) text += header.Name + ": " + header.Value + "\r\n";
  return text + "\r\n" + answer.Body;
}

void PutAnswer(const TResponse& answer, httplib::Response& res) {
  res.status = answer.Status;
  for (const THeader& header : answer.Headers) res.set_header(header.Name, header.Value);
  // An answer of no content has no type either.
  if (answer.Status == 204) return;
  res.set_content(answer.Body, answer.ContentType.empty() ? "text/plain" : answer.ContentType);
}

}  // namespace

std::string LogLine(const TRequestRecord& record, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &parts);
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", record.Ms);
  // What a client sent is logged with its control bytes as '?', so that a line stays one line.
  std::string target = record.Target.empty() ? "-" : record.Target;
  std::string method = record.Method.empty() ? "-" : record.Method;
  for (std::string* text : {&target, &method}) {
    for (char& c : *text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
  }
  return std::string(time) + " " + method + " " + target + " " + std::to_string(record.Status) +
         " " + (record.Records < 0 ? "-" : std::to_string(record.Records)) + " " + ms + "\n";
}

class THttpServer::TImpl {
 public:
  TImpl(TService& service, const TServerLimits& limits, bool logQueries)
      : service_(service),
        limits_(limits),
        logQueries_(logQueries),
        busyAnswer_(BusyAnswer(service.Settings().Cors)) {
    server_.set_payload_max_length(limits.MaxBody);
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res);
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    server_.Put(".*", handle);
    server_.Patch(".*", handle);
    server_.Delete(".*", handle);
    server_.Options(".*", handle);
    server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      requestStart = std::chrono::steady_clock::now();
      started = true;
      answeredRecords = -1;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // What the library answers itself (a request it cannot read, a method it does not know) is
    // an error of the API as well, with the same headers.
    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          // The library saw a head that failed to read; ours cut it off at its limit.
          if (headTooLarge && res.status == 400) res.status = 431;
          TResponse answer = ErrorResponse(ErrorOfStatus(res.status));
          AddCommonHeaders(answer, service_.Settings().Cors);
          for (const THeader& header : answer.Headers) {
            if (!res.has_header(header.Name.c_str())) res.set_header(header.Name, header.Value);
          }
          res.set_content(answer.Body, answer.ContentType);
          return httplib::Server::HandlerResponse::Handled;
        }));
    server_.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          TResponse answer = ErrorResponse(ErrorOfStatus(500));
          AddCommonHeaders(answer, service_.Settings().Cors);
          PutAnswer(answer, res);
        });
    server_.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
  }

  bool Serve(int listening);
  void Stop() {
    if (!stop_.Stopped) stop_.Now(std::chrono::seconds(1));
    work_.notify_all();
  }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    handled = true;
    TRequest request;
    request.Method = req.method;
    // The target as sent: the service reads its path and query string strictly itself.
    const std::size_t mark = req.target.find('?');
    request.Path = req.target.substr(0, mark);
    if (mark != std::string::npos) request.Query = req.target.substr(mark + 1);
    request.AcceptLanguage = req.get_header_value("Accept-Language");
    const TResponse answer = service_.Handle(request);
    answeredRecords = answer.Records;
    PutAnswer(answer, res);
  }

  void Log(const httplib::Request& req, const httplib::Response& res) {
    TRequestRecord record;
    record.Method = req.method;
    record.Target = req.target;
    if (!logQueries_) record.Target = record.Target.substr(0, record.Target.find('?'));
    record.Status = res.status;
    record.Records = answeredRecords;
    if (started) {
      record.Ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart)
              .count();
    }
    started = false;
    answeredRecords = -1;
    const std::string line = LogLine(record, std::chrono::system_clock::now());
    // One write a line, so that the lines of several threads and workers stay whole.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  }

  // A thread of the pool: serves the connections of the queue until the stop has emptied it.
  void Work();
  // A thread that answers 503 to the connections past the queue.
  void Refuse();

  TService& service_;
  const TServerLimits limits_;
  const bool logQueries_;
  const std::string busyAnswer_;
  TConnectionServer server_;

  TStop stop_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<int> queue_;
  std::deque<int> refused_;
  // The connections being served or waiting in the queue.
  std::size_t held_ = 0;
};

bool THttpServer::TImpl::Serve(int listening) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < limits_.Threads; ++i) threads.emplace_back([this] { Work(); });
  for (std::size_t i = 0; i < limits_.RefusingThreads; ++i) {
    threads.emplace_back([this] { Refuse(); });
  }
  bool failed = false;
  while (!stop_.Stopped) {
    {
      // Past the queue and the refusals too, no connection is taken until there is room: the
      // system's queue of the listening socket holds them meanwhile.
      std::unique_lock<std::mutex> hold(mutex_);
      room_.wait_for(hold, std::chrono::milliseconds(PollSliceMs), [this] {
        return stop_.Stopped || held_ < limits_.Threads + limits_.Queue ||
               refused_.size() < limits_.RefusingQueue;
      });
      if (stop_.Stopped) break;
      if (held_ >= limits_.Threads + limits_.Queue && refused_.size() >= limits_.RefusingQueue) {
        continue;
      }
    }
    // The look-ups of a process run one after the other: one that holds connections already
    // leaves a new one to an idle process for a moment, so that connections side by side are
    // served by processes side by side.
    std::size_t held = 0;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      held = held_;
    }
    if (held > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::size_t>(held, 8)));
    }
    pollfd p{listening, POLLIN, 0};
    if (poll(&p, 1, PollSliceMs) <= 0) continue;
    // The workers share the listening socket, which is non-blocking: another may have taken it.
    const int socket = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ||
          errno == EPROTO) {
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      failed = true;
      break;
    }
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (held_ < limits_.Threads + limits_.Queue) {
        ++held_;
        queue_.push_back(socket);
      } else {
        refused_.push_back(socket);
      }
    }
    work_.notify_all();
  }
  Stop();
  for (std::thread& thread : threads) thread.join();
  return !failed;
}

void THttpServer::TImpl::Work() {
  while (true) {
    int socket = -1;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait(hold, [this] { return stop_.Stopped || !queue_.empty(); });
      if (queue_.empty()) return;
      socket = queue_.front();
      queue_.pop_front();
    }
    server_.ServeConnection(socket, limits_, stop_);
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      --held_;
    }
    room_.notify_all();
  }
}

void THttpServer::TImpl::Refuse() {
  while (true) {
    int socket = -1;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait(hold, [this] { return stop_.Stopped || !refused_.empty(); });
      if (refused_.empty()) return;
      socket = refused_.front();
      refused_.pop_front();
    }
    room_.notify_all();
    // The request is read (a moment at most) before the answer, so that the close that follows
    // does not reset the connection under the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(100);
    char buffer[4096];
    if (WaitFor(socket, POLLIN, deadline)) {
      for (int i = 0; i < 64 && recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
      }
    }
    if (WaitFor(socket, POLLOUT, Clock::now() + std::chrono::milliseconds(100))) {
      [[maybe_unused]] const ssize_t sent =
          send(socket, busyAnswer_.data(), busyAnswer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    shutdown(socket, SHUT_WR);
    close(socket);
  }
}

THttpServer::THttpServer(TService& service, const TServerLimits& limits, bool logQueries)
    : impl_(std::make_unique<TImpl>(service, limits, logQueries)) {}
THttpServer::~THttpServer() = default;

bool THttpServer::Serve(int listening) {
  return impl_->Serve(listening);
}

void THttpServer::Stop() {
  impl_->Stop();
}

}  // namespace telq::web
