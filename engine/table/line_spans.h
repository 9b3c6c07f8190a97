// Where a listing line's fields lie in the record buffer: worked out by TDbfFields::FieldBytesAt
// for the field numbers of its last call, and kept while the table's layout stands, so that each
// line of a listing copies its fields' spans instead of working them out again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/build.h"
#include "engine/table/table_types.h"

namespace telq {

class TDbfFields;

// The spans laid out for Numbers (none kept: Count 0), and the layout they were worked out for.
struct TLineSpans {
  static constexpr std::size_t Limit = 16;

  // Whether the spans kept are those of numbers in the table's layout as it stands.
  bool Fits(const TDbfFields& table, std::span<const uint16_t> numbers) const;
  // Lays out the spans of numbers; none (Count 0) for more numbers than Limit.
  void Lay(TDbfFields& table, std::span<const uint16_t> numbers);

  std::size_t Count = 0;
  std::array<uint16_t, Limit> Numbers{};
  // Each field's whole span in the record buffer, none for an empty one and for a number out
  // of range (which leaves LastField as it is).
  std::array<std::string_view, Limit> Spans{};
  // The last field in range, the one FieldAt leaves in LastField.
  TFieldDesc* Last = nullptr;
  const TFieldDesc* Fields = nullptr;
  TFieldNo FieldCount = 0;
  int32_t RecordLength = 0;
  const uint8_t* Record = nullptr;
  std::size_t RecordEnd = 0;
};

}  // namespace telq
