// telq-web run for real on a loopback port: what arrives on the wire (bad requests included),
// slow and silent clients, a thousand connections at once, a worker brought down, tables damaged,
// replaced and removed between and during requests, and the stop on SIGTERM and SIGINT after the
// requests in flight. Every request goes to 127.0.0.1, bounded in count and time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"
#include "tests/helpers/web_server.h"

namespace telq {
namespace {

using namespace std::chrono;
using json = nlohmann::ordered_json;
using test::HttpExchange;
using test::HttpGet;
using test::THttpAnswer;
using test::TWebServer;
using test::Utf8ToCp866;

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The server's log once it holds text (a request's line is written after its answer), or after
// two seconds.
std::string LogWith(TWebServer& server, const std::string& text) {
  // The log is read again every 10 ms until the text turns up. On a timeout the last log read is
  // returned without it, so a caller still has to check for the text itself.
  const auto deadline = steady_clock::now() + seconds(2);
  std::string log = server.Log();
  while (!Holds(log, text) && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
    log = server.Log();
  }
  return log;
}

// A subscriber table of count records, FAM A0, A1, ..., the other fields filled, so that a
// listing of many of them is long.
test::TDbfBuilder Numbered(int count) {
  // The numbers are not padded with zeros, which sets how many records a prefix finds: of 50
  // records, "A1" matches A1 and A10 to A19, eleven in all. Of 3000 records, "A2999" matches one.
  // The counts expected in the tests below rest on this.
  test::TDbfBuilder b = test::TableOf(test::SubscriberFields);
  for (int i = 0; i < count; ++i) {
    b.Record({"A" + std::to_string(i), Utf8ToCp866("ИВАН"), Utf8ToCp866("ПЕТРОВИЧ"), "1-23-45",
              Utf8ToCp866("УЛ.САДОВАЯ"), "12", "34"});
  }
  return b;
}

// The fixture makes the two tables but starts no server. A test starts its own with the options it
// needs, and may write a larger table over ats_dom.dbf before that.
class WebTest : public testing::Test {
 protected:
  void SetUp() override {
    Numbered(50).WriteTo(dir, "ats_dom.dbf");
    test::TDbfBuilder orgs = test::TableOf(test::OrganisationFields);
    orgs.Record({Utf8ToCp866("УЗЕЛ СВЯЗИ"), Utf8ToCp866("УЛ.САДОВАЯ"), "90"});
    orgs.WriteTo(dir, "ats_org.dbf");
  }

