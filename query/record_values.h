// A record's values as a front end shows them: for each field shown, its text (the stored text
// without the padding of its width, a memo's text) and its typed value, read from the current
// record of a table without a report of the engine and, once the first records have sized the
// buffers, without taking memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/build.h"
#include "engine/table/dbf_table.h"

namespace telq {

enum class TValueKind : uint8_t { Null, Text, Integer, Real, Date, Logical };

struct TValue {
  TValueKind Kind = TValueKind::Null;
  // The value as text, CP866: the stored text without the blanks of its width (numbers lose
  // those in front as well), a memo's text without trailing blanks, a binary value written out.
  // Valid until the next Read.
  std::string_view Text;
  int64_t Integer = 0;
  double Real = 0;
  bool Logical = false;
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
};

struct TShownField {
  // As the table keeps it.
  std::string Name;
  TFieldNo No = 0;
  char Type = 0;
  // The most characters its texts take: the stored width, or what a binary type writes out.
  uint32_t TextWidth = 0;
};

// The fields a listing shows by default: the classic listing's for subscribers; name, address,
// house and telephone for organisations.
std::vector<std::string> DefaultFieldNames(bool orgMode);

// The table's fields of names (table names or aliases, upper-cased CP866), in that order. A name
// the table lacks goes to unknown (the first one, and the fields are then none) unless skipMissing,
// which leaves it out.
std::vector<TShownField> ShownFields(TDbfTable& table, const std::vector<std::string>& names,
                                     bool skipMissing, std::string& unknown);

class TRecordValues {
 public:
  TRecordValues(TDbfTable& table, std::vector<TShownField> fields);

  // Reads the values of the record the table stands on.
  void Read();

  const std::vector<TShownField>& Fields() const { return fields_; }
  std::size_t Size() const { return values_.size(); }
  const TValue& operator[](std::size_t i) const { return values_[i]; }
  int32_t RecNo() const { return table_.RecNo; }
  bool Deleted() const { return table_.IsDeleted(); }

 private:
  void ReadField(std::size_t i);

  TDbfTable& table_;
  std::vector<TShownField> fields_;
  std::vector<TValue> values_;
  // For each field, the text of a value that the record does not hold as it is shown.
  std::vector<std::string> scratch_;
};

}  // namespace telq
