/*
 * Moves the held bytes to a larger block, at least doubled and never under 128 KiB; pointers from
 * an earlier Room die.
 */
#include "query/output_buffer.h"

#include <algorithm>

namespace telq {

void TOutputBuffer::Grow(std::size_t count) {
  constexpr std::size_t FirstRoom = std::size_t{1} << 17;
  const std::size_t room = std::max({size_ + count, 2 * capacity_, FirstRoom});
  auto data = std::make_unique_for_overwrite<char[]>(room);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = room;
}

}  // namespace telq
