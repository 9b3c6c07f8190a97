// Byte-level text tools: the case-blind comparison of names, upper-casing by the build's rule
// and trimming. Texts are CP866 bytes; the upper-case table (case_table.h) is that of CP437.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/case_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace telq {

// Compares two NUL-terminated texts through table; -1, 0 or 1, and the position one past the
// last compared byte.
int CompareNames(const char* a, const char* b, const TCaseTable& table, int& position);

// Upper-casing of whole texts: through UpperCaseTable in the DOS program, by the system's rule
// in the Win32 program. In the DOS program UpperText ends at the first NUL of the text.
std::string UpperText(std::string_view text);
void UpperBuffer(char* buffer, std::size_t length);
// The same for file names, which the Win32 program upper-cases by the system's rule for names:
// on Windows that of the ANSI code page, even where texts are upper-cased as CP866.
std::string UpperNameText(std::string_view text);
void UpperNameBuffer(char* buffer, std::size_t length);

// The set of bytes that TrimSetUpper removes, as 256 flags.
using TByteSet = std::array<bool, 256>;
TByteSet MakeByteSet(std::string_view bytes);

// Trims the bytes of set from both ends of a file name and upper-cases the rest as a name.
std::string TrimSetUpper(std::string_view text, const TByteSet& set);
std::string TrimLeftBlanks(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
std::string_view TrimRightBlanksView(std::string_view text);

// The text stored in bytes: up to its first NUL, or all of them. Looks at sixteen bytes at a
// time with SSE2, else at a word at a time (the last step overlapping the one before it),
// without reading a byte outside bytes.
inline std::string_view TextBeforeNul(std::string_view bytes) {
  const char* const p = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const auto zeros = [zero](const char* at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
    };
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
      if (const uint32_t z = zeros(p + at)) return {p, at + std::countr_zero(z)};
    }
    if (at == size) return bytes;
    // The bytes before at hold no zero, so the first one this finds lies behind them.
    const std::size_t tail = size - 16;
    if (const uint32_t z = zeros(p + tail)) return {p, tail + std::countr_zero(z)};
    return bytes;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      constexpr uint64_t Ones = 0x0101010101010101u;
      constexpr uint64_t Highs = 0x8080808080808080u;
      // The lowest byte whose high bit this sets is the first zero byte (bytes above it may be
      // set wrongly, never one below).
      const auto zeros = [](const char* at) {
        uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        return (word - Ones) & ~word & Highs;
      };
      std::size_t at = 0;
      for (; at + 8 <= size; at += 8) {
        if (const uint64_t z = zeros(p + at)) return {p, at + std::countr_zero(z) / 8};
      }
      if (at == size) return bytes;
      // The bytes before at hold no zero, so the first one this finds lies behind them.
      const std::size_t tail = size - 8;
      if (const uint64_t z = zeros(p + tail)) return {p, tail + std::countr_zero(z) / 8};
      return bytes;
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == '\0') return {p, i};
  }
  return bytes;
}

}  // namespace telq
