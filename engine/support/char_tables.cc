#include "engine/support/char_tables.h"

#include "engine/build.h"
#include "engine/file/platform/platform.h"

namespace telq {

namespace {

// The CP437 upper-case table: identity except for the small letters that have a capital.
// Accented small letters without their own capital fold to the plain Latin one.
constexpr TCaseTable MakeUpperCaseTable() {
  TCaseTable table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
  for (int b = 0x61; b <= 0x7A; ++b) table[b] = static_cast<uint8_t>(b - 0x20);
  constexpr uint8_t pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
      {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
      {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
      {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
  };
  for (const auto& pair : pairs) table[pair[0]] = pair[1];
  return table;
}

// Constant-initialised, so the table and the reference to it are in place before any code
// runs, whatever the order of start-up.
constexpr TCaseTable UpperCaseTableData = MakeUpperCaseTable();

bool IsBlank(char c) {
  return c == ' ';
}

}  // namespace

const TCaseTable& UpperCaseTable = UpperCaseTableData;

int CompareNames(const char* a, const char* b, const TCaseTable& table, int& position) {
  int difference = 0;
  uint8_t x = 0;
  position = 0;
  // Stops at the NUL of a at the latest; a NUL in b alone gives a non-zero difference, since
  // only byte 0 maps to 0.
  do {
    x = static_cast<uint8_t>(a[position]);
    const uint8_t y = static_cast<uint8_t>(b[position]);
    difference = x == y ? 0 : table[x] - table[y];
    ++position;
  } while (difference == 0 && x != 0);
  return (difference > 0) - (difference < 0);
}

void UpperBuffer(char* buffer, std::size_t length) {
  if constexpr (IsDos) {
    for (std::size_t i = 0; i < length; ++i)
      buffer[i] = static_cast<char>(UpperCaseTable[static_cast<uint8_t>(buffer[i])]);
  } else {
    HostUpperBuffer(buffer, length);
  }
}

std::string UpperText(std::string_view text) {
  // The DOS program works on a NUL-terminated copy, so its result ends at the first NUL.
  if constexpr (IsDos) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
  }
  std::string result(text);
  UpperBuffer(result.data(), result.size());
  return result;
}

TByteSet MakeByteSet(std::string_view bytes) {
  TByteSet set{};
  for (char c : bytes) set[static_cast<uint8_t>(c)] = true;
  return set;
}

std::string TrimSetUpper(std::string_view text, const TByteSet& set) {
  std::size_t end = text.size();
  while (end > 0 && set[static_cast<uint8_t>(text[end - 1])]) --end;
  if (end == 0) return std::string();
  std::size_t start = 0;
  while (start + 1 < end && set[static_cast<uint8_t>(text[start])]) ++start;
  return UpperText(text.substr(start, end - start));
}

std::string TrimLeftBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return std::string(text.substr(start));
}

std::string_view TrimRightBlanksView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string TrimRightBlanks(std::string_view text) {
  return std::string(TrimRightBlanksView(text));
}

uint8_t OemUpperByte(uint8_t b) {
  if (b >= 0x61 && b <= 0x7A) return static_cast<uint8_t>(b - 0x20);
  if (b >= 0xA0 && b <= 0xAF) return static_cast<uint8_t>(b - 0x20);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<uint8_t>(b - 0x50);
  if (b == 0xF1) return 0xF0;
  return b;
}

}  // namespace telq
