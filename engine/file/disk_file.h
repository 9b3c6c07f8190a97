// The disk file object: the engine's only way to touch a file. It owns one OS handle (shared
// with every other object open on the same file) and one full file name, and gives positioned
// reads and writes with a retry window, the size, flushing, one region lock at a time,
// creation and closing. Failures end in the object's Error slot.
#pragma once

#include <cstdint>
#include <string>

#include "engine/build.h"
#include "engine/file/platform/platform.h"
#include "engine/support/base_object.h"

namespace telq {

// Open-mode byte: bits 0-2 the access, bits 4-6 the sharing.
inline constexpr uint8_t ModeRead = 0x00;
inline constexpr uint8_t ModeWrite = 0x01;
inline constexpr uint8_t ModeReadWrite = 0x02;
inline constexpr uint8_t ModeDenyNone = 0x40;

// How long a refused transfer or lock is retried, by the clock's seconds.
inline constexpr uint16_t RetrySeconds = 2;

// Engine codes that the file object puts into ErrorCode itself.
inline constexpr TCode CodeNotShared = 1;
inline constexpr TCode CodeRefused = 5;
inline constexpr TCode CodeAlreadyOpen = 12;
inline constexpr TCode CodeLockViolation = 33;
inline constexpr TCode CodeReadPastEnd = 221;

class TDiskFile : public TBaseObject {
 public:
  TDiskFile(const std::string& name, uint8_t mode);

  // Virtual operations in slot order (slot 0 is the destructor, Done).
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

  THandle Handle = 0;
  TCode ErrorCode = 0;
  bool Existed = false;
  std::string FileName;
  int32_t Position = 0;
  bool Shared = false;
  uint8_t OpenMode = 0;
  uint8_t FlushMode = 0;
  bool ReadOnly = false;
  int32_t LastCount = 0;
  bool Locked = false;
  bool WholeLocked = false;
  uint32_t LockOffset = 0;
  uint32_t LockLength = 0;
  TCode QuietDepth = 0;
  bool Dirty = false;
  bool Closed = true;
  bool AutoLock = true;
  uint32_t WholeLength = 0xFFFFFFFF;
  uint32_t RecordLockBase = 0x40000000;
  uint32_t HeaderLockOffset = 0x7FFFFFFE;
  uint32_t FileLockLength = 0x3FFFFFFF;
  uint8_t LockScheme = 0;
};

// The first open object whose FileName equals name byte for byte, or none.
TDiskFile* FindOpen(const std::string& name);

// Start-up and shutdown of the file layer: the list of open files (and the file guard).
// Shutdown releases the region locks still held.
void FileLayerStartup();
void FileLayerShutdown();

}  // namespace telq
