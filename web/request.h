// A request and its answer as values, whatever carried them: the handlers are functions from the
// one to the other, so that their tests need no socket. The HTTP library sits behind
// web/http_server.cc alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telq::web {

struct THeader {
  std::string Name;
  std::string Value;
};

struct TRequest {
  std::string Method = "GET";
  // The path as sent, before any '?'.
  std::string Path = "/";
  // The query string as sent, after the '?' (percent-encoded).
  std::string Query;
  std::string AcceptLanguage;
};

struct TResponse {
  int Status = 200;
  std::string ContentType;
  std::string Body;
  std::vector<THeader> Headers;
  // For the request's log line: the records listed, -1 for an answer that lists none.
  int64_t Records = -1;

  // The value of a header of the answer, empty for none.
  std::string Header(std::string_view name) const;
  void SetHeader(std::string name, std::string value);
};

}  // namespace telq::web
