// UTF-8 of the host's text: the decoder takes exactly the well-formed sequences, and every code
// point comes back from its own bytes.
#include "engine/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace telq {
namespace {

struct TDecodeCase {
  const char* Bytes;
  std::size_t Size;
  char32_t Point;
};

TEST(Utf8, TheDecoderTakesWellFormedSequencesAndRefusesTheRest) {
  const TDecodeCase cases[] = {
      {"A", 1, U'A'},
      {"\xD0\x81", 2, U'\u0401'},              // Ё
      {"\xE2\x82\xAC", 3, U'\u20AC'},          // €
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},  // beyond the Basic Multilingual Plane
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},  // the last code point
      {"\x80", 0, 0},                          // a trail byte that leads nothing
      {"\xC0\x80", 0, 0},                      // an overlong NUL
      {"\xC1\xBF", 0, 0},                      // an overlong two-byte form
      {"\xE0\x9F\xBF", 0, 0},                  // an overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0, 0},              // an overlong four-byte form
      {"\xED\xA0\x80", 0, 0},                  // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},              // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},              // a lead byte no form has
      {"\xD0", 0, 0},                          // cut short at the end
      {"\xE2\x82", 0, 0},                      // cut short at the end
      {"\xD0\x41", 0, 0},                      // a trail byte missing
  };
  for (const TDecodeCase& c : cases) {
    char32_t point = 0;
    EXPECT_EQ(DecodeUtf8At(c.Bytes, 0, point), c.Size) << c.Bytes;
    if (c.Size != 0) {
      EXPECT_EQ(point, c.Point) << c.Bytes;
    }
  }
}

TEST(Utf8, EveryCodePointComesBackFromItsBytes) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string bytes = "x" + Utf8Of(c);
    char32_t back = 0;
    ASSERT_EQ(DecodeUtf8At(bytes, 1, back), bytes.size() - 1) << static_cast<uint32_t>(c);
    ASSERT_EQ(back, c);
  }
}

}  // namespace
}  // namespace telq
