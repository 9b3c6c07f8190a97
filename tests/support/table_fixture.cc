/*
 * Small helpers that read table contents for comparison and build a dBase III table with two memo
 * fields.
 */
#include "tests/support/table_fixture.h"

#include "tests/support/memo_builder.h"

namespace telq::test {

std::string RecordBytes(const TDbfFile& table) {
  return std::string(table.Record.begin(), table.Record.begin() + table.RecordLength);
}

std::vector<std::string> MemoLines(TDbfFields& table, TFieldNo n) {
  std::vector<std::string> lines;
  const int32_t count = table.MemoLineCount(n);
  // Memo lines are numbered from 1, so the last one is count itself.
  for (int32_t i = 1; i <= count; ++i) lines.push_back(table.MemoLine(n, i));
  return lines;
}

std::string TwoMemoTable(const TTempDir& dir) {
  TMemoBuilder memo(TMemoKind::Dbase3);
  // The memo file is built first, because the record stores the numbers returned here as text.
  const uint32_t one = memo.Memo("first");
  const uint32_t two = memo.Memo("second");
  memo.WriteTo(dir, "m.dbt");
  TDbfBuilder b;
  b.Version(VersionDbase3Memo).Field("NAME", 'C', 8).Field("A", 'M', 10).Field("B", 'M', 10);
  b.Record({"X", std::to_string(one), std::to_string(two)});
  return b.WriteTo(dir, "m.dbf");
}

}  // namespace telq::test
