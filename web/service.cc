#include "web/service.h"

#include <chrono>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "query/criteria.h"
#include "query/lookup_run.h"
#include "query/record_values.h"
#include "query/text_coding.h"
#include "web/engine_access.h"
#include "web/page.h"

namespace telq::web {

namespace {

constexpr std::string_view JsonType = "application/json; charset=utf-8";

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fields a look-up lists: the telq command's default ones, or every field of a table of
// one's own that lacks them.
std::vector<TShownField> ListedFields(TAreaTable& table, bool orgMode) {
  std::string unknown;
  std::vector<TShownField> fields = ShownFields(table, DefaultFieldNames(orgMode), true, unknown);
  if (fields.empty()) {
    std::vector<std::string> all;
    for (const TFieldDesc& field : table.Fields) all.emplace_back(field.NameText());
    fields = ShownFields(table, all, true, unknown);
  }
  return fields;
}

TApiError NoTable(const std::string& what) {
  return {500, "no_table", what, {}, {}};
}

TApiError EngineError(const TEngineFailure& failure, const std::string& table) {
  return {500,
          "engine_error",
          EngineFailureMessage(failure, table),
          TEngineCodes{failure.Code, failure.Subcode},
          {{"table", table}}};
}

bool ReadParams(const TRequest& request, TParamUse use, int64_t maxRows, TLookupParams& lookup,
                TApiError& error) {
  std::vector<TParam> params;
  std::string bad;
  if (!ParseQueryString(request.Query, params, bad)) {
    error = {
        400, "bad_encoding", "the query string holds a broken %-escape: '" + bad + "'", {}, {}};
    return false;
  }
  return ReadLookupParams(params, use, maxRows, lookup, error);
}

}  // namespace

void AddCommonHeaders(TResponse& response, bool cors) {
  response.SetHeader("Content-Security-Policy",
                     "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                     "form-action 'self'");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.SetHeader("Referrer-Policy", "no-referrer");
  response.SetHeader("X-Frame-Options", "DENY");
  if (response.Header("Cache-Control").empty()) response.SetHeader("Cache-Control", "no-store");
  if (cors) response.SetHeader("Access-Control-Allow-Origin", "*");
}

TService::TService(TServiceSettings settings) : settings_(std::move(settings)) {}

TResponse TService::Handle(const TRequest& request) {
  const std::string& path = request.Path;
  const bool known = path == "/" || path == "/api/lookup" || path == "/api/lookup.csv" ||
                     path == "/api/fields" || path == "/healthz" || path == "/favicon.ico" ||
                     IsPageAsset(path);
  TResponse response;
  if (!known) {
    response = ErrorResponse(ErrorOfStatus(404));
  } else if (request.Method == "OPTIONS" && settings_.Cors) {
    response.Status = 204;
    response.SetHeader("Access-Control-Allow-Methods", "GET, HEAD");
    response.SetHeader("Access-Control-Max-Age", "600");
  } else if (request.Method != "GET" && request.Method != "HEAD") {
    response = ErrorResponse(ErrorOfStatus(405));
    response.SetHeader("Allow", "GET, HEAD");
  } else if (path == "/api/lookup") {
    response = Lookup(request, false);
  } else if (path == "/api/lookup.csv") {
    response = Lookup(request, true);
  } else if (path == "/api/fields") {
    response = Fields(request);
  } else if (path == "/healthz") {
    response = Health();
  } else if (path == "/favicon.ico") {
    // The page has no icon: the browser asks for one on every load, and is told once a day that
    // there is none, neither an error nor a line of 404s in the log.
    response.Status = 204;
    response.SetHeader("Cache-Control", "public, max-age=86400");
  } else if (path == "/") {
    response = PageResponse(request, *this);
  } else {
    response = PageAsset(path);
  }
  AddCommonHeaders(response, settings_.Cors);
  return response;
}

bool TService::LookupPage(const TLookupParams& lookup, const TWriterMaker& make, TOutputBuffer& out,
                          TPageOutcome& outcome, TApiError& error) {
  const bool org = lookup.Query.OrgMode;
  const std::lock_guard<std::mutex> hold(engine_);
  const auto start = std::chrono::steady_clock::now();
  const std::string path = TablePathIn(settings_.Directories[org ? 1 : 0], org);
  if (path.empty()) {
    error = NoTable(std::string("no table ") + (org ? "ats_org.dbf" : "ats_dom.dbf or adres.dbf") +
                    " in the directory");
    return false;
  }
  outcome.Table = FileNameOf(path);
  try {
    if (!OpenTable(path)) {
      CloseTables();
      error = NoTable(outcome.Table + ": the table cannot be opened");
      return false;
    }
    TAreaTable& table = *CurrentTable();
    TQuery query = lookup.Query;
    std::string unknown;
    if (!ResolveCriteria(query, unknown)) {
      std::string given = TTextCoder().Text(unknown);
      for (std::size_t i = 0; i < lookup.Query.Criteria.size(); ++i) {
        if (lookup.Query.Criteria[i].Name == unknown) given = lookup.GivenNames[i];
      }
      std::string names;
      for (const TFieldDesc& field : table.Fields) {
        if (!names.empty()) names += ", ";
        names += TTextCoder().Text(field.NameText());
      }
      CloseTables();
      error = {400,
               "unknown_field",
               outcome.Table + " has no field '" + given + "' (its fields: " + names + ")",
               {},
               {{"table", outcome.Table}, {"field", given}, {"fields", names}}};
      return false;
    }
    TListingHead head;
    head.Table = outcome.Table;
    head.Fields = ListedFields(table, org);
    head.WithDeleted = lookup.Deleted;
    TJsonPage page;
    const std::unique_ptr<TRecordWriter> writer = make(head, page);
    TRecordValues values(table, head.Fields);
    TLookupRun run(query, lookup.Deleted, true);
    run.StartAfter(lookup.After);
    writer->Begin(out);
    int32_t last = lookup.After;
    while (run.Next()) {
      if (outcome.Count == lookup.Limit) {
        outcome.Truncated = true;
        outcome.Next = last;
        break;
      }
      values.Read();
      writer->Write(out, values);
      last = run.Record();
      ++outcome.Count;
    }
    outcome.QueryMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    page.Next = outcome.Next;
    page.QueryMs = outcome.QueryMs;
    writer->End(out, outcome.Count, outcome.Truncated);
  } catch (const TEngineFailure& failure) {
    CloseTables();
    error = EngineError(failure, outcome.Table);
    return false;
  }
  CloseTables();
  return true;
}

TResponse TService::Lookup(const TRequest& request, bool csv) {
  TLookupParams lookup;
  TApiError error;
  if (!ReadParams(request, TParamUse::Lookup, settings_.MaxRows, lookup, error)) {
    return ErrorResponse(error);
  }
  TOutputBuffer out;
  TPageOutcome outcome;
  if (csv) out.Append("\xEF\xBB\xBF");
  // The CSV writer keeps a reference to its coder.
  static const TTextCoder utf8;
  const TWriterMaker make = [csv](const TListingHead& head, const TJsonPage& page) {
    return csv ? MakeRecordWriter(TFormat::Csv, head, utf8) : MakeJsonPageWriter(head, page);
  };
  if (!LookupPage(lookup, make, out, outcome, error)) return ErrorResponse(error);
  TResponse response;
  response.Body = std::string(out.View());
  response.Records = outcome.Count;
  if (csv) {
    response.ContentType = "text/csv; charset=utf-8";
    std::string name = outcome.Table;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    response.SetHeader("Content-Disposition", "attachment; filename=\"" + name + ".csv\"");
  } else {
    response.ContentType = std::string(JsonType);
  }
  return response;
}

TResponse TService::Fields(const TRequest& request) {
  TLookupParams lookup;
  TApiError error;
  if (!ReadParams(request, TParamUse::Fields, settings_.MaxRows, lookup, error)) {
    return ErrorResponse(error);
  }
  const bool org = lookup.Query.OrgMode;
  TJsonDocument document;
  {
    const std::lock_guard<std::mutex> hold(engine_);
    const std::string path = TablePathIn(settings_.Directories[org ? 1 : 0], org);
    if (path.empty()) return ErrorResponse(NoTable("no table of the mode in the directory"));
    const std::string table = FileNameOf(path);
    try {
      if (!OpenTable(path)) {
        CloseTables();
        return ErrorResponse(NoTable(table + ": the table cannot be opened"));
      }
      const TTextCoder utf8;
      document.Text("table", table).OpenArray("fields");
      for (const TFieldDesc& field : CurrentTable()->Fields) {
        const std::string name(field.NameText());
        document.Open()
            .Text("name", utf8.Text(name))
            .Text("type", std::string(1, field.FieldType))
            .Integer("width", field.Length)
            .Integer("decimals", field.Decimals)
            .OpenArray("aliases");
        for (const std::string_view alias : AliasesOfField(name)) {
          document.Text({}, utf8.Text(alias));
        }
        document.Close().Close();
      }
      document.Close();
    } catch (const TEngineFailure& failure) {
      CloseTables();
      return ErrorResponse(EngineError(failure, table));
    }
    CloseTables();
  }
  TResponse response;
  response.ContentType = std::string(JsonType);
  response.Body = document.Dump();
  return response;
}

TResponse TService::Health() {
  std::string trouble;
  {
    const std::lock_guard<std::mutex> hold(engine_);
    for (const bool org : {false, true}) {
      const std::string path = TablePathIn(settings_.Directories[org ? 1 : 0], org);
      if (path.empty()) {
        trouble = org ? "no organisations table" : "no subscribers table";
        break;
      }
      try {
        const bool opened = OpenTable(path);
        CloseTables();
        if (!opened) trouble = FileNameOf(path) + ": cannot be opened";
      } catch (const TEngineFailure& failure) {
        CloseTables();
        trouble = EngineFailureMessage(failure, FileNameOf(path));
      }
      if (!trouble.empty()) break;
    }
  }
  TResponse response;
  response.ContentType = "text/plain; charset=utf-8";
  if (trouble.empty()) {
    response.Body = "ok\n";
  } else {
    response.Status = 503;
    response.Body = trouble + "\n";
    response.SetHeader("Retry-After", "5");
  }
  return response;
}

std::string TResponse::Header(std::string_view name) const {
  for (const THeader& header : Headers) {
    if (header.Name.size() == name.size() &&
        std::equal(name.begin(), name.end(), header.Name.begin(),
                   [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
      return header.Value;
    }
  }
  return {};
}

void TResponse::SetHeader(std::string name, std::string value) {
  for (THeader& header : Headers) {
    if (header.Name == name) {
      header.Value = std::move(value);
      return;
    }
  }
  Headers.push_back({std::move(name), std::move(value)});
}

}  // namespace telq::web
