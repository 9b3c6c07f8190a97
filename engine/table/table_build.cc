// Building, opening and closing a table, and finding its fields.
//
// A file of any bytes must leave the table inside its buffers. So besides a missing file, an
// unreadable header and an unknown version, the build refuses:
//   - a record length of 0 (no room for the deletion flag; it would also divide the file
//     size by zero): code 203, like an empty descriptor area;
//   - a descriptor area that the file does not hold whole: code 221, the short read's code.
//     That also bounds what the build allocates by the size of the file.
// A descriptor area that is not a multiple of 32 bytes keeps its whole descriptors and drops
// the rest. Fields that run past the end of the record are cut there: a field's offset never
// lies beyond RecordLength and FieldWidth never reaches past it, so every field lies inside
// the record buffer whatever the descriptors say.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/base/byte_order.h"
#include "engine/file/file_names.h"
#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/error_hook.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

bool AcceptedVersion(uint8_t version) {
  switch (version) {
    case VersionDbase3:
    case VersionVisualFox:
    case VersionDbase4:
    case VersionDbase3Memo:
    case VersionDbase4Memo:
    case VersionFoxMemo:
      return true;
    default:
      return false;
  }
}

// The name as the table keeps it: blanks and double quotes off both ends, upper case, ".DBF"
// when it has no extension.
std::string TableFileName(const std::string& fileName) {
  static const TByteSet trimmed = MakeByteSet(" \"");
  return DefaultExt(TrimSetUpper(fileName, trimmed), ".DBF");
}

void DecodeDescriptor(const uint8_t* bytes, TFieldDesc& field) {
  std::memcpy(field.Name.data(), bytes, DescriptorNameSize);
  field.FieldType = static_cast<char>(bytes[DescriptorTypeAt]);
  field.Offset = 0;
  field.Length = bytes[DescriptorLengthAt];
  field.Decimals = bytes[DescriptorDecimalsAt];
  std::memcpy(field.Reserved.data(), bytes + DescriptorReservedAt, field.Reserved.size());
  field.FieldNo = 0;
  field.Memo.reset();
}

void DisposeMemos(std::vector<TFieldDesc>& fields) {
  for (TFieldDesc& field : fields) field.Memo.reset();
}

// Reads the header and the descriptors and sets up the buffers, under QuietDepth; the code to
// report, or 0.
TCode BuildFromFile(TDbfFile& t) {
  if (!t.Existed) return CodeFileNotFound;
  t.Open();
  if (t.ErrorCode != 0) return t.ErrorCode;

  t.TableLocked = false;
  t.Read(0, t.Header.data(), DbfHeaderSize);
  if (t.ErrorCode != 0) return t.ErrorCode;
  if (!AcceptedVersion(t.Header[HeaderVersionAt])) return CodeBadVersion;
  t.Version = t.Header[HeaderVersionAt];
  t.HeaderLength = LoadLe16(&t.Header[HeaderLengthAt]);
  t.RecordLength = LoadLe16(&t.Header[HeaderRecordLengthAt]);
  t.TableFlags = t.Header[HeaderFlagsAt] & TableFlagsKept;
  t.UpdateStamp = LoadLe32(&t.Header[HeaderStampAt]);

  t.RecNo = 0;
  t.Eof = false;
  t.Bof = true;
  if (t.RecordLength < 1) return CodeNoRoom;
  const int32_t size = t.FileSize();
  if (t.ErrorCode != 0 || size < 0) return t.ErrorCode != 0 ? t.ErrorCode : CodeReadPastEnd;
  t.RecordCount = std::max<int32_t>(0, (size - t.HeaderLength) / t.RecordLength);

  const int32_t areaSize = t.HeaderLength - DbfHeaderSize - DescriptorEndSize -
                           (t.Version == VersionVisualFox ? VisualFoxBacklinkSize : 0);
  if (areaSize <= 0) return CodeNoRoom;
  if (size - DbfHeaderSize < areaSize) return CodeReadPastEnd;

  std::vector<uint8_t> area;
  try {
    area.resize(static_cast<std::size_t>(areaSize));
    t.Fields = std::vector<TFieldDesc>(static_cast<std::size_t>(areaSize / DescriptorSize));
    t.Record.assign(static_cast<std::size_t>(t.RecordLength) + 1, FieldBlank);
    t.FieldChanged.assign(t.Fields.size() + 1, 0);
  } catch (const std::bad_alloc&) {
    return CodeNoRoom;
  }
  t.FieldCount = static_cast<TFieldNo>(t.Fields.size());
  t.Read(DbfHeaderSize, area.data(), areaSize);
  if (t.ErrorCode != 0) return t.ErrorCode;
  for (std::size_t i = 0; i < t.Fields.size(); ++i) {
    DecodeDescriptor(area.data() + i * DescriptorSize, t.Fields[i]);
  }

  t.LockDepth = 0;
  t.State = StateClosed;
  t.TDiskFile::Close();

  t.Record.back() = DbfEndMark;
  t.ShowDeleted = true;
  t.AutoLock = true;
  t.HeaderLockDepth = 0;
  t.Eof = false;
  t.TableLocked = false;
  return 0;
}

}  // namespace

