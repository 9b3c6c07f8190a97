// The disk file object: a file as the engine's objects use it (the table and the memo files
// are disk files). It owns one OS handle (shared with every other object open on the same file)
// and one full file name, and gives positioned reads and writes with a retry window, the size,
// flushing, one region lock at a time, creation and closing. Failures end in the object's Error
// slot. Not every touch of a file goes through it: a table locks its header bytes with the
// platform's lock beside the region lock (TDbfFile::HeaderLock), and the front end asks the
// platform whether a file exists.
//
// The region lock: Locked while one is held, at LockOffset for LockLength bytes; WholeLocked
// when that is the whole file (0, WholeLength). LockRegion takes it (the same bytes again: at
// once, other bytes: refused with code 33), Unlock gives it back (Locked is clear afterwards
// even when the host's unlock failed), and Close and the file layer's shutdown give back one
// still held. The table counts the requests on it (TDbfFile, dbf_file.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"
#include "engine/support/base_object.h"
#include "engine/support/object_list.h"

namespace telq {

// When a disk file commits its writes without being asked to (FlushMode).
enum TFlushMode : uint8_t {
  FlushOnRequest = 0,
  FlushAfterWrite = 1,
  // When the held region lock is released.
  FlushOnUnlock = 3,
};

// Lock schemes: where the locks lie that the programs sharing a file agree on (SetLockScheme
// and the lock regions of TDiskFile). Scheme 3 lies as scheme 0; from LockSchemeNoRecords on a
// scheme keeps the three values it finds and takes no record locks.
inline constexpr uint8_t LockSchemeDefault = 0;   // a record's lock at its position past the base
inline constexpr uint8_t LockSchemeDownward = 1;  // record locks counted down from the header's
inline constexpr uint8_t LockSchemeNumbered = 2;  // a record's lock at its number past the base
inline constexpr uint8_t LockSchemeAsDefault = 3;
inline constexpr uint8_t LockSchemeNoRecords = 4;

struct TLockSchemeValues {
  uint32_t RecordLockBase;
  uint32_t HeaderLockOffset;
  uint32_t FileLockLength;
};

inline constexpr TLockSchemeValues LockSchemeValues[LockSchemeNoRecords] = {
    {0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
    {0x40000000, 0xEFFFFFFF, 0xB0000000},
    {1000000000, 1000000000, 1000000000},
    {0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
};

// A byte range to lock.
struct TLockRegion {
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

// Whether a platform lock or unlock result is a refusal, worth another attempt within the retry
// window: 0 (done) and CodeNoLocks (the host keeps none) are final.
constexpr bool LockRefused(int32_t result) {
  return result > CodeNoLocks;
}

// True when the clock's second now lies past a retry window of seconds that began at the
// clock's second start; a window that runs over the full minute sees the seconds start again
// at 0.
constexpr bool RetryWindowOver(uint16_t start, uint16_t now, uint16_t seconds = RetrySeconds) {
  const uint32_t second = now < start ? now + 60u : now;
  return second > uint32_t{start} + seconds;
}

// Tries attempt again and again, handing on to the rest of the system in between, until it
// answers true or the window of RetrySeconds is over by the clock's seconds (two to three
// seconds of wall-clock time; a test's seam may shorten it). The caller has made the first
// attempt already; the answer is the number made here, at least one. A clock that stands still
// cannot hold the window open for good: it also ends a few seconds later by the steady clock.
template <class TAttempt>
int32_t RetryWithinWindow(TAttempt&& attempt) {
  const uint16_t window = SeamRetrySeconds();
  uint16_t hour = 0, minute = 0, start = 0, fraction = 0;
  GetTime(hour, minute, start, fraction);
  const auto began = std::chrono::steady_clock::now();
  const auto bound = std::chrono::seconds(window + 2);
  for (int32_t attempts = 1;; ++attempts) {
    const bool done = attempt();
    YieldWhileWaiting();
    uint16_t now = 0;
    GetTime(hour, minute, now, fraction);
    if (done || RetryWindowOver(start, now, window) ||
        std::chrono::steady_clock::now() - began > bound) {
      return attempts;
    }
  }
}

// Whether a lock probe that came back with code tells that the file has no working locks. Only
// the host's "not supported" does; a probe refused by another program's lock shows that locks
// work, and the file must stay shared.
constexpr bool ProbeTurnsSharingOff(TCode code) {
  return code == CodeNoLocks;
}

class TDiskFile : public TBaseObject {
 public:
  TDiskFile(const std::string& name, uint8_t mode);

  // Virtual operations in slot order (slot 0 is the destructor, Done). A descendant whose
  // Close does more closes itself in its own destructor: this one can only run its own Close.
  ~TDiskFile() override;
  virtual void Error(TCode code, TCode subcode, const char* name);
  virtual bool Close();
  virtual int32_t FileSize();
  virtual bool Flush();
  virtual bool LockWholeFile();
  virtual bool LockRegion(uint32_t offset, uint32_t length);
  virtual bool Read(int32_t position, void* buffer, int32_t count);
  virtual bool Open();
  virtual bool Create();
  virtual void SetLockScheme(uint8_t scheme);
  virtual void NotifyStatus(int32_t code, int32_t value, int32_t limit);
  virtual bool Truncate(int32_t position);
  virtual bool Unlock();
  virtual bool Write(int32_t position, const void* buffer, int32_t count);

  // Passes a non-zero code on to Error unless QuietDepth is above 0; true when nothing was
  // reported as a failure.
  bool Report(TCode code, TCode subcode);
  // Keeps code as the outcome of the operation in ErrorCode and reports it; Report's answer.
  bool Fail(TCode code, TCode subcode);

  // The lock regions of the lock scheme, worked out here alone. Offsets are 32-bit values of
  // the shared convention and wrap as the other programs' do.
  TLockRegion AppendLockRegion() const;
  TLockRegion TableLockRegion() const;
  // The lock byte of record recNo of a table; none under a scheme without record locks.
  std::optional<TLockRegion> RecordLockRegion(int32_t recNo, int32_t headerLength,
                                              int32_t recordLength) const;
  // The memo file's header lock, just below HeaderLockOffset; none under a scheme without one.
  std::optional<TLockRegion> MemoHeaderLockRegion() const;

  THandle Handle = 0;
  TCode ErrorCode = 0;
  bool Existed = false;
  std::string FileName;
  int32_t Position = 0;
  bool Shared = false;
  uint8_t OpenMode = 0;
  TFlushMode FlushMode = FlushOnRequest;
  bool ReadOnly = false;
  int32_t LastCount = 0;
  // The region lock (above).
  bool Locked = false;
  bool WholeLocked = false;
  uint32_t LockOffset = 0;
  uint32_t LockLength = 0;
  TCode QuietDepth = 0;
  bool Dirty = false;
  bool Closed = true;
  bool AutoLock = true;
  uint32_t WholeLength = 0xFFFFFFFF;
  // The lock scheme's values, under the design's names: the table lock and the record locks
  // counted up from RecordLockBase (the table lock FileLockLength bytes long); HeaderLockOffset
  // is where the append lock lies (one byte), with the memo files' header lock beside it
  // (MemoHeaderLockRegion) and, under scheme 1, the record locks counted down from it.
  uint32_t RecordLockBase = LockSchemeValues[LockSchemeDefault].RecordLockBase;
  uint32_t HeaderLockOffset = LockSchemeValues[LockSchemeDefault].HeaderLockOffset;
  uint32_t FileLockLength = LockSchemeValues[LockSchemeDefault].FileLockLength;
  uint8_t LockScheme = LockSchemeDefault;
};

// The open disk file objects (references, never owned), from Open to Close; none before
// FileLayerStartup and after FileLayerShutdown.
extern TReferenceList* OpenFiles;

// The first open object whose FileName equals name byte for byte, or none.
TDiskFile* FindOpen(const std::string& name);

// Start-up and shutdown of the file layer: the list of open files (and the file guard).
// Start-up puts the shutdown on the chain of exit procedures; shutdown releases the region
// locks still held, without retry or report. Both may run more than once.
void FileLayerStartup();
void FileLayerShutdown();

}  // namespace telq
