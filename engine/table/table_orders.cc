// The table's order hooks. This system has no index files: the list of orders is always
// empty and no order is ever active, so every order-aware operation behaves as the plain table
// does, and a write leaves the table at the end or at the record it wrote.
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

// The orders' unlock step after a write: each order's file would be unlocked. No order of this
// system has a file, so there is nothing to give back.
bool UnlockOrderFiles(TDbfTable&) {
  return true;
}

}  // namespace

bool TDbfFile::HasOrders() {
  return false;
}

bool TDbfTable::HasOrders() {
  return Orders[1] != nullptr;
}

bool TDbfTable::LockOrders() {
  return true;
}

bool TDbfTable::Append() {
  if (!LockOrders()) return false;
  const bool answer = TDbfFields::Append();
  UnlockOrderFiles(*this);
  return answer;
}

bool TDbfTable::WriteRecord(int32_t n) {
  if (!LockOrders()) return false;
  const bool answer = TDbfFields::WriteRecord(n);
  UnlockOrderFiles(*this);
  return answer;
}

bool TDbfTable::Notify(int32_t code, int32_t value) {
  const bool answer = TDbfFields::Notify(code, value);
  if (code == NotifyWritten && ActiveOrder == nullptr) {
    // After an append (value 0) the table stands at the end; after a write of record n the
    // flags say whether n is the last or the first record.
    Eof = value == 0 || value == RecordCount;
    Bof = value == 1;
  }
  // A flush would flush each order's file while the table is open: there are none.
  return answer;
}

void TDbfTable::SetLockScheme(uint8_t scheme) {
  TDbfFields::SetLockScheme(scheme);
  for (TFieldDesc& field : Fields) {
    if (field.Memo) field.Memo->SetLockScheme(scheme);
  }
  // Each order's file would follow: there are none.
}

bool TDbfTable::Find(const std::string&) {
  if (RecordCount > 0) {
    GoTo(GoLast);
    Eof = true;
  }
  return false;
}

int32_t TDbfTable::FindWithTag(const std::string&, const std::string&) {
  return -1;
}

}  // namespace telq
