#include "app/lookup.h"

#include <array>
#include <utility>

#include "app/fatal_message.h"
#include "engine/areas/work_areas.h"
#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq {

namespace {

// A listing line: the values and the separators that follow each of them.
struct TListingPart {
  std::string Field;
  std::string_view After;
};

const TListingPart SubscriberLine[] = {
    {"FAM", " "}, {"IMA", ". "}, {"OTH", ". "}, {"TEL", " "},
    {"ADR", " "}, {"DOM", " "},  {"KWT", ""},
};
const TListingPart OrganisationLine[] = {{"NAZ", " "}, {"ADR", " "}, {"DOM", " "}};

// A listing line with its fields as the table numbers them, found once for the whole listing.
template <std::size_t N>
class TListingLine {
 public:
  explicit TListingLine(const TListingPart (&parts)[N]) : parts_(parts) {
    for (std::size_t i = 0; i < N; ++i) {
      numbers_[i] = FieldValueNumber(parts[i].Field);
      if (numbers_[i] == 0) allKnown_ = false;
      texts_[2 * i + 1] = parts[i].After;
    }
    for (std::size_t i = 0; i < N; ++i) backwards_[i] = numbers_[N - 1 - i];
    texts_[2 * N] = LineEnd;
  }

  // Writes the line of the current record.
  void Write() {
    if constexpr (IsDos) {
      // Each value is written as soon as it is fetched: a field missing from the table leaves
      // the part of the line before it on the screen. Values of fields that the table has are
      // fetched without a failure, so those may be fetched first.
      if (allKnown_) {
        FieldValuesAt(numbers_, values_.data());
        for (std::size_t i = 0; i < N; ++i) texts_[2 * i] = values_[i];
        ConsoleWriteEach(texts_);
        return;
      }
      for (std::size_t i = 0; i < N; ++i) {
        ConsoleWrite(Value(i));
        ConsoleWrite(parts_[i].After);
      }
      ConsoleWrite(LineEnd);
    } else {
      // All values first, the last field first: a missing field leaves nothing of the line.
      if (allKnown_) {
        FieldValuesAt(backwards_, values_.data());
        for (std::size_t i = 0; i < N; ++i) texts_[2 * i] = values_[N - 1 - i];
      } else {
        for (std::size_t i = N; i-- > 0;) texts_[2 * i] = Value(i);
      }
      ConsoleWriteJoined(texts_);
    }
  }

 private:
  // The value of part i; one the table lacks is asked for by name, so that it is reported.
  std::string_view Value(std::size_t i) {
    if (numbers_[i] != 0) return FieldValueAt(numbers_[i]);
    missing_[i] = FieldValue(parts_[i].Field);
    return missing_[i];
  }

  const TListingPart (&parts_)[N];
  std::array<uint16_t, N> numbers_{};
  // The same, the last first, as the w32 line reads them.
  std::array<uint16_t, N> backwards_{};
  std::array<std::string_view, N> values_;
  bool allKnown_ = true;
  std::array<std::string, N> missing_;
  // The line's values, each followed by its separator, and the line end.
  std::array<std::string_view, 2 * N + 1> texts_;
};

// Lists the hits of the query, each on a line of parts, up to its page limit.
template <std::size_t N>
void ListHits(const TQuery& query, const TListingPart (&parts)[N]) {
  TListingLine<N> line(parts);
  const TField& head = query.Criteria.front();
  const std::string& text = head.Value;
  const uint16_t mainField = FieldNumber(head.Name);
  const TSearchAcceptance acceptance = HitAcceptance(query);
  int32_t found = 0;
  int32_t listed = 0;
  uint16_t field = mainField;
  uint16_t result = SearchAreaAccepted(text, field, found, 0, acceptance);
  while (result != 0) {
    line.Write();
    ++listed;
    if (query.PageLimit != 0 && listed == query.PageLimit) break;
    field = mainField;
    result = SearchAreaAccepted(text, field, found, 0, acceptance);
  }
}

}  // namespace

void ResolveFieldNames(TQuery& query) {
  for (TField& criterion : query.Criteria) {
    criterion.Name = std::string(FieldNameForAlias(criterion.Name));
    if (FieldNumber(criterion.Name) == 0) {
      FatalMessage("Field " + criterion.Name + " does not exist");
    }
  }
}

void RunLookup(const std::string& tableName, TQuery query) {
  SelectArea(1);
  UseTable(tableName, false, true);
  ResolveFieldNames(query);
  if (query.Criteria.empty()) return;
  if (query.OrgMode) {
    ListHits(query, OrganisationLine);
  } else {
    ListHits(query, SubscriberLine);
  }
}

}  // namespace telq
