/*
 * Turns an error value into the JSON response a client gets, and makes such values for bare HTTP
 * statuses. ErrorOfStatus picks the code and message, and ErrorResponse writes them out; the
 * server's own answers, such as the 503 of a full queue, go through both in that order.
 */
#include "web/api_error.h"

#include "query/json.h"

namespace telq::web {

TResponse ErrorResponse(const TApiError& error) {
  TJsonDocument document;
  document.Open("error").Text("code", error.Code).Text("message", error.Message);
  // The two numbers are written together or not at all, so a client that finds one can count on
  // the other.
  if (error.Engine) {
    document.Integer("engine_code", error.Engine->Code)
        .Integer("engine_subcode", error.Engine->Subcode);
  }
  if (!error.Details.empty()) {
    document.Open("details");
    for (const auto& [name, text] : error.Details) document.Text(name, text);
    document.Close();
  }
  document.Close();
  TResponse response;
  response.Status = error.Status;
  response.ContentType = "application/json; charset=utf-8";
  response.Body = document.Dump();
  return response;
}

TApiError ErrorOfStatus(int status) {
  switch (status) {
    case 404:
      return {404, "not_found", "nothing is served at this path", {}, {}};
    case 405:
      return {405, "method_not_allowed", "only GET and HEAD are served here", {}, {}};
    case 413:
      return {413, "payload_too_large", "the request's body is too large", {}, {}};
    case 414:
      return {414, "uri_too_long", "the request's address is too long", {}, {}};
    case 431:
      return {431, "header_too_large", "the request's header is too large", {}, {}};
    case 503:
      return {503, "busy", "every worker is busy; try again in a moment", {}, {}};
    default:
      // Other statuses keep their number and share a text: 502 gives "server_error", while 400, or
      // anything else below 500, gives "bad_request".
      if (status >= 500) return {status, "server_error", "the server failed", {}, {}};
      return {status, "bad_request", "the request could not be read", {}, {}};
  }
}

}  // namespace telq::web
