// Memo files: reading a memo into the buffer and writing it back in the block arithmetic of each
// format. The line view of the memo held, with the wrapping of a memo read, is in memo_lines.cc.
//
// A memo is never written over the blocks it was read from: the record on file names them until
// the record with the new block is written, and a write that fails or a program killed in
// between must leave that record its memo. Every save therefore places the memo anew, where no
// record points (dBase III and FoxPro at the next free block, dBase IV by first fit through its
// free list), and the old blocks are left behind: dBase IV gives them to its free list once
// the record's write has landed (GiveBackBlocks), the others never reuse them.
//
// Everything read from a memo file is distrusted: block numbers and lengths are worked out in
// 64 bits, a block that a 32-bit position cannot reach reads like one past the end of the file,
// a memo is never placed over the header or over bytes the file already holds, and the walk
// through a dBase IV free list ends after as many steps as the file has blocks.
#include "engine/table/memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/base/byte_order.h"
#include "engine/file/file_names.h"
#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/error_hook.h"
#include "engine/table/dbf_table.h"

namespace telq {

namespace {

// The furthest byte of a memo file that a 32-bit file position reaches.
constexpr int64_t FilePositionLimit = std::numeric_limits<int32_t>::max();

// dBase IV keeps no more of a header than the 32 bytes it reads.
constexpr int64_t Dbase4HeaderSpace = MemoHeaderBufSize;

int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, FilePositionLimit));
}

// The memo file's name: the table's, cleaned as the table cleans it, with ext in place of
// the table's extension.
std::string MemoFileName(const std::string& tableName, std::string_view ext) {
  static const TByteSet trimmed = MakeByteSet(" \"");
  return ChangeExt(TrimSetUpper(tableName, trimmed), ext);
}

}  // namespace

// ---- TMemoFile --------------------------------------------------------------------------------

TMemoFile::TMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version, uint8_t mode,
                     std::string_view ext)
    : TDiskFile(MemoFileName(tableName, ext), mode) {
  if (tag != TagDiskFile) return;
  Owner = owner;
  Version = version;
  Text = 0;
  if (!Existed) {
    Fail(CodeFileNotFound, SubMemoMissing);
    return;
  }
  if (TMemoFile::ReadHeader()) tag = TagMemoFile;
}

TMemoFile::~TMemoFile() {
  ClosingInDone([this] { TMemoFile::Close(); });
}

void TMemoFile::Error(TCode code, TCode subcode, const char* name) {
  if (Owner != nullptr) {
    Owner->Error(code, subcode, name);
  } else {
    TDiskFile::Error(code, subcode, name);
  }
}

bool TMemoFile::Close() {
  FreeBuffer();
  Buffer.shrink_to_fit();
  scratch_.clear();
  scratch_.shrink_to_fit();
  return TDiskFile::Close();
}

bool TMemoFile::ReadHeader() {
  if (Closed) Open();
  return !Closed;
}

int32_t TMemoFile::BlockHeaderSize() {
  return 0;
}

std::string_view TMemoFile::GetEndMark() {
  return Dbase3EndMark;
}

bool TMemoFile::BlockTextLength(int32_t& length) {
  length = 0;
  return false;
}

void TMemoFile::FreeBlocks(int32_t) {}

bool TMemoFile::AllocateBlocks(int32_t length) {
  // The text and its end mark, in whole blocks.
  const int64_t need =
      (int64_t{length} + static_cast<int64_t>(Dbase3EndMark.size()) + BlockSize - 1) / BlockSize;
  return PlaceAtNextFree(need, DbaseMemoOrder, MemoHeaderBufSize);
}

bool TMemoFile::PlaceAtNextFree(int64_t need, TByteOrder order, int32_t headerBytes) {
  HeaderBuf.fill(0);
  if (!ReadUpToEnd(0, HeaderBuf.data(), headerBytes)) return false;
  const int64_t end = EndBlock();
  if (end < 0) return false;
  const int64_t block = std::max({int64_t{Load32(order, &HeaderBuf[MemoNextFreeAt])}, end,
                                  (MemoHeaderSpace + BlockSize - 1) / BlockSize});
  if (BlockPosition(block + need) < 0) {
    Fail(CodeMemoBadBlock, SubMemoBadHeader);
    return false;
  }
  Store32(order, &HeaderBuf[MemoNextFreeAt], static_cast<uint32_t>(block + need));
  if (!WriteWhole(0, HeaderBuf.data(), headerBytes)) return false;
  Block = static_cast<int32_t>(block);
  BlockCount = static_cast<uint16_t>(need);
  HeaderBuf.fill(0);
  return true;
}

