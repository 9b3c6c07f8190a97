// Moving between records (GoTo, MoveRecord, Skip), the read through the read cache, the empty
// record, and the record, table and header locks (drawn in dbf_file.h). A forward scan passes
// GoTo, MoveRecord and the cached Read once per record, so those keep their common case short:
// the rest of their work sits on paths of its own (the cache's fills in read_cache.cc).
//
// Positions are worked out in 64 bits: a record number or a count from a damaged header must
// not wrap into another record's bytes. A position the 32-bit file interface cannot reach
// counts as the end of the file.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/base/byte_order.h"
#include "engine/base/checks.h"
#include "engine/platform/platform.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

// The header bytes that the header lock guards.
constexpr uint32_t HeaderLockLength = DbfHeaderSize;

// The code a relative move repeats to pass over records it does not accept.
int32_t FollowUpCode(int32_t code) {
  switch (code) {
    case GoNext:
    case GoFirst:
    case GoReread:
      return GoNext;
    case GoPrevious:
    case GoLast:
      return GoPrevious;
    default:
      return code;
  }
}

// Clears every flag; a table's few flags take two stores of a word or a half word instead of a
// call.
void ClearFlags(std::vector<uint8_t>& flags) {
  const std::size_t size = flags.size();
  uint8_t* const p = flags.data();
  if (size >= 8 && size <= 16) {
    constexpr uint64_t zero = 0;
    std::memcpy(p, &zero, 8);
    std::memcpy(p + size - 8, &zero, 8);
  } else if (size >= 4 && size < 8) {
    constexpr uint32_t zero = 0;
    std::memcpy(p, &zero, 4);
    std::memcpy(p + size - 4, &zero, 4);
  } else if (size != 0) {
    std::memset(p, 0, size);
  }
}

}  // namespace

// ---- TDbfFile ---------------------------------------------------------------------------------

bool TDbfFile::GoTo(int32_t code) {
  return MoveRecord(code);
}

bool TDbfFile::RefreshHeader() {
  if (!Shared || TableLocked) return true;
  // Read into a copy, so that a failed read leaves the header bytes that are written back.
  std::array<uint8_t, DbfHeaderSize> header{};
  if (!TDiskFile::Read(0, header.data(), DbfHeaderSize)) return false;
  const int64_t records = RecordsInFile();
  if (records < 0) return false;
  Header = header;
  RecordCount = static_cast<int32_t>(records);
  UpdateStamp = LoadLe32(&Header[HeaderStampAt]);
  return true;
}

int64_t TDbfFile::RecordsInFile() {
  const int64_t size = FileSize();
  if (size < 0) return -1;
  return (RecordLength > 0 && size > HeaderLength) ? (size - HeaderLength) / RecordLength : 0;
}

bool TDbfFile::MoveRecord(int32_t code) {
  if (RecordCount == 0) {
    RefreshHeader();
    if (RecordCount == 0) {
      Eof = true;
      Bof = true;
      return false;
    }
  }
  if (code == GoBlank) return false;
  Eof = false;
  Bof = false;

  int64_t target = 0;
  // The step of every forward scan, before the other codes.
  if (code == GoNext) {
    target = int64_t{RecNo} + 1;
  } else {
    switch (code) {
      case GoPrevious:
        target = int64_t{RecNo} - 1;
        break;
      case GoFirst:
        target = 1;
        break;
      case GoLast:
        target = RecordCount;
        break;
      case GoReread:
        target = RecNo;
        break;
      default:
        if (code < GoReread) {
          Fail(CodeBadMove, SubGoTo);
          Eof = true;
          Bof = true;
          return false;
        }
        target = code;
    }
  }

  if (target < 1) {
    Bof = true;
    return false;
  }
  if (target > RecordCount) {
    RefreshHeader();
    if (target > RecordCount) {
      if (target > int64_t{RecordCount} + 1) Fail(CodeBadMove, SubGoTo);
      Eof = true;
      return false;
    }
  }

  Notify(NotifyMoving, code);
  const int64_t position = RecordPosition(HeaderLength, RecordLength, target);
  const bool reachable = position >= 0 && position <= std::numeric_limits<int32_t>::max() &&
                         Record.size() >= static_cast<std::size_t>(std::max(RecordLength, 0));
  if (!reachable) {
    ErrorCode = CodeReadPastEnd;
    Eof = true;
    return false;
  }
  if (!Read(static_cast<int32_t>(position), Record.data(), RecordLength)) {
    Eof = ErrorCode == CodeReadPastEnd;
    return false;
  }
  RecNo = static_cast<int32_t>(target);
  Notify(NotifyMoved, RecNo);
  ClearFlags(FieldChanged);
  // Most tables have no memo field: once that is known, a move has nothing to drop.
  if (!memoTypeFieldsKnown_ || !memoTypeFields_.empty()) DropMemoTexts();
  return true;
}

