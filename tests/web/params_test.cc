// What a request's text becomes before a look-up: the query string read strictly, the options of
// the command line, the address to listen on, and the log line of a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/http_server.h"
#include "web/options.h"
#include "web/query_string.h"

namespace telq::web {
namespace {

TEST(QueryString, NamesAndValuesInOrderDecodedStrictly) {
  std::vector<TParam> params;
  std::string bad;
  // Six pieces give five parameters: the empty one between the two ampersands is dropped. A piece
  // without "=" is a name with an empty value, "=x" keeps its empty name, and only the first "="
  // splits, so "a=b=c" has the value "b=c".
  ASSERT_TRUE(ParseQueryString("fam=%D0%B8v+a&&ima&_org=1&=x&a=b=c", params, bad));
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[0].Name, "fam");
  EXPECT_EQ(params[0].Value, "\xD0\xB8v a");
  EXPECT_EQ(params[1].Name, "ima");
  EXPECT_EQ(params[1].Value, "");
  EXPECT_EQ(params[2].Name, "_org");
  EXPECT_EQ(params[3].Name, "");
  EXPECT_EQ(params[4].Value, "b=c");
  // A percent sign needs two hexadecimal digits after it, in a name as in a value, and one bad
  // piece fails the whole string, even after a good one.
  for (const char* broken : {"a=%", "a=%4", "a=%G0", "%zz=1", "a=1&b=%%41"}) {
    EXPECT_FALSE(ParseQueryString(broken, params, bad)) << broken;
  }
  EXPECT_FALSE(ParseQueryString("x=1&fam=%4", params, bad));
  // The piece at fault is reported whole and still encoded, without the good one before it.
  EXPECT_EQ(bad, "fam=%4");
}

TEST(QueryString, WrittenBackItReadsTheSame) {
  // The value holds the characters with a meaning in a query string. A plus left bare would be
  // read back as a space, and a bare ampersand would make a third parameter.
  const std::vector<TParam> params = {{"фам", "ив ан&=+%"}, {"_next", "12"}};
  const std::string text = QueryStringOf(params);
  EXPECT_EQ(text, "%D1%84%D0%B0%D0%BC=%D0%B8%D0%B2%20%D0%B0%D0%BD%26%3D%2B%25&_next=12");
  std::vector<TParam> back;
  std::string bad;
  ASSERT_TRUE(ParseQueryString(text, back, bad));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, params[0].Name);
  EXPECT_EQ(back[0].Value, params[0].Value);
}

TEST(WebOptions, ReadAsGetoptLongReadsThem) {
  TWebOptions options;
  std::string error;
  // A value may follow its option as the next word or after "=", and both forms are mixed here.
  ASSERT_TRUE(ParseWebOptions({"--listen", "0.0.0.0:80", "--dir=/srv/d", "--workers", "3",
                               "--max-rows=50", "--cors", "--log-queries"},
                              options, error))
      << error;
  EXPECT_EQ(options.Host, "0.0.0.0");
  EXPECT_EQ(options.Port, 80);
  EXPECT_EQ(options.Dir, "/srv/d");
  EXPECT_EQ(options.Workers, 3);
  EXPECT_EQ(options.MaxRows, 50);
  EXPECT_TRUE(options.Cors);
  EXPECT_TRUE(options.LogQueries);
  const TWebOptions defaults;
  // This is the loopback address: unless told otherwise, the server can be reached from its own
  // machine alone.
  EXPECT_EQ(defaults.Host, "127.0.0.1");
  EXPECT_EQ(defaults.Port, 8866);
  EXPECT_FALSE(defaults.Cors);
  EXPECT_FALSE(defaults.LogQueries);
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--listen"},
                                             {"--listen", "x"},
                                             {"--listen", "1.2.3.4:99999"},
                                             {"--workers", "0"},
                                             {"--workers", "2x"},
                                             {"--max-rows", "0"},
                                             {"--nope"},
                                             {"extra"},
                                             {"-x"}}) {
    TWebOptions o;
    // A number must be whole, so "2x" is refused and not read as 2, and port 99999 is above the
    // highest, 65535.
    EXPECT_FALSE(ParseWebOptions(bad, o, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
  TWebOptions help;
  // Asking for help is a success, so a caller has to look at Help itself before it starts
  // anything.
  ASSERT_TRUE(ParseWebOptions({"-h"}, help, error));
  EXPECT_TRUE(help.Help);
}

TEST(Listen, AddressAndPortInEachForm) {
  struct {
    std::string Text;
    bool Ok;
    std::string Host;
    uint16_t Port;
  } const cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"[::1]:81", true, "::1", 81},
      {"localhost:0", true, "localhost", 0},
      {"9000", true, "127.0.0.1", 9000},
      {"::1:80", false, "", 0},
      {"[::1]80", false, "", 0},
      {"host:", false, "", 0},
      {"host:-1", false, "", 0},
  };
  for (const auto& c : cases) {
    // A port alone leaves the host as it was, which is how "9000" gets this address. An IPv6
    // address needs its brackets, as "::1:80" does not show where the port begins. After a refusal
    // host and port are not looked at.
    std::string host = "127.0.0.1";
    uint16_t port = 1;
    EXPECT_EQ(ParseListen(c.Text, host, port), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(host, c.Host) << c.Text;
      EXPECT_EQ(port, c.Port) << c.Text;
    }
  }
}

TEST(LogLine, TimeMethodPathStatusRecordsMillisecondsOnOneLine) {
  const auto when = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01
  // 1.25 lies exactly between two results of one decimal and is rounded to the even digit, 1.2.
  EXPECT_EQ(LogLine({"GET", "/api/lookup", 200, 3, 1.25}, when),
            "2026-01-01T00:00:00Z GET /api/lookup 200 3 1.2\n");
  // Minus one says there is no count of records, and it is written as a dash, as are an empty
  // method and path.
  EXPECT_EQ(LogLine({"", "", 400, -1, 0}, when), "2026-01-01T00:00:00Z - - 400 - 0.0\n");
  // Each control character of the path becomes one question mark, so a request cannot begin a
  // second line in the log or send commands to a terminal.
  EXPECT_EQ(LogLine({"GET", "/a\r\x1b[2J\nb", 404, -1, 0}, when),
            "2026-01-01T00:00:00Z GET /a??[2J?b 404 - 0.0\n");
}

}  // namespace
}  // namespace telq::web
