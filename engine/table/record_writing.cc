// Writing records and bringing the header up to date.
//
// A write that fails leaves the table and the file agreeing on what is there:
//   - a header write that failed answers false and leaves the header pending, so that the next
//     update writes again; the bytes of it that reached the file are put back as they were, and
//     Header and UpdateStamp keep what the file holds;
//   - an append counts its record only once the record is in the file: RecordCount and RecNo
//     are raised after the write succeeded, and a failed write leaves State as it was, so no
//     header written later counts a record that is not there;
//   - the read cache takes the bytes of a write only when the write succeeded;
//   - the locks taken by a write are given back also when a report escapes as an exception.
// A rewrite of record n locks record n, whichever record is current. A table opened read-only
// refuses every write at once (code 5, access denied, as both systems answer a write through a
// read-only handle), without a file call or a retry window. A flush commits the file whenever
// the table is open, with a header update pending or not.
#include "engine/table/record_writing.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "engine/base/byte_order.h"
#include "engine/platform/platform.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

// The most bytes one transfer of the build moves (a 16-bit count in the DOS program).
constexpr int64_t TransferLimit = IsDos ? DosTransferLimit : std::numeric_limits<int32_t>::max();

// Puts a value back at the end of the scope, however the scope is left.
template <class T>
class TRestore {
 public:
  explicit TRestore(T& value) : value_(value), saved_(value) {}
  ~TRestore() { value_ = saved_; }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& value_;
  T saved_;
};

// Takes the steps back when a report escapes as an exception (a hook that throws), so that the
// locks of a write do not outlive it; the normal path takes the same steps itself and disarms
// this. The steps run quietly, so that nothing more escapes meanwhile.
template <class TStep>
class TOnEscape {
 public:
  TOnEscape(TDiskFile& file, TStep step)
      : file_(file), step_(std::move(step)), before_(std::uncaught_exceptions()) {}
  ~TOnEscape() {
    if (!armed_ || std::uncaught_exceptions() <= before_) return;
    ++file_.QuietDepth;
    step_();
    --file_.QuietDepth;
  }
  TOnEscape(const TOnEscape&) = delete;
  TOnEscape& operator=(const TOnEscape&) = delete;
  void Disarm() { armed_ = false; }

 private:
  TDiskFile& file_;
  TStep step_;
  int before_;
  bool armed_ = true;
};

// A write refused before it reaches the file, reported as the disk file reports a failed one.
bool RefuseWrite(TDiskFile& file, TCode code) {
  file.LastCount = -1;
  file.Fail(code, SubWrite);
  return false;
}

// Writes the first count bytes of the record buffer as record n; true when they are in the
// file. A record the 32-bit file interface cannot reach counts as a full disk; one that is
// longer than a transfer of the build is refused as it stands, never written in part.
bool WriteRecordBytes(TDbfFile& table, int64_t n, int32_t count) {
  if (count > TransferLimit) return RefuseWrite(table, CodeBadArgument);
  const int64_t position = RecordPosition(table.HeaderLength, table.RecordLength, n);
  const bool reachable = n >= 1 && table.RecordLength >= 1 && position >= 0 &&
                         position + count <= std::numeric_limits<int32_t>::max() &&
                         table.Record.size() >= static_cast<std::size_t>(count);
  if (!reachable) return RefuseWrite(table, CodeDiskFull);
  // Under QuietDepth a failed write answers true; only the code tells.
  return table.Write(static_cast<int32_t>(position), table.Record.data(), count) &&
         table.ErrorCode == 0;
}

// The new record behind the last one, with the end mark behind it; the count and the position
// take it only once it is in the file.
bool WriteAppended(TDbfFile& table) {
  const std::size_t length = static_cast<std::size_t>(std::max(table.RecordLength, 0));
  if (table.RecordLength < 1 || table.Record.size() <= length) {
    return RefuseWrite(table, CodeDiskFull);
  }
  table.Record[0] = RecordLive;
  table.Record[length] = DbfEndMark;
  if (table.RecordCount == std::numeric_limits<int32_t>::max()) {
    return RefuseWrite(table, CodeDiskFull);
  }
  if (!WriteRecordBytes(table, int64_t{table.RecordCount} + 1, table.RecordLength + 1)) {
    return false;
  }
  ++table.RecordCount;
  table.RecNo = table.RecordCount;
  return true;
}

