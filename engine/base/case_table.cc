#include "engine/base/case_table.h"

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

}  // namespace

const TCaseTable& UpperCaseTable = UpperCaseTableData;

void UpperBufferByTable(char* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    buffer[i] = static_cast<char>(UpperCaseTable[static_cast<uint8_t>(buffer[i])]);
}

uint8_t OemUpperByte(uint8_t b) {
  if (b >= 0x61 && b <= 0x7A) return static_cast<uint8_t>(b - 0x20);
  if (b >= 0xA0 && b <= 0xAF) return static_cast<uint8_t>(b - 0x20);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<uint8_t>(b - 0x50);
  if (b == 0xF1) return 0xF0;
  return b;
}

}  // namespace telq
