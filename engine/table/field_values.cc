// Field values of the current record: raw bytes, display texts and typed values.
//
// Every access goes through the field's span inside the record buffer, cut where the record
// ends, so that descriptors of a damaged table can never make a getter or a store reach
// outside the buffer. Binary values of version-0x30 tables that do not fit a narrow field are
// read and written only as far as the field goes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/file/file_names.h"
#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "engine/support/numbers.h"
#include "engine/table/dbf_fields.h"

namespace telq {

namespace {

// The longest stored number the invalid-number warning shows.
constexpr std::size_t NumberTextLimit = 31;

using TSpan = TFieldSpan;

TSpan SpanOf(const TDbfFile& table, const TFieldDesc& field) {
  return table.FieldSpan(field);
}

// A little-endian value of up to 8 bytes from the field; bytes the field lacks count as 0.
uint64_t LoadBinary(const TDbfFile& table, const TSpan& span, std::size_t skip, std::size_t bytes) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < bytes && skip + i < span.Size; ++i) {
    value |= static_cast<uint64_t>(table.Record[span.Start + skip + i]) << (8 * i);
  }
  return value;
}

void StoreBinary(TDbfFile& table, const TSpan& span, std::size_t skip, std::size_t bytes,
                 uint64_t value) {
  for (std::size_t i = 0; i < bytes && skip + i < span.Size; ++i) {
    table.Record[span.Start + skip + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Whether the field holds an empty half of a date-time at skip.
bool BlankHalf(const TDbfFile& table, const TSpan& span, std::size_t skip) {
  if (skip + EmptyDateTimeHalf.size() > span.Size) return false;
  return std::memcmp(table.Record.data() + span.Start + skip, EmptyDateTimeHalf.data(),
                     EmptyDateTimeHalf.size()) == 0;
}

// A failure of a field operation: kept in ErrorCode, and passed on to Error unless the table
// is quiet.
void FailField(TDbfFields& table, TCode code, TCode subcode, const char* text) {
  table.ErrorCode = code;
  if (table.QuietDepth > 0) return;
  table.Error(code, subcode, text);
}

// The two conversion warnings. The message is kept whole, so no table or field name can cut
// or overrun it; the DOS program's hook cuts its own message line at 255 bytes.
void Warn(TDbfFields& table, std::string_view what, std::string_view text) {
  std::string message(what);
  message += BaseName(table.FileName);
  message += "->";
  if (table.LastField != nullptr) message += table.LastField->NameText();
  message += " (";
  message += text;
  message += ")";
  FailField(table, CodeWrongType, SubWarning, message.c_str());
}

}  // namespace

std::string TDbfFields::CopyFieldText(const TFieldDesc& field) const {
  return std::string(FieldBytes(field));
}

void TDbfFields::StoreFieldText(TFieldDesc& field, std::string_view text) {
  const TSpan span = SpanOf(*this, field);
  uint8_t* start = Record.data() + span.Start;
  std::fill_n(start, span.Size, FieldBlank);
  const std::size_t kept = std::min(text.size(), span.Size);
  if (kept > 0) {
    uint8_t* to = IsLeftAligned(field.FieldType) ? start : start + (span.Size - kept);
    std::memcpy(to, text.data(), kept);
  }
  if (field.FieldNo < FieldChanged.size()) FieldChanged[field.FieldNo] = 1;
  Notify(NotifyFieldStored, field.FieldNo);
}

// ---- raw text ---------------------------------------------------------------------------------

std::string TDbfFields::RawTextByName(const std::string& name) {
  const TFieldDesc* field = FieldByName(name);
  return field == nullptr ? std::string() : RawText(field->FieldNo);
}

std::string TDbfFields::RawText(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  return field == nullptr ? std::string() : CopyFieldText(*field);
}

bool TDbfFields::SetRawTextByName(const std::string& name, const std::string& text) {
  const TFieldDesc* field = FieldByName(name);
  return field != nullptr && SetRawText(field->FieldNo, text);
}

bool TDbfFields::SetRawText(TFieldNo n, const std::string& text) {
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return false;
  StoreFieldText(*field, text);
  return true;
}

// ---- display text -----------------------------------------------------------------------------

std::string TDbfFields::FieldTextByName(const std::string& name) {
  TFieldNo n = 0;
  return FindField(name, n) ? FieldText(n) : std::string();
}

std::string TDbfFields::FieldText(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return {};
  std::string_view raw = TrimRightBlanksView(FieldBytes(*field));
  const auto marker = [&](std::string_view digits, const char* full, const char* empty) {
    const std::size_t lead = std::min(digits.find_first_not_of(' '), digits.size());
    return std::string(digits.substr(lead) > "0" ? full : empty);
  };
  switch (field->FieldType) {
    case TypeDate:
      return DateToText(StorageToDate(raw));
    case TypeFloat:
    case TypeNumeric: {
      const std::size_t lead = std::min(raw.find_first_not_of(' '), raw.size());
      raw.remove_prefix(lead);
      if (raw.empty()) return FormatFixed(0, field->Decimals);
      return std::string(raw);
    }
    case TypeLogical:
      return std::string(IsTruthText(raw) ? LogicalTrue : LogicalFalse);
    case TypeMemo:
    case TypeGeneral:
      // A version-0x30 table keeps the block number of both as a binary integer.
      if (Version == VersionVisualFox) {
        const std::string_view digits = Number(n) > 0.1L ? "1" : "0";
        return field->FieldType == TypeMemo ? marker(digits, "---MEMO---", "---memo---")
                                            : marker(digits, "-GENERAL--", "-general--");
      }
      return field->FieldType == TypeMemo ? marker(raw, "---MEMO---", "---memo---")
                                          : marker(raw, "-GENERAL--", "-general--");
    case TypeBinary:
      return marker(raw, "--BINARY--", "--binary--");
    default:
      return std::string(raw);
  }
}

bool TDbfFields::SetFieldTextByName(const std::string& name, const std::string& text) {
  const TFieldDesc* field = FieldByName(name);
  return field != nullptr && SetFieldText(field->FieldNo, text);
}

bool TDbfFields::SetFieldText(TFieldNo n, const std::string& text) {
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return false;
  switch (field->FieldType) {
    case TypeDate:
      return SetDateNumber(n, TextToDate(text));
    case TypeNumeric: {
      const std::string_view number = TrimRightBlanksView(text);
      long double value = 0;
      if (!number.empty() && !TextToReal(number, value)) {
        FailField(*this, CodeWrongType, SubBadNumber, nullptr);
        return false;
      }
      return SetNumber(n, value);
    }
    default:
      StoreFieldText(*field, text);
      return true;
  }
}

// ---- dates ------------------------------------------------------------------------------------

int32_t TDbfFields::DateNumberByName(const std::string& name) {
  const TFieldDesc* field = FieldOfType(name, TypeDate);
  return field == nullptr ? InvalidDate : DateNumber(field->FieldNo);
}

int32_t TDbfFields::DateNumber(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return EmptyDate;
  const std::string_view text = FieldBytes(*field);
  const int32_t date = TextToDate(text);
  if (date != InvalidDate) return date;
  Warn(*this, "Invalid date in field ", text);
  return EmptyDate;
}

bool TDbfFields::SetDateNumberByName(const std::string& name, int32_t date) {
  const TFieldDesc* field = FieldOfType(name, TypeDate);
  return field != nullptr && SetDateNumber(field->FieldNo, date);
}

bool TDbfFields::SetDateNumber(TFieldNo n, int32_t date) {
  if (date == InvalidDate) {
    FailField(*this, CodeWrongType, SubBadDate, nullptr);
    return false;
  }
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr || field->FieldType != TypeDate) return false;
  StoreFieldText(*field, DateToStorage(date));
  return true;
}

// ---- numbers ----------------------------------------------------------------------------------

long double TDbfFields::NumberByName(const std::string& name) {
  const TFieldDesc* field = FieldOfType(name, TypeNumeric);
  return field == nullptr ? 0 : Number(field->FieldNo);
}

long double TDbfFields::Number(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return 0;
  if (HoldsBinary(field->FieldType, Version)) {
    const TSpan span = SpanOf(*this, *field);
    switch (field->FieldType) {
      case TypeBinary: {
        const uint64_t bits = LoadBinary(*this, span, 0, BinaryDoubleSize);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      case TypeDateTime: {
        const int32_t day =
            BlankHalf(*this, span, DateTimeDayAt)
                ? EmptyDateTimeDay
                : static_cast<int32_t>(LoadBinary(*this, span, DateTimeDayAt, DateTimeHalfSize));
        const int32_t milliseconds =
            BlankHalf(*this, span, DateTimeTimeAt)
                ? 0
                : static_cast<int32_t>(LoadBinary(*this, span, DateTimeTimeAt, DateTimeHalfSize));
        return (static_cast<long double>(day) - DateTimeEpochDay) * MillisecondsPerDay +
               milliseconds;
      }
      case TypeCurrency:
        return static_cast<long double>(
                   static_cast<int64_t>(LoadBinary(*this, span, 0, CurrencySize))) /
               CurrencyScale;
      default:  // G, I, M
        return static_cast<int32_t>(LoadBinary(*this, span, 0, BinaryIntegerSize));
    }
  }
  // The whole stored text is converted, so that a number right-aligned in a wide field keeps
  // its digits; the warning shows at most its first 31 characters.
  const std::string_view text = TrimRightBlanksView(FieldBytes(*field));
  if (text.empty()) return 0;
  long double value = 0;
  if (TextToReal(text, value)) return value;
  Warn(*this, "Invalid number in field ", text.substr(0, NumberTextLimit));
  return 0;
}

bool TDbfFields::SetNumberByName(const std::string& name, long double value) {
  const TFieldDesc* field = FieldOfType(name, TypeNumeric);
  return field != nullptr && SetNumber(field->FieldNo, value);
}

bool TDbfFields::SetNumber(TFieldNo n, long double value) {
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return false;
  const char type = field->FieldType;
  const bool binary = HoldsBinary(type, Version);
  const bool numeric = binary || IsNumberType(type);
  if (!numeric) {
    FailField(*this, CodeWrongType, SubWrongType, nullptr);
    return false;
  }
  const auto tooWide = [&](const std::string& formatted) {
    const std::string text = std::string(field->NameText()) + " - " + formatted;
    FailField(*this, CodeTooWide, SubBadNumber, text.c_str());
    return false;
  };

  if (binary) {
    // A value the binary form cannot hold is refused like a number too wide for its field,
    // not stored as some other value.
    const TSpan span = SpanOf(*this, *field);
    switch (type) {
      case TypeBinary: {
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<double>::max()) {
          return tooWide(FormatFixed(value, field->Decimals));
        }
        const double stored = static_cast<double>(value);
        uint64_t bits = 0;
        std::memcpy(&bits, &stored, sizeof bits);
        StoreBinary(*this, span, 0, BinaryDoubleSize, bits);
        break;
      }
      case TypeDateTime: {
        const long double days = std::trunc(value / MillisecondsPerDay) + DateTimeEpochDay;
        if (!(days >= std::numeric_limits<int32_t>::min() &&
              days <= std::numeric_limits<int32_t>::max())) {
          return tooWide(FormatFixed(value, field->Decimals));
        }
        const int32_t day = static_cast<int32_t>(days);
        const long double rest = std::trunc(
            value - (static_cast<long double>(day) - DateTimeEpochDay) * MillisecondsPerDay);
        StoreBinary(*this, span, DateTimeDayAt, DateTimeHalfSize, static_cast<uint32_t>(day));
        StoreBinary(*this, span, DateTimeTimeAt, DateTimeHalfSize,
                    static_cast<uint32_t>(static_cast<int32_t>(rest)));
        break;
      }
      case TypeCurrency: {
        const long double scaled = std::trunc(value * CurrencyScale);
        // 2^63 is exact in a long double; the range is [-2^63, 2^63).
        constexpr long double limit =
            static_cast<long double>(uint64_t{1} << (8 * CurrencySize - 1));
        if (!(scaled >= -limit && scaled < limit)) {
          return tooWide(FormatFixed(value, field->Decimals));
        }
        StoreBinary(*this, span, 0, CurrencySize,
                    static_cast<uint64_t>(static_cast<int64_t>(scaled)));
        break;
      }
      default: {  // G, I, M
        const long double whole = std::trunc(value);
        if (!(whole >= std::numeric_limits<int32_t>::min() &&
              whole <= std::numeric_limits<int32_t>::max())) {
          return tooWide(FormatFixed(value, field->Decimals));
        }
        StoreBinary(*this, span, 0, BinaryIntegerSize,
                    static_cast<uint32_t>(static_cast<int32_t>(whole)));
        break;
      }
    }
    if (field->FieldNo < FieldChanged.size()) FieldChanged[field->FieldNo] = 1;
    Notify(NotifyFieldStored, field->FieldNo);
    return true;
  }

  const std::string formatted = FormatFixed(value, field->Decimals);
  // The field's width is its Length, unless a damaged table cuts it at the end of the record.
  // No text of a number stands for an infinity or a NaN.
  const std::size_t width = std::min<std::size_t>(field->Length, FieldWidth(*field));
  if (formatted.size() > width || !std::isfinite(value)) return tooWide(formatted);
  StoreFieldText(*field, formatted);
  return true;
}

// ---- logicals ---------------------------------------------------------------------------------

bool TDbfFields::LogicalByName(const std::string& name) {
  const TFieldDesc* field = FieldOfType(name, TypeLogical);
  return field != nullptr && Logical(field->FieldNo);
}

bool TDbfFields::Logical(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return false;
  const std::string_view text = FieldBytes(*field);
  return IsTruthText(text);
}

bool TDbfFields::SetLogicalByName(const std::string& name, bool value) {
  const TFieldDesc* field = FieldOfType(name, TypeLogical);
  return field != nullptr && SetLogical(field->FieldNo, value);
}

bool TDbfFields::SetLogical(TFieldNo n, bool value) {
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr) return false;
  if (field->FieldType != TypeLogical) {
    FailField(*this, CodeWrongType, SubWrongType, nullptr);
    return false;
  }
  StoreFieldText(*field, value ? LogicalTrue : LogicalFalse);
  return true;
}

int32_t TDbfFields::ExternalFunction(int32_t, int32_t, int32_t, int32_t, int32_t) {
  return -1;
}

}  // namespace telq