// Runs write, one record's write with what goes with it, under the lock it needs: lock, when
// the table locks by itself and holds no table lock, taken before and given back after, also
// when a report escapes. A refused lock writes nothing. The header is pending while the write
// runs, and State goes back when write answers false (the record is not in the file), so that
// no header written later counts it.
template <class TLock, class TWrite>
bool WriteUnderLock(TDbfFile& table, TLock&& lock, TWrite&& write) {
  bool tookLock = false;
  TOnEscape escape(table, [&] {
    if (tookLock) table.ReleaseLock();
  });
  if (table.AutoLock && !table.TableLocked) {
    if (!lock()) return false;
    tookLock = true;
  }
  const TTableState stateBefore = table.State;
  table.State = StateHeaderPending;
  const bool written = write();
  if (!written) table.State = stateBefore;
  if (tookLock) {
    tookLock = false;
    table.ReleaseLock();
  }
  escape.Disarm();
  return written;
}

// Without a current record there is nothing to mark: writing record 0 would append a new record
// instead.
bool MarkAndWrite(TDbfFields& table, uint8_t mark) {
  if (table.Record.empty() || table.RecNo < 1) return false;
  table.Record[0] = mark;
  if (!table.FieldChanged.empty()) table.FieldChanged[0] = 1;
  return table.WriteRecord(table.RecNo);
}

}  // namespace

uint32_t UpdateStampNow() {
  uint16_t hour = 0, minute = 0, second = 0, fraction = 0;
  GetTime(hour, minute, second, fraction);
  return MakeUpdateStamp(hour, minute, second, fraction);
}

void FillHeaderUpdate(std::array<uint8_t, DbfHeaderSize>& header, uint16_t year, uint16_t month,
                      uint16_t day, int32_t recordCount, uint32_t stamp, uint8_t tableFlags) {
  header[HeaderYearAt] = static_cast<uint8_t>(year % HeaderYearModulus);
  header[HeaderMonthAt] = static_cast<uint8_t>(month);
  header[HeaderDayAt] = static_cast<uint8_t>(day);
  StoreLe32(&header[HeaderRecordCountAt], static_cast<uint32_t>(recordCount));
  StoreLe32(&header[HeaderStampAt], stamp);
  std::fill_n(header.begin() + HeaderClearedAt, HeaderClearedSize, 0);
  header[HeaderFlagsAt] = tableFlags & TableFlagsKept;
}

// ---- TDbfFile ---------------------------------------------------------------------------------

bool TDbfFile::WriteHeader(bool deferIfLocked) {
  if (ReadOnly || State != StateHeaderPending) return true;
  // The ReleaseLock that ends the table lock writes it, or Close.
  if (deferIfLocked && TableLocked) return true;
  if (LockRefused(HeaderLock(true))) {
    Report(ErrorCode, SubHeaderLock);
    return false;
  }

  const std::array<uint8_t, DbfHeaderSize> before = Header;
  const uint32_t stampBefore = UpdateStamp;
  // The file never keeps part of a new header: when a write failed, what may have reached the
  // file of it goes back (the host does not tell how much did).
  auto putBack = [&] {
    ++QuietDepth;
    std::array<uint8_t, DbfHeaderSize> inFile{};
    const bool seen = TDiskFile::Read(0, inFile.data(), DbfHeaderSize) && ErrorCode == 0;
    if (!seen || inFile != before) TDiskFile::Write(0, before.data(), DbfHeaderSize);
    --QuietDepth;
    Header = before;
    UpdateStamp = stampBefore;
  };
  TOnEscape escape(*this, [&] {
    putBack();
    HeaderLock(false);
  });

  // The count written is the file's own, taken under the lock: a count read before it would
  // leave out what another program appended while this one waited for the lock.
  if (const int64_t records = RecordsInFile(); records >= 0) {
    RecordCount = static_cast<int32_t>(records);
  }

  uint16_t year = 0, month = 0, day = 0;
  GetDate(year, month, day);
  UpdateStamp = UpdateStampNow();
  FillHeaderUpdate(Header, year, month, day, RecordCount, UpdateStamp, TableFlags);
  const bool written = Write(0, Header.data(), DbfHeaderSize) && ErrorCode == 0;
  if (written) {
    State = StateOpen;
  } else {
    // The header stays pending: the next update writes again.
    putBack();
  }
  escape.Disarm();

  if (LockRefused(HeaderLock(false))) {
    Report(ErrorCode, SubHeaderLock);
    return false;
  }
  return written;
}

