#include "engine/base/cp866.h"

#include <gtest/gtest.h>

namespace telq {
namespace {

TEST(Cp866, EveryByteComesBackFromItsCodePoint) {
  for (int b = 0; b < 256; ++b) {
    const char32_t c = Cp866CodePoint(static_cast<uint8_t>(b));
    EXPECT_EQ(Cp866ByteOf(c), b) << "byte 0x" << std::hex << b;
    EXPECT_EQ(static_cast<uint8_t>(OemOf(c)), b) << "byte 0x" << std::hex << b;
  }
}

TEST(Cp866, LettersAndSignsHaveTheirCodePoints) {
  struct TCase {
    uint8_t Byte;
    char32_t CodePoint;
  };
  // А, Я, а, п, р, я; Ъ, Ь, Ю, the capitals a Latin code page takes for others; Ё, ё, Ў; the
  // first box drawing, №, the no-break space.
  const TCase cases[] = {{0x80, 0x0410}, {0x9F, 0x042F}, {0xA0, 0x0430}, {0xAF, 0x043F},
                         {0xE0, 0x0440}, {0xEF, 0x044F}, {0x9A, 0x042A}, {0x9C, 0x042C},
                         {0x9E, 0x042E}, {0xF0, 0x0401}, {0xF1, 0x0451}, {0xF6, 0x040E},
                         {0xB0, 0x2591}, {0xFC, 0x2116}, {0xFF, 0x00A0}, {0x41, 0x0041}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Cp866CodePoint(c.Byte), c.CodePoint) << "byte 0x" << std::hex << int{c.Byte};
  }
}

TEST(Cp866, CharactersItLacksBecomeAQuestionMark) {
  // é, €, ß, a letter beyond the Basic Multilingual Plane.
  for (const char32_t c :
       {char32_t{0x00E9}, char32_t{0x20AC}, char32_t{0x00DF}, char32_t{0x1F600}}) {
    EXPECT_EQ(Cp866ByteOf(c), -1);
    EXPECT_EQ(OemOf(c), '?');
  }
}

}  // namespace
}  // namespace telq
