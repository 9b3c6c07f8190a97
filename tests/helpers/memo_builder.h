// Builds memo files byte by byte in the tests: dBase III and dBase IV .DBT, FoxPro .FPT.
//
//   TMemoBuilder m(TMemoKind::Dbase3);
//   uint32_t block = m.Memo("one\r\ntwo");          // the block the memo starts at
//   std::string path = m.WriteTo(dir, "t.dbt");
//
// Memos go one after another from the first block past the header; the header's next free
// block (dBase IV: first free block) follows them unless overridden. Raw blocks, free runs and
// Poke act on the finished bytes, so any byte can be corrupted on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers/dbf_builder.h"

namespace telq::test {

enum class TMemoKind { Dbase3, Dbase4, Fox };

class TMemoBuilder {
 public:
  // blockSize 0: 512 for dBase III and IV, 64 for FoxPro.
  explicit TMemoBuilder(TMemoKind kind, uint32_t blockSize = 0);

  uint32_t BlockSize() const { return blockSize_; }
  // The first block past the header.
  uint32_t FirstBlock() const;

  // Adds a memo at the next free block: dBase III the text and 0x1A 0x1A; dBase IV the block
  // header 0xFF 0xFF, 8, length + 8 and the text; FoxPro type 1, length (big-endian) and the
  // text. Answers its first block.
  uint32_t Memo(const std::string& text);
  // Bytes placed as they are at a block (the next free block when none is given); the free
  // block number moves past them. Answers the block.
  uint32_t Raw(const std::string& bytes, std::optional<uint32_t> block = std::nullopt);
  // A dBase IV free run at the next free block: its next link and block count (the run takes
  // count blocks). Answers the block.
  uint32_t FreeRun(uint32_t next, uint32_t count);

  // Header fields as the file gives them, in place of the computed ones.
  TMemoBuilder& NextFree(uint32_t block);
  TMemoBuilder& BlockSizeInHeader(uint32_t value);
  // The file ends right after the last byte placed, not on a block boundary.
  TMemoBuilder& Unpadded();
  TMemoBuilder& Poke(std::size_t position, const std::string& bytes);
  TMemoBuilder& Cut(std::size_t size);

  // The block the next memo would take.
  uint32_t NextBlock() const { return next_; }

  std::string Bytes() const;
  std::string WriteTo(const TTempDir& dir, const std::string& name) const;

 private:
  uint32_t Place(const std::string& bytes);

  TMemoKind kind_;
  uint32_t blockSize_;
  uint32_t next_;
  std::optional<uint32_t> nextFree_;
  std::optional<uint32_t> blockSizeInHeader_;
  bool padded_ = true;
  std::vector<std::pair<uint32_t, std::string>> blocks_;
  std::vector<std::pair<std::size_t, std::string>> pokes_;
  std::optional<std::size_t> cut_;
};

// A memo field's text in its table: the memo's block number right-aligned in ten bytes.
std::string MemoLink(uint32_t block);

std::string Be16(uint16_t value);
std::string Be32(uint32_t value);
uint32_t ReadLe32(const std::string& bytes, std::size_t at);
uint32_t ReadBe32(const std::string& bytes, std::size_t at);

}  // namespace telq::test
