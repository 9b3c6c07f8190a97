// The table object: one open .DBF file, built in three layers on the disk file.
//   TDbfFile   header, descriptors, record buffer, navigation, locks, header update
//   TDbfFields field look-up, field values, memo links
//   TDbfTable  orders (always none), read cache, record search
// Virtual operations are declared in slot order; each layer only adds slots after its
// parent's. The implementation is spread over one file per concern in this folder:
//   table_build.cc     building, opening and closing a table (each layer's constructor,
//                      destructor and Close), finding fields
//   navigation.cc      moving between records (GoTo, MoveRecord, Skip), BlankRecord, IsDeleted,
//                      the record, table and header locks
//   read_cache.cc      the read cache (read_cache.h): its sizes and fills, the cached Read
//   record_writing.cc  writing and appending records, deleting and recalling them, the header
//                      update and Flush; record_writing.h holds the update stamp
//   field_values.cc    the field values of the current record: raw bytes, texts, dates,
//                      numbers, logicals; ExternalFunction
//   memo_link.cc       the table's side of memo fields: a memo object per field, its memo
//                      loaded, saved and read as lines
//   memo_file.cc       the memo files of the three formats (memo_file.h): a memo read into its
//                      buffer and written back in each format's block arithmetic
//   memo_lines.cc      the line view of the memo held: lines found, read and inserted, long
//                      lines wrapped, soft returns taken out before a write
//   search.cc          the record search: Search, SearchAccepted, the pattern and MatchText;
//                      its two walks in general_walk.cc and cache_walk.cc, what they share in
//                      search_walk.h
// The file's format is in dbf_format.h, the memo files' in memo_format.h, the search's public
// types in search_types.h.
// This header defines inline what every field access and every move passes through: field
// widths and spans, FieldAt, FieldBytes, and TDbfFile's Notify and TDbfTable's SetReadCache and
// AcceptRecord.
// The order hooks (HasOrders, LockOrders, Find, FindWithTag, and the Append, WriteRecord,
// Notify and SetLockScheme of TDbfTable) are in engine/order/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/dbf_format.h"
#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/support/char_tables.h"
#include "engine/table/read_cache.h"
#include "engine/table/search_types.h"

namespace telq {

class TMemoFile;

// GoTo codes besides record numbers.
inline constexpr int32_t GoNext = -1;
inline constexpr int32_t GoPrevious = -2;
inline constexpr int32_t GoFirst = -3;
inline constexpr int32_t GoLast = -4;
inline constexpr int32_t GoReread = -5;
inline constexpr int32_t GoBlank = 0;

// What State says of the table's file and RecordState of the record buffer; the comment above
// TDbfFile tells how they follow each other.
enum TTableState : uint8_t {
  StateBuilding = 0,
  // Header and descriptors known, no file handle.
  StateClosed = 1,
  StateOpen = 2,
  // Open, and records written that the header does not count yet.
  StateHeaderPending = 3,
};

enum TRecordState : uint8_t {
  RecordStateOpened = 0,
  RecordStateRead = 1,
  // Set by the record search: AcceptRecord then accepts every record without asking its hook.
  RecordStateSearching = 4,
};

// The codes the table sends itself through Notify, each with the value it carries. Code 3 is
// never sent.
enum TNotifyCode : int32_t {
  NotifyBlanked = 0,      // BlankRecord; 0
  NotifyFieldStored = 1,  // a store into a field; the field's number
  NotifyBuilt = 2,        // the end of a successful build; 0
  NotifyMoving = 4,       // a move about to read; the code or number it was asked for
  NotifyWriting = 5,      // an append (0) or a write of record n (n), before writing
  NotifyMoved = 6,        // a move that read a record; its number
  NotifyWritten = 7,      // an append (0) or a write of record n (n), once written
  NotifyFlushed = 8,      // Flush; RecNo
};

// Where a field lies in the record buffer: its whole width, cut at the end of the record.
struct TFieldSpan {
  std::size_t Start = 0;
  std::size_t Size = 0;
};

// One field descriptor: the file's 32 bytes, with the offset, number and memo object that the
// table computes kept beside them.
struct TFieldDesc {
  // The name's bytes up to its first NUL; a name that fills all eleven bytes has none.
  std::string_view NameText() const {
    const std::string_view name(Name.data(), Name.size());
    return name.substr(0, name.find('\0'));
  }

  std::array<char, DescriptorNameSize> Name{};
  char FieldType = 0;
  uint32_t Offset = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  std::array<uint8_t, DescriptorReservedSize> Reserved{};
  uint16_t FieldNo = 0;
  std::unique_ptr<TMemoFile> Memo;
};

// How State follows the table's file:
//   StateBuilding      -> StateClosed         the build has read the header and descriptors
//   StateClosed        -> StateOpen           OpenTable
//   StateOpen          -> StateHeaderPending  a record is written or appended
//   StateHeaderPending -> StateOpen           WriteHeader has brought the header up to date
//   StateOpen or StateHeaderPending -> StateClosed   Close, which writes a pending header first
// RecordState is RecordStateOpened after OpenTable and RecordStateRead once a record has been
// read, appended or written; the record search holds it at RecordStateSearching while it runs.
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

