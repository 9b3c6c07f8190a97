// Memo files beside a table: dBase III and IV .DBT, FoxPro .FPT.
//
// A memo field holds a block number; the memo object reads the memo found there into a buffer
// of its own, shows it as lines (a carriage return or a soft return ends a line, long lines are
// wrapped at LineWidth bytes by soft returns) and writes it back, soft returns removed. One
// memo object serves one memo field; objects for the same file share one OS handle.
//
// A soft return is the pair 0x8D 0x0A. A lone 0x8D is text: it is the letter EN in CP866.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/memo_format.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"

namespace telq {

class TDbfFields;

// Largest memo in memory: block header, text and its terminating zero.
inline constexpr int32_t MemoLimit = 65519;
// Lines wider than this are wrapped when a memo is read.
inline constexpr int32_t MemoLineWidth = 255;

// Line endings of InsertLine.
inline constexpr int MemoEndingNone = 0;
inline constexpr int MemoEndingHard = 1;
inline constexpr int MemoEndingSoft = 2;

// dBase III memo file; the base of the other two.
class TMemoFile : public TDiskFile {
 public:
  // Builds the memo object of a table: its file is the table's name with ext in place of the
  // table's extension. tag is TagMemoFile when the file exists and was opened, else
  // TagDiskFile (the missing file is reported).
  TMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version, uint8_t mode,
            std::string_view ext = ".DBT");
  ~TMemoFile() override;

  // Replaced slots of the disk file.
  void Error(TCode code, TCode subcode, const char* name) override;
  bool Close() override;

  // Slots 15-20. AllocateBlocks answers false when the memo cannot be placed (nothing is
  // written then); ReadHeader false when the file is unusable.
  virtual bool AllocateBlocks(int32_t length);
  virtual void FreeBlocks(int32_t block);
  virtual std::string_view GetEndMark();
  virtual bool BlockTextLength(int32_t& length);
  virtual int32_t BlockHeaderSize();
  virtual bool ReadHeader();

  // Plain operations: the memo read, written back and held (memo_file.cc).
  void ReadMemo(int32_t block);
  int32_t WriteMemo(int32_t block);
  void FreeBuffer();
  bool EnsureCapacity(int32_t extra);
  int32_t MemoLength(int32_t block);
  // The memo header lock: this memo object's own region lock (Locked, disk_file.h) on the bytes
  // of MemoHeaderLockRegion in the memo file, without a count. WriteMemo and GiveBackBlocks of a
  // shared file take it before they touch a block and give it back with their Unlock before they
  // return. A scheme without the lock refuses it at once (code 33), another program that holds
  // it once the retry window is over; both are reported. The table's locks lie in the table's
  // own file (dbf_file.h).
  bool LockMemoHeader();

  // The line view of the memo held (memo_lines.cc).
  int32_t LineCount();
  std::string LineText(int32_t n);
  void InsertLine(int32_t n, std::string_view text, int ending);
  // Finds line n; start and next are offsets into Buffer (of its first byte and of the byte
  // after its separator), npos when line n does not exist. Answers the lines counted.
  int32_t FindLine(int32_t n, std::size_t& start, std::size_t& next);

  // The memo text held, without copying (empty when there is none).
  std::string_view TextView() const;
  // Whether the last WriteMemo wrote the memo (or emptied it) as asked.
  bool LastWriteOk() const { return lastWriteOk_; }
  // The block of the memo that the last WriteMemo wrote anew elsewhere, 0 when there was none;
  // asked once. Its blocks are not free yet: the record on file still names them until the
  // record with the new block is written, and only then may GiveBackBlocks free them.
  int32_t TakeLeftBehind();
  void GiveBackBlocks(int32_t block);

  TDbfFields* Owner = nullptr;
  uint8_t Version = 0;
  // The memo held: block header image, then the text, zero-terminated, then zero fill. Its
  // size is Capacity; it keeps its allocation between memos.
  std::vector<uint8_t> Buffer;
  // Offset of the text in Buffer: BlockHeaderSize.
  std::size_t Text = 0;
  int32_t Capacity = 0;
  int32_t Block = 0;
  uint16_t BlockCount = 0;
  int32_t BlockSize = MemoDefaultBlockSize;
  int32_t LineWidth = MemoLineWidth;
  std::array<uint8_t, MemoHeaderBufSize> HeaderBuf{};

