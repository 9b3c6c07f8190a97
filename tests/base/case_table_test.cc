// The engine's upper-case table, CP437's byte for byte and ready before any start-up code runs,
// and the DOS rule that upper-cases an argument's letters.
#include "engine/base/case_table.h"

#include <gtest/gtest.h>

#include <map>

namespace telq {
namespace {

// The CP437 upper-case entries that differ from the identity, written out byte by byte.
const std::map<int, int>& ChangedEntries() {
  static const std::map<int, int> entries = [] {
    std::map<int, int> m;
    for (int b = 0x61; b <= 0x7A; ++b) m[b] = b - 0x20;
    const int pairs[][2] = {{0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
                            {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
                            {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
                            {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
                            {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}};
    for (const auto& p : pairs) m[p[0]] = p[1];
    return m;
  }();
  return entries;
}

TEST(UpperCaseTable, IsTheCp437TableByteForByte) {
  for (int b = 0; b < 256; ++b) {
    const auto it = ChangedEntries().find(b);
    const int expected = it == ChangedEntries().end() ? b : it->second;
    EXPECT_EQ(UpperCaseTable[b], expected) << "byte 0x" << std::hex << b;
  }
}

TEST(UpperCaseTable, CapitalsAreFixedPoints) {
  // Upper-casing twice changes nothing: no entry leads to a byte that changes again.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(UpperCaseTable[UpperCaseTable[b]], UpperCaseTable[b]);
}

// Read during the static initialisation of this file, which may run before that of the
// table's own file: the table must be constant data by then.
const uint8_t SeenDuringStaticInit = UpperCaseTable['q'];

TEST(UpperCaseTable, IsReadyBeforeStartupCode) {
  EXPECT_EQ(SeenDuringStaticInit, 'Q');
}

TEST(OemUpperByte, DosArgumentRule) {
  // The edges of each range: a..z, а..п to А..П, р..я to Р..Я, ё to Ё; all else stays.
  const int cases[][2] = {{0x61, 0x41}, {0x7A, 0x5A}, {0x60, 0x60}, {0x7B, 0x7B}, {0x41, 0x41},
                          {0xA0, 0x80}, {0xAF, 0x8F}, {0x9F, 0x9F}, {0xB0, 0xB0}, {0xDF, 0xDF},
                          {0xE0, 0x90}, {0xEF, 0x9F}, {0xF0, 0xF0}, {0xF1, 0xF0}, {0xF2, 0xF2},
                          {0x00, 0x00}, {0xFF, 0xFF}, {0x81, 0x81}};
  for (const auto& c : cases) {
    EXPECT_EQ(OemUpperByte(static_cast<uint8_t>(c[0])), c[1]) << "byte 0x" << std::hex << c[0];
  }
}

}  // namespace
}  // namespace telq
