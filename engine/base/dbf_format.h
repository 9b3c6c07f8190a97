// The .DBF file as the table reads and writes it: the version bytes, where the header's and a
// descriptor's fields lie, the field-type letters and what each type is, the deletion marks,
// the end mark, how a date and the binary values of a version-0x30 table are kept, and where a
// record lies. Numbers in the file are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telq {

inline constexpr uint8_t VersionDbase3 = 0x03;
inline constexpr uint8_t VersionVisualFox = 0x30;
inline constexpr uint8_t VersionDbase4 = 0x44;
inline constexpr uint8_t VersionDbase3Memo = 0x83;
inline constexpr uint8_t VersionDbase4Memo = 0x8B;
inline constexpr uint8_t VersionFoxMemo = 0xF5;

inline constexpr int32_t DbfHeaderSize = 32;
inline constexpr int32_t DescriptorSize = 32;
// The byte that ends the descriptor area; it is neither read nor checked.
inline constexpr int32_t DescriptorEndSize = 1;
// What that byte is when a table is written whole.
inline constexpr uint8_t DescriptorEndMark = 0x0D;
// The area a version-0x30 table keeps behind the descriptors.
inline constexpr int32_t VisualFoxBacklinkSize = 263;

// Where the fields of the .DBF header lie.
inline constexpr std::size_t HeaderVersionAt = 0;
inline constexpr std::size_t HeaderYearAt = 1;  // of the last update, modulo 100
inline constexpr int HeaderYearModulus = 100;
inline constexpr std::size_t HeaderMonthAt = 2;
inline constexpr std::size_t HeaderDayAt = 3;
inline constexpr std::size_t HeaderRecordCountAt = 4;
inline constexpr std::size_t HeaderLengthAt = 8;
inline constexpr std::size_t HeaderRecordLengthAt = 10;
inline constexpr std::size_t HeaderStampAt = 16;
// Four bytes that every header update writes as 0.
inline constexpr std::size_t HeaderClearedAt = 20;
inline constexpr std::size_t HeaderClearedSize = 4;
inline constexpr std::size_t HeaderFlagsAt = 28;
// The language driver: which code page the table's text is in, for other dBASE readers. The
// engine neither reads it nor changes it; the sample directory's generator sets it.
inline constexpr std::size_t HeaderLanguageAt = 29;
inline constexpr uint8_t LanguageCp866 = 0x26;  // DOS Russian

// The bits of the flags byte kept as TableFlags; the rest are written back as 0.
inline constexpr uint8_t TableFlagsKept = 0x07;
// In a version-0x30 table: a memo file belongs to it.
inline constexpr uint8_t TableFlagMemo = 0x02;

// Where the fields of a field descriptor lie; the name fills bytes 0-10, zeros after a shorter
// one.
inline constexpr std::size_t DescriptorNameSize = 11;
// A name with a zero behind it even when it fills all its bytes.
inline constexpr std::size_t TerminatedNameSize = DescriptorNameSize + 1;
inline constexpr std::size_t DescriptorTypeAt = 11;
inline constexpr std::size_t DescriptorLengthAt = 16;
inline constexpr std::size_t DescriptorDecimalsAt = 17;
inline constexpr std::size_t DescriptorReservedAt = 18;
inline constexpr std::size_t DescriptorReservedSize = 8;

// The first byte of a record: its deletion mark. The first field starts behind it.
inline constexpr int32_t RecordMarkSize = 1;
inline constexpr uint8_t RecordDeleted = '*';
inline constexpr uint8_t RecordLive = ' ';
// The byte that pads a field's text and fills a blank record.
inline constexpr char FieldBlank = ' ';

// The byte behind the last record, written with every append and never relied on when reading.
inline constexpr uint8_t DbfEndMark = 0x1A;

// The field-type letters.
inline constexpr char TypeCharacter = 'C';
inline constexpr char TypeDate = 'D';
inline constexpr char TypeFloat = 'F';
inline constexpr char TypeNumeric = 'N';
inline constexpr char TypeLogical = 'L';
inline constexpr char TypeMemo = 'M';
inline constexpr char TypeGeneral = 'G';
inline constexpr char TypeBinary = 'B';
// Only in version-0x30 tables.
inline constexpr char TypeInteger = 'I';
inline constexpr char TypeDateTime = 'T';
inline constexpr char TypeCurrency = 'Y';

// What each type is. Every test of a type letter goes through these.

// Numbers kept as text.
constexpr bool IsNumericTextType(char type) {
  return type == TypeFloat || type == TypeNumeric;
}

