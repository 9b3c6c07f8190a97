#include "web/http_server.h"

#include <httplib.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace telq::web {

namespace {

// Set on the threads that only answer 503: the connection came while every other was busy.
thread_local bool refusing = false;
// What the request of this thread came to, for its log line.
thread_local int64_t answeredRecords = -1;
thread_local std::chrono::steady_clock::time_point requestStart;
thread_local bool started = false;

// The connections of a server: a pool that serves them and a queue of those waiting; past
// both, a small pool that answers 503; past that too, the accepting thread waits for room, so
// that the server holds a bounded number of sockets.
class TConnectionPool : public httplib::TaskQueue {
 public:
  explicit TConnectionPool(const TServerLimits& limits)
      : room_(limits.Threads + limits.Queue), refusingRoom_(limits.RefusingQueue) {
    for (std::size_t i = 0; i < limits.Threads; ++i) {
      threads_.emplace_back([this] { Work(jobs_, false); });
    }
    for (std::size_t i = 0; i < limits.RefusingThreads; ++i) {
      threads_.emplace_back([this] { Work(refused_, true); });
    }
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> hold(mutex_);
    roomMade_.wait(
        hold, [this] { return shutdown_ || held_ < room_ || refused_.size() < refusingRoom_; });
    if (held_ < room_) {
      ++held_;
      jobs_.push_back(std::move(fn));
    } else {
      refused_.push_back(std::move(fn));
    }
    work_.notify_all();
  }

  void shutdown() override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      shutdown_ = true;
    }
    work_.notify_all();
    roomMade_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work(std::deque<std::function<void()>>& queue, bool refuser) {
    refusing = refuser;
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        work_.wait(hold, [&] { return shutdown_ || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!refuser) --held_;
      }
      roomMade_.notify_one();
    }
  }

  const std::size_t room_;
  const std::size_t refusingRoom_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable roomMade_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> refused_;
  // Connections in the serving pool or waiting for it.
  std::size_t held_ = 0;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

// The server on a socket of its own choosing: the listening socket is made by the process that
// starts the workers and shared by them.
class TSharedSocketServer : public httplib::Server {
 public:
  bool ListenOn(int listening) {
    svr_sock_ = listening;
    return listen_after_bind();
  }
};

void PutAnswer(const TResponse& answer, httplib::Response& res) {
  res.status = answer.Status;
  for (const THeader& header : answer.Headers) res.set_header(header.Name, header.Value);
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
      : service_(service), limits_(limits), logQueries_(logQueries) {
    using namespace std::chrono;
    server_.new_task_queue = [this] { return new TConnectionPool(limits_); };
    server_.set_read_timeout(duration_cast<microseconds>(limits.ReadTimeout));
    server_.set_write_timeout(duration_cast<microseconds>(limits.WriteTimeout));
    server_.set_keep_alive_max_count(limits.KeepAliveRequests);
    server_.set_keep_alive_timeout(limits.KeepAliveTimeout.count());
    server_.set_payload_max_length(limits.MaxBody);
    server_.set_tcp_nodelay(true);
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

  bool Serve(int listening) { return server_.ListenOn(listening); }
  void Stop() { server_.stop(); }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    if (refusing) {
      TResponse answer = ErrorResponse(ErrorOfStatus(503));
      answer.SetHeader("Retry-After", "1");
      AddCommonHeaders(answer, service_.Settings().Cors);
      PutAnswer(answer, res);
      res.set_header("Connection", "close");
      return;
    }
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

  TService& service_;
  const TServerLimits limits_;
  const bool logQueries_;
  TSharedSocketServer server_;
};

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
