/*
 * Writes a small table with its memo file into the test's directory, opens it through the engine
 * and reads the memo file's bytes back without the engine. Open builds both files, remembers the
 * memo path and hands over to OpenTable, which keeps the table in table_ for Memo and Lines.
 * MemoBytes and StoredText go by the remembered path, so Open has to come first.
 */
#include "tests/helpers/memo_fixture.h"

#include "tests/helpers/dbf_builder.h"

namespace telq::test {

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

const TMemoTableTest::TFormat TMemoTableTest::Formats[3] = {
    {"dBase III", TMemoKind::Dbase3, VersionDbase3Memo, ".dbt", 0},
    {"dBase IV", TMemoKind::Dbase4, VersionDbase4Memo, ".dbt", 8},
    {"FoxPro", TMemoKind::Fox, VersionFoxMemo, ".fpt", 8},
};

const TMemoTableTest::TFormat& TMemoTableTest::FormatOf(TMemoKind kind) {
  for (const TFormat& f : Formats) {
    if (f.Kind == kind) return f;
  }
  return Formats[0];
}

std::string TMemoTableTest::BlockValue(uint32_t block) {
  // Block 0 stands for no memo and gives ten blanks, the same width as a link.
  return block == 0 ? std::string(10, ' ') : MemoLink(block);
}

TDbfTable& TMemoTableTest::Open(const TFormat& format, const std::vector<uint32_t>& blocks,
                                const std::string& memo, uint8_t mode, const std::string& stem) {
  TDbfBuilder b;
  b.Version(format.Version).Field("NAME", 'C', 10).Field("NOTE", 'M', 10);
  for (uint32_t block : blocks) b.Record({"X", BlockValue(block)});
  memoPath_ = WriteBytes(dir.File(stem + format.Ext), memo);
  return OpenTable(b.WriteTo(dir, stem + ".dbf"), mode);
}

TDbfTable& TMemoTableTest::OpenTable(const std::string& path, uint8_t mode) {
  // The previous table is let go before the next is opened, so table_ never holds on to the old
  // one during the opening.
  table_.reset();
  table_ = OpenAs(path, mode);
  EXPECT_TRUE(table_->GoTo(1));
  return *table_;
}

TMemoFile& TMemoTableTest::Memo() {
  TMemoFile* memo = table_->MemoOf(Note);
  EXPECT_NE(memo, nullptr);
  return *memo;
}

std::string TMemoTableTest::MemoBytes() const {
  return ReadBytes(memoPath_);
}

std::string TMemoTableTest::StoredText(const TFormat& format, uint32_t block,
                                       uint32_t blockSize) const {
  // The file is read anew at each call, so the text is what has reached it by now.
  const std::string bytes = MemoBytes();
  const std::size_t at = std::size_t{block} * blockSize;
  switch (format.Kind) {
    case TMemoKind::Dbase3:
      return bytes.substr(at, bytes.find('\x1A', at) - at);
    case TMemoKind::Dbase4:
      EXPECT_EQ(bytes.substr(at, 4), std::string("\xFF\xFF", 2) + Le16(8));
      // The stored length includes the 8 bytes before the text, unlike FoxPro's below.
      return bytes.substr(at + 8, ReadLe32(bytes, at + 4) - 8);
    case TMemoKind::Fox:
      EXPECT_EQ(ReadBe32(bytes, at), 1u);
      return bytes.substr(at + 8, ReadBe32(bytes, at + 4));
  }
  return {};
}

}  // namespace telq::test