 protected:
  // The byte position of a block, or -1 when it lies past what a 32-bit position reaches.
  int32_t BlockPosition(int64_t block) const;
  // The first block past the end of the file, a partial last block counted; -1 when the size
  // cannot be taken.
  int64_t EndBlock();
  // Reads the first 32 bytes of a block into HeaderBuf; what the file does not hold stays 0.
  bool ReadBlockHeader(int64_t block);
  // Reads count bytes at position; what lies past the end of the file reads as zeros. A read
  // that stops short of bytes the file holds is a failed read (reported), so that no header is
  // written back with bytes it never read.
  bool ReadUpToEnd(int32_t position, uint8_t* buffer, int32_t count);
  // Writes count bytes at position (-1: a block out of reach, reported); true only when they
  // are all in the file, also while errors are quieted.
  bool WriteWhole(int32_t position, const void* buffer, int32_t count);
  // Gives count blocks from block to the dBase IV free list: a run header there, the header's
  // first free block pointing to it.
  void GiveBackRun(int64_t block, int64_t count);

  // Where dBase III and FoxPro place a memo of need blocks: at the header's next free block, or
  // at the end of the file or past the header's space when either lies further; the number is
  // then advanced by need. The first headerBytes of the header are read and written back, the
  // number in order. Sets Block and BlockCount; HeaderBuf is zeros after.
  bool PlaceAtNextFree(int64_t need, TByteOrder order, int32_t headerBytes);

  // Takes a block size from a header: 0 means the default; one below smallest or above the
  // largest makes the file unusable (reported; false).
  bool TakeBlockSize(uint32_t value, uint32_t smallest);

 private:
  std::size_t TextLength() const;
  // The line view's own work (memo_lines.cc): long lines wrapped by soft returns after a read,
  // the soft returns taken out before a write, the place FindLine left off forgotten.
  void Wrap();
  void RemoveSoftReturns();
  void ForgetLines() { cursorLine_ = 0; }

  bool lastWriteOk_ = false;
  int32_t leftBehind_ = 0;
  // The blocks of a dBase III memo are scanned through this, kept from memo to memo.
  std::vector<uint8_t> scratch_;
  // Where FindLine left off: line number and offset of its start, so that reading the lines
  // one after another does not walk from the top each time.
  int32_t cursorLine_ = 0;
  std::size_t cursorStart_ = 0;
};

// dBase IV memo file: a block header per memo and a list of free blocks.
class TMemo4File : public TMemoFile {
 public:
  TMemo4File(TDbfFields* owner, const std::string& tableName, uint8_t version, uint8_t mode);

  bool AllocateBlocks(int32_t length) override;
  void FreeBlocks(int32_t block) override;
  std::string_view GetEndMark() override;
  bool BlockTextLength(int32_t& length) override;
  int32_t BlockHeaderSize() override;
  bool ReadHeader() override;

 private:
  // The blocks of the memo that starts at block, by its own block header; 0 when no memo of
  // this file starts there.
  int64_t MemoRun(int32_t block);
  // The block header of a memo of length bytes, in HeaderBuf.
  void SetBlockHeader(int32_t length);
  // Whether HeaderBuf holds a memo's block header: it starts with the mark 0xFF 0xFF.
  bool IsDbase4MemoBlock() const {
    return HeaderBuf[Dbase4MarkAt] == Dbase4MarkByte &&
           HeaderBuf[Dbase4MarkAt + 1] == Dbase4MarkByte;
  }
};

// FoxPro memo file: big-endian numbers, a block header per memo.
class TFoxMemoFile : public TMemoFile {
 public:
  TFoxMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version, uint8_t mode);

  bool AllocateBlocks(int32_t length) override;
  std::string_view GetEndMark() override;
  bool BlockTextLength(int32_t& length) override;
  int32_t BlockHeaderSize() override;
  bool ReadHeader() override;
};

}  // namespace telq