int32_t TMemoFile::BlockPosition(int64_t block) const {
  if (block < 0) return -1;
  const int64_t position = block * BlockSize;
  return position > FilePositionLimit ? -1 : static_cast<int32_t>(position);
}

int64_t TMemoFile::EndBlock() {
  const int32_t size = FileSize();
  if (size < 0) return -1;
  return (int64_t{size} + BlockSize - 1) / BlockSize;
}

// Block 0 starts with the file's own header, so this reads that too.
bool TMemoFile::ReadBlockHeader(int64_t block) {
  HeaderBuf.fill(0);
  const int32_t position = BlockPosition(block);
  if (position < 0) return false;
  return ReadUpToEnd(position, HeaderBuf.data(), MemoHeaderBufSize);
}

bool TMemoFile::WriteWhole(int32_t position, const void* buffer, int32_t count) {
  if (position < 0) {
    Fail(CodeMemoBadBlock, SubMemoBadHeader);
    return false;
  }
  // Under QuietDepth a failed write answers true; only the code tells.
  return Write(position, buffer, count) && ErrorCode == 0;
}

bool TMemoFile::ReadUpToEnd(int32_t position, uint8_t* buffer, int32_t count) {
  if (Read(position, buffer, count)) return true;
  if (ErrorCode != CodeReadPastEnd) return false;
  const int32_t got = std::clamp(LastCount, 0, count);
  std::fill(buffer + got, buffer + count, 0);
  const int32_t size = FileSize();
  if (size < 0 || int64_t{position} + got >= size) return size >= 0;
  Fail(CodeReadPastEnd, SubRead);
  return false;
}

void TMemoFile::GiveBackRun(int64_t block, int64_t count) {
  const int32_t position = BlockPosition(block);
  std::array<uint8_t, MemoLinkSize> header{};
  if (position < 0 || !ReadUpToEnd(0, header.data(), MemoLinkSize)) return;
  std::array<uint8_t, MemoLinkSize> run{};
  StoreLe32(&run[FreeRunNextAt], LoadLe32(&header[MemoNextFreeAt]));
  StoreLe32(&run[FreeRunCountAt], static_cast<uint32_t>(count));
  if (!WriteWhole(position, run.data(), MemoLinkSize)) return;
  StoreLe32(&header[MemoNextFreeAt], static_cast<uint32_t>(block));
  StoreLe32(&header[Dbase4FreedAt], 0);
  WriteWhole(0, header.data(), MemoLinkSize);
}

int32_t TMemoFile::TakeLeftBehind() {
  const int32_t block = leftBehind_;
  leftBehind_ = 0;
  return block;
}

void TMemoFile::GiveBackBlocks(int32_t block) {
  if (Shared && !LockMemoHeader()) return;
  FreeBlocks(block);
  Unlock();
}

bool TMemoFile::TakeBlockSize(uint32_t value, uint32_t smallest) {
  // A header that never set the block size means the default one.
  if (value == 0) value = MemoDefaultBlockSize;
  if (value < smallest || value > MemoLargestBlockSize) {
    Fail(CodeMemoBadBlock, SubMemoBadHeader);
    return false;
  }
  BlockSize = static_cast<int32_t>(value);
  return true;
}

bool TMemoFile::EnsureCapacity(int32_t extra) {
  const int64_t held = Capacity > 0 ? static_cast<int64_t>(TextLength()) : 0;
  const int64_t need = int64_t{BlockHeaderSize()} + held + std::max(extra, 0) + 1;
  if (need > MemoLimit) {
    Error(CodeMemoRefused, SubMemoTooLarge, nullptr);
    return false;
  }
  if (need > Capacity) {
    const int64_t size = (BlockSize + need) / BlockSize * BlockSize;
    // The bytes past the old buffer come in as zeros: the text stays terminated.
    Buffer.resize(static_cast<std::size_t>(size), 0);
    Text = static_cast<std::size_t>(BlockHeaderSize());
    Capacity = static_cast<int32_t>(size);
  }
  return true;
}

std::size_t TMemoFile::TextLength() const {
  if (Capacity <= 0 || Text >= Buffer.size()) return 0;
  const void* zero = std::memchr(Buffer.data() + Text, 0, Buffer.size() - Text);
  return zero == nullptr
             ? Buffer.size() - Text
             : static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - (Buffer.data() + Text));
}

std::string_view TMemoFile::TextView() const {
  if (Capacity <= 0) return {};
  return {reinterpret_cast<const char*>(Buffer.data() + Text), TextLength()};
}

