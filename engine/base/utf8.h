// UTF-8, the host's text where the locale speaks it: a code point's bytes, and the code point of
// the bytes at a place, judged as a strict converter judges them. CP866 itself never meets it
// inside the engine; the console and the front ends convert at their edge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telq {

// The UTF-8 bytes of a code point.
std::string Utf8Of(char32_t c);

// The length of the UTF-8 sequence that starts text[at] and its code point; 0 where none starts
// there (a byte that leads nothing, a sequence cut short, an overlong form, a surrogate, or
// anything above U+10FFFF).
std::size_t DecodeUtf8At(std::string_view text, std::size_t at, char32_t& c);

}  // namespace telq
