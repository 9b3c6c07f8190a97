// Writes the seed corpus of the table fuzzer: small tables of every accepted version and
// field type, and a few malformed ones, built with the tests' table builder.
#include <string>
#include <vector>

#include "tests/fuzz/seed_corpus.h"
#include "tests/helpers/dbf_builder.h"

using telq::test::TDbfBuilder;

namespace {

TDbfBuilder Directory(uint8_t version, bool memo = false) {
  TDbfBuilder b;
  b.Version(version)
      .Field("FAM", 'C', 12)
      .Field("DOM", 'N', 4)
      .Field("SUM", 'F', 8, 2)
      .Field("DATA", 'D', 8)
      .Field("POL", 'L', 1);
  // Without this field the sixth value of each record goes unused, because Record walks the fields
  // and not the values.
  if (memo) b.Field("PRIM", 'M', 10);
  b.Record({"IVANOV", "  12", "   10.50", "20240115", "T", "         1"});
  b.Record({"PETROV", " 7A ", "  -3.00 ", "19991231", "n", ""}, true);
  b.Record({"", "", "", "2024-1-1", "?", "xx"});
  return b;
}

telq::fuzz::TSeeds Seeds() {
  telq::fuzz::TSeeds seeds;
  for (uint8_t version : {0x03, 0x44, 0x83, 0x8B, 0xF5}) {
    const bool memo = version != 0x03 && version != 0x44;
    // The version goes into the name in decimal: 0x8B gives version_139.
    seeds.emplace_back("version_" + std::to_string(version), Directory(version, memo).Bytes());
  }
  {
    TDbfBuilder b;
    b.Version(0x30).Flags(0x02);
    b.Field("N", 'I', 4).Field("T", 'T', 8).Field("Y", 'Y', 8).Field("B", 'B', 8);
    b.Field("M", 'M', 4).Field("G", 'G', 4).Field("C", 'C', 5);
    // The length 5 keeps the NULs of the literal, the first of which would otherwise end the
    // string. The parts add up to the computed record length, 42 bytes.
    b.RawRecord(std::string(" \x01\x00\x00\x00", 5) + std::string(8, '\x10') +
                std::string(8, '\x20') + std::string(8, '\x3F') + std::string(4, '\0') +
                std::string(4, '\x02') + "HELLO");
    seeds.emplace_back("visual_fox", b.Bytes());
  }
  {
    TDbfBuilder b;
    b.WideChar("ADRES", 300).Field("KV", 'N', 3);
    b.Record({"MOSCOW", "  5"});
    seeds.emplace_back("wide_char", b.Bytes());
  }
  {
    TDbfBuilder b = Directory(0x03);
    // Three records of 34 bytes are followed by 5 bytes of a fourth, while the header claims 100.
    b.CountInHeader(100).EndMark(false).RawRecord(" PART");
    seeds.emplace_back("partial_record", b.Bytes());
  }
  {
    TDbfBuilder b = Directory(0x03);
    // Five fields need 32 + 160 + 1 = 193 bytes; 97 keeps two descriptors and the first byte of
    // the third, and there the records begin.
    b.HeaderLength(97);
    seeds.emplace_back("header_97", b.Bytes());
  }
  {
    TDbfBuilder b = Directory(0x03);
    // Only the number in the header changes: the records stay 34 bytes long, and the flag and FAM
    // alone take 13.
    b.RecordLength(10);
    seeds.emplace_back("fields_past_record", b.Bytes());
  }
  seeds.emplace_back("empty_table", TDbfBuilder().Field("A", 'C', 1).Bytes());
  seeds.emplace_back("no_area", TDbfBuilder().HeaderLength(33).Bytes());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  return telq::fuzz::WriteCorpus(argc, argv, ".dbf", Seeds());
}
