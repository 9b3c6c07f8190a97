// Field values of the current record: raw bytes, display texts and typed values.
#include "engine/table/dbf_table.h"

namespace telq {

std::string_view TDbfFields::FieldBytes(const TFieldDesc&) const { return {}; }
std::string TDbfFields::CopyFieldText(const TFieldDesc& field) const {
  return std::string(FieldBytes(field));
}
void TDbfFields::StoreFieldText(TFieldDesc&, std::string_view) {}
std::string TDbfFields::RawTextByName(const std::string&) { return {}; }
std::string TDbfFields::RawText(TFieldNo) { return {}; }
bool TDbfFields::SetRawTextByName(const std::string&, const std::string&) { return false; }
bool TDbfFields::SetRawText(TFieldNo, const std::string&) { return false; }
std::string TDbfFields::FieldTextByName(const std::string&) { return {}; }
std::string TDbfFields::FieldText(TFieldNo) { return {}; }
bool TDbfFields::SetFieldTextByName(const std::string&, const std::string&) { return false; }
bool TDbfFields::SetFieldText(TFieldNo, const std::string&) { return false; }
int32_t TDbfFields::DateNumberByName(const std::string&) { return -1; }
int32_t TDbfFields::DateNumber(TFieldNo) { return 0; }
bool TDbfFields::SetDateNumberByName(const std::string&, int32_t) { return false; }
bool TDbfFields::SetDateNumber(TFieldNo, int32_t) { return false; }
long double TDbfFields::NumberByName(const std::string&) { return 0; }
long double TDbfFields::Number(TFieldNo) { return 0; }
bool TDbfFields::SetNumberByName(const std::string&, long double) { return false; }
bool TDbfFields::SetNumber(TFieldNo, long double) { return false; }
bool TDbfFields::LogicalByName(const std::string&) { return false; }
bool TDbfFields::Logical(TFieldNo) { return false; }
bool TDbfFields::SetLogicalByName(const std::string&, bool) { return false; }
bool TDbfFields::SetLogical(TFieldNo, bool) { return false; }
int32_t TDbfFields::ExternalFunction(int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }

}  // namespace telq
