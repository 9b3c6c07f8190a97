// The memo files as the engine reads and writes them: dBase III and IV .DBT, FoxPro .FPT. All
// three are divided into blocks; block 0 begins with the file header, a memo begins at a block
// boundary and is named by its block number. dBase numbers are little-endian, FoxPro's
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/byte_order.h"

namespace telq {

// The byte order of the numbers in a dBase memo file and in a FoxPro one.
inline constexpr TByteOrder DbaseMemoOrder = TByteOrder::Little;
inline constexpr TByteOrder FoxMemoOrder = TByteOrder::Big;

// Block size of a dBase III memo file, and of a file whose header gives none.
inline constexpr int32_t MemoDefaultBlockSize = 512;
// Largest block size a header may give; a larger one makes the memo file unusable.
inline constexpr int32_t MemoLargestBlockSize = 65535;
// The bytes of the file header, or of a block's start, that the engine reads at once.
inline constexpr int32_t MemoHeaderBufSize = 32;
// Bytes of the file header that dBase III and FoxPro keep whatever the block size: no memo
// block lies inside them.
inline constexpr int64_t MemoHeaderSpace = 512;

// The block header in front of a dBase IV or FoxPro memo's text; a dBase III memo has none.
inline constexpr int32_t MemoBlockHeaderSize = 8;
// A link of the block chain as a write reads and rewrites it: the file header's next free block
// with the word after it, or a dBase IV free run's next run with its count.
inline constexpr int32_t MemoLinkSize = 8;

// Where the fields of a memo file's header (block 0) lie.
inline constexpr std::size_t MemoNextFreeAt = 0;  // dBase IV: the first block of the free list
inline constexpr std::size_t Dbase4FreedAt = 4;   // written as 0 when a memo's blocks are freed
inline constexpr std::size_t Dbase4BlockSizeAt = 20;
// FoxPro keeps its block size in bytes 6-7, read as the low half of the number at bytes 4-7.
inline constexpr std::size_t FoxBlockSizeAt = 4;
inline constexpr uint32_t FoxBlockSizeMask = 0xFFFF;

// Where the fields of a block header lie: a dBase IV memo (the mark 0xFF 0xFF, the header's size,
// the length of header and text), a dBase IV free run (the next run, its blocks) and a FoxPro
// memo (its record type, the text's length).
inline constexpr std::size_t Dbase4MarkAt = 0;
inline constexpr uint8_t Dbase4MarkByte = 0xFF;
inline constexpr std::size_t Dbase4HeaderSizeAt = 2;
inline constexpr std::size_t Dbase4LengthAt = 4;
inline constexpr std::size_t FreeRunNextAt = 0;
inline constexpr std::size_t FreeRunCountAt = 4;
inline constexpr std::size_t FoxTypeAt = 0;
inline constexpr std::size_t FoxLengthAt = 4;
// FoxPro record types: a memo is written as text; a picture (0) is read all the same.
inline constexpr uint32_t FoxTypePicture = 0;
inline constexpr uint32_t FoxTypeText = 1;

// dBase IV reads 32 bytes of each block: a smaller block would let one block's bytes spill into
// the next.
inline constexpr uint32_t Dbase4SmallestBlockSize = MemoHeaderBufSize;

// The end of a dBase III memo: its text ends at the first mark byte, and a write puts two.
inline constexpr uint8_t MemoEndMark = 0x1A;
inline constexpr std::string_view Dbase3EndMark = "\x1A\x1A";

// The memo text's line separators: a carriage return or a soft return, each with one line feed
// after it belonging to it. A soft return is a break of the in-memory view only.
inline constexpr uint8_t MemoCarriageReturn = 0x0D;
inline constexpr uint8_t MemoLineFeed = 0x0A;
inline constexpr uint8_t MemoSoftReturn = 0x8D;
// The two line breaks as a memo's text holds them.
inline constexpr std::string_view MemoHardBreak = "\r\n";
inline constexpr std::string_view MemoSoftBreak = "\x8D\n";

static_assert(MemoHardBreak.size() == 2 &&
              static_cast<uint8_t>(MemoHardBreak[0]) == MemoCarriageReturn &&
              static_cast<uint8_t>(MemoHardBreak[1]) == MemoLineFeed);
static_assert(MemoSoftBreak.size() == 2 &&
              static_cast<uint8_t>(MemoSoftBreak[0]) == MemoSoftReturn &&
              static_cast<uint8_t>(MemoSoftBreak[1]) == MemoLineFeed);
static_assert(static_cast<uint8_t>(Dbase3EndMark[0]) == MemoEndMark &&
              static_cast<uint8_t>(Dbase3EndMark[1]) == MemoEndMark);

}  // namespace telq
