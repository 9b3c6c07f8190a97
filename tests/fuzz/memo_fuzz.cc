// Feeds any bytes to a table and its memo file: the input is a 16-bit little-endian length, that
// many bytes of .DBF file, and the memo file's bytes after them. Every memo field of the first
// records is read through its line view, then written back into a copy, read again and
// emptied, without reading or writing outside a buffer, dividing by zero or looping without end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/byte_order.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using telq::TDbfTable;
using telq::TFieldNo;
using telq::TMemoFile;
using telq::fuzz::WriteFile;

constexpr int32_t MaxRecords = 4;
constexpr TFieldNo MaxFields = 8;
constexpr int32_t MaxLines = 400;

std::string fuzzDir;

// Writes the table as stem.DBF and the memo bytes as both of its memo files.
std::string WriteTable(const std::string& stem, const uint8_t* table, size_t tableSize,
                       const uint8_t* memo, size_t memoSize) {
  WriteFile(fuzzDir + "/" + stem + ".DBT", memo, memoSize);
  WriteFile(fuzzDir + "/" + stem + ".FPT", memo, memoSize);
  const std::string path = fuzzDir + "/" + stem + ".DBF";
  WriteFile(path, table, tableSize);
  return path;
}

void ReadLines(TDbfTable& table, TFieldNo n) {
  const int32_t lines = table.MemoLineCount(n);
  for (int32_t i = -1; i <= std::min(lines, MaxLines) + 1; ++i) (void)table.MemoLine(n, i);
}

void ReadMemos(TDbfTable& table) {
  const TFieldNo fields = std::min<TFieldNo>(table.FieldCount, MaxFields);
  for (int32_t r = 1; r <= std::min(table.RecordCount, MaxRecords); ++r) {
    table.GoTo(r);
    for (TFieldNo n = 0; n <= fields + 1; ++n) {
      (void)table.LoadMemo(n);
      ReadLines(table, n);
      (void)table.LoadMemoByName(table.FieldName(n));
    }
  }
  uint16_t fieldNo = 0;
  int32_t recNo = 0;
  (void)table.Search("1", fieldNo, recNo, 0);
}

void WriteMemos(TDbfTable& table) {
  if (table.RecordCount > 0) {
    table.GoTo(1);
  } else {
    table.BlankRecord();
  }
  const TFieldNo fields = std::min<TFieldNo>(table.FieldCount, MaxFields);
  for (TFieldNo n = 1; n <= fields; ++n) {
    (void)table.LoadMemo(n);
    TMemoFile* memo = table.MemoOf(n);
    if (memo == nullptr) continue;
    memo->InsertLine(1, "fuzz", telq::MemoEndingHard);
    memo->InsertLine(-1, std::string(300, 'x'), telq::MemoEndingSoft);
    (void)table.SaveMemo(n);
    (void)table.LoadMemo(n);
    ReadLines(table, n);
    // Written again, now from the blocks just taken: in place, or freed and taken anew.
    memo->InsertLine(-1, std::string(700, 'y'), telq::MemoEndingNone);
    (void)table.SaveMemo(n);
    (void)table.LoadMemo(n);
    ReadLines(table, n);
    memo->FreeBuffer();
    (void)table.SaveMemo(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzDir = telq::fuzz::StartFuzzing("telq_memo_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t tableSize = std::min<size_t>(telq::LoadLe16(data), size - 2);
  const uint8_t* table = data + 2;
  const uint8_t* memo = table + tableSize;
  const size_t memoSize = size - 2 - tableSize;

  const std::string readPath = WriteTable("FUZZ", table, tableSize, memo, memoSize);
  telq::fuzz::WithTable(readPath, telq::ModeRead | telq::ModeDenyNone, ReadMemos);

  const std::string writePath = WriteTable("COPY", table, tableSize, memo, memoSize);
  telq::fuzz::WithTable(writePath, telq::ModeReadWrite, WriteMemos);
  return 0;
}
