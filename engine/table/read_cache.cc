// The read cache of the table.
#include "engine/table/dbf_table.h"

namespace telq {

namespace {

// What the read cache may take of the memory the program has left. The Win32 run time answers
// a constant; the DOS program's free heap is stood for by a figure well above the cache's size.
constexpr int32_t CacheMemoryAvailable = IsW32 ? 0x100000 : 0x40000;
constexpr int32_t CacheHeadroom = 16384;
// One fill is one transfer: the DOS call moves at most 65,535 bytes; the Win32 program reads
// 128 KiB at once. A larger block saves no time on the transfers, and costs the pages it takes
// when it is first filled and what is read in vain each time the program makes something
// observable before the walk has used it up.
constexpr int32_t CacheSizeLimit = IsDos ? 0xFFFF : 0x20000;

}  // namespace

void TDbfTable::SetReadCache(bool on) {
  // A table without a record length has nothing to cache (and would divide by zero).
  if (!CacheAllowed || RecordLength <= 0) on = false;
  if (on && CacheOn) return;
  CacheOn = on;
  // Switched off, the cache keeps its block and what it holds until the table closes: the next
  // search (as a rule the next call of a look-up) goes on with it as long as nothing observable
  // happened in between (CacheHolds).
  if (!on) return;
  const int32_t available = CacheMemoryAvailable;
  int32_t size = available > CacheSizeLimit ? CacheSizeLimit : available - CacheHeadroom;
  size -= size % RecordLength;
  if (size < RecordLength) size = RecordLength;
  if (size == CacheSize && CacheBuffer.size() == static_cast<std::size_t>(size)) return;
  CacheSize = size;
  // A new block: what it held before is never served again (CacheStart), so it is not cleared.
  CacheBuffer.clear();
  CacheBuffer.resize(static_cast<std::size_t>(CacheSize));
  CacheStart = -1;
  CacheFill = 0;
  CacheRecords = CacheSize / RecordLength;
}

}  // namespace telq
