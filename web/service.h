// What telq-web answers, as plain functions from a request to its answer: the page, the API and
// the health check, over the tables of its directories. One service serves a process; its
// look-ups run one at a time, as the engine of a process is one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "query/encodings.h"
#include "query/json.h"
#include "query/output_buffer.h"
#include "web/api_error.h"
#include "web/lookup_params.h"
#include "web/request.h"

namespace telq::web {

struct TServiceSettings {
  // The directory of each mode's table, subscribers first (empty: the current directory).
  std::array<std::string, 2> Directories;
  int64_t MaxRows = 1000;
  // Cross-origin reading of the API allowed.
  bool Cors = false;
};

// What a page of a look-up came to.
struct TPageOutcome {
  // The table's file name as its directory holds it.
  std::string Table;
  int64_t Count = 0;
  bool Truncated = false;
  std::optional<int32_t> Next;
  double QueryMs = 0;
};

// The writer of a page's records, made once the table's fields are known; page is filled in
// before the writer's End.
using TWriterMaker =
    std::function<std::unique_ptr<TRecordWriter>(const TListingHead& head, const TJsonPage& page)>;

class TService {
 public:
  explicit TService(TServiceSettings settings);

  // Any request; safe to call from several threads at once.
  TResponse Handle(const TRequest& request);

  // One page of a look-up written by the writer that make makes into out; false with the error
  // to answer. Takes the engine for its run.
  bool LookupPage(const TLookupParams& lookup, const TWriterMaker& make, TOutputBuffer& out,
                  TPageOutcome& outcome, TApiError& error);

  const TServiceSettings& Settings() const { return settings_; }

 private:
  TResponse Lookup(const TRequest& request, bool csv);
  TResponse Fields(const TRequest& request);
  TResponse Health();

  const TServiceSettings settings_;
  std::mutex engine_;
};

// The headers every answer carries: the security headers, and the cross-origin one with cors.
void AddCommonHeaders(TResponse& response, bool cors);

}  // namespace telq::web