int32_t TMemoFile::MemoLength(int32_t block) {
  const int32_t headerSize = BlockHeaderSize();
  if (block <= 0) return headerSize;
  ReadBlockHeader(block);
  int32_t length = 0;
  if (BlockTextLength(length)) return std::max(length, headerSize);

  // The header tells nothing: count the bytes up to the first end mark, block by block, up to
  // the limit or the end of the file, whichever comes first.
  std::vector<uint8_t>& scratch = scratch_;
  scratch.resize(static_cast<std::size_t>(BlockSize));
  int64_t count = 0;
  for (int64_t at = block; count < MemoLimit + 1; ++at) {
    const int32_t position = BlockPosition(at);
    if (position < 0 || int64_t{position} + BlockSize > FilePositionLimit) break;
    std::fill(scratch.begin(), scratch.end(), 0);
    int32_t got = BlockSize;
    if (!Read(position, scratch.data(), BlockSize)) {
      if (ErrorCode != CodeReadPastEnd) break;
      got = std::max(LastCount, 0);
    }
    const auto* mark = static_cast<const uint8_t*>(
        std::memchr(scratch.data(), MemoEndMark, static_cast<std::size_t>(got)));
    if (mark != nullptr) {
      count += mark - scratch.data();
      break;
    }
    count += got;
    if (got < BlockSize) break;
  }
  return static_cast<int32_t>(std::min<int64_t>(count, MemoLimit));
}

void TMemoFile::ReadMemo(int32_t block) {
  FreeBuffer();
  Block = std::max(block, 0);
  BlockCount = 0;
  if (Block == 0) return;
  const int32_t length = MemoLength(Block);
  const int32_t headerSize = BlockHeaderSize();
  // The length runs from the start of the block, so it holds the block header already.
  if (!EnsureCapacity(length - headerSize)) return;
  Text = static_cast<std::size_t>(headerSize);
  BlockCount = static_cast<uint16_t>((int64_t{BlockSize} - 1 + length) / BlockSize);
  const int32_t position = BlockPosition(Block);
  // A memo that runs past the end of the file ends with the bytes the file holds.
  int32_t got = 0;
  if (position >= 0 && length > 0) {
    got = Read(position, Buffer.data(), length) ? length
          : ErrorCode == CodeReadPastEnd        ? std::clamp(LastCount, 0, length)
                                                : 0;
  }
  if (got < length) std::fill(Buffer.begin() + std::max(got, headerSize), Buffer.end(), 0);
  if (LineWidth < 1) return;
  const auto end = Buffer.begin() + std::max(got, headerSize);
  std::replace(Buffer.begin() + headerSize, end, uint8_t{0}, uint8_t{'~'});
  Wrap();
}

void TMemoFile::FreeBuffer() {
  // The allocation stays for the next memo: moving from record to record reads memo after
  // memo into the same bytes.
  Buffer.clear();
  Text = 0;
  Capacity = 0;
  ForgetLines();
}

bool TMemoFile::LockMemoHeader() {
  const std::optional<TLockRegion> region = MemoHeaderLockRegion();
  if (!region) {
    Fail(CodeLockViolation, SubLock);
    return false;
  }
  if (LockRegion(region->Offset, region->Length)) return true;
  Report(ErrorCode, SubLock);
  return false;
}

int32_t TMemoFile::WriteMemo(int32_t block) {
  lastWriteOk_ = false;
  leftBehind_ = 0;
  if (Shared && !LockMemoHeader()) return block;
  RemoveSoftReturns();
  const std::size_t length = TextLength();
  if (length == 0) {
    Block = 0;
    BlockCount = 0;
    FreeBuffer();
    lastWriteOk_ = Unlock();
    return 0;
  }
  // The memo the field names stays as it is: the new one is placed anew.
  block = std::max(block, 0);
  // A memo that does not reach its blocks leaves its field naming the block it named, whose
  // memo is still whole; Block and BlockCount go back to describing the memo held before.
  const int32_t heldBlock = Block;
  const uint16_t heldCount = BlockCount;
  const auto notWritten = [&] {
    Block = heldBlock;
    BlockCount = heldCount;
    Unlock();
    return block;
  };
  // Room for the end mark before any block is taken, so a memo is never written without it.
  const std::string_view mark = GetEndMark();
  if (!mark.empty() && !EnsureCapacity(static_cast<int32_t>(mark.size()))) return notWritten();
  if (!AllocateBlocks(static_cast<int32_t>(length))) return notWritten();
  const std::size_t headerSize = static_cast<std::size_t>(BlockHeaderSize());
  std::copy_n(HeaderBuf.begin(), headerSize, Buffer.begin());
  std::copy(mark.begin(), mark.end(), Buffer.begin() + static_cast<std::ptrdiff_t>(Text + length));
  const std::size_t count = static_cast<std::size_t>(BlockCount) * BlockSize;
  if (count > Buffer.size()) {
    Buffer.resize(count, 0);
    Capacity = static_cast<int32_t>(count);
  }
  const int32_t position = BlockPosition(Block);
  const bool written = position >= 0 &&
                       int64_t{position} + int64_t(count) <= FilePositionLimit + 1 &&
                       WriteWhole(position, Buffer.data(), static_cast<int32_t>(count));
  // The end mark belongs to the file; the text held stays the text alone.
  std::fill_n(Buffer.begin() + static_cast<std::ptrdiff_t>(Text + length), mark.size(), 0);
  if (!written) return notWritten();
  // The old memo's blocks are the record's until its write names the new block.
  leftBehind_ = block > 0 && block != Block ? block : 0;
  lastWriteOk_ = Unlock();
  return Block;
}

