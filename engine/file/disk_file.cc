/*
 * Reads, writes, locks and measures files through OS handles that objects with the same name share
 * by way of the list OpenFiles. FileLayerStartup must run first for that sharing to work; Open
 * then enters an object in the list, Close takes it out, and the last one to go closes the handle.
 * Transfers and locks make one attempt and, if it fails, go on within a retry window. The outcome
 * lands in ErrorCode; Report, where an operation calls it, hands a failure to Error unless
 * QuietDepth holds it back.
 */
#include "engine/file/disk_file.h"

#include "engine/support/char_tables.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"

namespace telq {

TReferenceList* OpenFiles = nullptr;

namespace {

// The list of open files: references only, with a tag of its own.
class TOpenFileList : public TReferenceList {
 public:
  TOpenFileList() : TReferenceList(32, 16) {
    if (tag == TagObjectList) tag = TagOpenFileList;
  }
};

[[maybe_unused]] bool guardReady = false;
bool exitProcInChain = false;
TExitProc displacedExitProc = nullptr;

// Holds FileGuard in the Win32 program from its making to Release or its end, so that an
// error raised by a nested operation cannot leave the guard taken.
class TGuard {
 public:
  TGuard() {
    if constexpr (IsW32) {
      if (guardReady) {
        FileGuardEnter();
        held_ = true;
      }
    }
  }
  ~TGuard() { Release(); }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

  void Release() {
    if constexpr (IsW32) {
      if (held_) {
        // Cleared first, so that an early Release and the destructor after it leave the guard once
        // between them.
        held_ = false;
        FileGuardLeave();
      }
    }
  }

 private:
  bool held_ = false;
};

// The code of the OS call that just failed. A failure must never read as success, so a host
// that left the cell empty gives the general failure.
TCode TakeFailure() {
  const int32_t code = TakeOsError();
  return code != 0 ? static_cast<TCode>(code) : CodeGeneralFailure;
}

// One attempt of a positioned transfer; call moves the bytes at the OS file pointer.
template <class TCall>
bool TransferOnce(TDiskFile& file, int32_t position, int32_t count, bool writing, TCall call) {
  // Each attempt seeks anew: a failed one may have moved the OS pointer, and other objects on the
  // same handle move it too.
  if (OsSeek(file.Handle, position, SeekFromStart) == -1) {
    file.ErrorCode = TakeFailure();
    file.LastCount = -1;
    return false;
  }
  file.ErrorCode = 0;
  file.LastCount = call();
  if (file.LastCount == -1) {
    file.ErrorCode = TakeFailure();
  } else if (writing && file.LastCount < count) {
    // A short write is a full disk: the bytes behind it are not in the file.
    file.ErrorCode = CodeDiskFull;
  }
  if (file.ErrorCode != 0) return false;
  // Position moves by the bytes asked for, not those moved: a read of 32 at 100 that gets 10
  // leaves it at 132. The sum is unsigned because signed overflow is undefined.
  file.Position =
      static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(count));
  return true;
}

void FileLayerExitProc() {
  // The displaced procedure goes back before the shutdown runs, so the rest of the chain can still
  // get its turn and a later start-up can hook in again.
  ExitProc = displacedExitProc;
  exitProcInChain = false;
  FileLayerShutdown();
}

}  // namespace

TDiskFile::TDiskFile(const std::string& name, uint8_t mode) {
  tag = TagDiskFile;
  FileName = ExpandName(name);
  // FindOpen compares names byte for byte, so each name has to pass through the same two steps, or
  // two objects on one file would not share a handle.
  UpperNameBuffer(FileName.data(), FileName.size());
  OpenMode = mode;
  Shared = ModeAsksSharing(mode);
  const int32_t attributes = OsAttributes(FileName);
  Existed = attributes != -1;
  if (Existed && (attributes & AttributeReadOnly) != 0)
    OpenMode &= static_cast<uint8_t>(~ModeAccessBits);
  ReadOnly = (OpenMode & ModeAccessBits) == ModeRead;
}

