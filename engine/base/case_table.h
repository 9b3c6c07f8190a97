// The engine's upper-case table and the DOS letter rule: byte tables that need nothing else of
// the engine, so that the platform layer may use them as well as the text helpers above it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telq {

using TCaseTable = std::array<uint8_t, 256>;
extern const TCaseTable& UpperCaseTable;

// Upper-cases the bytes in place through UpperCaseTable.
void UpperBufferByTable(char* buffer, std::size_t length);

// The DOS argument rule: Latin and CP866 Cyrillic small letters to capitals.
uint8_t OemUpperByte(uint8_t b);

}  // namespace telq
