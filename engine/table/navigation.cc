// The record buffer, moving between records, the read cache and the record and table locks.
#include "engine/table/dbf_table.h"

namespace telq {

bool TDbfFile::Notify(int32_t, int32_t) { return true; }
bool TDbfFile::GoTo(int32_t code) { return MoveRecord(code); }
bool TDbfFile::MoveRecord(int32_t) { return false; }
bool TDbfFile::RefreshHeader() { return true; }
bool TDbfFile::IsDeleted() const { return false; }
bool TDbfFile::LockAppend() { return true; }
bool TDbfFile::LockTable() { return true; }
bool TDbfFile::LockWholeTable() { return true; }
bool TDbfFile::ReleaseLock() { return true; }
bool TDbfFile::LockRecord() { return true; }
int32_t TDbfFile::HeaderLock(bool) { return 0; }
bool TDbfFile::LockCounted(uint32_t, uint32_t) { return true; }

void TDbfFields::BlankRecord() {}

bool TDbfTable::GoTo(int32_t code) { return TDbfFile::GoTo(code); }
void TDbfTable::Skip(int32_t) {}
bool TDbfTable::AcceptRecord() { return true; }
bool TDbfTable::Read(int32_t position, void* buffer, int32_t count) {
  return TDiskFile::Read(position, buffer, count);
}

}  // namespace telq
