// Writing records and bringing the header up to date.
#include "engine/table/dbf_table.h"

namespace telq {

bool TDbfFile::Append() { return false; }
bool TDbfFile::AppendQuick() { return true; }
bool TDbfFile::WriteRecord(int32_t) { return false; }
bool TDbfFile::WriteCurrent() { return WriteRecord(RecNo); }
bool TDbfFile::WriteHeader(bool) { return true; }
bool TDbfFile::Flush() { return TDiskFile::Flush(); }
bool TDbfFields::DeleteRecord() { return false; }
bool TDbfFields::RecallRecord() { return false; }
bool TDbfTable::Write(int32_t position, const void* buffer, int32_t count) {
  return TDiskFile::Write(position, buffer, count);
}

}  // namespace telq