// ---- TMemo4File -------------------------------------------------------------------------------

TMemo4File::TMemo4File(TDbfFields* owner, const std::string& tableName, uint8_t version,
                       uint8_t mode)
    : TMemoFile(owner, tableName, version, mode) {
  if (tag != TagMemoFile) return;
  if (!TMemo4File::ReadHeader()) tag = TagDiskFile;
}

int32_t TMemo4File::BlockHeaderSize() {
  return MemoBlockHeaderSize;
}

std::string_view TMemo4File::GetEndMark() {
  return {};
}

bool TMemo4File::ReadHeader() {
  if (!TMemoFile::ReadHeader()) return false;
  if (!ReadBlockHeader(0)) return false;
  const uint32_t blockSize = LoadLe32(&HeaderBuf[Dbase4BlockSizeAt]);
  if (!TakeBlockSize(blockSize, Dbase4SmallestBlockSize)) return false;
  if (ReadOnly) return true;
  // A file shorter than one block gets its whole first block: what it had, then zeros.
  const int32_t size = FileSize();
  if (size < 0) return false;
  if (size < BlockSize) {
    std::vector<uint8_t> first(static_cast<std::size_t>(BlockSize), 0);
    std::copy_n(HeaderBuf.begin(), std::min<std::size_t>(MemoHeaderBufSize, first.size()),
                first.begin());
    if (!WriteWhole(0, first.data(), BlockSize)) return false;
  }
  return true;
}

bool TMemo4File::BlockTextLength(int32_t& length) {
  if (IsDbase4MemoBlock()) {
    length = Saturated(LoadLe32(&HeaderBuf[Dbase4LengthAt]));
  } else {
    Fail(CodeMemoBadBlock, SubMemoBadBlock);
    length = MemoBlockHeaderSize;
  }
  return true;
}

int64_t TMemo4File::MemoRun(int32_t block) {
  // Only a memo's own block header tells how many blocks it has; anything else, or a run
  // that would reach past the file, is left where it is rather than handed out again.
  if (block < 1 || !ReadBlockHeader(block)) return 0;
  if (!IsDbase4MemoBlock()) return 0;
  const int64_t count = (int64_t{LoadLe32(&HeaderBuf[Dbase4LengthAt])} + BlockSize - 1) / BlockSize;
  const int64_t end = EndBlock();
  if (count < 1 || end < 0 || block + count > end) return 0;
  return count;
}

void TMemo4File::FreeBlocks(int32_t block) {
  const int64_t count = MemoRun(block);
  if (count > 0) GiveBackRun(block, count);
}

