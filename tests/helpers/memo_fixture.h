// What the memo tests build their cases on: a table NAME C10, NOTE M10 opened with the memo file
// beside it, in each of the three memo formats, and what a reader of the format finds in that
// file afterwards.
//
//   class MemoLinesTest : public test::TMemoTableTest {};
//   TMemoBuilder m(TMemoKind::Dbase3);
//   TDbfTable& t = Open(Formats[0], {m.Memo("one\r\ntwo")}, m);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq::test {

std::string Repeat(char c, std::size_t n);

class TMemoTableTest : public TTableTest {
 protected:
  struct TFormat {
    const char* Name;
    TMemoKind Kind;
    uint8_t Version;
    const char* Ext;
    int32_t HeaderSize;
  };
  // dBase III, dBase IV and FoxPro, in that order.
  static const TFormat Formats[3];
  static const TFormat& FormatOf(TMemoKind kind);

  // The memo field of the table Open builds.
  static constexpr TFieldNo Note = 2;

  // A memo field's text; blanks for none.
  static std::string BlockValue(uint32_t block);

  // A table NAME C10, NOTE M10 with one record per block number and the memo file beside it,
  // standing on record 1.
  TDbfTable& Open(const TFormat& format, const std::vector<uint32_t>& blocks,
                  const std::string& memo, uint8_t mode = ModeSharedRead,
                  const std::string& stem = "t");
  // The memo file's bytes are taken once the arguments are worked out: the blocks may be
  // placed by them.
  TDbfTable& Open(const TFormat& format, const std::vector<uint32_t>& blocks,
                  const TMemoBuilder& memo, uint8_t mode = ModeSharedRead,
                  const std::string& stem = "t") {
    return Open(format, blocks, memo.Bytes(), mode, stem);
  }
  TDbfTable& OpenTable(const std::string& path, uint8_t mode);
  TMemoFile& Memo();
  std::vector<std::string> Lines() { return MemoLines(*table_, Note); }
  std::string MemoBytes() const;
  // The text a reader of the format finds at a block of the memo file as it is now.
  std::string StoredText(const TFormat& format, uint32_t block, uint32_t blockSize) const;

  TPtr<> table_;
  std::string memoPath_;
};

}  // namespace telq::test
