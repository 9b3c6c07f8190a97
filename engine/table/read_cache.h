// The table's read cache: a copy of the bytes of the file from CacheStart (inclusive) to
// CacheEnd (exclusive), filled by one read where a record is asked for, serving whole records
// to a forward scan with a memory copy each. The design's cache fields keep their names here.
//
// States:
//   off      CacheOn false. Reads go to the file. The block and what it holds stay until Close,
//            so that the next search goes on with them (a look-up's next call).
//   empty    CacheOn true, CacheStart -1: a new block, or a fill that failed.
//   filled   CacheStart at the position of the fill, CacheEnd behind the bytes it got (a short
//            fill at the end of the file is normal), CacheMoment the observable moment of the
//            fill and still the moment now (Fresh). A record is served while a whole record
//            follows it in the block (ServedEnd): the last one starts the next fill.
//   stale    filled, but the program has made something observable since (ObservableMoments
//            moved on past CacheMoment): what it holds may be older than what the user saw, so
//            nothing is served from it.
//
// How they follow each other:
//
//            a read: a fill there              the program makes something observable
//   empty  ------------------------> filled  ------------------------------------------> stale
//     ^                              |    ^  <------------------------------------------   |
//     |                              |    |               a read: a fill there             |
//     |                              +----+                                                |
//     |                    a read it does not serve: a fill there                          |
//     |                                                                                    |
//     +-------------------------- a fill that failed (from filled too) --------------------+
//
//   off: SetReadCache(false) from any state, the block kept; SetReadCache(true) goes back to the
//   state it left when the block keeps its size (filled or stale by the moment now), and to
//   empty with a block of a new size. Close: off and empty, the block given back, so that a
//   cache switched on again never serves bytes from before the close.
//   A write by the table itself inside what is served: the bytes are copied in, state unchanged.
//   Writes by other programs are seen at the next fill.
//
// Invariant of every filled or stale block: CacheStart <= CacheEnd <= CacheStart plus the
// block's size, which every copy out of the block relies on (checked in the test builds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "engine/build.h"
#include "engine/file/disk_file.h"

namespace telq {

// Makes the elements of a vector that grows without giving them a value: for a block whose bytes
// are always written before they are read, such as the read cache's.
template <class T>
struct TUnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUnfilledAllocator<U>;
  };
  TUnfilledAllocator() = default;
  template <class U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... TArgs>
  void construct(U* p, TArgs&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
  }
};

class TReadCache {
 public:
  // The end of the positions a fill serves: a record starting below it has a whole record
  // behind it in the block. The one starting there (or later) starts the next fill.
  int64_t ServedEnd(int32_t recordLength) const { return int64_t{CacheEnd} - recordLength; }

  // The last record that the fill serves as it is, for records numbered from a table whose
  // records start at headerLength; only meaningful where Holds answers true for some record.
  int64_t LastServedRecord(int32_t headerLength, int32_t recordLength) const {
    return 1 + (ServedEnd(recordLength) - 1 - headerLength) / recordLength;
  }

  // Whether a read of a record at position is served by the cache as it is, without a fill:
  // the cache holds the record and the one after it, and was filled after the last moment at
  // which the program made something observable.
  bool Holds(int32_t position, int32_t recordLength) const {
    return CacheStart != -1 && position >= CacheStart && position < ServedEnd(recordLength) &&
           Fresh();
  }

  // Whether a fill is no older than the last moment at which the program made something
  // observable: filled, not stale.
  bool Fresh() const { return CacheMoment == ObservableMoments(); }

  // Whether a read of the whole record at position is served by the cache as it is, the step of
  // a forward scan: Holds, with the cache on and its block of the cache's size.
  bool ServesRecord(int32_t position, int32_t recordLength, int32_t headerLength) const {
    return CacheOn && recordLength > 0 && position >= headerLength &&
           Holds(position, recordLength) && CacheSize >= recordLength &&
           CacheBuffer.size() >= static_cast<std::size_t>(CacheSize) &&
           static_cast<std::size_t>(int64_t{position} - CacheStart) +
                   static_cast<std::size_t>(recordLength) <=
               CacheBuffer.size();
  }

  // Whether ServesRecord answers true for the record at position and for the one behind it, at
  // next (no record of the table starts below headerLength).
  bool ServesRecordAndNext(int32_t position, int32_t next, int32_t recordLength,
                           int32_t headerLength) const {
    return position >= headerLength && position >= CacheStart && position < next &&
           ServesRecord(next, recordLength, headerLength);
  }

  // Switches the cache on (sized for records of recordLength bytes) or off. A table without a
  // record length has nothing to cache (and would divide by zero). Switched off, the cache
  // keeps its block and what it holds until the table closes: the next search (as a rule the
  // next call of a look-up) goes on with it as long as nothing observable happened in between
  // (Holds). Switched on again for records of the length it was last sized for, with the block
  // of that size still in place, the size would come out the same: the block stays as it is.
  void Switch(bool on, int32_t recordLength) {
    if (!on || !CacheAllowed || recordLength <= 0) {
      CacheOn = false;
    } else if (!CacheOn) {
      if (recordLength == SizedRecordLength && CacheSize == SizedSize &&
          CacheBuffer.size() == static_cast<std::size_t>(SizedSize)) {
        CacheOn = true;
      } else {
        SwitchOnSizing(recordLength);
      }
    }
  }
  // A read of file at position that the cache does not serve as it is: a fill, or the file
  // itself for what the cache does not take.
  bool ReadFilling(TDiskFile& file, int32_t position, void* buffer, int32_t count,
                   int32_t recordLength, int32_t headerLength);
  // A write of the table's own at position: its bytes copied in where the cache serves them.
  void CopyWrite(int32_t position, const void* buffer, int32_t count, int32_t recordLength);
  // At Close: off, empty, the block given back, so that a cache switched on again never serves
  // bytes from before the close.
  void Drop();

  int32_t CacheStart = -1;
  int32_t CacheEnd = 0;
  // Its bytes are only read where a fill wrote them.
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> CacheBuffer;
  int32_t CacheRecords = 0;
  int32_t CacheSize = 0;
  // The record length the size was last worked out for and the size it came to (Switch).
  int32_t SizedRecordLength = 0;
  int32_t SizedSize = 0;
  bool CacheOn = false;
  bool CacheAllowed = true;
  // ObservableMoments when the cache was filled.
  uint64_t CacheMoment = 0;
  // The size of the last fill; 0 before the first one.
  int32_t CacheFill = 0;
  // Counts the changes of the block's bytes (each fill, each write copied in), so that a copy
  // made of them can tell whether it is still theirs.
  uint64_t CacheVersion = 0;

 private:
  // Switch on, with the block sized for records of recordLength bytes.
  void SwitchOnSizing(int32_t recordLength);
  // How much a fill at position reads.
  int32_t NextFillSize(int32_t position, int32_t recordLength) const;
};

}  // namespace telq