// Types whose value names a memo block, or a binary value in a version-0x30 table: the fields
// that can have a memo object.
constexpr bool IsMemoType(char type) {
  return type == TypeMemo || type == TypeGeneral || type == TypeBinary;
}

// Fields whose value names a memo block: in a version-0x30 table a 'B' field is a double.
constexpr bool IsMemoField(char type, uint8_t version) {
  return type == TypeMemo || type == TypeGeneral ||
         (type == TypeBinary && version != VersionVisualFox);
}

// Types that a version-0x30 table keeps as binary values (and an empty record zeroes).
constexpr bool IsBinaryType(char type) {
  return IsMemoType(type) || type == TypeInteger || type == TypeDateTime || type == TypeCurrency;
}

constexpr bool HoldsBinary(char type, uint8_t version) {
  return version == VersionVisualFox && IsBinaryType(type);
}

// Types whose stored text stands at the left of the field; the others are right-aligned.
constexpr bool IsLeftAligned(char type) {
  return type == TypeCharacter || type == TypeDate || type == TypeLogical;
}

// Types that hold a number, by text or by block number, in any table.
constexpr bool IsNumberType(char type) {
  return IsNumericTextType(type) || IsMemoType(type);
}

// Whether a field of type serves an operation that asks for wanted: the letter itself, a memo
// field of any memo type, a number of any type that holds one.
constexpr bool FitsWanted(char type, char wanted) {
  return type == wanted || (wanted == TypeGeneral && (type == TypeBinary || type == TypeMemo)) ||
         (wanted == TypeNumeric &&
          (type == TypeBinary || type == TypeFloat || type == TypeGeneral || type == TypeInteger ||
           type == TypeMemo));
}

// The truth letters of logical fields, and the two letters a logical field is written with.
inline constexpr std::string_view TruthChars = "TtYyJj";
inline constexpr std::string_view LogicalTrue = "T";
inline constexpr std::string_view LogicalFalse = "F";

// Whether a logical field's text counts as true: it occurs in TruthChars (a one-byte text is
// one of them). An empty text does not.
inline bool IsTruthText(std::string_view text) {
  return !text.empty() && TruthChars.find(text) != std::string_view::npos;
}

// A date field's text: YYYYMMDD, digits only, blanks for an empty date.
inline constexpr std::size_t DateTextSize = 8;
inline constexpr std::size_t DateYearAt = 0;
inline constexpr std::size_t DateYearSize = 4;
inline constexpr std::size_t DateMonthAt = 4;
inline constexpr std::size_t DateDayAt = 6;
// Of the month and of the day.
inline constexpr std::size_t DatePartSize = 2;

// The binary values of a version-0x30 table, little-endian like every number of the file.
// I (and the block number of M and G): a signed integer.
inline constexpr std::size_t BinaryIntegerSize = 4;
// B: an IEEE 754 double.
inline constexpr std::size_t BinaryDoubleSize = 8;
// Y: a signed integer holding the value times CurrencyScale.
inline constexpr std::size_t CurrencySize = 8;
inline constexpr int32_t CurrencyScale = 10000;
// T: two halves of four bytes, a Julian day number, then the milliseconds since midnight; four
// blanks in a half stand for an empty one. An empty day reads as EmptyDateTimeDay, an empty
// time of day as 0. The value of a date-time is the milliseconds since the start of the Julian
// day DateTimeEpochDay.
inline constexpr std::size_t DateTimeDayAt = 0;
inline constexpr std::size_t DateTimeTimeAt = 4;
inline constexpr std::size_t DateTimeHalfSize = 4;
inline constexpr std::string_view EmptyDateTimeHalf = "    ";
inline constexpr int32_t EmptyDateTimeDay = 2415019;
inline constexpr int32_t DateTimeEpochDay = 1721425;
inline constexpr int32_t MillisecondsPerDay = 86400000;

static_assert(EmptyDateTimeHalf.size() == DateTimeHalfSize &&
              EmptyDateTimeHalf.find_first_not_of(FieldBlank) == std::string_view::npos);
static_assert(DateTimeTimeAt == DateTimeDayAt + DateTimeHalfSize);

// Where record n (1-based) begins in the file, in 64 bits: a number or a length from a damaged
// header must not wrap into another record's bytes.
constexpr int64_t RecordPosition(int32_t headerLength, int32_t recordLength, int64_t n) {
  return int64_t{headerLength} + (n - 1) * int64_t{recordLength};
}

}  // namespace telq