  std::array<uint8_t, DbfHeaderSize> Header{};
  TTableState State = StateBuilding;
  TRecordState RecordState = RecordStateOpened;
  int32_t RecordCount = 0;
  int32_t HeaderLength = 0;
  int32_t RecordLength = 0;
  TFieldNo FieldCount = 0;
  std::vector<TFieldDesc> Fields;
  int32_t RecNo = 0;
  std::vector<uint8_t> Record;
  std::vector<uint8_t> FieldChanged;
  bool Eof = false;
  bool Bof = false;
  uint8_t Version = 0;
  bool TableLocked = false;
  uint8_t TableFlags = 0;
  uint16_t LockDepth = 0;
  uint32_t UpdateStamp = 0;
  bool ShowDeleted = false;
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
  std::vector<uint32_t> MemoTypeFields;
  bool MemoTypeFieldsKnown = false;
  std::vector<TLeftBehind> LeftBehind;
};

class TDbfFields : public TDbfFile {
 public:
  TDbfFields(const std::string& fileName, uint8_t openMode);
  ~TDbfFields() override;

  bool Close() override;

  // Slots 28-61.
  virtual TFieldDesc* FieldByName(const std::string& name);
  virtual void BlankRecord();
  virtual int32_t DateNumberByName(const std::string& name);
  virtual int32_t DateNumber(TFieldNo n);
  virtual bool SetDateNumberByName(const std::string& name, int32_t date);
  virtual bool SetDateNumber(TFieldNo n, int32_t date);
  virtual bool DeleteRecord();
  virtual std::string RawTextByName(const std::string& name);
  virtual std::string RawText(TFieldNo n);
  virtual bool SetRawTextByName(const std::string& name, const std::string& text);
  virtual bool SetRawText(TFieldNo n, const std::string& text);
  virtual uint8_t FieldDecimals(TFieldNo n);
  virtual uint32_t FieldLength(TFieldNo n);
  virtual uint32_t FieldOffset(TFieldNo n);
  virtual std::string FieldName(TFieldNo n);
  virtual char FieldTypeOf(TFieldNo n);
  virtual int32_t ExternalFunction(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5);
  virtual bool LogicalByName(const std::string& name);
  virtual bool Logical(TFieldNo n);
  virtual bool SetLogicalByName(const std::string& name, bool value);
  virtual bool SetLogical(TFieldNo n, bool value);
  virtual bool LoadMemoByName(const std::string& name);
  virtual bool LoadMemo(TFieldNo n);
  virtual bool SaveMemoByName(const std::string& name);
  virtual bool SaveMemo(TFieldNo n);
  virtual long double NumberByName(const std::string& name);
  virtual long double Number(TFieldNo n);
  virtual bool SetNumberByName(const std::string& name, long double value);
  virtual bool SetNumber(TFieldNo n, long double value);
  virtual std::string FieldTextByName(const std::string& name);
  virtual std::string FieldText(TFieldNo n);
  virtual bool SetFieldTextByName(const std::string& name, const std::string& text);
  virtual bool SetFieldText(TFieldNo n, const std::string& text);
  virtual bool RecallRecord();

  // Plain operations.
  // Finds a field case-blind; n is FieldCount + 1 when there is none.
  bool FindField(const std::string& name, TFieldNo& n);
  TFieldDesc* FieldOfType(const std::string& name, char wanted);
  // The descriptor of field n, or none when n is out of range; sets LastField when in range.
  TFieldDesc* FieldAt(TFieldNo n);
  // The field's stored bytes up to its width or its first NUL, without copying.
  std::string_view FieldBytes(const TFieldDesc& field) const;
  // FieldAt and FieldBytes of each of numbers in turn into values, which has room for as many
  // (none for a number out of range): a listing line's fields in one call. Where the fields lie
  // is worked out once for the numbers of the last call and kept while the layout stands.
  void FieldBytesAt(std::span<const uint16_t> numbers, std::string_view* values);
  std::string CopyFieldText(const TFieldDesc& field) const;
  void StoreFieldText(TFieldDesc& field, std::string_view text);
  TMemoFile* MemoOf(TFieldNo n);
  int32_t MemoLineCount(TFieldNo n);
  std::string MemoLine(TFieldNo n, int32_t i);

  bool MemoExpected = false;
  TFieldDesc* LastField = nullptr;

