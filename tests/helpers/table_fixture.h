// What the table tests build their cases on: the open modes they use, engine objects owned the
// engine's way, a table opened as the work areas open it, a fixture base that gives each test a
// directory of its own and the error road captured, and the tables that several tests share.
//
//   class NavigationTest : public test::TTableTest {};
//   TPtr<> table = OpenAs(Names({"A"}).WriteTo(dir, "t.dbf"), ModeSharedWrite);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/disk_file.h"
#include "engine/support/base_object.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"

namespace telq::test {

inline constexpr uint8_t ModeSharedRead = ModeRead | ModeDenyNone;
inline constexpr uint8_t ModeSharedWrite = ModeReadWrite | ModeDenyNone;
inline constexpr uint8_t ModeExclusive = ModeReadWrite;

// Frees an engine object as its owners do: Done of the most derived class, then the memory.
struct TFreeObject {
  void operator()(TBaseObject* object) const { FreeObject(object); }
};
template <class T = TDbfTable>
using TPtr = std::unique_ptr<T, TFreeObject>;

// Builds and opens a table the way the work areas do; a build or an open that fails is a test
// failure, and a table that was not built is not opened.
template <class T = TDbfTable>
TPtr<T> OpenAs(const std::string& path, uint8_t mode) {
  TPtr<T> table(new T(path, mode));
  EXPECT_EQ(table->tag, TagDbfTable);
  if (table->tag == TagDbfTable) {
    EXPECT_TRUE(table->OpenTable());
  }
  return table;
}

// Switches the table's read cache on with a block of size bytes, empty, as a search would with
// a block of that size.
void CacheOn(TDbfTable& table, int32_t size);

// The record buffer's bytes: one record, the deletion flag first.
std::string RecordBytes(const TDbfFile& table);

// The lines of the memo the table holds for field n, in order.
std::vector<std::string> MemoLines(TDbfFields& table, TFieldNo n);

// ---- tables several tests share ----

// NAME C 8 and SUM N 6.2, a record for each name, each summing 1.00 and deleted where deleted
// says so: the header is NamesHeaderLength bytes, a record NamesRecordLength.
inline constexpr std::size_t NamesHeaderLength = 97;
inline constexpr std::size_t NamesRecordLength = 15;
TDbfBuilder Names(const std::vector<std::string>& names, const std::vector<bool>& deleted = {});
// A record of Names as it is stored: the deletion mark, the name padded to 8 and the sum.
std::string Stored(const std::string& name, const std::string& sum = "  1.00", char mark = ' ');

// I4, T8, Y8, B8, G4, M4 and C3 in a version-0x30 table, with one live record of these bytes.
TDbfBuilder BinaryFieldsTable(const std::string& values);

// A table of NAME C 8 and two memo fields A and B, with one record whose memos "first" and
// "second" stand in the dBase III memo file beside it (m.dbf and m.dbt); answers its path.
std::string TwoMemoTable(const TTempDir& dir);

// The fields of the telephone directory's tables as the look-up reads them: the subscribers
// (ats_dom.dbf or adres.dbf) and the organisations (ats_org.dbf).
inline const std::vector<TFieldSpec> SubscriberFields = {
    {"FAM", 'C', 20}, {"IMA", 'C', 15}, {"OTH", 'C', 15}, {"TEL", 'C', 8},
    {"ADR", 'C', 25}, {"DOM", 'C', 5},  {"KWT", 'C', 4},
};
inline const std::vector<TFieldSpec> OrganisationFields = {
    {"NAZ", 'C', 40}, {"ADR", 'C', 25}, {"DOM", 'C', 5}};

// A table of these fields with a record for each row of values.
TDbfBuilder TableOf(const std::vector<TFieldSpec>& fields,
                    const std::vector<std::vector<std::string>>& rows = {});

// The base of the fixtures that work on files: the directory goes last, after whatever a
// derived fixture keeps open in it, and every report of the error road is kept in errors.
class TTableTest : public testing::Test {
 protected:
  TTempDir dir;
  TErrorCapture errors;
};

}  // namespace telq::test