void TDbfFile::DropMemoTexts() {
  leftBehind_.clear();
  if (!memoTypeFieldsKnown_) {
    memoTypeFields_.clear();
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      if (IsMemoType(Fields[i].FieldType)) memoTypeFields_.push_back(static_cast<uint32_t>(i));
    }
    memoTypeFieldsKnown_ = true;
  }
  for (const uint32_t i : memoTypeFields_) {
    if (i < Fields.size() && Fields[i].Memo) Fields[i].Memo->FreeBuffer();
  }
}

bool TDbfFile::IsDeleted() const {
  return !Record.empty() && Record[0] == RecordDeleted;
}

bool TDbfFile::LockCounted(uint32_t offset, uint32_t length) {
  if (!Shared) return true;
  // The table lock of a shared table is the file's region lock: a lock counted as granted under
  // it rests on that.
  TELQ_ASSERT(!TableLocked || Locked);
  if (!Locked) LockDepth = 0;
  if (!TableLocked && !LockRegion(offset, length)) {
    Report(ErrorCode, SubLock);
    return false;
  }
  ++LockDepth;
  return true;
}

bool TDbfFile::LockAppend() {
  const TLockRegion region = AppendLockRegion();
  return LockCounted(region.Offset, region.Length);
}

bool TDbfFile::LockTable() {
  const TLockRegion region = TableLockRegion();
  const bool ok = LockCounted(region.Offset, region.Length);
  TableLocked = false;
  if (ok) RefreshHeader();
  TableLocked = ok;
  return ok;
}

bool TDbfFile::LockWholeTable() {
  const bool ok = LockCounted(0, WholeLength);
  const TCode code = ErrorCode;
  TableLocked = false;
  RefreshHeader();
  // The refresh's own read must not hide why the lock was refused.
  if (!ok) ErrorCode = code;
  TableLocked = ok;
  return ok;
}

bool TDbfFile::LockRecord() {
  const std::optional<TLockRegion> region = RecordLockRegion(RecNo, HeaderLength, RecordLength);
  return region && LockCounted(region->Offset, region->Length);
}

bool TDbfFile::ReleaseLock() {
  if (!Locked) {
    // Only a table that is not shared holds its table lock without the file's.
    TELQ_ASSERT(!Shared || !TableLocked);
    LockDepth = 0;
    // A table that is not shared takes its table lock without the file: the release still
    // ends it, so that the header writes put off meanwhile are made now and not only at Close.
    if (TableLocked) {
      TableLocked = false;
      WriteHeader(false);
    }
    return true;
  }
  // A region lock taken past the count (LockDepth 0) is given back by this one release.
  if (LockDepth > 0) --LockDepth;
  if (LockDepth > 0) return true;
  if (TableLocked) WriteHeader(false);
  const bool released = Unlock();
  TableLocked = false;
  return released;
}

