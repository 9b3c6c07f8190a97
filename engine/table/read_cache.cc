// The read cache: its sizes, its fills and the copy of the table's own writes. The table reads
// through it in TDbfTable::Read (navigation.cc).
#include "engine/table/read_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/base/checks.h"

namespace telq {

namespace {

// What the read cache may take of the memory the program has left. The Win32 run time answers
// a constant; the DOS program's free heap is stood for by a figure well above the cache's size.
constexpr int32_t CacheMemoryAvailable = IsW32 ? 0x100000 : 0x40000;
constexpr int32_t CacheHeadroom = 16384;
// One fill is one transfer: the DOS call moves at most DosTransferLimit bytes; the Win32 program
// reads 128 KiB at once. A larger block saves no time on the transfers, and costs the pages it
// takes when it is first filled and what is read in vain each time the program makes something
// observable before the walk has used it up.
constexpr int32_t CacheSizeLimit = IsDos ? DosTransferLimit : 0x20000;
// A fill after an observable moment reads no less than this (or the whole block when smaller).
constexpr int32_t SmallestFill = 32768;

}  // namespace

void TReadCache::SwitchOnSizing(int32_t recordLength) {
  CacheOn = true;
  const int32_t available = CacheMemoryAvailable;
  // On these hosts the memory left is a constant above the cache's limit, so the second branch
  // never runs. It stays as the sizing rule of a run time that answers what its heap has left
  // (a DOS heap below the limit): the cache then leaves CacheHeadroom of it to the program.
  int32_t size = available > CacheSizeLimit ? CacheSizeLimit : available - CacheHeadroom;
  size -= size % recordLength;
  if (size < recordLength) size = recordLength;
  SizedRecordLength = recordLength;
  SizedSize = size;
  if (size == CacheSize && CacheBuffer.size() == static_cast<std::size_t>(size)) return;
  CacheSize = size;
  // A new block: what it held before is never served again (CacheStart), so it is not cleared.
  CacheBuffer.clear();
  CacheBuffer.resize(static_cast<std::size_t>(CacheSize));
  CacheStart = -1;
  CacheFill = 0;
  CacheRecords = CacheSize / recordLength;
}

// A block that an observable moment left half used held more than the walk could use before
// such a moment: the next fill reads half as much, down to the 32 KiB of a small cache; a block
// used up reads twice as much, up to the cache's size. Scans that make nothing observable read
// in whole blocks; a listing that writes often wastes little.
int32_t TReadCache::NextFillSize(int32_t position, int32_t recordLength) const {
  const int32_t length = recordLength;
  const int32_t whole = CacheSize - CacheSize % length;
  int32_t fill = CacheFill > 0 ? CacheFill : whole;
  if (CacheStart != -1 && position >= CacheStart) {
    if (position < ServedEnd(length)) {
      fill = std::max(fill / 2, std::min(SmallestFill, whole));
    } else {
      fill = static_cast<int32_t>(std::min<int64_t>(int64_t{fill} * 2, whole));
    }
  }
  fill -= fill % length;
  return std::clamp(fill, length, whole);
}

// A read that the cache serves from a fill: the first record of a scan, the record after the
// last one held, any record behind the cache's start, a cache filled before the program last
// made something observable, and every read the cache does not take. Kept apart from the step
// of a forward scan, which it would slow down.
[[gnu::noinline]] bool TReadCache::ReadFilling(TDiskFile& file, int32_t position, void* buffer,
                                               int32_t count, int32_t recordLength,
                                               int32_t headerLength) {
  // The cache serves whole records only, and only when it can hold one.
  const bool cached = CacheOn && position >= headerLength && recordLength > 0 &&
                      count == recordLength && CacheSize >= recordLength &&
                      CacheBuffer.size() >= static_cast<std::size_t>(CacheSize);
  if (!cached) return file.TDiskFile::Read(position, buffer, count);

  if (!Holds(position, recordLength)) {
    const int32_t fill = NextFillSize(position, recordLength);
    CacheFill = fill;
    ++CacheVersion;
    // A short read is normal at the end of the file.
    file.TDiskFile::Read(position, CacheBuffer.data(), fill);
    if (file.ErrorCode != 0 && file.ErrorCode != CodeReadPastEnd) {
      // Reported by the disk file; the cache keeps nothing of it.
      CacheStart = -1;
      CacheEnd = 0;
      file.LastCount = 0;
      return false;
    }
    CacheStart = position;
    CacheEnd = position + std::max(file.LastCount, 0);
    CacheMoment = ObservableMoments();
  }

  // What the copy below takes lies in the block.
  TELQ_ASSERT(position >= CacheStart && CacheStart <= CacheEnd &&
              static_cast<std::size_t>(int64_t{CacheEnd} - CacheStart) <= CacheBuffer.size());
  const int64_t available = std::max<int64_t>(0, int64_t{CacheEnd} - position);
  const int32_t delivered = static_cast<int32_t>(std::min<int64_t>(available, recordLength));
  if (delivered > 0) {
    std::memcpy(buffer, CacheBuffer.data() + (position - CacheStart),
                static_cast<std::size_t>(delivered));
  }
  file.LastCount = delivered;
  file.Position = static_cast<int32_t>(int64_t{position} + count);
  // The file ended before the record did, as the plain read tells it.
  file.ErrorCode = delivered == count ? 0 : CodeReadPastEnd;
  return delivered == count;
}

void TReadCache::CopyWrite(int32_t position, const void* buffer, int32_t count,
                           int32_t recordLength) {
  if (!CacheOn || CacheStart == -1 || position < CacheStart ||
      position >= ServedEnd(recordLength) || count <= 0) {
    return;
  }
  const int64_t end =
      std::min<int64_t>(CacheEnd, int64_t{CacheStart} + static_cast<int64_t>(CacheBuffer.size()));
  const int64_t copied = std::min<int64_t>(count, end - position);
  if (copied > 0) {
    std::memcpy(CacheBuffer.data() + (position - CacheStart), buffer,
                static_cast<std::size_t>(copied));
    ++CacheVersion;
  }
}

void TReadCache::Drop() {
  decltype(CacheBuffer)().swap(CacheBuffer);
  CacheSize = 0;
  CacheOn = false;
  CacheStart = -1;
  CacheEnd = 0;
}

}  // namespace telq
