// The JSON encodings of a listing, written with nlohmann-json: this file's source is the one
// that includes the library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "query/encodings.h"

namespace telq {

// json: one document {"table", "fields", "records", "count", "truncated"}; jsonl (lines): one
// record object a line.
std::unique_ptr<TRecordWriter> MakeJsonWriter(const TListingHead& head, bool lines);

// What a page of a listing says after "truncated": where the next page goes on (the record
// number, as a text token; none on the last page) and how long the look-up took.
struct TJsonPage {
  std::optional<int32_t> Next;
  double QueryMs = 0;
};

// json as one page of a listing: MakeJsonWriter's document with "next" and "query_ms" after
// "truncated", as page holds them when End is called.
std::unique_ptr<TRecordWriter> MakeJsonPageWriter(const TListingHead& head, const TJsonPage& page);

// A JSON document of a front end's own (an error, a table's fields), built member by member
// and written by the same library. Texts are UTF-8. The document is an object; Open and
// OpenArray start a member that later calls fill until Close, and in an array the key is
// ignored.
class TJsonDocument {
 public:
  TJsonDocument();
  ~TJsonDocument();
  TJsonDocument(const TJsonDocument&) = delete;
  TJsonDocument& operator=(const TJsonDocument&) = delete;

  TJsonDocument& Open(std::string_view key = {});
  TJsonDocument& OpenArray(std::string_view key = {});
  TJsonDocument& Close();
  TJsonDocument& Text(std::string_view key, std::string_view utf8);
  TJsonDocument& Integer(std::string_view key, int64_t value);
  TJsonDocument& Real(std::string_view key, double value);
  TJsonDocument& Logical(std::string_view key, bool value);
  TJsonDocument& Null(std::string_view key);

  // The document in one line, a line end behind it.
  std::string Dump() const;

 private:
  struct TTree;
  std::unique_ptr<TTree> tree_;
};

}  // namespace telq
