// The table's side of memo fields: one memo object per memo field, built on first use. A
// field's block number is its value read as a number.
//
// A save writes the memo anew (memo_file.cc) and the field then names the new block; the record's
// write that follows stops naming the old one, whose blocks are then given back. On a shared
// table the save holds the lock that the record's write will take: while another program holds
// it, that program may be writing the record, and the save is refused before the memo file is
// touched.
#include <limits>
#include <memory>

#include "engine/table/dbf_fields.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

// The memo object of a table's version, built beside the table's file; none for a version
// that keeps no memo file.
std::unique_ptr<TMemoFile> NewMemo(TDbfFields& table) {
  switch (table.Version) {
    case VersionDbase3Memo:
      return std::make_unique<TMemoFile>(&table, table.FileName, table.Version, table.OpenMode);
    case VersionDbase4Memo:
      return std::make_unique<TMemo4File>(&table, table.FileName, table.Version, table.OpenMode);
    case VersionVisualFox:
    case VersionFoxMemo:
      return std::make_unique<TFoxMemoFile>(&table, table.FileName, table.Version, table.OpenMode);
    default:
      return nullptr;
  }
}

// The block number field n holds: 0 for none, a value past any block at most the largest
// 32-bit number.
int32_t BlockOf(TDbfFields& table, TFieldNo n) {
  const long double value = table.Number(n);
  if (!(value >= 1)) return 0;
  if (value >= static_cast<long double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// The current record's lock for the time of a memo save, taken where the record's own write
// takes it: a table that locks by itself and holds no table lock, on a record in the file. Given
// back by Release, or quietly when a report escapes as an exception.
class TSaveLock {
 public:
  explicit TSaveLock(TDbfFields& table) : table_(table) {
    const bool stored = table.RecNo >= 1 && table.RecNo <= table.RecordCount;
    if (!table.Shared || !table.AutoLock || table.TableLocked || !stored) return;
    held_ = table.LockRecord();
    refused_ = !held_;
  }
  ~TSaveLock() {
    if (!held_) return;
    ++table_.QuietDepth;
    table_.ReleaseLock();
    --table_.QuietDepth;
  }
  TSaveLock(const TSaveLock&) = delete;
  TSaveLock& operator=(const TSaveLock&) = delete;

  bool Refused() const { return refused_; }
  bool Release() {
    if (!held_) return true;
    held_ = false;
    return table_.ReleaseLock();
  }

 private:
  TDbfFields& table_;
  bool held_ = false;
  bool refused_ = false;
};

}  // namespace

TMemoFile* TDbfFields::MemoOf(TFieldNo n) {
  TFieldDesc* field = FieldAt(n);
  if (field == nullptr || !IsMemoField(field->FieldType, Version)) return nullptr;
  if (field->Memo) return field->Memo.get();
  if (!MemoExpected) return nullptr;
  std::unique_ptr<TMemoFile> memo = NewMemo(*this);
  if (!memo || (memo->tag != TagMemoFile && memo->tag != TagFoxMemoFile)) {
    // No memo file to be had: the table goes on as one without, and tries no more.
    MemoExpected = false;
    return nullptr;
  }
  memo->SetLockScheme(LockScheme);
  field->Memo = std::move(memo);
  return field->Memo.get();
}

bool TDbfFields::LoadMemoByName(const std::string& name) {
  const TFieldDesc* field = FieldOfType(name, TypeGeneral);
  return field != nullptr && LoadMemo(static_cast<TFieldNo>(field->FieldNo));
}

bool TDbfFields::LoadMemo(TFieldNo n) {
  TMemoFile* memo = MemoOf(n);
  if (memo == nullptr) return false;
  const int32_t block = BlockOf(*this, n);
  if (block < 1) {
    memo->FreeBuffer();
    return false;
  }
  memo->ReadMemo(block);
  return true;
}

bool TDbfFields::SaveMemoByName(const std::string& name) {
  const TFieldDesc* field = FieldOfType(name, TypeGeneral);
  return field != nullptr && SaveMemo(static_cast<TFieldNo>(field->FieldNo));
}

bool TDbfFields::SaveMemo(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr || !IsMemoField(field->FieldType, Version)) return false;
  TSaveLock lock(*this);
  if (lock.Refused()) return false;
  TMemoFile* memo = MemoOf(n);
  bool saved = false;
  if (memo != nullptr) {
    const int32_t block = BlockOf(*this, n);
    const int32_t written = memo->WriteMemo(block);
    const int32_t leftBehind = memo->TakeLeftBehind();
    const bool named = written == block || SetNumber(n, written);
    saved = named && memo->LastWriteOk();
    // Only a field that names the new block lets the record's write give the old one back.
    if (leftBehind > 0 && named) NoteLeftBehind(n, leftBehind);
  }
  return lock.Release() && saved;
}

int32_t TDbfFields::MemoLineCount(TFieldNo n) {
  TMemoFile* memo = MemoOf(n);
  return memo == nullptr ? 0 : memo->LineCount();
}

std::string TDbfFields::MemoLine(TFieldNo n, int32_t i) {
  TMemoFile* memo = MemoOf(n);
  return memo == nullptr ? std::string() : memo->LineText(i);
}

}  // namespace telq
