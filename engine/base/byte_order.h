// Numbers in the byte order of a file format: the .DBF and .DBT formats keep theirs
// little-endian, FoxPro's .FPT big-endian. These take bytes at any address, aligned or not, and
// never look at the host's own order. Inline only, so that every layer, the platform's too,
// and the tests' builders use them.
#pragma once

#include <cstdint>

namespace telq {

inline uint16_t LoadLe16(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLe32(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t LoadBe16(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBe32(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void StoreLe16(void* at, uint16_t value) {
  auto* p = static_cast<uint8_t*>(at);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(void* at, uint32_t value) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void StoreBe16(void* at, uint16_t value) {
  auto* p = static_cast<uint8_t*>(at);
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

inline void StoreBe32(void* at, uint32_t value) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The order as a value, for code that serves formats of both orders.
enum class TByteOrder : uint8_t { Little, Big };

inline uint32_t Load32(TByteOrder order, const void* at) {
  return order == TByteOrder::Little ? LoadLe32(at) : LoadBe32(at);
}

inline void Store32(TByteOrder order, void* at, uint32_t value) {
  if (order == TByteOrder::Little) {
    StoreLe32(at, value);
  } else {
    StoreBe32(at, value);
  }
}

}  // namespace telq
