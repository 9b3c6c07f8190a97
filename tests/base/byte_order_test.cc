// Numbers in a file's byte order: each width and order against the bytes written out by hand,
// at an address that is not aligned, without touching the bytes beside them.
#include "engine/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace telq {
namespace {

// Bytes 1 to 4 of a buffer whose neighbours must stay as they are.
constexpr std::array<uint8_t, 6> Bytes = {0xEE, 0x01, 0x82, 0x03, 0xF4, 0xEE};

TEST(ByteOrder, LoadsEachWidthAndOrder) {
  EXPECT_EQ(LoadLe16(&Bytes[1]), 0x8201u);
  EXPECT_EQ(LoadBe16(&Bytes[1]), 0x0182u);
  EXPECT_EQ(LoadLe32(&Bytes[1]), 0xF4038201u);
  EXPECT_EQ(LoadBe32(&Bytes[1]), 0x018203F4u);
}

TEST(ByteOrder, StoresEachWidthAndOrderInPlace) {
  std::array<uint8_t, 6> out{};
  out.fill(0xEE);
  StoreLe32(&out[1], 0xF4038201u);
  EXPECT_EQ(out, Bytes);

  out.fill(0xEE);
  StoreBe32(&out[1], 0x018203F4u);
  EXPECT_EQ(out, Bytes);

  out.fill(0xEE);
  StoreLe16(&out[1], 0x8201u);
  StoreBe16(&out[3], 0x03F4u);
  EXPECT_EQ(out, Bytes);
}

TEST(ByteOrder, RoundTripsTheExtremes) {
  for (const uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    std::array<uint8_t, 4> le{}, be{};
    StoreLe32(le.data(), value);
    StoreBe32(be.data(), value);
    EXPECT_EQ(LoadLe32(le.data()), value);
    EXPECT_EQ(LoadBe32(be.data()), value);
    EXPECT_EQ(LoadLe16(le.data()), static_cast<uint16_t>(value));
    EXPECT_EQ(LoadBe16(be.data() + 2), static_cast<uint16_t>(value));
  }
}

}  // namespace
}  // namespace telq
