// CP866 against Unicode: every byte comes back from its code point, the letters and signs have
// theirs, and every code point CP866 lacks, at both ends of each gap, becomes "?".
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

// The code points CP866 lacks, as ranges between the ones it has: U+0080 to U+009F (the C1
// controls, where a table that took bytes for code points would find letters), the Latin-1
// signs around °, ·, ¤ and the no-break space, the Cyrillic letters it leaves out beside Ё, Є,
// Ї, Ў and their small forms, and the holes among the box drawings, up to the last code point.
struct TGap {
  char32_t First;
  char32_t Last;
};
constexpr TGap Cp866Gaps[] = {
    {0x0080, 0x009F}, {0x00A1, 0x00A3}, {0x00A5, 0x00AF}, {0x00B1, 0x00B6},   {0x00B8, 0x0400},
    {0x0402, 0x0403}, {0x0405, 0x0406}, {0x0408, 0x040D}, {0x040F, 0x040F},   {0x0450, 0x0450},
    {0x0452, 0x0453}, {0x0455, 0x0456}, {0x0458, 0x045D}, {0x045F, 0x2115},   {0x2117, 0x2218},
    {0x221B, 0x24FF}, {0x2501, 0x2501}, {0x2503, 0x250B}, {0x250D, 0x250F},   {0x2511, 0x2513},
    {0x2515, 0x2517}, {0x2519, 0x251B}, {0x251D, 0x2523}, {0x2525, 0x252B},   {0x252D, 0x2533},
    {0x2535, 0x253B}, {0x253D, 0x254F}, {0x256D, 0x257F}, {0x2581, 0x2583},   {0x2585, 0x2587},
    {0x2589, 0x258B}, {0x258D, 0x258F}, {0x2594, 0x259F}, {0x25A1, 0x10FFFF},
};

// Both ends of every gap become "?", and the code points just outside it are CP866's, so that
// the list above is the table's whole complement: 256 code points lie outside every gap.
TEST(Cp866, EveryGapBecomesAQuestionMarkAtBothEnds) {
  char32_t covered = 0;
  char32_t next = 0;
  for (const TGap& gap : Cp866Gaps) {
    ASSERT_LT(gap.First, gap.Last + 1);
    ASSERT_LT(next, gap.First) << "gaps overlap or touch at U+" << std::hex << uint32_t{next};
    covered += gap.First - next;
    next = gap.Last + 1;
    for (const char32_t c : {gap.First, gap.Last}) {
      EXPECT_EQ(Cp866ByteOf(c), -1) << "U+" << std::hex << uint32_t{c};
      EXPECT_EQ(OemOf(c), '?') << "U+" << std::hex << uint32_t{c};
    }
    EXPECT_GE(Cp866ByteOf(gap.First - 1), 0) << "U+" << std::hex << uint32_t{gap.First - 1};
    if (gap.Last < 0x10FFFF) {
      EXPECT_GE(Cp866ByteOf(gap.Last + 1), 0) << "U+" << std::hex << uint32_t{gap.Last + 1};
    }
  }
  EXPECT_EQ(next, char32_t{0x110000});
  EXPECT_EQ(covered, char32_t{256});
}

TEST(Cp866, WhatIsNoCodePointBecomesAQuestionMark) {
  for (const char32_t c : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
    EXPECT_EQ(Cp866ByteOf(c), -1) << std::hex << uint32_t{c};
    EXPECT_EQ(OemOf(c), '?') << std::hex << uint32_t{c};
  }
}

}  // namespace
}  // namespace telq