TDiskFile::~TDiskFile() {
  ClosingInDone([this] { TDiskFile::Close(); });
}

void TDiskFile::Error(TCode code, TCode subcode, const char* name) {
  EngineError(code, subcode, name);
}

bool TDiskFile::Report(TCode code, TCode subcode) {
  // The code goes back to the OS error cell even when quiet. A quiet failure also answers true, so
  // a caller that raised QuietDepth must look at ErrorCode.
  if (code != 0) PutOsError(code);
  if (code == 0 || QuietDepth > 0) return true;
  Error(code, subcode, FileName.c_str());
  return false;
}

bool TDiskFile::Fail(TCode code, TCode subcode) {
  ErrorCode = code;
  return Report(code, subcode);
}

bool TDiskFile::Open() {
  TGuard guard;
  ErrorCode = 0;
  if (const TDiskFile* other = FindOpen(FileName)) {
    Handle = other->Handle;
    Shared = other->Shared;
  } else {
    const THandle handle = OsOpen(FileName, OpenMode);
    if (handle == BadHandle) {
      ErrorCode = TakeFailure();
    } else {
      Handle = handle;
      if (!ReadOnly && Shared) {
        // The probe locks byte 0 for a moment to learn whether the host keeps locks. Whatever it
        // finds, the opening has succeeded, so its code is wiped, and QuietDepth keeps Unlock from
        // calling Error. Both calls enter the guard again, which must therefore allow nesting.
        ++QuietDepth;
        if (LockRegion(0, 1)) {
          Unlock();
        } else if (ProbeTurnsSharingOff(ErrorCode)) {
          Shared = false;
        }
        ErrorCode = 0;
        --QuietDepth;
      }
    }
  }
  if (ErrorCode == 0) {
    Position = 0;
    if (OpenFiles != nullptr && OpenFiles->FindItem(this) < 0) OpenFiles->AppendItem(this);
    Closed = false;
  }
  guard.Release();
  return Report(ErrorCode, SubOpen);
}

bool TDiskFile::Create() {
  if (FindOpen(FileName) != nullptr) return Fail(CodeAlreadyOpen, SubCreate);
  TGuard guard;
  const THandle handle = OsCreate(FileName);
  if (handle == BadHandle) {
    ErrorCode = TakeFailure();
  } else {
    OsClose(handle);
    // Open reports its own failure; the creation must not then pass for a success.
    if (Open() && !Closed) {
      ErrorCode = 0;
    } else {
      guard.Release();
      // When quiet, Open answers true even on failure, which is why Closed is tested as well.
      // Otherwise Open has called Error already, and a second report would repeat it.
      if (QuietDepth > 0) return Report(ErrorCode, SubCreate);
      return false;
    }
  }
  guard.Release();
  return Report(ErrorCode, SubCreate);
}

bool TDiskFile::Close() {
  if (Closed) return true;
  TGuard guard;
  ErrorCode = 0;
  // Leaving the list comes first: FindOpen below must find only other objects, or this one would
  // find itself and the handle would never be closed.
  if (OpenFiles != nullptr && OpenFiles->FindItem(this) >= 0) OpenFiles->RemoveItem(this);
  // The lock is this object's own, also on a handle that stays open for another object.
  if (Locked) Unlock();
  if (FindOpen(FileName) != nullptr) {
    // The handle lives on for another object, so this one's writes are committed now. Flush
    // refuses once Closed is set, hence the order.
    if (Dirty) Flush();
  } else {
    OsClose(Handle);
  }
  Closed = true;
  Position = 0;
  Handle = 0;
  return true;
}

int32_t TDiskFile::FileSize() {
  TGuard guard;
  const int32_t size = OsSeek(Handle, 0, SeekFromEnd);
  ErrorCode = size == -1 ? TakeFailure() : 0;
  guard.Release();
  Report(ErrorCode, SubFileSize);
  return size;
}

bool TDiskFile::Flush() {
  if (!Dirty) return true;
  if (Closed) return false;
  TGuard guard;
  ErrorCode = static_cast<TCode>(OsCommit(Handle));
  guard.Release();
  Dirty = false;
  return Report(ErrorCode, SubFlush);
}

