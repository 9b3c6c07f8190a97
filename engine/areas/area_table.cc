/*
 * Routes a table's progress reports, external function calls and record filter through replaceable
 * callbacks. The constructor installs defaults that do nothing, answer -1 and accept. A null hook
 * has the same effect as its default.
 */
#include "engine/areas/area_table.h"

#include <typeinfo>

namespace telq {

bool DefaultAcceptHook() {
  return true;
}

int32_t DefaultFunctionHook(int32_t, int32_t, int32_t, int32_t, int32_t) {
  return -1;
}

void DefaultStatusHook(int32_t, int32_t, int32_t) {}

TAreaTable::TAreaTable(const std::string& fileName, uint8_t openMode)
    : TDbfTable(fileName, openMode) {
  if (tag != TagDbfTable) return;
  AcceptHook = DefaultAcceptHook;
  FunctionHook = DefaultFunctionHook;
  StatusHook = DefaultStatusHook;
}

TAreaTable::~TAreaTable() = default;

void TAreaTable::NotifyStatus(int32_t code, int32_t value, int32_t limit) {
  if (StatusHook != nullptr) StatusHook(code, value, limit);
}

int32_t TAreaTable::ExternalFunction(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) {
  return FunctionHook != nullptr ? FunctionHook(a1, a2, a3, a4, a5) : -1;
}

bool TAreaTable::AcceptRecord() {
  // While the record search runs every record is accepted without asking the filter.
  if (RecordState == RecordStateSearching) return true;
  if (AcceptHook == nullptr || AcceptHook()) return TDbfTable::AcceptRecord();
  return false;
}

bool TAreaTable::OwnSlots() const {
  // Compares the exact dynamic type, so a derived class answers false even if it overrides
  // nothing.
  return typeid(*this) == typeid(TAreaTable);
}

bool TAreaTable::OwnSlotsAndDefaultHooks() const {
  // FunctionHook is not compared. A null hook fails this test although it acts like the default.
  return OwnSlots() && AcceptHook == DefaultAcceptHook && StatusHook == DefaultStatusHook;
}

}  // namespace telq
