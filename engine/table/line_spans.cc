// The spans of a listing line's fields, laid out once and kept (line_spans.h), and
// FieldBytesAt, which copies a line's fields from them.
#include "engine/table/line_spans.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "engine/support/char_tables.h"
#include "engine/table/dbf_fields.h"

namespace telq {

bool TLineSpans::Fits(const TDbfFields& table, std::span<const uint16_t> numbers) const {
  return Count == numbers.size() && Count != 0 && Fields == table.Fields.data() &&
         FieldCount == table.FieldCount && RecordLength == table.RecordLength &&
         Record == table.Record.data() && RecordEnd == table.RecordEnd() &&
         std::equal(numbers.begin(), numbers.end(), Numbers.begin());
}

void TLineSpans::Lay(TDbfFields& table, std::span<const uint16_t> numbers) {
  Count = 0;
  if (numbers.empty() || numbers.size() > Limit) return;
  Last = nullptr;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    Numbers[i] = numbers[i];
    const auto n = static_cast<TFieldNo>(numbers[i]);
    Spans[i] = {};
    if (n < 1 || n > table.FieldCount) continue;
    Last = &table.Fields[static_cast<std::size_t>(n - 1)];
    const TFieldSpan span = table.FieldSpan(*Last);
    if (span.Size != 0) {
      Spans[i] = {reinterpret_cast<const char*>(table.Record.data()) + span.Start, span.Size};
    }
  }
  Fields = table.Fields.data();
  FieldCount = table.FieldCount;
  RecordLength = table.RecordLength;
  Record = table.Record.data();
  RecordEnd = table.RecordEnd();
  Count = numbers.size();
}

void TDbfFields::FieldBytesAt(std::span<const uint16_t> numbers, std::string_view* values) {
  if (!lineSpans_.Fits(*this, numbers)) lineSpans_.Lay(*this, numbers);
  if (lineSpans_.Count == 0) {
    // More fields than are kept: each one on its own.
    for (const uint16_t n : numbers) {
      const TFieldDesc* const field = FieldAt(static_cast<TFieldNo>(n));
      *values++ = field == nullptr ? std::string_view() : FieldBytes(*field);
    }
    return;
  }
  const std::string_view record(reinterpret_cast<const char*>(Record.data()), lineSpans_.RecordEnd);
  if (TextBeforeNul(record).size() == record.size()) {
    // A record without a NUL, as most are, holds each field's text at the field's whole span.
    std::copy_n(lineSpans_.Spans.data(), lineSpans_.Count, values);
  } else {
    for (std::size_t i = 0; i < lineSpans_.Count; ++i) {
      const std::string_view span = lineSpans_.Spans[i];
      values[i] = span.empty() ? std::string_view() : TextBeforeNul(span);
    }
  }
  if (lineSpans_.Last != nullptr) LastField = lineSpans_.Last;
}

}  // namespace telq