bool TMemo4File::AllocateBlocks(int32_t length) {
  const int64_t need = (int64_t{length} + MemoBlockHeaderSize) / BlockSize + 1;
  // The run of the memo that was read is not on the free list: its record still names it, and it
  // is given back only once that record names the new run.
  if (!ReadBlockHeader(0)) return false;
  int64_t end = EndBlock();
  if (end < 0) return false;
  const int64_t lowest = (Dbase4HeaderSpace + BlockSize - 1) / BlockSize;
  if (end < lowest) {
    end = lowest;
    if (!WriteWhole(0, HeaderBuf.data(), MemoHeaderBufSize)) return false;
  }

  // First fit through the free list. A link to the header, past the end or back to a run
  // already seen ends the list there: the memo goes at the end and the broken rest is
  // dropped. A loop is seen by comparing with a run kept at doubling distances, so it costs
  // a few times its own length, not the file's.
  int64_t prev = 0;
  int64_t cur = LoadLe32(&HeaderBuf[MemoNextFreeAt]);
  int64_t chosen = -1;
  int64_t succ = 0;
  int64_t kept = -1, distance = 1, sinceKept = 0;
  for (int64_t steps = 0; cur != end; ++steps) {
    if (cur < lowest || cur > end || cur == kept || steps >= end || !ReadBlockHeader(cur)) {
      cur = end;
      break;
    }
    const int64_t next = LoadLe32(&HeaderBuf[FreeRunNextAt]);
    const int64_t count = LoadLe32(&HeaderBuf[FreeRunCountAt]);
    if (count >= need && cur + count <= end) {
      chosen = cur;
      succ = next;
      if (count > need) {
        StoreLe32(&HeaderBuf[FreeRunCountAt], static_cast<uint32_t>(count - need));
        if (!WriteWhole(BlockPosition(cur + need), HeaderBuf.data(), MemoHeaderBufSize)) {
          return false;
        }
        succ = cur + need;
      }
      break;
    }
    if (sinceKept == distance) {
      kept = cur;
      distance *= 2;
      sinceKept = 0;
    }
    prev = cur;
    cur = next;
    ++sinceKept;
  }
  if (chosen < 0) {
    chosen = cur;
    succ = cur + need;
  }
  if (BlockPosition(chosen + need) < 0 || succ > std::numeric_limits<uint32_t>::max()) {
    Fail(CodeMemoBadBlock, SubMemoBadHeader);
    return false;
  }
  // The link to the chosen run, in the run before it or in the file header, now leads past it.
  static_assert(FreeRunNextAt == MemoNextFreeAt);
  if (!ReadBlockHeader(prev)) return false;
  StoreLe32(&HeaderBuf[FreeRunNextAt], static_cast<uint32_t>(succ));
  if (!WriteWhole(BlockPosition(prev), HeaderBuf.data(), MemoHeaderBufSize)) return false;

  Block = static_cast<int32_t>(chosen);
  BlockCount = static_cast<uint16_t>(need);
  SetBlockHeader(length);
  return true;
}

void TMemo4File::SetBlockHeader(int32_t length) {
  HeaderBuf.fill(0);
  HeaderBuf[Dbase4MarkAt] = Dbase4MarkByte;
  HeaderBuf[Dbase4MarkAt + 1] = Dbase4MarkByte;
  StoreLe16(&HeaderBuf[Dbase4HeaderSizeAt], MemoBlockHeaderSize);
  StoreLe32(&HeaderBuf[Dbase4LengthAt], static_cast<uint32_t>(length) + MemoBlockHeaderSize);
}

// ---- TFoxMemoFile -----------------------------------------------------------------------------

TFoxMemoFile::TFoxMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version,
                           uint8_t mode)
    : TMemoFile(owner, tableName, version, mode, ".FPT") {
  if (tag != TagMemoFile) return;
  tag = TFoxMemoFile::ReadHeader() ? TagFoxMemoFile : TagDiskFile;
}

int32_t TFoxMemoFile::BlockHeaderSize() {
  return MemoBlockHeaderSize;
}

std::string_view TFoxMemoFile::GetEndMark() {
  return {};
}

bool TFoxMemoFile::ReadHeader() {
  if (!TMemoFile::ReadHeader()) return false;
  if (!ReadBlockHeader(0)) return false;
  return TakeBlockSize(LoadBe32(&HeaderBuf[FoxBlockSizeAt]) & FoxBlockSizeMask, 1);
}

bool TFoxMemoFile::BlockTextLength(int32_t& length) {
  const uint32_t type = LoadBe32(&HeaderBuf[FoxTypeAt]);
  if (type == FoxTypePicture || type == FoxTypeText) {
    length = Saturated(int64_t{LoadBe32(&HeaderBuf[FoxLengthAt])} + MemoBlockHeaderSize);
  } else {
    Fail(CodeMemoBadBlock, SubMemoBadBlock);
    length = MemoBlockHeaderSize;
  }
  return true;
}

bool TFoxMemoFile::AllocateBlocks(int32_t length) {
  const int64_t need = (int64_t{length} + MemoBlockHeaderSize) / BlockSize + 1;
  if (!PlaceAtNextFree(need, FoxMemoOrder, MemoLinkSize)) return false;
  Store32(FoxMemoOrder, &HeaderBuf[FoxTypeAt], FoxTypeText);
  Store32(FoxMemoOrder, &HeaderBuf[FoxLengthAt], static_cast<uint32_t>(length));
  return true;
}

}  // namespace telq