int32_t TDbfFile::HeaderLock(bool lock) {
  // The count says whether this call locks or unlocks the header bytes.
  TELQ_ASSERT(HeaderLockDepth >= 0);
  int32_t result = 0;
  if (Shared && !TableLocked) {
    const bool call = lock ? HeaderLockDepth == 0 : HeaderLockDepth == 1;
    if (call) {
      auto attempt = [&] {
        result = lock ? OsLock(Handle, 0, HeaderLockLength) : OsUnlock(Handle, 0, HeaderLockLength);
        return !LockRefused(result);
      };
      if (!attempt()) RetryWithinWindow(attempt);
    }
  }
  // A lock or unlock that failed leaves the count as it was: a count raised by a lock that was
  // never taken would make every later append skip the header lock. The count never goes
  // below 0, so an unlock without a lock cannot do the same.
  if (!LockRefused(result)) {
    if (lock) {
      ++HeaderLockDepth;
    } else if (HeaderLockDepth > 0) {
      --HeaderLockDepth;
    }
  }
  ErrorCode = result;
  return result;
}

// ---- TDbfFields -------------------------------------------------------------------------------

void TDbfFields::BlankRecord() {
  const std::size_t length =
      std::min(Record.size(), static_cast<std::size_t>(std::max(RecordLength, 0)));
  std::fill_n(Record.begin(), length, FieldBlank);
  for (TFieldNo n = 1; n <= FieldCount; ++n) {
    TFieldDesc& field = Fields[static_cast<std::size_t>(n - 1)];
    if (field.Memo) field.Memo->FreeBuffer();
    const char type = field.FieldType;
    if (IsNumericTextType(type) || HoldsBinary(type, Version)) SetNumber(n, 0);
  }
  std::fill(FieldChanged.begin(), FieldChanged.end(), 1);
  Notify(NotifyBlanked, 0);
}

// ---- TDbfTable --------------------------------------------------------------------------------

bool TDbfTable::Read(int32_t position, void* buffer, int32_t count) {
  // The step of a forward scan: a whole record that lies in the cache and is not its last.
  if (count == RecordLength && Cache.ServesRecord(position, RecordLength, HeaderLength)) {
    LastCount = count;
    Position = static_cast<int32_t>(int64_t{position} + count);
    ErrorCode = 0;
    std::memcpy(buffer, Cache.CacheBuffer.data() + (position - Cache.CacheStart),
                static_cast<std::size_t>(count));
    return true;
  }
  return Cache.ReadFilling(*this, position, buffer, count, RecordLength, HeaderLength);
}

[[gnu::flatten]] bool TDbfTable::GoTo(int32_t code) {
  Eof = false;
  Bof = false;
  if (!MoveRecord(code)) {
    if (code == GoBlank || code > RecordCount) BlankRecord();
    return false;
  }
  // A record number is taken as it is; a relative move passes over what it rejects, in its
  // own direction, and answers true from here on: a record was read.
  if (code > 0 || (!(IsDeleted() && !ShowDeleted) && AcceptRecord())) return true;
  const int32_t follow = FollowUpCode(code);
  for (;;) {
    if (!MoveRecord(follow)) {
      if (follow > RecordCount) BlankRecord();
      return true;
    }
    if (!(IsDeleted() && !ShowDeleted) && AcceptRecord()) return true;
  }
}

void TDbfTable::Skip(int32_t n) {
  if (n == 0) {
    GoTo(GoReread);
    return;
  }
  if (!ShowDeleted) {
    const int32_t code = n > 0 ? GoNext : GoPrevious;
    const int64_t count = n > 0 ? int64_t{n} : -int64_t{n};
    for (int64_t i = 0; i < count; ++i) {
      // A move that read nothing without reaching an end (a failed read) would only fail again.
      if (!GoTo(code) || Eof || Bof) break;
    }
    return;
  }
  int64_t target = int64_t{RecNo} + n;
  bool clamped = false;
  // A move past the last record known looks at the file first: others may have appended.
  if (target > RecordCount) RefreshHeader();
  if (target > RecordCount) {
    target = RecordCount;
    clamped = true;
  }
  if (target < 1) {
    target = 1;
    clamped = true;
  }
  GoTo(static_cast<int32_t>(target));
  // In a table without records every move leaves both ends set.
  if (clamped && RecordCount > 0) {
    Eof = n > 0;
    Bof = n < 0;
  }
}

}  // namespace telq
