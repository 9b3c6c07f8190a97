// Writes the seed corpus of the memo fuzzer: for every memo format a small table and its memo
// file, each input a 16-bit little-endian table length, the table and the memo file.
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/seed_corpus.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/memo_builder.h"

using telq::test::Le16;
using telq::test::Le32;
using telq::test::MemoLink;
using telq::test::TDbfBuilder;
using telq::test::TMemoBuilder;
using telq::test::TMemoKind;

namespace {

// The length prefix has 16 bits, so a table must stay below 65536 bytes; a larger one would lose
// its high bits in the cast and the split would fall in the wrong place.
std::string Seed(const TDbfBuilder& table, const TMemoBuilder& memo) {
  const std::string bytes = table.Bytes();
  return Le16(static_cast<uint16_t>(bytes.size())) + bytes + memo.Bytes();
}

// NAME C10, NOTE M10 and PIC G10 with records naming the memos of the builder.
TDbfBuilder Table(uint8_t version, const std::vector<uint32_t>& blocks) {
  TDbfBuilder b;
  b.Version(version).Field("NAME", 'C', 10).Field("NOTE", 'M', 10).Field("PIC", 'G', 10);
  // Blocks are used in pairs, NOTE then PIC, and an odd last one is dropped: the four from
  // AddMemos make two records.
  for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) {
    b.Record({"R", MemoLink(blocks[i]), MemoLink(blocks[i + 1])});
  }
  return b;
}

void AddMemos(TMemoBuilder& m, std::vector<uint32_t>& blocks) {
  std::string longLine(600, 'w');
  // The only space in 600 characters, leaving 199 before it and 400 after it.
  longLine[199] = ' ';
  blocks.push_back(m.Memo("one\r\ntwo\x8D\nthree"));
  blocks.push_back(m.Memo(longLine));
  // The length is given because the text holds a zero byte; without it the string would end after
  // 11 of its 13 bytes.
  blocks.push_back(m.Memo(std::string("\x92\x85\x8B\x85\x94\x8E\x8D\r\n\x8D\x8D\0~", 13)));
  // Fills the pair of the third memo, which would otherwise get no record.
  blocks.push_back(0);
}

telq::fuzz::TSeeds Seeds() {
  telq::fuzz::TSeeds seeds;
  const std::pair<const char*, std::pair<TMemoKind, uint8_t>> formats[] = {
      {"dbase3", {TMemoKind::Dbase3, 0x83}},
      {"dbase4", {TMemoKind::Dbase4, 0x8B}},
      {"foxpro", {TMemoKind::Fox, 0xF5}},
  };
  // The version byte and the memo kind must belong together, as the table and the memo file are
  // built separately.
  for (const auto& [name, format] : formats) {
    TMemoBuilder m(format.first);
    std::vector<uint32_t> blocks;
    // Must run before Table, which reads the block numbers collected here.
    AddMemos(m, blocks);
    seeds.emplace_back(name, Seed(Table(format.second, blocks), m));
  }
  {
    TMemoBuilder m(TMemoKind::Dbase4);
    const uint32_t run = m.FreeRun(0, 2);
    std::vector<uint32_t> blocks;
    AddMemos(m, blocks);
    // Comes after AddMemos, so that NextBlock is asked once the memos have been added.
    m.NextFree(run).Poke(512, Le32(m.NextBlock()));
    seeds.emplace_back("dbase4_free_list", Seed(Table(0x8B, blocks), m));
  }
  {
    TMemoBuilder m(TMemoKind::Fox, 1);
    std::vector<uint32_t> blocks;
    AddMemos(m, blocks);
    seeds.emplace_back("foxpro_block_1", Seed(Table(0xF5, blocks), m));
  }
  {
    TMemoBuilder m(TMemoKind::Fox, 64);
    const uint32_t a = m.Memo("visual");
    const uint32_t b = m.Memo("fox");
    TDbfBuilder t;
    // Here the memo fields are 4 bytes wide and hold binary block numbers, not the 10-byte links
    // that Table writes, so the table is built by hand.
    t.Version(0x30).Flags(0x02).Field("NAME", 'C', 10).Field("NOTE", 'M', 4).Field("PIC", 'G', 4);
    t.Record({"V", Le32(a), Le32(b)});
    seeds.emplace_back("visual_fox", Seed(t, m));
  }
  {
    TMemoBuilder m(TMemoKind::Dbase3);
    const uint32_t a = m.Raw(std::string(700, 'r'));
    seeds.emplace_back("dbase3_no_end_mark", Seed(Table(0x83, {a, 0}), m.Unpadded()));
  }
  {
    TMemoBuilder m(TMemoKind::Dbase4);
    // Gives the reader a header whose block size it cannot divide by.
    m.BlockSizeInHeader(0);
    std::vector<uint32_t> blocks;
    AddMemos(m, blocks);
    seeds.emplace_back("dbase4_block_size_0", Seed(Table(0x8B, blocks), m));
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  return telq::fuzz::WriteCorpus(argc, argv, ".memo", Seeds());
}
