// Building, opening and closing a table, and finding its fields.
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"

namespace telq {

TDbfFile::TDbfFile(const std::string& fileName, uint8_t openMode) : TDiskFile(fileName, openMode) {}
TDbfFile::~TDbfFile() = default;
bool TDbfFile::Close() { return TDiskFile::Close(); }
bool TDbfFile::OpenTable() { return false; }
uint32_t TDbfFile::FieldWidth(const TFieldDesc& field) const { return field.Length; }

TDbfFields::TDbfFields(const std::string& fileName, uint8_t openMode) : TDbfFile(fileName, openMode) {}
TDbfFields::~TDbfFields() = default;
bool TDbfFields::Close() { return TDbfFile::Close(); }
bool TDbfFields::FindField(const std::string&, TFieldNo& n) { n = FieldCount + 1; return false; }
TFieldDesc* TDbfFields::FieldByName(const std::string&) { return nullptr; }
TFieldDesc* TDbfFields::FieldOfType(const std::string&, char) { return nullptr; }
TFieldDesc* TDbfFields::FieldAt(TFieldNo) { return nullptr; }
uint8_t TDbfFields::FieldDecimals(TFieldNo) { return 0; }
uint32_t TDbfFields::FieldLength(TFieldNo) { return 0; }
uint32_t TDbfFields::FieldOffset(TFieldNo) { return 0; }
std::string TDbfFields::FieldName(TFieldNo) { return {}; }
char TDbfFields::FieldTypeOf(TFieldNo) { return 0; }

TDbfTable::TDbfTable(const std::string& fileName, uint8_t openMode) : TDbfFields(fileName, openMode) {}
TDbfTable::~TDbfTable() = default;
bool TDbfTable::Close() { return TDbfFields::Close(); }

}  // namespace telq