  // The options in more come last, after the directory and the number of workers, and an option's
  // value has to be an element of its own, as in {"--max-rows", "100000"}.
  std::vector<std::string> Args(int workers, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--dir", dir.Path(), "--workers", std::to_string(workers)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // A member of the fixture, so it outlives a server declared in a test's body: the tables are
  // still there while that server ends.
  test::TTempDir dir;
};

TEST_F(WebTest, BadRequestsOnTheWireGetTheir4xxAsJsonAndTheNextIsServed) {
  TWebServer server(Args(2));
  ASSERT_NE(server.Port(), 0);
  // With "Connection: close" the server is asked to end the connection after its answer, so the
  // end of the answer can be told by the close. The blank line that ends the head is left to the
  // cases.
  const std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n";
  // Low and High bound the accepted status, both included. Equal bounds ask for one exact status;
  // a wider range is for requests that may be turned down at different stages, as the 100 KB
  // header with anything from 400 to 431.
  struct {
    const char* What;
    std::string Request;
    int Low, High;
  } const cases[] = {
      {"a broken %-escape", "GET /api/lookup?fam=%zz HTTP/1.1\r\n" + host + "\r\n", 400, 400},
      {"a %-escape cut short", "GET /api/lookup?fam=A%4 HTTP/1.1\r\n" + host + "\r\n", 400, 400},
      {"not UTF-8", "GET /api/lookup?fam=%FF%FE HTTP/1.1\r\n" + host + "\r\n", 400, 400},
      {"a header of 100 KB",
       "GET /api/lookup?fam=A HTTP/1.1\r\n" + host + "X-Big: " + std::string(100 * 1024, 'a') +
           "\r\n\r\n",
       400, 431},
      {"a request line without a version", "GET /api/lookup?fam=A\r\n" + host + "\r\n", 400, 499},
      {"an unknown version", "GET / HTTP/7.0\r\n" + host + "\r\n", 400, 505},
      {"an address of 10 KB", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       414, 414},
      {"a body",
       "POST /api/lookup HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n" +
           std::string(100000, 'x'),
       413, 413},
      {"an unknown method", "BREW / HTTP/1.1\r\n" + host + "\r\n", 400, 405},
      {"a method not served", "DELETE /api/lookup HTTP/1.1\r\n" + host + "\r\n", 405, 405},
      {"a file beside the tables", "GET /ats_dom.dbf HTTP/1.1\r\n" + host + "\r\n", 404, 404},
      {"a path out of the tree", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404, 404},
      {"an escaped path", "GET /%2e%2e/ats_dom.dbf HTTP/1.1\r\n" + host + "\r\n", 404, 404},
      {"an unknown parameter", "GET /api/lookup?fam=A&_x=1 HTTP/1.1\r\n" + host + "\r\n", 400, 400},
  };
  for (const auto& c : cases) {
    const THttpAnswer answer = HttpExchange(server.Port(), c.Request, seconds(15));
    EXPECT_GE(answer.Status, c.Low) << c.What;
    EXPECT_LE(answer.Status, c.High) << c.What;
    EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8") << c.What;
    // accept comes first because parse throws on a malformed body, which would end the test
    // instead of reporting the case. In an object a missing "error" or "code" becomes null here,
    // and null is not a string, so it fails as a plain mismatch.
    EXPECT_TRUE(json::accept(answer.Body) && json::parse(answer.Body)["error"]["code"].is_string())
        << c.What << ": " << answer.Body;
    EXPECT_TRUE(Holds(answer.Header("content-security-policy"), "default-src 'self'")) << c.What;
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff") << c.What;
    // A good request after each bad one shows that the bad one left the server able to serve, and
    // the message names the case that did the harm.
    EXPECT_EQ(HttpGet(server.Port(), "/healthz").Status, 200) << "after " << c.What;
  }
  // HEAD answers the head alone; no cross-origin header without --cors.
  const THttpAnswer head = HttpExchange(
      server.Port(), "HEAD /api/lookup?fam=A HTTP/1.1\r\n" + host + "\r\n", seconds(5));
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Body, "");
  // The Origin header is sent on purpose: the missing access-control-allow-origin then shows that
  // the server does not allow other origins, not merely that nobody asked.
  const THttpAnswer get = HttpGet(server.Port(), "/api/lookup?fam=A1", {"Origin: http://x"});
  EXPECT_EQ(get.Status, 200);
  EXPECT_EQ(get.Header("access-control-allow-origin"), "");
  EXPECT_EQ(json::parse(get.Body)["count"], 11);
  EXPECT_TRUE(Holds(get.Header("content-security-policy"), "frame-ancestors 'none'"));
  EXPECT_EQ(get.Header("referrer-policy"), "no-referrer");
}

TEST_F(WebTest, TheLogHasALineARequestAndTheQueryOnlyWhenAsked) {
  for (const bool queries : {false, true}) {
    TWebServer server(
        Args(1, queries ? std::vector<std::string>{"--log-queries"} : std::vector<std::string>{}));
    ASSERT_EQ(HttpGet(server.Port(), "/api/lookup?fam=A1").Status, 200);
    ASSERT_EQ(HttpGet(server.Port(), "/nothing").Status, 404);
    // Waiting for the line of the second request gives the log time to be written; both lines are
    // checked below. The 11 after the status is the number of records found, and the 404 has a
    // dash in that place.
    const std::string log = LogWith(server, " GET /nothing 404 - ");
    EXPECT_TRUE(
        Holds(log, queries ? " GET /api/lookup?fam=A1 200 11 " : " GET /api/lookup 200 11 "))
        << log;
    // This looks through the whole log, not just the request's line: without the option the
    // searched name must not turn up anywhere in it.
    EXPECT_EQ(Holds(log, "fam=A1"), queries) << log;
    EXPECT_TRUE(Holds(log, " GET /nothing 404 - ")) << log;
  }
}

TEST_F(WebTest, TheBrowsersAskForAnIconGetsNoContentAndNo404InTheLog) {
  TWebServer server(Args(1));
  const THttpAnswer icon = HttpGet(server.Port(), "/favicon.ico");
  EXPECT_EQ(icon.Status, 204);
  EXPECT_EQ(icon.Body, "");
  EXPECT_EQ(icon.Header("cache-control"), "public, max-age=86400");
  EXPECT_EQ(icon.Header("content-type"), "");
  // LogWith also returns when its time is over, so its result is checked for the same text once
  // more.
  EXPECT_TRUE(Holds(LogWith(server, " GET /favicon.ico 204 - "), " GET /favicon.ico 204 - "))
      << server.Log();
}

TEST_F(WebTest, CorsOnlyWithItsOption) {
  TWebServer server(Args(1, {"--cors"}));
  EXPECT_EQ(HttpGet(server.Port(), "/api/lookup?fam=A1").Header("access-control-allow-origin"),
            "*");
}

TEST_F(WebTest, TheBusyAnswerCarriesTheHeadersOfEveryOtherAnswer) {
  for (const bool cors : {false, true}) {
    TWebServer server(
        Args(1, cors ? std::vector<std::string>{"--cors"} : std::vector<std::string>{}));
    ASSERT_NE(server.Port(), 0);
    // More silent connections than the one worker serves and queues; the next one is answered
    // 503 at once.
    std::vector<int> silent;
    // These sockets have to stay open until the busy answer is in. Closed earlier, they would give
    // their places back and the request below could be served with a 200.
    for (int i = 0; i < 140; ++i) silent.push_back(test::ConnectTo(server.Port()));
    const THttpAnswer busy = HttpGet(server.Port(), "/api/lookup?fam=A1", {"Origin: http://x"});
    for (const int s : silent) close(s);
    EXPECT_EQ(busy.Status, 503) << cors;
    EXPECT_EQ(busy.Header("retry-after"), "1");
    EXPECT_EQ(json::parse(busy.Body)["error"]["code"], "busy");
    EXPECT_EQ(busy.Header("x-content-type-options"), "nosniff");
    // The 503 has to follow --cors just as a normal answer does; otherwise a page of another
    // origin could not read that the server is busy.
    EXPECT_EQ(busy.Header("access-control-allow-origin"), cors ? "*" : "") << cors;
  }
}

TEST_F(WebTest, AHeadThatGoesOnPastItsLimitIsAnswered431AndItsConnectionClosed) {
  TWebServer server(Args(1));
  ASSERT_NE(server.Port(), 0);
  const int s = test::ConnectTo(server.Port());
  ASSERT_GE(s, 0);
  // Short header lines, each far within the limit of a line, sent on and on without the blank
  // line that would end them, until the server answers or 64 MB have gone.
  std::string lines = "GET /api/lookup?fam=A1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  while (lines.size() < 65536) lines += "X-Flood: " + std::string(90, 'a') + "\r\n";
  // Counts what the system took from send, not what the server read, so it includes bytes still
  // lying in the socket buffers of both ends.
  std::size_t sent = 0;
  std::string answer;
  const auto deadline = steady_clock::now() + seconds(4);
  while (steady_clock::now() < deadline && sent < (64u << 20)) {
    // Waits for both directions at once. Readable means that an answer or the close has come, and
    // the flood stops there; writable means that there is room for more. The 100 ms limit lets the
    // loop look at its deadline again.
    pollfd p{s, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test program. MSG_DONTWAIT keeps a full buffer from blocking the loop past its
    // deadline, and the resulting EAGAIN is passed over below.
    const ssize_t n = send(s, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  // Within the read timeout of the request, which a flood that is let go on would outlast.
  char buffer[4096];
  ssize_t n = 0;
  // Reads up to the close or an error, for at most a second past the deadline of the sending, so
  // five seconds after the start of the flood at the latest.
  while (steady_clock::now() < deadline + seconds(1)) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(s);
  // rfind with position 0 can match at the beginning alone, so this asks whether the answer starts
  // with the text. The same form is used for status lines throughout.
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0u) << answer.substr(0, 200);
  EXPECT_TRUE(Holds(answer, "\"header_too_large\"")) << answer;
  EXPECT_TRUE(Holds(answer, "X-Content-Type-Options: nosniff")) << answer;
  // n holds the result of the last recv: 0 for a close, negative for an error, positive if time
  // ran out after some data. It is also 0 when nothing arrived at all, a case that the check of
  // the status line catches.
  EXPECT_LE(n, 0) << "the connection was left open";
  // The server stopped taking the flood near its limit; the system's buffers hold the rest.
  std::cout << sent << " bytes of head were sent before the answer\n";
  // Half of the 64 MB at which the sending loop gives up by itself, so a server that swallows the
  // whole flood fails here.
  EXPECT_LT(sent, 32u << 20);
  EXPECT_TRUE(Holds(LogWith(server, " 431 "), " GET /api/lookup 431 - ")) << server.Log();
  EXPECT_EQ(HttpGet(server.Port(), "/healthz").Status, 200);
}

TEST_F(WebTest, SilentAndSlowClientsHoldNoWorkerPastTheTimeouts) {
  // An answer of some 8 MB, more than the system buffers of a connection hold.
  Numbered(100000).WriteTo(dir, "ats_dom.dbf");
  // The row limit is raised to the size of the table so that one answer can list all 100000
  // records; a short answer would fit into the system's buffers and the write would not stall.
  TWebServer server(Args(1, {"--max-rows", "100000"}));
  ASSERT_NE(server.Port(), 0);
  const auto start = steady_clock::now();
  // A reader that takes a byte a second of a long answer, through a small window.
  const int slow = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 2048;
  // Set before connect, because the receive buffer decides the window offered when the connection
  // is made. With a larger one the system would take in much of the answer on the slow reader's
  // behalf.
  setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request =
      "GET /api/lookup.csv?fam=A&_limit=100000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(slow, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // One that sends a byte a second of its request, and more silent connections than one worker
  // serves at once.
  const int dripping = test::ConnectTo(server.Port());
  std::vector<int> silent;
  for (int i = 0; i < 140; ++i) silent.push_back(test::ConnectTo(server.Port()));
  const std::string drip = "GET /api/lookup?fam=A1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The dripping request has 52 bytes, and about twelve go out in the twelve seconds of the loop
  // below. It therefore does not get past its first line, and the server has to give up on it
  // unfinished.
  std::size_t dripped = 0;
  std::size_t received = 0;
  bool slowDropped = false;
  // A byte a second for twelve seconds, well past the write timeout; then what the system still
  // holds of the answer is read out at once, up to the close.
  while (steady_clock::now() - start < seconds(12)) {
    char c;
    // MSG_DONTWAIT keeps a moment without data from holding up the loop, which also has to feed
    // the dripping request once a second.
    const ssize_t n = recv(slow, &c, 1, MSG_DONTWAIT);
    if (n == 1) ++received;
    if (dripped < drip.size() && send(dripping, drip.data() + dripped, 1, MSG_NOSIGNAL) == 1) {
      ++dripped;
    }
    std::this_thread::sleep_for(seconds(1));
  }
  std::vector<char> buffer(1 << 20);
  // The 40 seconds count from the start of the test, so about 28 remain for reading out what is
  // left. A close or an error sets slowDropped; running out of time leaves it false and fails the
  // test.
  while (steady_clock::now() - start < seconds(40)) {
    pollfd p{slow, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) continue;
    const ssize_t n = recv(slow, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      slowDropped = true;
      break;
    }
    received += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(slowDropped) << "the slow reader's connection was not closed";
  std::cout << "the slow reader had " << received << " bytes when it was dropped\n";
  // The answer is some 6 MB; the server gave up on it long before.
  EXPECT_LT(received, 100000u * 50u) << "the whole answer went out";
  close(slow);
  // The request a byte a second was given up on (with a 400, or none) when its time was over.
  std::string dripAnswer;
  ssize_t got;
  // Reads what has come without waiting. The loop ends with 0 if the server closed the connection,
  // but with -1 if it is still open and has nothing to read, and that is what the check of got
  // tells apart.
  while ((got = recv(dripping, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
    dripAnswer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  EXPECT_EQ(got, 0) << "the dripping request is still read";
  EXPECT_EQ(dripAnswer.find("HTTP/1.1 200"), std::string::npos) << dripAnswer;
  close(dripping);
  // Every silent connection was closed by the server by now.
  for (const int s : silent) {
    // A connection that could not be made is -1 in the list, and reading from it would tell
    // nothing about the timeouts.
    ASSERT_GE(s, 0);
    // Closed, after a 503 for those that came past the queue.
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) answer.append(buffer, n);
    EXPECT_EQ(n, 0) << "a silent connection still open";
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0) << answer;
    close(s);
  }
  // And the one worker answers at once.
  const auto asked = steady_clock::now();
  EXPECT_EQ(HttpGet(server.Port(), "/api/lookup?fam=A1").Status, 200);
  // With one worker, a client still holding it would show here as a late answer or a 503.
  EXPECT_LT(steady_clock::now() - asked, seconds(2));
  EXPECT_FALSE(Holds(server.Log(), "a worker ended")) << server.Log();
}

TEST_F(WebTest, AThousandConnectionsAtOnceAreServedOrRefusedAndNothingCrashes) {
  TWebServer server(Args(2));
  ASSERT_NE(server.Port(), 0);
  constexpr int Count = 1000;
  // A thousand sockets and the test's own files, whatever the soft limit of the shell was.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // A common soft limit of 1024 files is too low for 1000 sockets and whatever else is open. It is
  // raised to 2000, or to the hard limit if that is lower; 1064 are enough to go on. This changes
  // the limit of the test process, not of the server started above.
  if (files.rlim_cur < 2 * Count) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * Count);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  ASSERT_GE(files.rlim_cur, static_cast<rlim_t>(Count + 64)) << "too few files may be open";
  std::vector<int> sockets;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < Count; ++i) {
    // Non-blocking, so that connect returns at once with the connection still being made and the
    // thousand attempts overlap. The result of connect is not looked at: a failed attempt shows up
    // at the first send.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(s, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockets.push_back(s);
  }
  const std::string request =
      "GET /api/lookup?fam=A1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::vector<std::string> answers(Count);
  // Each connection goes through two steps kept under its index: it waits to send until sent is
  // set, then reads until done is set. finished counts the done ones, so both have to change
  // together or the loop runs on to its deadline.
  std::vector<bool> sent(Count, false), done(Count, false);
  int finished = 0;
  const auto deadline = steady_clock::now() + seconds(60);
  while (finished < Count && steady_clock::now() < deadline) {
    std::vector<pollfd> polls;
    // The poll list is built anew in each round without the finished connections, so its positions
    // shift. which leads from a position back to the connection: with 0 and 1 done, position 0
    // stands for connection 2.
    std::vector<int> which;
    for (int i = 0; i < Count; ++i) {
      if (done[i]) continue;
      polls.push_back({sockets[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
      which.push_back(i);
    }
    if (poll(polls.data(), polls.size(), 200) < 0) break;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      const int i = which[k];
      // An error or a hang-up is reported even though it was not asked for. It passes this test
      // and makes the send or recv below fail, which marks the connection as done.
      if (polls[k].revents == 0) continue;
      if (!sent[i]) {
        const ssize_t n = send(sockets[i], request.data(), request.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(request.size())) {
          sent[i] = true;
        } else {
          done[i] = true;  // refused or reset
          ++finished;
        }
        continue;
      }
      char buffer[4096];
      // An answer may come in several pieces, so reading goes on until the close that the request
      // asked for. A reset ends it too and keeps what had arrived.
      const ssize_t n = recv(sockets[i], buffer, sizeof buffer, 0);
      if (n > 0) {
        answers[i].append(buffer, static_cast<std::size_t>(n));
      } else {
        done[i] = true;
        ++finished;
      }
    }
  }
  EXPECT_EQ(finished, Count) << "connections neither served nor refused within 60 s";
  int ok = 0, busy = 0, none = 0;
  for (int i = 0; i < Count; ++i) {
    close(sockets[i]);
    if (answers[i].rfind("HTTP/1.1 200", 0) == 0) {
      ++ok;
    } else if (answers[i].rfind("HTTP/1.1 503", 0) == 0) {
      ++busy;
      EXPECT_TRUE(Holds(answers[i], "Retry-After: ")) << answers[i];
    } else {
      // What is neither 200 nor 503 must be empty, that is, refused or reset before any byte came.
      // A half-sent or different answer fails here.
      EXPECT_EQ(answers[i], "") << "neither an answer nor a refusal";
      ++none;
    }
  }
  // How the thousand divide depends on timing, so no shares are fixed: at least one must be
  // served, and the three kinds must add up.
  EXPECT_GT(ok, 0);
  EXPECT_EQ(ok + busy + none, Count);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(HttpGet(server.Port(), "/healthz").Status, 200);
  EXPECT_FALSE(Holds(server.Log(), "a worker ended")) << server.Log();
  std::cout << "1000 connections: " << ok << " served, " << busy << " answered 503, " << none
            << " refused\n";
}

// The worker processes of a server, as the system lists its children.
std::vector<pid_t> Workers(pid_t server) {
  // On Linux this file lists the children started by one thread, here the main one, whose thread
  // number equals the process number. If the server is gone the file cannot be opened and the list
  // stays empty.
  std::ifstream in("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                   "/children");
  std::vector<pid_t> workers;
  pid_t pid;
  while (in >> pid) workers.push_back(pid);
  return workers;
}

TEST_F(WebTest, AWorkerBroughtDownIsReplacedAndTheOthersServeMeanwhile) {
  TWebServer server(Args(3));
  ASSERT_NE(server.Port(), 0);
  // The workers are started once the socket listens.
  std::vector<pid_t> before;
  // Up to 250 rounds of 20 ms, five seconds at most, for all three workers to appear.
  for (int i = 0; i < 250 && before.size() < 3; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    before = Workers(server.Pid());
  }
  ASSERT_EQ(before.size(), 3u);
  // SIGKILL cannot be caught, so the worker has no chance to clean up or to pass its work on, as
  // in a real crash.
  ASSERT_EQ(kill(before[0], SIGKILL), 0);
  // Asked right after the kill, before the log is looked at, so that these requests fall into the
  // time when a worker may be missing.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(HttpGet(server.Port(), "/api/lookup?fam=A1").Status, 200);
  const auto deadline = steady_clock::now() + seconds(5);
  while (steady_clock::now() < deadline && !Holds(server.Log(), "a worker ended")) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(Holds(server.Log(), "a worker ended (signal 9); starting another")) << server.Log();
  std::vector<pid_t> after;
  while (steady_clock::now() < deadline + seconds(2)) {
    after = Workers(server.Pid());
    // Three processes alone prove nothing, since they could be the old three; the list must differ
    // as well.
    if (after.size() == 3 && after != before) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(std::count(after.begin(), after.end(), before[0]), 0);
}

TEST_F(WebTest, TablesDamagedReplacedOrRemovedBetweenRequestsAnswer500AndTheNextIsServed) {
  TWebServer server(Args(2));
  ASSERT_NE(server.Port(), 0);
  const std::string path = dir.File("ats_dom.dbf");
  // The intact bytes are kept so that each case starts from the same table, whatever the one
  // before did to it.
  const std::string good = test::ReadBytes(path);
  test::TDbfBuilder other = test::TableOf(test::SubscriberFields);
  other.Record({"A1OTHER"});
  const std::string replacement = other.Bytes();
  // The changes hold path, good, replacement and dir by reference, so those have to be declared
  // before the list. The cut at 40 bytes leaves the 32 bytes of the fixed DBF header and 8 of the
  // first field's description; the cut of 150 bytes at the end leaves the header and the first
  // records readable, hence 200.
  struct {
    const char* What;
    std::function<void()> Change;
    int Status;
  } const cases[] = {
      {"cut in a record", [&] { test::WriteBytes(path, good.substr(0, good.size() - 150)); }, 200},
      {"cut in its header", [&] { test::WriteBytes(path, good.substr(0, 40)); }, 500},
      {"its header overwritten", [&] { test::WriteBytes(path, std::string(600, '\xff')); }, 500},
      {"removed", [&] { std::filesystem::remove(path); }, 500},
      {"a directory in its place",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       500},
      {"replaced by another table",
       [&] {
         // Written under another name and then renamed over the old one, so the path leads to a
         // different file and not to the old one with new contents. The answer has to come from
         // the new file.
         test::WriteBytes(dir.File("new.dbf"), replacement);
         std::filesystem::rename(dir.File("new.dbf"), path);
       },
       200},
  };
  for (const auto& c : cases) {
    c.Change();
    const THttpAnswer answer = HttpGet(server.Port(), "/api/lookup?fam=A1");
    EXPECT_EQ(answer.Status, c.Status) << c.What << ": " << answer.Body;
    ASSERT_TRUE(json::accept(answer.Body)) << c.What;
    if (c.Status == 500) {
      EXPECT_TRUE(json::parse(answer.Body)["error"]["code"].is_string()) << c.What;
    }
    if (std::string(c.What) == "replaced by another table") {
      EXPECT_EQ(json::parse(answer.Body)["records"][0]["FAM"], "A1OTHER");
    }
    // The organisations' table is untouched, so it must still answer while the subscribers' table
    // is broken. %D0%A3 is the letter У, with which its one record begins.
    EXPECT_EQ(HttpGet(server.Port(), "/api/lookup?_org=1&naz=%D0%A3").Status, 200) << c.What;
    // remove_all copes with what the cases leave behind: a file, a directory or nothing. The
    // intact table could not be written over a directory.
    std::filesystem::remove_all(path);
    test::WriteBytes(path, good);
    EXPECT_EQ(HttpGet(server.Port(), "/api/lookup?fam=A1").Status, 200) << "after " << c.What;
  }
  EXPECT_FALSE(Holds(server.Log(), "a worker ended")) << server.Log();
}

TEST_F(WebTest, TablesChangedDuringRequestsAnswerEachAsJsonAndBreakNothing) {
  Numbered(3000).WriteTo(dir, "ats_dom.dbf");
  TWebServer server(Args(4));
  ASSERT_NE(server.Port(), 0);
  const std::string path = dir.File("ats_dom.dbf");
  const std::string good = test::ReadBytes(path);
  // Shared by the two threads, hence atomic. It has to be set before the join, which would
  // otherwise wait forever.
  std::atomic<bool> stop = false;
  std::thread changer([&] {
    for (int round = 0; !stop; ++round) {
      switch (round % 4) {
        case 0:
          // The added remainder moves the cut from round to round, so that it falls at different
          // places within a record.
          test::WriteBytes(path, good.substr(0, good.size() / 2 + round % 97));
          break;
        case 1:
          std::filesystem::remove(path);
          break;
        case 2: {
          // Case 2 comes with rounds 2, 6, 10 and so on, and eight bytes get the same value. In
          // round 2 that is 0xF2: the table then claims 4076008178 records and a header of 62194
          // bytes, far more than the file holds.
          std::string damaged = good;
          // The record count, the header's and a record's length.
          for (std::size_t at = 4; at < 12; ++at)
            damaged[at] = static_cast<char>(0xF0 + round % 16);
          test::WriteBytes(path, damaged);
          break;
        }
        default:
          // The rename puts the complete table in place in one step, so a request does not meet it
          // half written.
          test::WriteBytes(dir.File("new.dbf"), good);
          std::filesystem::rename(dir.File("new.dbf"), path);
      }
      std::this_thread::sleep_for(milliseconds(3));
    }
  });
  int served = 0, failed = 0;
  const auto until = steady_clock::now() + seconds(3);
  while (steady_clock::now() < until) {
    const THttpAnswer answer = HttpGet(server.Port(), "/api/lookup?fam=A&_limit=1000");
    if (!(answer.Status == 200 || answer.Status == 500) || !json::accept(answer.Body)) {
      // A failure is noted and the loop left, instead of an ASSERT: that would return from the
      // test with the thread still running, and destroying a running std::thread ends the whole
      // program.
      ADD_FAILURE() << answer.Status << ": " << answer.Body.substr(0, 300);
      break;
    }
    (answer.Status == 200 ? served : failed)++;
  }
  stop = true;
  changer.join();
  // The thread may have stopped after any of its four changes, so the intact table is written back
  // before the last checks. This has to follow the join, or the thread could change it again.
  test::WriteBytes(path, good);
  // Without a single 500 the changes would not have met any request, and the test would have shown
  // nothing.
  EXPECT_GT(failed, 0);
  EXPECT_EQ(HttpGet(server.Port(), "/healthz").Status, 200);
  EXPECT_EQ(json::parse(HttpGet(server.Port(), "/api/lookup?fam=A2999").Body)["count"], 1);
  EXPECT_FALSE(Holds(server.Log(), "a worker ended")) << server.Log();
  std::cout << served << " served, " << failed << " answered 500 while the table changed\n";
}

TEST_F(WebTest, SigtermAndSigintEndItAfterTheRequestsInFlight) {
  for (const int signal : {SIGTERM, SIGINT}) {
    TWebServer server(Args(2));
    ASSERT_NE(server.Port(), 0);
    // A request under way: its head sent but for the last line end.
    const int inFlight = test::ConnectTo(server.Port());
    const std::string head = "GET /api/lookup?fam=A1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(send(inFlight, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // And a client that sends nothing, which must not hold the stop.
    const int silent = test::ConnectTo(server.Port());
    // Gives the server time to accept both connections and read the unfinished head before the
    // signal, so that the request counts as under way.
    std::this_thread::sleep_for(milliseconds(300));
    const auto signalled = steady_clock::now();
    server.Signal(signal);
    // The signal gets time to take effect before the request is completed; sent at once, the last
    // line end could be handled before the stop begins.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_EQ(send(inFlight, "\r\n", 2, 0), 2);
    std::string answer;
    char buffer[4096];
    pollfd p{inFlight, POLLIN, 0};
    // The request does not ask for a close, so the loop relies on the stopping server to end the
    // connection. Six seconds without data end it too.
    while (poll(&p, 1, 6000) == 1) {
      const ssize_t n = recv(inFlight, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "signal " << signal << ": " << answer;
    EXPECT_TRUE(Holds(answer, "\"count\":11")) << answer;
    EXPECT_EQ(server.Wait(seconds(7)), 0) << "signal " << signal;
    // The silent client is not waited for past a second after the stop.
    EXPECT_LT(steady_clock::now() - signalled, milliseconds(3000));
    // ConnectTo gives -1 when the connection is refused, so the port must no longer be listened on
    // once the process has ended.
    EXPECT_EQ(test::ConnectTo(server.Port()), -1) << "still listening after the stop";
    // Closed only now: the silent client has to stay connected through the whole stop, or the time
    // measured above would say nothing about it.
    close(inFlight);
    close(silent);
  }
}

TEST_F(WebTest, AStartWithoutTablesOrWithBadOptionsSaysWhyAndEnds) {
  test::TTempDir empty;
  test::TRunOptions utf8;
  utf8.Locale = "C.UTF-8";
  // Port 0 lets the system choose a free port, so a port already in use cannot be the reason for
  // the failure.
  const test::TRunResult none =
      test::RunProgram({TELQ_WEB, "--dir", empty.Path(), "--listen", "127.0.0.1:0"}, utf8);
  EXPECT_EQ(none.ExitStatus, 2);
  EXPECT_TRUE(Holds(none.Errors, "telq-web: no table")) << none.Errors;
  // A wrong option ends with status 2, just like missing tables, so the message has to tell them
  // apart: it must name the option and point to --help.
  const test::TRunResult bad = test::RunProgram({TELQ_WEB, "--workers", "x"});
  EXPECT_EQ(bad.ExitStatus, 2);
  EXPECT_TRUE(Holds(bad.Errors, "--workers")) << bad.Errors;
  EXPECT_TRUE(Holds(bad.Errors, "--help")) << bad.Errors;
  // Help that was asked for is no error: it goes to the standard output with status 0.
  const test::TRunResult help = test::RunProgram({TELQ_WEB, "--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(Holds(help.Output, "--listen")) << help.Output;
  const test::TRunResult version = test::RunProgram({TELQ_WEB, "--version"});
  EXPECT_EQ(version.Output.rfind("telq-web ", 0), 0u) << version.Output;
}

}  // namespace
}  // namespace telq