 private:
  // Where FieldBytesAt's fields lie, for the numbers of its last call (none kept: Count 0) and
  // the layout they were worked out for.
  struct TLineSpans {
    static constexpr std::size_t Limit = 16;
    std::size_t Count = 0;
    std::array<uint16_t, Limit> Numbers{};
    // Each field's whole span in the record buffer, none for an empty one and for a number out
    // of range (which leaves LastField as it is).
    std::array<std::string_view, Limit> Spans{};
    // The last field in range, the one FieldAt leaves in LastField.
    TFieldDesc* Last = nullptr;
    const TFieldDesc* Fields = nullptr;
    TFieldNo FieldCount = 0;
    int32_t RecordLength = 0;
    const uint8_t* Record = nullptr;
    std::size_t RecordEnd = 0;

    bool Fits(const TDbfFields& table, std::span<const uint16_t> numbers) const;
    void Lay(TDbfFields& table, std::span<const uint16_t> numbers);
  };

  // The descriptors' names as FindField compares them, made on its first use.
  std::vector<std::array<uint8_t, TerminatedNameSize>> FoldedNames;
  TLineSpans LineSpans;
};

// What the walk over the read cache prepares for a search, kept by the table between calls.
struct TCacheWalk;
struct TCacheWalkDelete {
  void operator()(TCacheWalk* search) const;
};

class TDbfTable : public TDbfFields {
 public:
  TDbfTable(const std::string& fileName, uint8_t openMode);
  ~TDbfTable() override;

  // Replaced slots.
  bool Close() override;
  bool Read(int32_t position, void* buffer, int32_t count) override;
  void SetLockScheme(uint8_t scheme) override;
  bool Write(int32_t position, const void* buffer, int32_t count) override;
  bool Append() override;
  bool Notify(int32_t code, int32_t value) override;
  bool GoTo(int32_t code) override;
  bool WriteRecord(int32_t n) override;
  bool HasOrders() override;

  // Slots 62-66.
  virtual bool Find(const std::string& key);
  virtual int32_t FindWithTag(const std::string& tagName, const std::string& key);
  virtual void Skip(int32_t n);
  virtual bool AcceptRecord();
  virtual bool LockOrders();

  // Plain operations.
  void SetReadCache(bool on);
  uint16_t Search(const std::string& text, uint16_t& fieldNo, int32_t& recNo, int32_t lastRec);
  // Search, called again after each hit that acceptance does not take (each call going on after
  // the last hit), until a hit it takes or none; fieldNo is passed in anew to every call. When
  // the owner vouches that no slot or hook of this object differs from this class's
  // (ownSlots), the walk over the cache passes over the hits it does not take without leaving its
  // walk, and ends in the same state.
  uint16_t SearchAccepted(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                          int32_t lastRec, const TSearchAcceptance& acceptance, bool ownSlots);
  // Whether acceptance takes the current record, found at result: the position, then each
  // prefix against RawTextByName of its field, in order.
  bool Accepts(const TSearchAcceptance& acceptance, uint16_t result);

  // Orders: always none in this system.
  static constexpr int OrderSlots = 63;
  TBaseObject* ActiveOrder = nullptr;
  std::array<TBaseObject*, OrderSlots + 1> Orders{};

  TReadCache Cache;

  uint16_t SearchOptions = SearchDefaultOptions;

 private:
  // What the walk that looks through the read cache where it lies has prepared for a search of
  // text in field fieldNo with these options and flags, passing over the hits that acceptance
  // (none: every hit is taken) does not take; none when that walk cannot take the search.
  const TCacheWalk* CacheWalkFor(const std::string& text, uint16_t fieldNo,
                                 const TSearchAcceptance* acceptance);

  std::unique_ptr<TCacheWalk, TCacheWalkDelete> KeptCacheWalk;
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

inline TFieldDesc* TDbfFields::FieldAt(TFieldNo n) {
  if (n < 1 || n > FieldCount) return nullptr;
  LastField = &Fields[static_cast<std::size_t>(n - 1)];
  return LastField;
}

inline std::string_view TDbfFields::FieldBytes(const TFieldDesc& field) const {
  const TFieldSpan span = FieldSpan(field);
  if (span.Size == 0) return {};
  return TextBeforeNul({reinterpret_cast<const char*>(Record.data()) + span.Start, span.Size});
}

// Slots that every move passes through, defined here so that a layer above can inline its
// parent's part of them.
inline bool TDbfFile::Notify(int32_t code, int32_t) {
  if (code == NotifyMoving || code == NotifyMoved || code == NotifyWritten) {
    RecordState = RecordStateRead;
  }
  return true;
}

inline void TDbfTable::SetReadCache(bool on) {
  Cache.Switch(on, RecordLength);
}

inline bool TDbfTable::AcceptRecord() {
  return true;
}

}  // namespace telq
