// The JSON encodings of a listing, written with nlohmann-json: this file's source is the one
// that includes the library.
#pragma once

#include <memory>

#include "query/encodings.h"

namespace telq {

// json: one document {"table", "fields", "records", "count", "truncated"}; jsonl (lines): one
// record object a line.
std::unique_ptr<TRecordWriter> MakeJsonWriter(const TListingHead& head, bool lines);

}  // namespace telq
