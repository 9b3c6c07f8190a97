// The table of a work area: a TDbfTable with an alias and three replaceable callbacks, a
// record filter, a function hook and a progress callback.
#pragma once

#include <cstdint>
#include <string>

#include "engine/table/dbf_table.h"

namespace telq {

// Whether the current record passes the filter.
using TAcceptHook = bool (*)();
// Answers the table's ExternalFunction.
using TFunctionHook = int32_t (*)(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5);
// Progress of a long operation: code, value, limit.
using TStatusHook = void (*)(int32_t code, int32_t value, int32_t limit);

bool DefaultAcceptHook();
int32_t DefaultFunctionHook(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5);
void DefaultStatusHook(int32_t code, int32_t value, int32_t limit);

// The longest alias; a longer base name is cut.
inline constexpr std::size_t AliasLimit = 10;

class TAreaTable : public TDbfTable {
 public:
  // The hooks get their defaults only when the table was built (tag TagDbfTable); a failed build is
  // destroyed by its owner without being used.
  TAreaTable(const std::string& fileName, uint8_t openMode);
  ~TAreaTable() override;

  // Replaced slots.
  void NotifyStatus(int32_t code, int32_t value, int32_t limit) override;
  int32_t ExternalFunction(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) override;
  bool AcceptRecord() override;

  // Whether no descendant replaces a slot of this class.
  bool OwnSlots() const;
  // Whether nothing of this table differs from a TDbfTable's own walk: its own slots, and the
  // record filter and the progress callback at their defaults.
  bool OwnSlotsAndDefaultHooks() const;

  std::string Alias;
  TAcceptHook AcceptHook = nullptr;
  TFunctionHook FunctionHook = nullptr;
  TStatusHook StatusHook = nullptr;
};

}  // namespace telq
