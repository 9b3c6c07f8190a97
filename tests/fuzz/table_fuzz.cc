// Feeds any bytes to a table as its .DBF file. The build must refuse them or give a table that
// opens, moves through its records and gives every field's value by every getter, without
// reading or writing outside its buffers, dividing by zero or looping without end.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/areas/error_hook.h"
#include "engine/startup.h"
#include "engine/table/dbf_table.h"

namespace {

using telq::TCode;
using telq::TDbfTable;
using telq::TFieldNo;

std::string tableDir;
std::string tablePath;

// Replaces the default hook, which ends the run: every report is taken and the engine goes on
// with its failure answer.
void TakeReport(TCode, TCode, const char*) {}

void RemoveTableDir() {
  std::error_code ignored;
  if (!tableDir.empty()) std::filesystem::remove_all(tableDir, ignored);
}

// Every look-up and getter for every field number, the two out of range included.
void ReadEveryField(TDbfTable& table) {
  for (TFieldNo n = 0; n <= table.FieldCount + 1; ++n) {
    const std::string name = table.FieldName(n);
    (void)table.FieldTypeOf(n);
    (void)table.FieldLength(n);
    (void)table.FieldDecimals(n);
    (void)table.FieldOffset(n);
    (void)table.RawText(n);
    (void)table.FieldText(n);
    (void)table.Number(n);
    (void)table.DateNumber(n);
    (void)table.Logical(n);
    if (n >= 1 && n <= table.FieldCount) {
      TFieldNo found = 0;
      (void)table.FindField(name, found);
      (void)table.RawTextByName(name);
      (void)table.FieldTextByName(name);
      (void)table.FieldOfType(name, 'N');
    }
  }
}

void Walk(TDbfTable& table) {
  constexpr int MaxSteps = 64;
  table.GoTo(telq::GoFirst);
  ReadEveryField(table);
  for (int steps = 0; !table.Eof && steps < MaxSteps; ++steps) {
    table.GoTo(telq::GoNext);
    ReadEveryField(table);
  }
  table.GoTo(telq::GoLast);
  ReadEveryField(table);
  table.GoTo(telq::GoPrevious);
  table.Skip(1);
  table.Skip(-2);
  table.GoTo(table.RecordCount + 1);
  ReadEveryField(table);
  table.GoTo(telq::GoBlank);
  ReadEveryField(table);

  uint16_t fieldNo = 0;
  int32_t recNo = 0;
  (void)table.Search("1", fieldNo, recNo, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  telq::EngineStartup();
  telq::ErrorHook = &TakeReport;
  std::string base = std::filesystem::temp_directory_path().string() + "/telq_fuzz_XXXXXX";
  if (mkdtemp(base.data()) == nullptr) abort();
  tableDir = base;
  tablePath = tableDir + "/FUZZ.DBF";
  atexit(RemoveTableDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(tablePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto* table = new TDbfTable(tablePath, telq::ModeRead | telq::ModeDenyNone);
  if (table->tag == telq::TagDbfTable && table->OpenTable()) Walk(*table);
  telq::FreeObject(table);
  return 0;
}
