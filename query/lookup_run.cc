#include "query/lookup_run.h"

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "query/criteria.h"

namespace telq {

namespace {

// Ё, Е, ё and е in CP866.
constexpr std::string_view YoLetters = "\xF0\x85\xF1\xA5";

}  // namespace

bool ResolveCriteria(TQuery& query, std::string& unknown) {
  for (TField& criterion : query.Criteria) {
    const std::string typed = criterion.Name;
    criterion.Name = std::string(FieldNameForAlias(criterion.Name));
    if (FieldNumber(criterion.Name) == 0) {
      unknown = typed;
      return false;
    }
  }
  return true;
}

TLookupRun::TLookupRun(const TQuery& query, bool withDeleted, bool foldYo)
    : text_(query.Criteria.empty() ? std::string() : query.Criteria.front().Value),
      mainField_(query.Criteria.empty() ? 0 : FieldNumber(query.Criteria.front().Name)),
      acceptance_(HitAcceptance(query)),
      withDeleted_(withDeleted),
      over_(query.Criteria.empty() || mainField_ == 0) {
  // Only a criterion that holds one of the letters can find more by folding them; every other
  // look-up keeps the search's quickest walk. Each run sets the folding anew, so that a table
  // that stays open for the next run does not keep the last one's.
  TAreaTable* table = CurrentTable();
  if (table == nullptr) return;
  table->SearchOptions &= static_cast<uint16_t>(~SearchFoldYo);
  if (!foldYo) return;
  for (const TField& criterion : query.Criteria) {
    if (criterion.Value.find_first_of(YoLetters) != std::string::npos) {
      table->SearchOptions |= SearchFoldYo;
      return;
    }
  }
}

bool TLookupRun::Next() {
  while (!over_) {
    uint16_t field = mainField_;
    if (SearchAreaAccepted(text_, field, found_, 0, acceptance_) == 0) {
      over_ = true;
      break;
    }
    if (withDeleted_ || !CurrentTable()->IsDeleted()) return true;
  }
  return false;
}

}  // namespace telq
