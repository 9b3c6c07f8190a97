/*
 * Collects memos, raw blocks and free runs as pairs of block number and bytes, and lays them out
 * as a file only when Bytes is called. The cursor next_ is where the next placement goes; it moves
 * forward by whole blocks and also supplies the header's free block number unless one was set.
 * Bytes works in a fixed order, header, blocks, padding, pokes and then the cut, so each step acts
 * on the result of those before it. It changes nothing in the builder, which can be added to and
 * asked again.
 */
#include "tests/helpers/memo_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/base/byte_order.h"

namespace telq::test {

namespace {

constexpr uint32_t HeaderBytes = 512;

// The four bytes at at; a test that reads past the end has its offset wrong.
const char* FourBytesAt(const std::string& bytes, std::size_t at) {
  // Compared by subtraction, since at + 4 could overflow for a huge offset.
  if (at > bytes.size() || bytes.size() - at < 4) throw std::out_of_range("no 4 bytes there");
  return bytes.data() + at;
}

}  // namespace

std::string MemoLink(uint32_t block) {
  const std::string digits = std::to_string(block);
  // The largest uint32_t has ten digits, so the padding never goes negative. Block 42 gives eight
  // blanks and 42.
  return std::string(10 - digits.size(), ' ') + digits;
}

std::string Be16(uint16_t value) {
  std::string bytes(2, '\0');
  StoreBe16(bytes.data(), value);
  return bytes;
}

std::string Be32(uint32_t value) {
  std::string bytes(4, '\0');
  StoreBe32(bytes.data(), value);
  return bytes;
}

uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
  return LoadLe32(FourBytesAt(bytes, at));
}

uint32_t ReadBe32(const std::string& bytes, std::size_t at) {
  return LoadBe32(FourBytesAt(bytes, at));
}

TMemoBuilder::TMemoBuilder(TMemoKind kind, uint32_t blockSize)
    : kind_(kind),
      blockSize_(blockSize != 0           ? blockSize
                 : kind == TMemoKind::Fox ? 64
                                          : 512) {
  // Set in the body because FirstBlock reads kind_ and blockSize_, which must have their values by
  // then.
  next_ = FirstBlock();
}

uint32_t TMemoBuilder::FirstBlock() const {
  // dBase IV keeps its header in block 0 alone; the others keep 512 bytes of header.
  if (kind_ == TMemoKind::Dbase4) return 1;
  // Rounds the header up to whole blocks: 8 for blocks of 64, 1 for blocks of 1024.
  return std::max<uint32_t>(1, (HeaderBytes + blockSize_ - 1) / blockSize_);
}

uint32_t TMemoBuilder::Place(const std::string& bytes) {
  const uint32_t block = next_;
  blocks_.emplace_back(block, bytes);
  // Even empty bytes take one block, so the next placement gets a number of its own.
  const uint32_t count =
      std::max<uint32_t>(1, static_cast<uint32_t>((bytes.size() + blockSize_ - 1) / blockSize_));
  next_ += count;
  return block;
}

uint32_t TMemoBuilder::Memo(const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  switch (kind_) {
    case TMemoKind::Dbase3:
      return Place(text + "\x1A\x1A");
    case TMemoKind::Dbase4:
      // The explicit length of 2 fixes the size of the mark. The stored length counts the 8 header
      // bytes: a text of 3 bytes stores 11.
      return Place(std::string("\xFF\xFF", 2) + Le16(8) + Le32(length + 8) + text);
    case TMemoKind::Fox:
      return Place(Be32(1) + Be32(length) + text);
  }
  return 0;
}

uint32_t TMemoBuilder::Raw(const std::string& bytes, std::optional<uint32_t> block) {
  if (!block) return Place(bytes);
  blocks_.emplace_back(*block, bytes);
  const uint32_t end =
      *block +
      std::max<uint32_t>(1, static_cast<uint32_t>((bytes.size() + blockSize_ - 1) / blockSize_));
  // The cursor never moves back. With next_ at 5, a short piece at block 2 leaves it at 5, and one
  // at block 9 moves it to 10.
  next_ = std::max(next_, end);
  return *block;
}

uint32_t TMemoBuilder::FreeRun(uint32_t next, uint32_t count) {
  const uint32_t block = next_;
  // Only the 8 bytes of link and count are stored. A count of 0 is written as given, though the
  // cursor still moves by one block.
  blocks_.emplace_back(block, Le32(next) + Le32(count));
  next_ += std::max<uint32_t>(count, 1);
  return block;
}

TMemoBuilder& TMemoBuilder::NextFree(uint32_t block) {
  nextFree_ = block;
  return *this;
}

TMemoBuilder& TMemoBuilder::BlockSizeInHeader(uint32_t value) {
  blockSizeInHeader_ = value;
  return *this;
}

TMemoBuilder& TMemoBuilder::Unpadded() {
  padded_ = false;
  return *this;
}

TMemoBuilder& TMemoBuilder::Poke(std::size_t position, const std::string& bytes) {
  pokes_.emplace_back(position, bytes);
  return *this;
}

TMemoBuilder& TMemoBuilder::Cut(std::size_t size) {
  cut_ = size;
  return *this;
}

std::string TMemoBuilder::Bytes() const {
  const std::size_t headerSize =
      kind_ == TMemoKind::Dbase4 ? blockSize_ : std::size_t{FirstBlock()} * blockSize_;
  std::string out(headerSize, '\0');
  const uint32_t nextFree = nextFree_.value_or(next_);
  const uint32_t size = blockSizeInHeader_.value_or(blockSize_);
  switch (kind_) {
    case TMemoKind::Dbase3:
      out.replace(0, 4, Le32(nextFree));
      break;
    case TMemoKind::Dbase4:
      out.replace(0, 4, Le32(nextFree));
      // A block size under 24 would leave no room for the size field at bytes 20 to 23.
      out.resize(std::max<std::size_t>(out.size(), 24), '\0');
      out.replace(20, 4, Le32(size));
      break;
    case TMemoKind::Fox:
      out.replace(0, 4, Be32(nextFree));
      out.resize(std::max<std::size_t>(out.size(), 8), '\0');
      out.replace(6, 2, Be16(static_cast<uint16_t>(size)));
      break;
  }
  std::size_t used = out.size();
  // Pieces go in as they were added, so where two overlap the later one wins; gaps between them
  // are zeros.
  for (const auto& [block, bytes] : blocks_) {
    const std::size_t at = std::size_t{block} * blockSize_;
    if (out.size() < at + bytes.size()) out.resize(at + bytes.size(), '\0');
    out.replace(at, bytes.size(), bytes);
    used = std::max(used, at + bytes.size());
  }
  if (padded_) {
    out.resize(std::max<std::size_t>(out.size(), std::size_t{next_} * blockSize_), '\0');
  } else {
    out.resize(used);
  }
  for (const auto& [position, bytes] : pokes_) {
    if (out.size() < position + bytes.size()) out.resize(position + bytes.size(), '\0');
    out.replace(position, bytes.size(), bytes);
  }
  // Applied last, so it also cuts padding and pokes. A size beyond the end lengthens the file with
  // zeros.
  if (cut_) out.resize(*cut_);
  return out;
}

std::string TMemoBuilder::WriteTo(const TTempDir& dir, const std::string& name) const {
  return WriteBytes(dir.File(name), Bytes());
}

}  // namespace telq::test
