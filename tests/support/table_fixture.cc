#include "tests/support/table_fixture.h"

#include "tests/support/memo_builder.h"

namespace telq::test {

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

}  // namespace telq::test
