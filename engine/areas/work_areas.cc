#include "engine/areas/work_areas.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/areas/area_table.h"
#include "engine/base/error_codes.h"
#include "engine/file/file_names.h"
#include "engine/support/char_tables.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"

namespace telq {

namespace {

// Entries 1 to 40 are the areas; entry 0 is cleared at start-up and never used. Plain
// pointers: the tables are destroyed by CloseAllAreas on every way out, never by static
// destruction after the file layer is gone.
std::array<TAreaTable*, AreaCount + 1> Areas{};
TAreaTable* Current = nullptr;

TExitProc displacedExitProc = nullptr;

void WorkAreasExit() {
  ExitProc = displacedExitProc;
  CloseAllAreas();
}

// Takes the table out of its entry before destroying it, so nothing can reach it half gone.
void DestroyArea(uint8_t n) {
  TAreaTable* table = Areas[n];
  Areas[n] = nullptr;
  if (Current == table) Current = nullptr;
  if (table != nullptr) FreeObject(table);
}

}  // namespace

uint8_t CurrentArea = 1;

TAreaTable* CurrentTable() {
  return Current;
}

TAreaTable* AreaTable(uint8_t n) {
  return n <= AreaCount ? Areas[n] : nullptr;
}

bool AreaActive() {
  if (Current != nullptr) return true;
  EngineError(CodeAreaNotActive, SubWorkAreas, "Area not active");
  return false;
}

bool SelectArea(uint8_t n) {
  if (n == 0 || n > AreaCount) return false;
  CurrentArea = n;
  Current = Areas[n];
  return true;
}

bool UseTable(const std::string& name, bool readWrite, bool shared) {
  if (Current != nullptr) DestroyArea(CurrentArea);
  Current = nullptr;
  Areas[CurrentArea] = nullptr;
  if (name.empty()) return true;

  uint8_t mode = readWrite ? ModeReadWrite : ModeRead;
  if (shared) mode |= ModeDenyNone;
  auto* table = new TAreaTable(name, mode);
  if (table->tag != TagDbfTable) {
    FreeObject(table);
    return false;
  }
  // Held by the area before it opens, so that an error raised while opening still finds it
  // at the closing of all areas.
  Areas[CurrentArea] = table;
  Current = table;
  table->OpenTable();
  table->Alias = BaseName(table->FileName).substr(0, AliasLimit);
  return true;
}

uint16_t FieldNumber(const std::string& name) {
  if (!AreaActive()) return 0;
  const std::string wanted = UpperText(name);
  const std::string_view trimmed = TrimRightBlanksView(wanted);
  const std::size_t count = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<TFieldNo>(Current->FieldCount, 0)), Current->Fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (Current->Fields[i].NameText() == trimmed) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

std::string FieldValue(const std::string& name) {
  // Without a table there is nothing to ask: reported as for the other operations.
  if (Current == nullptr) {
    AreaActive();
    return {};
  }
  return Current->RawTextByName(name);
}

uint16_t FieldValueNumber(const std::string& name) {
  // A table whose slots are not its own may read its fields otherwise: FieldValue asks it.
  if (Current == nullptr || !Current->OwnSlots()) return 0;
  TFieldNo n = 0;
  return Current->FindField(name, n) ? static_cast<uint16_t>(n) : 0;
}

std::string_view FieldValueAt(uint16_t n) {
  if (Current == nullptr) return {};
  const TFieldDesc* field = Current->FieldAt(n);
  return field == nullptr ? std::string_view() : Current->FieldBytes(*field);
}

void FieldValuesAt(std::span<const uint16_t> numbers, std::string_view* values) {
  if (Current == nullptr) {
    std::fill_n(values, numbers.size(), std::string_view());
    return;
  }
  Current->FieldBytesAt(numbers, values);
}

uint16_t SearchArea(const std::string& text, uint16_t& field, int32_t& record, int32_t last) {
  if (!AreaActive()) return 0;
  return Current->Search(text, field, record, last);
}

uint16_t SearchAreaAccepted(const std::string& text, uint16_t& field, int32_t& record, int32_t last,
                            const TSearchAcceptance& acceptance) {
  if (!AreaActive()) return 0;
  return Current->SearchAccepted(text, field, record, last, acceptance,
                                 Current->OwnSlotsAndDefaultHooks());
}

void CloseAllAreas() {
  for (uint8_t n = 1; n <= AreaCount; ++n) DestroyArea(n);
  Current = nullptr;
  CurrentArea = 1;
}

void WorkAreasStartup() {
  Current = nullptr;
  for (uint8_t n = 0; n <= AreaCount; ++n) DestroyArea(n);
  CurrentArea = 1;
  displacedExitProc = ExitProc;
  ExitProc = WorkAreasExit;
}

}  // namespace telq
