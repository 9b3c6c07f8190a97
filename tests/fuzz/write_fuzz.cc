// Writes into a table of any bytes: the bytes become a .DBF file that is opened for reading and
// writing, shared, and gets field stores, appends, rewrites inside and outside the table,
// deleting and recalling, writes under a table lock and through the read cache, a flush and a
// close. Nothing may read or write outside its buffers, and a table that took a write must end
// with a header whose count is the number of whole records in the file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "engine/base/byte_order.h"
#include "engine/table/dbf_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using telq::TDbfTable;
using telq::TFieldNo;

std::string tablePath;

// Stores into every field number, the two out of range included.
void StoreEverywhere(TDbfTable& table, int round) {
  for (TFieldNo n = 0; n <= table.FieldCount + 1; ++n) {
    (void)table.SetRawText(n, round % 2 == 0 ? "WRITTEN" : std::string(300, 'x'));
    (void)table.SetNumber(n, round == 0 ? 12.5L : -7.0L);
  }
}

// The writes; true when any of them reached the file.
bool Write(TDbfTable& table) {
  constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
  bool wrote = false;
  const auto note = [&](bool answer) { wrote = wrote || answer; };

  StoreEverywhere(table, 0);
  note(table.Append());
  note(table.AppendQuick());
  for (int32_t n : {0, 1, table.RecordCount, table.RecordCount + 1, Highest, Lowest, -1}) {
    note(table.WriteRecord(n));
  }
  table.GoTo(1);
  StoreEverywhere(table, 1);
  note(table.DeleteRecord());
  note(table.RecallRecord());
  note(table.WriteCurrent());

  if (table.LockTable()) {
    note(table.Append());
    note(table.WriteRecord(1));
    table.ReleaseLock();
  }

  table.SetReadCache(true);
  table.GoTo(telq::GoFirst);
  for (int steps = 0; !table.Eof && steps < 8; ++steps) {
    note(table.WriteCurrent());
    table.GoTo(telq::GoNext);
  }
  note(table.Append());
  table.GoTo(telq::GoLast);
  table.SetReadCache(false);

  note(table.AppendQuick());
  table.Flush();
  return wrote;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tablePath = telq::fuzz::StartFuzzing("telq_write_fuzz") + "/FUZZ.DBF";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telq::fuzz::WriteFile(tablePath, data, size);
  bool wrote = false;
  bool closed = false;
  telq::fuzz::WithTable(tablePath, telq::ModeReadWrite | telq::ModeDenyNone, [&](TDbfTable& table) {
    wrote = Write(table);
    closed = table.Close();
  });

  if (wrote && closed) {
    std::ifstream in(tablePath, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 32) abort();
    const int64_t headerLength = telq::LoadLe16(&file[telq::HeaderLengthAt]);
    const int64_t recordLength = telq::LoadLe16(&file[telq::HeaderRecordLengthAt]);
    const int64_t whole = static_cast<int64_t>(file.size()) > headerLength
                              ? (static_cast<int64_t>(file.size()) - headerLength) / recordLength
                              : 0;
    // The header counts exactly the whole records that are there.
    // (A record of the deletion flag alone makes the end mark a record of its own.)
    const uint32_t count = telq::LoadLe32(&file[telq::HeaderRecordCountAt]);
    if (recordLength > 1 && count != static_cast<uint32_t>(whole)) abort();
  }
  return 0;
}
