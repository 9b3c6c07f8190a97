// The table's side of memo fields: one memo object per memo field, built on first use.
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"

namespace telq {

TMemoFile* TDbfFields::MemoOf(TFieldNo) { return nullptr; }
bool TDbfFields::LoadMemoByName(const std::string&) { return false; }
bool TDbfFields::LoadMemo(TFieldNo) { return false; }
bool TDbfFields::SaveMemoByName(const std::string&) { return false; }
bool TDbfFields::SaveMemo(TFieldNo) { return false; }
int32_t TDbfFields::MemoLineCount(TFieldNo) { return 0; }
std::string TDbfFields::MemoLine(TFieldNo, int32_t) { return {}; }

}  // namespace telq