bool TDiskFile::LockWholeFile() {
  return Shared ? LockRegion(0, WholeLength) : true;
}

bool TDiskFile::LockRegion(uint32_t offset, uint32_t length) {
  TGuard guard;
  if (!Shared) {
    // Refusals are only left in ErrorCode; unlike Read and Write, LockRegion does not call Report.
    ErrorCode = CodeNoLocks;
    return false;
  }
  if (Locked) {
    if (offset == LockOffset && length == LockLength) {
      ErrorCode = 0;
      return true;
    }
    ErrorCode = CodeLockViolation;
    return false;
  }
  LockOffset = offset;
  LockLength = length;
  auto attempt = [&] {
    ErrorCode = static_cast<TCode>(OsLock(Handle, offset, length));
    return !LockRefused(ErrorCode);
  };
  // With a window of 2, tries that begin at second 59 go on through second 1 (counted as 61) and
  // end at second 2 (62 > 61).
  if (!attempt()) RetryWithinWindow(attempt);
  Locked = ErrorCode == 0;
  if (Locked) WholeLocked = offset == 0 && length == WholeLength;
  return Locked;
}

bool TDiskFile::Read(int32_t position, void* buffer, int32_t count) {
  TGuard guard;
  if (position == -1) position = Position;
  auto attempt = [&] {
    return TransferOnce(*this, position, count, false,
                        [&] { return OsRead(Handle, buffer, count); });
  };
  if (!attempt()) RetryWithinWindow(attempt);
  guard.Release();
  const bool reported = Report(ErrorCode, SubRead);
  // A short read is no failure to Report: it brings no retry and no call of Error, just
  // CodeReadPastEnd and false, with LastCount telling how much arrived.
  if (ErrorCode == 0 && LastCount < count) {
    ErrorCode = CodeReadPastEnd;
    return false;
  }
  return reported;
}

void TDiskFile::SetLockScheme(uint8_t scheme) {
  LockScheme = scheme;
  if (scheme >= LockSchemeNoRecords) return;
  RecordLockBase = LockSchemeValues[scheme].RecordLockBase;
  HeaderLockOffset = LockSchemeValues[scheme].HeaderLockOffset;
  FileLockLength = LockSchemeValues[scheme].FileLockLength;
}

TLockRegion TDiskFile::AppendLockRegion() const {
  return {HeaderLockOffset, 1};
}

TLockRegion TDiskFile::TableLockRegion() const {
  // Under each scheme of the table this range takes in the append lock's byte: scheme 0 ends at
  // 0x40000000 + 0x3FFFFFFF - 1 = 0x7FFFFFFE, its HeaderLockOffset.
  return {RecordLockBase, FileLockLength};
}

std::optional<TLockRegion> TDiskFile::RecordLockRegion(int32_t recNo, int32_t headerLength,
                                                       int32_t recordLength) const {
  const uint32_t n = static_cast<uint32_t>(recNo);
  switch (LockScheme) {
    case LockSchemeDefault:
    case LockSchemeAsDefault:
      // Record 3 behind a header of 65 bytes, with records of 20, locks the base plus 65 + 2 * 20
      // = 105, the record's own offset in the file.
      return TLockRegion{RecordLockBase + static_cast<uint32_t>(headerLength) +
                             (n - 1u) * static_cast<uint32_t>(recordLength),
                         1};
    case LockSchemeDownward:
      // Record 1 gives 0xEFFFFFFF - 2 = 0xEFFFFFFD, just below the two bytes of the memo header
      // lock.
      return TLockRegion{HeaderLockOffset - n - 1u, 1};
    case LockSchemeNumbered:
      return TLockRegion{RecordLockBase + n, 1};
    default:
      return std::nullopt;
  }
}