// ---- TDbfFile ---------------------------------------------------------------------------------

TDbfFile::TDbfFile(const std::string& fileName, uint8_t openMode)
    : TDiskFile(TableFileName(fileName), openMode) {
  if (tag != TagDiskFile) return;
  ++QuietDepth;
  Fields.clear();
  Record.clear();
  FieldChanged.clear();
  State = StateBuilding;
  ErrorCode = 0;
  const TCode code = BuildFromFile(*this);
  --QuietDepth;
  if (code != 0) {
    std::vector<TFieldDesc>().swap(Fields);
    std::vector<uint8_t>().swap(Record);
    std::vector<uint8_t>().swap(FieldChanged);
    FieldCount = 0;
    RecordCount = 0;
    State = StateBuilding;
    // A failed table holds no handle; its close would clear the code, so it comes first.
    if (!Closed) TDiskFile::Close();
    ErrorCode = code;
    Error(code, SubBuild, FileName.c_str());
    return;
  }
  tag = TagDbfFile;
  Notify(NotifyBuilt, 0);
}

TDbfFile::~TDbfFile() {
  ClosingInDone([this] { TDbfFile::Close(); });
}

bool TDbfFile::Close() {
  if (State < StateOpen) return false;
  if (State == StateHeaderPending) {
    RefreshHeader();
    if (!WriteHeader(false)) {
      TableLocked = false;
      State = StateClosed;
      return false;
    }
  }
  const bool closed = TDiskFile::Close();
  TableLocked = false;
  State = StateClosed;
  return closed;
}

bool TDbfFile::OpenTable() {
  if (State != StateClosed) return true;
  // A failed open (reported by the disk file) leaves the table closed, so that nothing takes
  // it for open and a later OpenTable tries again.
  if (!Open() || Closed) return false;
  State = StateOpen;
  RecNo = 0;
  Bof = true;
  std::fill_n(Record.begin(), RecordLength, FieldBlank);
  LockDepth = 0;
  RecordState = RecordStateOpened;
  RefreshHeader();
  return true;
}

// ---- TDbfFields -------------------------------------------------------------------------------

TDbfFields::TDbfFields(const std::string& fileName, uint8_t openMode)
    : TDbfFile(fileName, openMode) {
  if (tag != TagDbfFile) return;
  switch (Version) {
    case VersionDbase3Memo:
    case VersionDbase4Memo:
    case VersionFoxMemo:
      MemoExpected = true;
      break;
    case VersionVisualFox:
      MemoExpected = (Header[HeaderFlagsAt] & TableFlagMemo) != 0;
      break;
    default:
      MemoExpected = false;
  }
  // Offsets follow the widths by the build's rule; a field that would start past the record
  // starts at its end and has no width left (FieldWidth).
  uint32_t running = RecordMarkSize;
  const uint32_t end = static_cast<uint32_t>(RecordLength);
  for (TFieldNo n = 1; n <= FieldCount; ++n) {
    TFieldDesc& field = Fields[static_cast<std::size_t>(n - 1)];
    field.FieldNo = static_cast<uint16_t>(n);
    field.Offset = std::min(running, end);
    field.Memo.reset();
    running += RuleWidth(field);
  }
  std::fill(FieldChanged.begin(), FieldChanged.end(), 0);
}

TDbfFields::~TDbfFields() {
  ClosingInDone([this] {
    DisposeMemos(Fields);
    TDbfFields::Close();
  });
}

