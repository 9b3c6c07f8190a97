// The table's file: one open .DBF file on the disk file, with its header, descriptors, record
// buffer, navigation, locks and header update. The first of the table's three classes: the
// fields (dbf_fields.h) build on it, the table (dbf_table.h) on them. Virtual operations are
// declared in slot order; each class only adds slots after its parent's.
//
// The members are defined in
//   table_build.cc      building, opening and closing
//   navigation.cc       moving between records, the record, table and header locks
//   record_writing.cc   writing and appending records, the header update, Flush
//   table_orders.cc     HasOrders
// and here, inline, what every field access and every move passes through: the field widths
// and spans, and Notify.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/dbf_format.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/table/table_types.h"

namespace telq {

// The locks of a shared table; on a table that is not shared every lock operation answers at
// once and none touches the file. The disk file holds one region lock at a time (Locked, at
// LockOffset for LockLength bytes; WholeLocked when that is the whole file): the append, record,
// table and whole-table locks are that one lock, counted by LockDepth. The header lock is the
// platform's own lock beside it, counted by HeaderLockDepth. The append, record and table locks
// lie where the lock scheme puts them (SetLockScheme), beyond the bytes of any table:
//
//   lock          bytes                                 taken by              given back by
//   append        HeaderLockOffset, 1                   LockAppend            ReleaseLock
//   record        RecordLockRegion(RecNo), 1            LockRecord            ReleaseLock
//   table         RecordLockBase, FileLockLength        LockTable             ReleaseLock to 0
//   whole table   0, WholeLength                        LockWholeTable        ReleaseLock to 0
//   header        0, DbfHeaderSize (the header)         HeaderLock(true)      HeaderLock(false)
//   memo header   in the memo file (TMemoFile::LockMemoHeader, memo_file.h)
//
// Append takes the header lock, then the append lock; WriteRecord the record lock of the record
// it writes; a memo save the current record's lock; WriteHeader the header lock. Each gives back
// what it took before it returns, also when a report escapes as an exception.
//
// The counted region lock, LockCounted taking it and ReleaseLock giving it back:
//
//                 LockCounted: the disk file grants the bytes
//     free  ---------------------------------------------------->  held
//   Locked false                                                 Locked, LockDepth n
//   LockDepth 0  <----------------------------------------------   |   ^  LockCounted of the
//                 ReleaseLock at LockDepth 1: Unlock                |   |  same bytes: n + 1;
//                                                                   +---+  ReleaseLock above 1:
//                                                                          n - 1
//
//   Other bytes while held: the disk file refuses them (code 33), LockDepth stays.
//   LockTable, LockWholeTable: held, with TableLocked set. While it is set LockCounted counts
//   every lock as granted without asking the file, the header is neither refreshed nor locked,
//   and header writes wait for the ReleaseLock that ends it (or Close). A table that is not
//   shared sets TableLocked with no lock of the file; ReleaseLock clears it.
//   Close gives the region lock back whatever LockDepth says; OpenTable, and LockCounted while
//   the file holds no lock, start LockDepth again at 0.
//
// The header lock: HeaderLock(true) locks the header bytes at HeaderLockDepth 0 and counts one
// up; HeaderLock(false) unlocks them at 1 and counts one down. A refused lock or unlock leaves
// the count as it was, and it never goes below 0. Neither a table that is not shared nor one that
// holds TableLocked asks the platform; both still count.
//
// The test builds check what LockCounted, ReleaseLock and HeaderLock rely on: a shared table
// holds TableLocked only with the file's region lock, and HeaderLockDepth is never below 0.
class TDbfFile : public TDiskFile {
 public:
  TDbfFile(const std::string& fileName, uint8_t openMode);
  ~TDbfFile() override;

  // Replaced slots of the disk file.
  bool Close() override;
  bool Flush() override;

  // Slots 15-27.
  virtual bool Append();
  virtual bool AppendQuick();
  virtual bool Notify(int32_t code, int32_t value);
  virtual bool GoTo(int32_t code);
  virtual bool LockAppend();
  virtual bool LockTable();
  virtual bool LockWholeTable();
  virtual bool ReleaseLock();
  virtual bool LockRecord();
  virtual bool OpenTable();
  virtual bool WriteRecord(int32_t n);
  virtual bool WriteCurrent();
  virtual bool HasOrders();

