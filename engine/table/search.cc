// The record search.
#include "engine/table/dbf_table.h"

namespace telq {

void TDbfTable::SetReadCache(bool) {}
uint16_t TDbfTable::Search(const std::string&, uint16_t&, int32_t&, int32_t) { return 0; }

}  // namespace telq