bool TDbfFile::Append() {
  Notify(NotifyWriting, 0);
  if (LockRefused(HeaderLock(true))) {
    Report(ErrorCode, SubHeaderLock);
    return false;
  }
  TOnEscape escape(*this, [&] { HeaderLock(false); });
  bool answer = false;
  WriteUnderLock(
      *this, [&] { return LockAppend(); },
      [&] {
        // Records that other programs appended meanwhile are counted.
        RefreshHeader();
        if (!WriteAppended(*this)) return false;
        GiveBackLeftBehind(RecNo);
        answer = WriteHeader(true);
        return true;
      });
  escape.Disarm();

  if (LockRefused(HeaderLock(false))) Report(ErrorCode, SubHeaderLock);
  if (answer) {
    Eof = false;
    Bof = false;
    Notify(NotifyWritten, 0);
  }
  return answer;
}

bool TDbfFile::AppendQuick() {
  const TTableState stateBefore = State;
  State = StateHeaderPending;
  RefreshHeader();
  // The failure has been reported; the record is not in the file and is not counted.
  if (!WriteAppended(*this)) {
    State = stateBefore;
    return false;
  }
  GiveBackLeftBehind(RecNo);
  Eof = true;
  Bof = false;
  return true;
}

bool TDbfFile::WriteRecord(int32_t n) {
  Notify(NotifyWriting, n);
  if (n < 1 || n > RecordCount) return Append();

  const bool written = WriteUnderLock(
      *this,
      [&] {
        // The lock byte of the record that is written, whichever record is current.
        TRestore<int32_t> current(RecNo);
        RecNo = n;
        return LockRecord();
      },
      [&] {
        if (!WriteRecordBytes(*this, n, RecordLength)) return false;
        GiveBackLeftBehind(n);
        RecNo = n;
        RefreshHeader();
        WriteHeader(true);
        return true;
      });
  if (written) Notify(NotifyWritten, n);
  return written;
}

bool TDbfFile::WriteCurrent() {
  return WriteRecord(RecNo);
}

void TDbfFile::NoteLeftBehind(TFieldNo field, int32_t block) {
  leftBehind_.push_back({RecNo, field, block});
}

void TDbfFile::GiveBackLeftBehind(int32_t record) {
  if (leftBehind_.empty()) return;
  const std::vector<TLeftBehind> left = std::move(leftBehind_);
  leftBehind_.clear();
  for (const TLeftBehind& run : left) {
    if (run.Record != record || run.Field < 1 ||
        static_cast<std::size_t>(run.Field) > Fields.size()) {
      continue;
    }
    TFieldDesc& field = Fields[static_cast<std::size_t>(run.Field - 1)];
    if (field.Memo) field.Memo->GiveBackBlocks(run.Block);
  }
}

bool TDbfFile::Flush() {
  // Closed (or never opened): nothing to commit.
  if (State < StateOpen) return true;
  TRestore<TFlushMode> mode(FlushMode);
  // No flush after each write while the header is written.
  FlushMode = FlushOnRequest;
  if (!WriteHeader(false)) return false;
  const bool flushed = TDiskFile::Flush();
  for (auto field = Fields.rbegin(); field != Fields.rend(); ++field) {
    if (field->Memo) {
      field->Memo->Flush();
      break;
    }
  }
  Notify(NotifyFlushed, RecNo);
  return flushed;
}

// ---- TDbfFields -------------------------------------------------------------------------------

bool TDbfFields::DeleteRecord() {
  return MarkAndWrite(*this, RecordDeleted);
}

bool TDbfFields::RecallRecord() {
  return MarkAndWrite(*this, RecordLive);
}

// ---- TDbfTable --------------------------------------------------------------------------------

bool TDbfTable::Write(int32_t position, const void* buffer, int32_t count) {
  if (ReadOnly) return RefuseWrite(*this, CodeAccessDenied);
  if (position == -1) position = Position;
  const bool written = TDiskFile::Write(position, buffer, count);
  // The cache keeps showing what the table wrote.
  if (ErrorCode == 0 && position != 0) Cache.CopyWrite(position, buffer, count, RecordLength);
  return written;
}

}  // namespace telq
