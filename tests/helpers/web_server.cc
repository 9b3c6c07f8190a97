/*
 * Runs a web server program as a child process for a test and talks to it over loopback sockets.
 * The constructor forks and executes the program with standard error sent to a log file, then
 * polls that log until it shows the port. The test passes that port to the client functions, which
 * send raw bytes and parse what comes back. The end of the process is collected once and its
 * status kept, and the signalling, waiting and destruction code all build on that.
 */
#include "tests/helpers/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace telq::test {

namespace {

using namespace std::chrono;

// Only ASCII letters change, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The answer in bytes, when they hold a whole head: its status, headers and the body that follows.
bool ParseAnswer(const std::string& bytes, THttpAnswer& answer, bool closed) {
  // Until the empty line has arrived the head is incomplete and the caller has to read on.
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string head = bytes.substr(0, end);
  if (head.compare(0, 5, "HTTP/") != 0 || head.size() < 12) return false;
  // In "HTTP/1.1 200" the status starts at offset 9 and ends at 12, hence the minimum length
  // checked above.
  answer.Status = std::atoi(head.c_str() + 9);
  answer.Headers.clear();
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    // at stands on the line break before the header, so the text starts 2 further; the last header
    // has no break after it and runs to the end of head. A repeated header keeps its last value.
    const std::string line = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      answer.Headers[Lower(line.substr(0, colon))] = value;
    }
    at = next;
  }
  answer.Body = bytes.substr(end + 4);
  const std::string length = answer.Header("content-length");
  if (!length.empty()) {
    // With a length of 10 and 4 body bytes read, the answer is unfinished unless the connection
    // has closed; a cut body is then accepted as it stands. Without a length only the close marks
    // the end.
    return answer.Body.size() >= static_cast<std::size_t>(std::stoull(length)) || closed;
  }
  return closed;
}

}  // namespace

// The caller owns the descriptor and closes it.
int ConnectTo(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

THttpAnswer HttpExchange(int port, const std::string& request, milliseconds timeout) {
  THttpAnswer answer;
  const int s = ConnectTo(port);
  if (s < 0) return answer;
  const auto deadline = steady_clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by default
    // end the test process.
    const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A server may answer (and close) before it has read all of a request it refuses.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string bytes;
  char buffer[65536];
  while (steady_clock::now() < deadline) {
    pollfd p{s, POLLIN, 0};
    const int left =
        static_cast<int>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
    // At least 1 ms, since a remainder rounded down to 0 would not wait and a negative one would
    // wait without limit.
    if (poll(&p, 1, std::max(left, 1)) <= 0) break;
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ParseAnswer(bytes, answer, true);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (ParseAnswer(bytes, answer, false)) break;
    // An unfinished answer may already have set the status; clearing it makes a timeout report 0.
    answer.Status = 0;
  }
  close(s);
  return answer;
}

THttpAnswer HttpGet(int port, const std::string& target, const std::vector<std::string>& headers) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Header lines are passed without a line end; the empty line that closes the head is added last.
  for (const std::string& header : headers) request += header + "\r\n";
  return HttpExchange(port, request + "\r\n");
}

TWebServer::TWebServer(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& program) {
  std::vector<std::string> all = {program, "--listen", "127.0.0.1:0"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  // The environment is built from nothing, so the sanitizers' options have to be carried over by
  // hand.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  const std::string log = dir_.File("log");
  pid_ = fork();
  if (pid_ == 0) {
    // A group of its own, so that its workers go with it, and an end with the test's process,
    // should that end first.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(none, 1);
    dup2(errors, 2);
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // Set on both sides of the fork, so the group exists whichever process runs first.
  setpgid(pid_, pid_);
  const auto deadline = steady_clock::now() + seconds(20);
  while (steady_clock::now() < deadline) {
    const std::string text = Log();
    const std::size_t at = text.find("listening on http://127.0.0.1:");
    // The prefix is 30 characters long. Waiting for the "/" after the port keeps a half-written
    // line, such as 80 of 8080, from being taken as the port.
    if (at != std::string::npos && text.find('/', at + 30) != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + 30);
      break;
    }
    // A server that has already ended stops the wait at once instead of after 20 seconds.
    if (!Running()) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  if (port_ == 0) ADD_FAILURE() << "telq-web did not start: " << Log();
}

TWebServer::~TWebServer() {
  if (pid_ > 0) {
    // The negative number addresses the whole group, so workers are killed even when the server
    // itself has ended; it is reaped below only if Running has not done so.
    kill(-pid_, SIGKILL);
    if (status_ < 0) waitpid(pid_, nullptr, 0);
  }
}

// Reads the file afresh at each call; empty while the child has not yet created it.
std::string TWebServer::Log() const {
  std::ifstream in(dir_.File("log"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TWebServer::Signal(int signal) {
  kill(pid_, signal);
}

bool TWebServer::Running() {
  if (status_ >= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Reaping works once per process, so the status is kept for later calls; an end by SIGKILL
    // gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Running is asked before the clock, so even a timeout of 0 checks once.
int TWebServer::Wait(milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  while (Running() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  return status_;
}

}  // namespace telq::test
