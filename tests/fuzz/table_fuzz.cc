// Feeds any bytes to a table as its .DBF file. The build must refuse them or give a table that
// opens, moves through its records and gives every field's value by every getter, without
// reading or writing outside its buffers, dividing by zero or looping without end.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/table/dbf_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using telq::TDbfTable;
using telq::TFieldNo;

std::string tablePath;

// Every look-up and getter for every field number, the two out of range included, and the
// stores of what the getters gave back (into the record buffer only: the table is read-only).
void ReadEveryField(TDbfTable& table) {
  for (TFieldNo n = 0; n <= table.FieldCount + 1; ++n) {
    const std::string name = table.FieldName(n);
    (void)table.FieldTypeOf(n);
    (void)table.FieldLength(n);
    (void)table.FieldDecimals(n);
    (void)table.FieldOffset(n);
    const std::string raw = table.RawText(n);
    const std::string text = table.FieldText(n);
    const long double number = table.Number(n);
    const int32_t date = table.DateNumber(n);
    const bool truth = table.Logical(n);
    if (n >= 1 && n <= table.FieldCount) {
      TFieldNo found = 0;
      (void)table.FindField(name, found);
      (void)table.RawTextByName(name);
      (void)table.FieldTextByName(name);
      (void)table.FieldOfType(name, 'N');
      (void)table.NumberByName(name);
      (void)table.DateNumberByName(name);
      (void)table.LogicalByName(name);
    }
    (void)table.SetRawText(n, raw);
    (void)table.SetFieldText(n, text);
    (void)table.SetNumber(n, number);
    (void)table.SetDateNumber(n, date);
    (void)table.SetLogical(n, truth);
  }
}

// Moves with every code, record numbers around the count, Skip by every kind of count with
// deleted records shown and hidden, and a forward scan through a small read cache.
void Walk(TDbfTable& table) {
  constexpr int MaxSteps = 64;
  constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
  for (int32_t code : {telq::GoFirst, telq::GoNext, telq::GoPrevious, telq::GoLast, telq::GoReread,
                       telq::GoBlank, -6, Lowest, Highest}) {
    table.GoTo(code);
    ReadEveryField(table);
  }
  for (int32_t delta : {-2, -1, 0, 1, 2}) {
    table.GoTo(table.RecordCount + delta);
    ReadEveryField(table);
  }
  for (bool shown : {true, false}) {
    table.ShowDeleted = shown;
    table.GoTo(telq::GoFirst);
    for (int steps = 0; !table.Eof && steps < MaxSteps; ++steps) {
      table.GoTo(telq::GoNext);
      ReadEveryField(table);
    }
    table.GoTo(telq::GoLast);
    for (int steps = 0; !table.Bof && steps < MaxSteps; ++steps) table.GoTo(telq::GoPrevious);
    for (int32_t n : {0, 1, -1, 2, -3, Highest, Lowest}) {
      table.Skip(n);
      ReadEveryField(table);
    }
  }
  table.ShowDeleted = true;

  if (table.RecordLength > 0 && table.RecordLength < (1 << 20)) {
    table.Cache.CacheBuffer.assign(static_cast<std::size_t>(table.RecordLength) * 5 / 2 + 1, 0);
    table.Cache.CacheSize = static_cast<int32_t>(table.Cache.CacheBuffer.size());
    table.Cache.CacheStart = -1;
    table.Cache.CacheEnd = 0;
    table.Cache.CacheOn = true;
    table.GoTo(telq::GoFirst);
    for (int steps = 0; !table.Eof && steps < MaxSteps; ++steps) table.GoTo(telq::GoNext);
    table.Cache.CacheOn = false;
  }

  uint16_t fieldNo = 0;
  int32_t recNo = 0;
  (void)table.Search("1", fieldNo, recNo, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tablePath = telq::fuzz::StartFuzzing("telq_fuzz") + "/FUZZ.DBF";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telq::fuzz::WriteFile(tablePath, data, size);
  telq::fuzz::WithTable(tablePath, telq::ModeRead | telq::ModeDenyNone, Walk);
  return 0;
}
