#include "app/lookup.h"

#include <array>
#include <utility>

#include "app/command_line.h"
#include "app/query_run.h"
#include "engine/areas/work_areas.h"
#include "engine/build.h"
#include "engine/file/platform/platform.h"

namespace telq {

namespace {

// Typed names (CP866) and the fields they stand for. НАЗ has no one-letter form.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> Aliases{{
    {"\x8d\x80\x87", "NAZ"},  // НАЗ
    {"\x94\x80\x8c", "FAM"},  // ФАМ
    {"\x94", "FAM"},          // Ф
    {"\x88\x8c\x9f", "IMA"},  // ИМЯ
    {"\x88", "IMA"},          // И
    {"\x8e\x92\x97", "OTH"},  // ОТЧ
    {"\x8e", "OTH"},          // О
    {"\x92\x85\x8b", "TEL"},  // ТЕЛ
    {"\x92", "TEL"},          // Т
    {"\x80\x84\x90", "ADR"},  // АДР
    {"\x80", "ADR"},          // А
    {"\x84\x8e\x8c", "DOM"},  // ДОМ
    {"\x84", "DOM"},          // Д
    {"\x8a\x82\x92", "KWT"},  // КВТ
    {"\x8a", "KWT"},          // К
}};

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

template <std::size_t N>
void WriteLine(const TListingPart (&parts)[N]) {
  if constexpr (IsDos) {
    // Each value is written as soon as it is fetched: a field missing from the table leaves
    // the part of the line before it on the screen.
    for (const TListingPart& part : parts) {
      ConsoleWrite(FieldValue(part.Field));
      ConsoleWrite(part.After);
    }
    ConsoleWrite(LineEnd);
  } else {
    // All values first, the last field first: a missing field leaves nothing of the line. The
    // texts keep their room from one line to the next.
    static std::array<std::string, N> values;
    static std::string line;
    for (std::size_t i = N; i-- > 0;) values[i] = FieldValue(parts[i].Field);
    line.clear();
    for (std::size_t i = 0; i < N; ++i) line.append(values[i]).append(parts[i].After);
    line.append(LineEnd);
    ConsoleWrite(line);
  }
}

}  // namespace

std::string_view FieldNameForAlias(std::string_view typed) {
  for (const auto& [alias, field] : Aliases) {
    if (typed == alias) return field;
  }
  return typed;
}

void ResolveFieldNames() {
  for (TField* node = Criteria; node != nullptr; node = node->Next) {
    node->Name = std::string(FieldNameForAlias(node->Name));
    if (FieldNumber(node->Name) == 0) FatalMessage("Field " + node->Name + " does not exist");
  }
}

TSearchAcceptance HitAcceptance() {
  TSearchAcceptance acceptance;
  // Subscribers: the text must stand at the start of the field; organisations: anywhere.
  acceptance.AnyPosition = OrgMode;
  if (Criteria == nullptr) return acceptance;
  for (const TField* node = Criteria->Next; node != nullptr; node = node->Next) {
    acceptance.Prefixes.push_back({node->Name, node->Value});
  }
  return acceptance;
}

void WriteListingLine() {
  if (OrgMode) {
    WriteLine(OrganisationLine);
  } else {
    WriteLine(SubscriberLine);
  }
}

void RunLookup(const std::string& tableName) {
  SelectArea(1);
  UseTable(tableName, false, true);
  ResolveFieldNames();
  if (Criteria == nullptr) return;

  const std::string& text = Criteria->Value;
  const uint16_t mainField = FieldNumber(Criteria->Name);
  const TSearchAcceptance acceptance = HitAcceptance();
  int32_t found = 0;
  int32_t listed = 0;
  uint16_t field = mainField;
  uint16_t result = SearchAreaAccepted(text, field, found, 0, acceptance);
  while (result != 0) {
    WriteListingLine();
    ++listed;
    if (PageLimit != 0 && listed == PageLimit) break;
    field = mainField;
    result = SearchAreaAccepted(text, field, found, 0, acceptance);
  }
}

}  // namespace telq