std::optional<TLockRegion> TDiskFile::MemoHeaderLockRegion() const {
  switch (LockScheme) {
    case LockSchemeDefault:
    case LockSchemeAsDefault:
      return TLockRegion{HeaderLockOffset - 1u, 1};
    case LockSchemeDownward:
      return TLockRegion{HeaderLockOffset - 1u, 2};
    case LockSchemeNumbered:
      return TLockRegion{HeaderLockOffset, 1};
    default:
      return std::nullopt;
  }
}

void TDiskFile::NotifyStatus(int32_t, int32_t, int32_t) {}

bool TDiskFile::Truncate(int32_t position) {
  TGuard guard;
  ErrorCode = 0;
  // Other programs could be using the bytes to be cut off, so a shared file must first be locked
  // whole, by LockRegion(0, WholeLength).
  if (ReadOnly || (Shared && !WholeLocked)) {
    ErrorCode = CodeAccessDenied;
  } else {
    if (position == -1) position = Position;
    if (!OsTruncate(Handle, position)) ErrorCode = TakeFailure();
  }
  guard.Release();
  return Report(ErrorCode, SubTruncate);
}

bool TDiskFile::Unlock() {
  TGuard guard;
  ErrorCode = 0;
  WholeLocked = false;
  if (Locked) {
    auto attempt = [&] {
      ErrorCode = static_cast<TCode>(OsUnlock(Handle, LockOffset, LockLength));
      return !LockRefused(ErrorCode);
    };
    if (!attempt()) RetryWithinWindow(attempt);
    if (FlushMode == FlushOnUnlock && !ReadOnly) {
      // The flush reports its own failure; the answer speaks for the unlock.
      const TCode unlockCode = ErrorCode;
      Flush();
      ErrorCode = unlockCode;
    }
  }
  Locked = false;
  guard.Release();
  return Report(ErrorCode, SubUnlock);
}

bool TDiskFile::Write(int32_t position, const void* buffer, int32_t count) {
  TGuard guard;
  if (position == -1) position = Position;
  auto attempt = [&] {
    return TransferOnce(*this, position, count, true,
                        [&] { return OsWrite(Handle, buffer, count); });
  };
  // A short write counts as failed and is retried too, from the same position, so the bytes that
  // did arrive are written over.
  if (!attempt()) RetryWithinWindow(attempt);
  if (ErrorCode == 0) {
    Dirty = true;
    if (FlushMode == FlushAfterWrite) {
      // The flush reports its own failure; the answer speaks for the write.
      Flush();
      ErrorCode = 0;
    }
  }
  guard.Release();
  return Report(ErrorCode, SubWrite);
}

TDiskFile* FindOpen(const std::string& name) {
  if (OpenFiles == nullptr) return nullptr;
  for (TListIndex i = 0; i < OpenFiles->Count(); ++i) {
    auto* file = static_cast<TDiskFile*>(OpenFiles->ItemAt(i));
    if (file->FileName == name) return file;
  }
  return nullptr;
}

void FileLayerStartup() {
  if (OpenFiles != nullptr) return;
  if constexpr (IsW32) {
    FileGuardCreate();
    guardReady = true;
  }
  OpenFiles = new TOpenFileList();
  // A shutdown called directly leaves the procedure on the chain. Hooking in again after it could
  // make FileLayerExitProc its own predecessor, and the chain would not end.
  if (!exitProcInChain) {
    displacedExitProc = ExitProc;
    ExitProc = FileLayerExitProc;
    exitProcInChain = true;
  }
}

void FileLayerShutdown() {
  if (OpenFiles == nullptr) return;
  {
    TGuard guard;
    for (TListIndex i = 0; i < OpenFiles->Count(); ++i) {
      auto* file = static_cast<TDiskFile*>(OpenFiles->ItemAt(i));
      if (file->Locked) {
        OsUnlock(file->Handle, file->LockOffset, file->LockLength);
        file->Locked = false;
        file->WholeLocked = false;
      }
    }
  }
  FreeObject(OpenFiles);
  OpenFiles = nullptr;
  if constexpr (IsW32) {
    // Cleared before the guard is destroyed, so that a TGuard made from here on does not enter it.
    guardReady = false;
    FileGuardDestroy();
  }
}

}  // namespace telq
