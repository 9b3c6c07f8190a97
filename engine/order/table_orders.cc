// The table's order hooks. This system has no index files: the list of orders is always
// empty, and every order-aware operation behaves as the plain table does.
#include "engine/table/dbf_table.h"

namespace telq {

bool TDbfFile::HasOrders() { return false; }
bool TDbfTable::HasOrders() { return Orders[1] != nullptr; }
bool TDbfTable::LockOrders() { return true; }
bool TDbfTable::Append() { return TDbfFields::Append(); }
bool TDbfTable::WriteRecord(int32_t n) { return TDbfFields::WriteRecord(n); }
bool TDbfTable::Notify(int32_t code, int32_t value) { return TDbfFields::Notify(code, value); }
void TDbfTable::SetLockScheme(uint8_t scheme) { TDbfFields::SetLockScheme(scheme); }
bool TDbfTable::Find(const std::string&) { return false; }
int32_t TDbfTable::FindWithTag(const std::string&, const std::string&) { return -1; }

}  // namespace telq
