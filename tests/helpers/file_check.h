// Reads a table and its memo file byte by byte, apart from the engine, and checks what every
// reader and the next writer rely on after a write that was cut off (a killed program, a failed
// disk): the header counts no more than the whole records there are, the live memos lie inside
// the file and apart from each other, and the blocks the next memo may be given (dBase IV's free
// list, the next free block of the others) touch no live memo.
//
//   TRawTable table = ReadRawTable(path);
//   TRawMemo memo(TMemoKind::Dbase4, ReadBytes(memoPath));
//   std::vector<std::string> problems = CheckTable(table);
//   Append(problems, CheckMemoFile(memo, LiveMemoBlocks(table, "NOTES")));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/helpers/memo_builder.h"

namespace telq::test {

struct TRawField {
  std::string Name;
  char Type = 0;
  uint32_t Offset = 0;  // in the record, the deletion flag at 0
  uint32_t Width = 0;   // by the build's rule
};

struct TRawTable {
  std::string Bytes;
  uint32_t HeaderCount = 0;
  uint32_t HeaderLength = 0;
  uint32_t RecordLength = 0;
  std::vector<TRawField> Fields;
  // Records whose every byte is in the file, and the bytes after the last of them: an end mark,
  // or a record that was cut off.
  int64_t Whole = 0;
  int64_t Tail = 0;

  // Whole record n (from 1), deletion flag first.
  std::string Record(int64_t n) const;
  const TRawField* Field(const std::string& name) const;
  // The value of a field in record bytes, as stored.
  std::string Value(const std::string& record, const std::string& field) const;
};

// A file shorter than a header reads as a table of no records.
TRawTable ReadRawTable(const std::string& path);

// The blocks a memo's bytes take, from its first block.
struct TMemoSpan {
  int64_t First = 0;
  int64_t Count = 0;
};

class TRawMemo {
 public:
  TRawMemo(TMemoKind kind, std::string bytes);

  TMemoKind Kind() const { return kind_; }
  int64_t BlockSize() const { return blockSize_; }
  // The first block past the end of the file, a partial last block counted.
  int64_t EndBlock() const;
  // The memo that starts at block, or none when its bytes are no memo of the format (a dBase IV
  // or FoxPro block without a memo header, a dBase III text without its end mark).
  std::optional<TMemoSpan> SpanAt(int64_t block) const;
  std::string TextAt(int64_t block) const;
  // dBase III and FoxPro: the block the next memo that does not fit in place is given.
  int64_t NextFree() const;
  // dBase IV: the free runs in list order, walked from the header as the engine walks them
  // (a link to the header or past the end of the file ends the list); a loop or a run that
  // leaves the file is a problem.
  std::vector<TMemoSpan> FreeRuns(std::vector<std::string>& problems) const;

 private:
  TMemoKind kind_;
  std::string bytes_;
  int64_t blockSize_ = 512;
};

// The table's counts: the header counts no more than the whole records.
std::vector<std::string> CheckTable(const TRawTable& table);

// The first block of every whole record's memo in field: record number and block, for every
// record whose field names a block.
std::vector<std::pair<int64_t, int64_t>> LiveMemoBlocks(const TRawTable& table,
                                                        const std::string& field);

// The memo file against the live memos: each one is a memo of the format inside the file,
// apart from every other, and apart from every free run (dBase IV) or before the next free block
// (the others).
std::vector<std::string> CheckMemoFile(const TRawMemo& memo,
                                       const std::vector<std::pair<int64_t, int64_t>>& live);

inline void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace telq::test
