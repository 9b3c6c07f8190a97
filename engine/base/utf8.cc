/*
 * Turns a code point into its UTF-8 bytes and reads one back, keeping no state. The encoder takes
 * its value as given; the decoder picks length and smallest value from the lead byte and then
 * checks the rest.
 */
#include "engine/base/utf8.h"

#include <cstdint>

namespace telq {

std::string Utf8Of(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return bytes;
}

std::size_t DecodeUtf8At(std::string_view text, std::size_t at, char32_t& c) {
  const auto lead = static_cast<uint8_t>(text[at]);
  std::size_t size;
  char32_t least;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    c = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    c = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    c = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // The place at must lie inside text, since text[at] is read first; so this subtraction cannot
  // wrap.
  if (text.size() - at < size) return 0;
  for (std::size_t k = 1; k < size; ++k) {
    const auto trail = static_cast<uint8_t>(text[at + k]);
    if ((trail & 0xC0) != 0x80) return 0;
    c = (c << 6) | (trail & 0x3F);
  }
  // Some overlong forms show only here: E0 80 80 gives 0, below 0x800. By now c has been written,
  // so it means nothing when the answer is 0.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return size;
}

}  // namespace telq
