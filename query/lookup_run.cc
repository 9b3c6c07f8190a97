#include "query/lookup_run.h"

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "query/criteria.h"

namespace telq {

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

TLookupRun::TLookupRun(const TQuery& query, bool withDeleted)
    : text_(query.Criteria.empty() ? std::string() : query.Criteria.front().Value),
      mainField_(query.Criteria.empty() ? 0 : FieldNumber(query.Criteria.front().Name)),
      acceptance_(HitAcceptance(query)),
      withDeleted_(withDeleted),
      over_(query.Criteria.empty() || mainField_ == 0) {}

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
