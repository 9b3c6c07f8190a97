/*
 * Makes table and memo test data, and the bytes and lines that tests compare with a table's own.
 * Most builders hand back a TDbfBuilder not yet written, so a caller picks the directory and name;
 * TwoMemoTable writes its files itself, memo first, since its record stores the numbers that the
 * memo builder answers.
 */
#include "tests/helpers/table_fixture.h"

#include "tests/helpers/memo_builder.h"

namespace telq::test {

void CacheOn(TDbfTable& table, int32_t size) {
  table.Cache.CacheBuffer.assign(static_cast<std::size_t>(size), 0);
  table.Cache.CacheSize = size;
  // Whole records only: 100 bytes with 15-byte records give 6. RecordLength must already be
  // nonzero.
  table.Cache.CacheRecords = size / table.RecordLength;
  table.Cache.CacheStart = -1;
  table.Cache.CacheEnd = 0;
  table.Cache.CacheOn = true;
}

std::string RecordBytes(const TDbfFile& table) {
  return std::string(table.Record.begin(), table.Record.begin() + table.RecordLength);
}

std::vector<std::string> MemoLines(TDbfFields& table, TFieldNo n) {
  std::vector<std::string> lines;
  const int32_t count = table.MemoLineCount(n);
  for (int32_t i = 1; i <= count; ++i) lines.push_back(table.MemoLine(n, i));
  return lines;
}

TDbfBuilder Names(const std::vector<std::string>& names, const std::vector<bool>& deleted) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 8).Field("SUM", 'N', 6, 2);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The size test comes first, so deleted may be shorter than names: {"A", "B"} with {true}
    // deletes A and leaves B live.
    b.Record({names[i], "  1.00"}, i < deleted.size() && deleted[i]);
  }
  return b;
}

std::string Stored(const std::string& name, const std::string& sum, char mark) {
  std::string bytes(1, mark);
  bytes += name;
  // Mark and name together take 9 bytes: "A" gets 7 spaces, and a name over 8 characters is cut.
  bytes.resize(9, ' ');
  return bytes + sum;
}

TDbfBuilder BinaryFieldsTable(const std::string& values) {
  TDbfBuilder b;
  b.Version(VersionVisualFox);
  b.Field("I", 'I', 4).Field("T", 'T', 8).Field("Y", 'Y', 8).Field("B", 'B', 8);
  b.Field("G", 'G', 4).Field("M", 'M', 4).Field("C", 'C', 3);
  // The space marks the record live; values must fill the fields in order, 4+8+8+8+4+4+3 = 39
  // bytes.
  b.RawRecord(" " + values);
  return b;
}

std::string TwoMemoTable(const TTempDir& dir) {
  TMemoBuilder memo(TMemoKind::Dbase3);
  const uint32_t one = memo.Memo("first");
  const uint32_t two = memo.Memo("second");
  memo.WriteTo(dir, "m.dbt");
  TDbfBuilder b;
  b.Version(VersionDbase3Memo).Field("NAME", 'C', 8).Field("A", 'M', 10).Field("B", 'M', 10);
  b.Record({"X", std::to_string(one), std::to_string(two)});
  return b.WriteTo(dir, "m.dbf");
}

TDbfBuilder TableOf(const std::vector<TFieldSpec>& fields,
                    const std::vector<std::vector<std::string>>& rows) {
  TDbfBuilder b;
  for (const TFieldSpec& field : fields) {
    b.Field(field.Name, field.Type, field.Length, field.Decimals);
  }
  for (const std::vector<std::string>& row : rows) b.Record(row);
  return b;
}

}  // namespace telq::test
