/*
 * Turns the record a table stands on into texts and typed values for a listing. ShownFields
 * resolves the names once into field numbers and text widths; TRecordValues keeps that list and
 * fills one value for each field on every Read. Values stored as characters are trimmed and parsed
 * in place, while binary ones are decoded and written into the field's own scratch string. The
 * texts are views, so they must be used before the table moves on or Read runs again. What cannot
 * be understood becomes Null instead of an error.
 */
#include "query/record_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/dbf_format.h"
#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "engine/support/numbers.h"
#include "engine/table/memo_file.h"
#include "query/criteria.h"

namespace telq {

namespace {

// What a binary value of a version-0x30 table writes out at most.
constexpr uint32_t IntegerWidth = 11;   // -2147483648
constexpr uint32_t CurrencyWidth = 21;  // -922337203685477.5808
constexpr uint32_t DoubleWidth = 24;    // -1.2345678901234567e-308
constexpr uint32_t DateTimeWidth = 19;  // 2024-01-15T10:20:30

// The Julian day that four blanks stand for in a date-time field.
constexpr int32_t DateTimeBlankDay = 2415019;
constexpr int64_t MillisecondsADay = 86400000;

// Widens the upper half before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Le64(const char* at) {
  return uint64_t{LoadLe32(at)} | (uint64_t{LoadLe32(at + 4)} << 32);
}

// The text without its trailing blanks, the padding of its stored width: eight bytes a step
// where they are all blanks, as they mostly are in a padded value.
std::string_view TrimPadding(std::string_view text) {
  constexpr uint64_t Blanks = 0x2020202020202020u;
  std::size_t end = text.size();
  while (end >= 8) {
    uint64_t word;
    // Copied, not read through a cast pointer, because the text may start at any address.
    std::memcpy(&word, text.data() + end - 8, sizeof word);
    if (word != Blanks) break;
    end -= 8;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string_view TrimBlanks(std::string_view text) {
  text = TrimPadding(text);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Whether text is a whole number that fits 64 bits: an optional sign and at most 18 digits.
bool IsWholeNumber(std::string_view text, int64_t& value) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  // 18 digits stay below the 64-bit limit of about 9.2e18, so neither the conversion nor the
  // negation can overflow.
  if (digits.empty() || digits.size() > 18) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // Reads digits, not text, because from_chars takes no leading plus.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (text.front() == '-') value = -value;
  return true;
}

// Tries the whole number first, since a double keeps only 15 to 17 digits exactly. "-12" becomes
// Integer -12, while "1.5" or a 19-digit number is left to TextToReal. Text that neither accepts
// keeps the kind Null, and an infinite result is dropped too.
void PutNumber(TValue& value, std::string_view text) {
  int64_t whole = 0;
  double real = 0;
  if (IsWholeNumber(text, whole)) {
    value.Kind = TValueKind::Integer;
    value.Integer = whole;
  } else if (TextToReal(text, real) && std::isfinite(real)) {
    value.Kind = TValueKind::Real;
    value.Real = real;
  }
}

// Reads exactly eight digits as year, month and day: "20240115" fills parts with 2024, 1 and 15. A
// blank or any other character returns before value is touched, so the kind stays Null.
void PutDate(TValue& value, std::string_view stored) {
  if (stored.size() != 8) return;
  uint16_t parts[3] = {0, 0, 0};
  const std::size_t sizes[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < sizes[k]; ++i, ++at) {
      const char c = stored[at];
      if (c < '0' || c > '9') return;
      parts[k] = static_cast<uint16_t>(parts[k] * 10 + (c - '0'));
    }
  }
  // IsValidDate takes month, day, year, not the stored order.
  if (parts[0] == 0 || !IsValidDate(parts[1], parts[2], parts[0])) return;
  value.Kind = TValueKind::Date;
  value.Year = parts[0];
  value.Month = parts[1];
  value.Day = parts[2];
}

// Expects the text already trimmed: a blank field arrives empty, fails the size test and stays
// Null, which keeps unknown apart from false.
void PutLogical(TValue& value, std::string_view text) {
  if (text.size() != 1) return;
  if (IsTruthText(text)) {
    value.Kind = TValueKind::Logical;
    value.Logical = true;
  } else if (std::string_view("FfNn").find(text[0]) != std::string_view::npos) {
    value.Kind = TValueKind::Logical;
    value.Logical = false;
  }
}

// Writes value into text with the charconv rule (the shortest form that reads back).
template <class TNumber>
std::string_view WriteNumber(std::string& text, TNumber value) {
  // 32 characters hold any 64-bit integer (at most 20) and any double in its shortest form (at
  // most 24), so the result's error code needs no test. The view returned points into text.
  text.resize(32);
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

}  // namespace

std::vector<std::string> DefaultFieldNames(bool orgMode) {
  if (orgMode) return {"NAZ", "ADR", "DOM", "TEL"};
  return {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT"};
}

std::vector<TShownField> ShownFields(TDbfTable& table, const std::vector<std::string>& names,
                                     bool skipMissing, std::string& unknown) {
  std::vector<TShownField> fields;
  for (const std::string& typed : names) {
    // The alias is resolved for the search only; a failure reports the name as typed.
    const std::string name(FieldNameForAlias(typed));
    TFieldNo n = 0;
    if (!table.FindField(name, n)) {
      if (skipMissing) continue;
      unknown = typed;
      return {};
    }
    // Field numbers start at 1, the vector at 0.
    const TFieldDesc& desc = table.Fields[static_cast<std::size_t>(n - 1)];
    TShownField field;
    field.Name = std::string(desc.NameText());
    field.No = n;
    field.Type = desc.FieldType;
    field.TextWidth = table.FieldWidth(desc);
    // A binary type's stored width says nothing about its text: a four-byte integer can take 11
    // characters.
    if (HoldsBinary(desc.FieldType, table.Version)) {
      switch (desc.FieldType) {
        case TypeInteger:
          field.TextWidth = IntegerWidth;
          break;
        case TypeCurrency:
          field.TextWidth = CurrencyWidth;
          break;
        case TypeBinary:
          field.TextWidth = DoubleWidth;
          break;
        case TypeDateTime:
          field.TextWidth = DateTimeWidth;
          break;
        default:
          break;
      }
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Sizes values_ and scratch_ from the member fields_, because the parameter has been moved from by
// then. This relies on fields_ being declared before them. The table is held by reference and must
// outlive this object.
TRecordValues::TRecordValues(TDbfTable& table, std::vector<TShownField> fields)
    : table_(table), fields_(std::move(fields)), values_(fields_.size()), scratch_(fields_.size()) {
  // Matches the 32 characters WriteNumber asks for, so writing a number takes no memory later.
  for (std::string& text : scratch_) text.reserve(32);
}

void TRecordValues::Read() {
  for (std::size_t i = 0; i < fields_.size(); ++i) ReadField(i);
}

// Resets the value first, so that an early return leaves Null and not the previous record's value.
// Binary types are decoded in the first switch; the others, memos included, go on to the second.
void TRecordValues::ReadField(std::size_t i) {
  const TShownField& field = fields_[i];
  TValue& value = values_[i];
  value = TValue{};
  TFieldDesc* desc = table_.FieldAt(field.No);
  if (desc == nullptr) return;
  const std::string_view stored = table_.FieldBytes(*desc);
  std::string& scratch = scratch_[i];

  if (HoldsBinary(field.Type, table_.Version) && field.Type != TypeMemo &&
      field.Type != TypeGeneral) {
    // The whole width, NULs and all: these are bytes, not texts.
    const TFieldSpan span = table_.FieldSpan(*desc);
    const char* bytes = reinterpret_cast<const char*>(table_.Record.data()) + span.Start;
    switch (field.Type) {
      case TypeInteger:
        // A field narrower than its type would make the load read into its neighbour, so it stays
        // Null.
        if (span.Size < 4) return;
        value.Kind = TValueKind::Integer;
        // The cast to 32 bits brings back the sign: FF FF FF FF is -1, not 4294967295.
        value.Integer = static_cast<int32_t>(LoadLe32(bytes));
        value.Text = WriteNumber(scratch, value.Integer);
        return;
      case TypeCurrency: {
        if (span.Size < 8) return;
        // The stored integer counts ten-thousandths: 12345 is shown as 1.2345.
        const auto units = static_cast<int64_t>(Le64(bytes));
        value.Kind = TValueKind::Real;
        value.Real = static_cast<double>(units) / 10000.0;
        value.Text = WriteNumber(scratch, value.Real);
        return;
      }
      case TypeBinary: {
        if (span.Size < 8) return;
        const uint64_t bits = Le64(bytes);
        double real;
        std::memcpy(&real, &bits, sizeof real);
        // NaN and the infinities have no number to show and stay Null.
        if (!std::isfinite(real)) return;
        value.Kind = TValueKind::Real;
        value.Real = real;
        value.Text = WriteNumber(scratch, real);
        return;
      }
      case TypeDateTime: {
        // Eight blanks are an empty value. If only one half is blank, it gets a default instead:
        // the blank day, or midnight.
        if (span.Size < 8 || std::string_view(bytes, 8) == "        ") return;
        const std::string_view dayBytes(bytes, 4);
        const int32_t day =
            dayBytes == "    " ? DateTimeBlankDay : static_cast<int32_t>(LoadLe32(bytes));
        const std::string_view msBytes(bytes + 4, 4);
        const int64_t ms = msBytes == "    " ? 0 : static_cast<int32_t>(LoadLe32(bytes + 4));
        // Checked before the conversion, so NumberToDate sees only days in its range and the hour
        // cannot reach 24.
        if (day < FirstDateNumber || day > LastDateNumber || ms < 0 || ms >= MillisecondsADay) {
          return;
        }
        uint16_t month = 0, dayOfMonth = 0, year = 0;
        NumberToDate(day, month, dayOfMonth, year);
        // Drops the fraction of a second: 37230500 ms gives 37230 seconds, written as 10:20:30.
        const int64_t seconds = ms / 1000;
        char text[40];
        const int size = std::snprintf(
            text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{year}, unsigned{month},
            unsigned{dayOfMonth}, static_cast<unsigned>(seconds / 3600),
            static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
        scratch.assign(text, static_cast<std::size_t>(size));
        // Kept as Text because TValue has no fields for a time of day.
        value.Kind = TValueKind::Text;
        value.Text = scratch;
        return;
      }
      default:
        break;
    }
  }

  switch (field.Type) {
    case TypeNumeric:
    case TypeFloat:
      value.Text = TrimBlanks(stored);
      // Parses the trimmed text, as IsWholeNumber refuses blanks.
      PutNumber(value, value.Text);
      return;
    case TypeDate:
      value.Text = TrimPadding(stored);
      PutDate(value, stored);
      return;
    case TypeLogical:
      value.Text = TrimPadding(stored);
      PutLogical(value, value.Text);
      return;
    case TypeMemo: {
      // Set before loading, so a memo that is empty or cannot be loaded is an empty text, not
      // Null.
      value.Kind = TValueKind::Text;
      if (!table_.LoadMemo(field.No)) return;
      const TMemoFile* memo = table_.MemoOf(field.No);
      if (memo != nullptr) value.Text = TrimPadding(memo->TextView());
      return;
    }
    // TypeBinary gets here only where HoldsBinary denies it; otherwise it was read as a double
    // above.
    case TypeGeneral:
    case TypeBinary:
      // A binary memo: nothing a listing can show.
      return;
    default:
      value.Kind = TValueKind::Text;
      value.Text = TrimPadding(stored);
      return;
  }
}

}  // namespace telq