  // Plain operations.
  bool RefreshHeader();
  // The whole records the file holds now, counted from its size; -1 when the size cannot be
  // taken.
  int64_t RecordsInFile();
  bool MoveRecord(int32_t code);
  // The short lock on the header bytes around an append or a header write: the platform's
  // result, a failure when LockRefused calls it a refusal.
  int32_t HeaderLock(bool lock);
  bool LockCounted(uint32_t offset, uint32_t length);
  bool IsDeleted() const;
  bool WriteHeader(bool deferIfLocked);
  // The width of a field by the build's rule alone, before it is cut to the record.
  static uint32_t RuleWidth(const TFieldDesc& field);
  // The width of a field by the build's rule, never past the record's end.
  uint32_t FieldWidth(const TFieldDesc& field) const;
  // Where the field lies in the record buffer, cut where the buffer or the record ends.
  TFieldSpan FieldSpan(const TFieldDesc& field) const;
  // Where the record's bytes end in the record buffer.
  std::size_t RecordEnd() const;

  // The file header as last read or written.
  std::array<uint8_t, DbfHeaderSize> Header{};
  // How the two follow: TTableState and TRecordState (table_types.h).
  TTableState State = StateBuilding;
  TRecordState RecordState = RecordStateOpened;
  // Counted from the file's size, never taken from the header.
  int32_t RecordCount = 0;
  int32_t HeaderLength = 0;
  int32_t RecordLength = 0;
  TFieldNo FieldCount = 0;
  std::vector<TFieldDesc> Fields;
  // The current record, 0 for none.
  int32_t RecNo = 0;
  // The current record's bytes, RecordLength of them and the end mark behind.
  std::vector<uint8_t> Record;
  // A flag for the deletion mark (0) and one for each field, set by a store, cleared by a move.
  std::vector<uint8_t> FieldChanged;
  bool Eof = false;
  bool Bof = false;
  uint8_t Version = 0;
  // A table lock or whole-table lock is held (the locks above).
  bool TableLocked = false;
  // The kept bits of the header's flags byte (TableFlagsKept).
  uint8_t TableFlags = 0;
  // The requests counted on the one region lock (the locks above).
  uint16_t LockDepth = 0;
  // The header's update stamp as last seen or written.
  uint32_t UpdateStamp = 0;
  // Relative moves visit deleted records too; cleared, they pass over them.
  bool ShowDeleted = false;
  // The header locks counted (the locks above).
  int32_t HeaderLockDepth = 0;

 protected:
  // Every field that has a memo object drops the memo text held there. Only fields of the
  // memo types can have one, so a move looks at those alone (listed once, on first use).
  void DropMemoTexts();
  // A memo of the current record that moved left its old run behind: the run is given back by
  // the next write of that record, which names the new block, and forgotten (never handed out)
  // when the table moves or writes another record first.
  void NoteLeftBehind(TFieldNo field, int32_t block);
  void GiveBackLeftBehind(int32_t record);

 private:
  struct TLeftBehind {
    int32_t Record;
    TFieldNo Field;
    int32_t Block;
  };
  std::vector<uint32_t> memoTypeFields_;
  bool memoTypeFieldsKnown_ = false;
  std::vector<TLeftBehind> leftBehind_;
};

// The small steps of every field access, defined here so that callers in other files inline
// them.
inline uint32_t TDbfFile::RuleWidth(const TFieldDesc& field) {
  uint32_t width = field.Length;
  if constexpr (IsW32) {
    if (field.FieldType == TypeCharacter) width += 256u * field.Decimals;
  }
  return width;
}

inline uint32_t TDbfFile::FieldWidth(const TFieldDesc& field) const {
  const uint32_t end = static_cast<uint32_t>(RecordLength);
  const uint32_t room = end > field.Offset ? end - field.Offset : 0;
  return RuleWidth(field) < room ? RuleWidth(field) : room;
}

inline std::size_t TDbfFile::RecordEnd() const {
  const std::size_t length = RecordLength > 0 ? static_cast<std::size_t>(RecordLength) : 0;
  return Record.size() < length ? Record.size() : length;
}

inline TFieldSpan TDbfFile::FieldSpan(const TFieldDesc& field) const {
  const std::size_t end = RecordEnd();
  const std::size_t start = field.Offset < end ? field.Offset : end;
  const std::size_t width = FieldWidth(field);
  return {start, width < end - start ? width : end - start};
}

// A slot that every move passes through, defined here so that a class above can inline its
// parent's part of it.
inline bool TDbfFile::Notify(int32_t code, int32_t) {
  if (code == NotifyMoving || code == NotifyMoved || code == NotifyWritten) {
    RecordState = RecordStateRead;
  }
  return true;
}

}  // namespace telq
