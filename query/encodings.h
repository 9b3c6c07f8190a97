// A listing's encodings: the formats a front end writes records in, each a writer that turns
// the values of one record after the other into bytes of the output's character set.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/output_buffer.h"
#include "query/record_values.h"
#include "query/text_coding.h"

namespace telq {

enum class TFormat { Table, Tsv, Csv, Json, Jsonl };

// The formats' names, in the order a usage text lists them; the first is the default.
std::span<const std::string_view> FormatNames();
// The format of a name; false for none.
bool FormatOfName(std::string_view name, TFormat& format);

// What a listing's writer is told before its first record.
struct TListingHead {
  // The table as the user would name it, in the host's bytes.
  std::string Table;
  std::vector<TShownField> Fields;
  // Whether records marked deleted are listed too, and marked so (a field _deleted).
  bool WithDeleted = false;
  // The table format only: a line of the column names first.
  bool HeaderLine = false;
};

// The name of the field that says that a record is marked deleted, and of the one that gives
// its number.
inline constexpr std::string_view DeletedFieldName = "_deleted";
inline constexpr std::string_view RecordFieldName = "_record";

class TRecordWriter {
 public:
  virtual ~TRecordWriter() = default;
  virtual void Begin(TOutputBuffer& out) = 0;
  virtual void Write(TOutputBuffer& out, const TRecordValues& record) = 0;
  // After the last record: count records written, and whether a limit left out others.
  virtual void End(TOutputBuffer& out, int64_t count, bool truncated) = 0;
};

// The writer of a format. JSON is written in UTF-8 whatever coder says, as JSON is exchanged.
std::unique_ptr<TRecordWriter> MakeRecordWriter(TFormat format, const TListingHead& head,
                                                const TTextCoder& coder);

}  // namespace telq
