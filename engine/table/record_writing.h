// The header update that follows every write: the stamp of the moment and the header bytes it
// changes, kept apart from the clock so that both can be checked for any moment.
#pragma once

#include <array>
#include <cstdint>

#include "engine/table/dbf_table.h"

namespace telq {

// ((hour * 64 + minute) * 64 + second) * 1024 + fraction, the fraction in the clock's own unit
// (thousandths in the Win32 program, hundredths in the DOS program).
constexpr uint32_t MakeUpdateStamp(uint16_t hour, uint16_t minute, uint16_t second,
                                   uint16_t fraction) {
  return ((uint32_t{hour} * 64u + minute) * 64u + second) * 1024u + fraction;
}

// The stamp of this moment by the clock.
uint32_t UpdateStampNow();

// Writes the bytes of a header update into header: the date (year modulo 100, month, day),
// the record count, the stamp, zeros in bytes 20-23 and the table flags (bits 0-2 only) in
// byte 28. Every other byte stays as it is.
void FillHeaderUpdate(std::array<uint8_t, DbfHeaderSize>& header, uint16_t year, uint16_t month,
                      uint16_t day, int32_t recordCount, uint32_t stamp, uint8_t tableFlags);

}  // namespace telq