bool TDbfFields::Close() {
  if (State < StateOpen) return false;
  DisposeMemos(Fields);
  return TDbfFile::Close();
}

namespace {

// A name as the case-blind comparison of names sees it: every byte through the case table up to
// the first NUL, zeros from there on. Two names compare equal exactly when these are equal, as
// only byte 0 maps to 0.
std::array<uint8_t, TerminatedNameSize> FoldName(const char* bytes, std::size_t size) {
  std::array<uint8_t, TerminatedNameSize> folded{};
  for (std::size_t i = 0; i < size && i < DescriptorNameSize && bytes[i] != '\0'; ++i) {
    folded[i] = UpperCaseTable[static_cast<uint8_t>(bytes[i])];
  }
  return folded;
}

}  // namespace

bool TDbfFields::FindField(const std::string& name, TFieldNo& n) {
  const std::string_view wanted = TrimRightBlanksView(name);
  if (wanted.size() <= DescriptorNameSize) {
    // The descriptors' names are folded once; each look-up then compares whole words.
    if (foldedNames_.size() != Fields.size()) {
      foldedNames_.clear();
      for (const TFieldDesc& field : Fields) {
        foldedNames_.push_back(FoldName(field.Name.data(), field.Name.size()));
      }
    }
    const std::array<uint8_t, TerminatedNameSize> key = FoldName(wanted.data(), wanted.size());
    const auto words = [](const std::array<uint8_t, TerminatedNameSize>& name) {
      uint64_t head = 0;
      uint32_t tail = 0;
      static_assert(sizeof head + sizeof tail == TerminatedNameSize);
      std::memcpy(&head, name.data(), sizeof head);
      std::memcpy(&tail, name.data() + sizeof head, sizeof tail);
      return std::pair(head, tail);
    };
    const auto wantedWords = words(key);
    for (n = 1; n <= FieldCount && static_cast<std::size_t>(n) <= foldedNames_.size(); ++n) {
      if (words(foldedNames_[static_cast<std::size_t>(n - 1)]) == wantedWords) return true;
    }
  }
  n = static_cast<TFieldNo>(FieldCount + 1);
  return false;
}

TFieldDesc* TDbfFields::FieldByName(const std::string& name) {
  TFieldNo n = 0;
  if (FindField(name, n)) return FieldAt(n);
  Error(CodeNoSuchField, SubNoSuchField, name.c_str());
  return nullptr;
}

TFieldDesc* TDbfFields::FieldOfType(const std::string& name, char wanted) {
  TFieldDesc* field = FieldByName(name);
  if (field == nullptr) return nullptr;
  if (FitsWanted(field->FieldType, wanted)) return field;
  Error(CodeWrongType, SubWrongType, name.c_str());
  return nullptr;
}

uint8_t TDbfFields::FieldDecimals(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  if (field == nullptr || field->FieldType == TypeCharacter) return 0;
  return field->Decimals;
}

uint32_t TDbfFields::FieldLength(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  return field == nullptr ? 0 : FieldWidth(*field);
}

uint32_t TDbfFields::FieldOffset(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  return field == nullptr ? 0 : field->Offset;
}

std::string TDbfFields::FieldName(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  return field == nullptr ? std::string() : std::string(field->NameText());
}

char TDbfFields::FieldTypeOf(TFieldNo n) {
  const TFieldDesc* field = FieldAt(n);
  return field == nullptr ? 0 : field->FieldType;
}

// ---- TDbfTable --------------------------------------------------------------------------------

TDbfTable::TDbfTable(const std::string& fileName, uint8_t openMode)
    : TDbfFields(fileName, openMode) {
  if (tag != TagDbfFile) return;
  tag = TagDbfTable;
  ActiveOrder = nullptr;
  Orders.fill(nullptr);
  Cache = TReadCache();
  SearchOptions = SearchDefaultOptions;
}

TDbfTable::~TDbfTable() {
  ClosingInDone([this] { TDbfTable::Close(); });
}

bool TDbfTable::Close() {
  if (State < StateOpen) return false;
  for (TBaseObject*& order : Orders) {
    if (order != nullptr) FreeObject(order);
    order = nullptr;
  }
  ActiveOrder = nullptr;
  Cache.Drop();
  return TDbfFields::Close();
}

}  // namespace telq
