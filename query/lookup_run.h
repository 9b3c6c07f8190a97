// A query run on the table of the current work area: its criteria's names resolved, then the
// records it finds one after the other, in table order, with or without those marked deleted.
#pragma once

#include <cstdint>
#include <string>

#include "engine/table/search/search_types.h"
#include "query/query.h"

namespace telq {

// Replaces every criterion's name through the aliases; answers false, with the first name the
// table lacks (as typed) in unknown, when one of them names no field.
bool ResolveCriteria(TQuery& query, std::string& unknown);

class TLookupRun {
 public:
  // The query's names resolved; withDeleted also finds the records marked deleted; foldYo lets
  // Ё and Е (ё and е) count as one letter, in the criteria and in the records.
  TLookupRun(const TQuery& query, bool withDeleted, bool foldYo = false);

  // Moves the table to the next record found; false when there is none.
  bool Next();
  // The number of the record found last.
  int32_t Record() const { return found_; }
  // Before the first Next: the run goes on after record, as a page after the one that ended
  // there.
  void StartAfter(int32_t record) { found_ = record; }

 private:
  const std::string text_;
  const uint16_t mainField_;
  const TSearchAcceptance acceptance_;
  const bool withDeleted_;
  int32_t found_ = 0;
  bool over_ = false;
};

}  // namespace telq
