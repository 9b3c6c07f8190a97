#include "engine/support/char_tables.h"

#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq {

namespace {

bool IsBlank(char c) {
  return c == ' ';
}

}  // namespace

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
    UpperBufferByTable(buffer, length);
  } else {
    HostUpperBuffer(buffer, length);
  }
}

void UpperNameBuffer(char* buffer, std::size_t length) {
  if constexpr (IsDos) {
    UpperBufferByTable(buffer, length);
  } else {
    HostUpperName(buffer, length);
  }
}

namespace {

// A copy of text upper-cased by upper; the DOS program works on a NUL-terminated copy, so its
// result ends at the first NUL.
std::string UpperCopy(std::string_view text, void (*upper)(char*, std::size_t)) {
  if constexpr (IsDos) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
  }
  std::string result(text);
  upper(result.data(), result.size());
  return result;
}

}  // namespace

std::string UpperText(std::string_view text) {
  return UpperCopy(text, UpperBuffer);
}

std::string UpperNameText(std::string_view text) {
  return UpperCopy(text, UpperNameBuffer);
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
  return UpperNameText(text.substr(start, end - start));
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

}  // namespace telq
