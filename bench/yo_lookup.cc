// The telq command's look-up and listing in the table format, with the folding of Ё and Е or
// without it (--no-fold): the same run of the query layer and the same bytes written, so that
// bench/scan-ratio can time what the folding costs against the look-up without it.
//
//   yo_lookup [--no-fold] TABLE FIELD VALUE [FIELD VALUE]...   (the arguments in UTF-8)
//
// Ends with 0 when it listed a record, 1 when none, 2 on a bad argument.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/areas/area_table.h"
#include "engine/areas/startup.h"
#include "engine/areas/work_areas.h"
#include "query/encodings.h"
#include "query/lookup_run.h"
#include "query/output_buffer.h"
#include "query/record_values.h"

namespace {

// An argument in UTF-8 as the command reads it: CP866, upper-cased.
bool ToOem(std::string_view utf8, std::string& oem) {
  std::u32string points;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t size = telq::DecodeUtf8At(utf8, at, c);
    if (size == 0) return false;
    points.push_back(c);
    at += size;
  }
  char32_t lacking = 0;
  return telq::CodePointsToOemUpper(points, oem, lacking);
}

void WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written <= 0) _exit(2);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telq;
  int at = 1;
  bool fold = true;
  if (at < argc && std::string_view(argv[at]) == "--no-fold") {
    fold = false;
    ++at;
  }
  if (argc - at < 3 || (argc - at) % 2 != 1) {
    std::fprintf(stderr, "usage: yo_lookup [--no-fold] TABLE FIELD VALUE [FIELD VALUE]...\n");
    return 2;
  }
  EngineStartup();
  const std::string table = argv[at++];
  TQuery query;
  for (; at + 1 < argc; at += 2) {
    TField criterion;
    if (!ToOem(argv[at], criterion.Name) || !ToOem(argv[at + 1], criterion.Value)) return 2;
    query.Criteria.push_back(criterion);
  }
  SelectArea(1);
  if (!UseTable(table, false, true) || CurrentTable() == nullptr) return 2;
  std::string unknown;
  if (!ResolveCriteria(query, unknown)) return 2;
  TAreaTable& area = *CurrentTable();
  TListingHead head;
  head.Table = table;
  head.Fields = ShownFields(area, DefaultFieldNames(false), true, unknown);
  const TTextCoder utf8;
  const auto writer = MakeRecordWriter(TFormat::Table, head, utf8);
  TRecordValues values(area, head.Fields);
  TLookupRun run(query, false, fold);
  TOutputBuffer out;
  int64_t count = 0;
  writer->Begin(out);
  while (run.Next()) {
    ++count;
    values.Read();
    writer->Write(out, values);
    if (out.Size() >= (std::size_t{1} << 16)) {
      WriteOut(out.View());
      out.Clear();
    }
  }
  writer->End(out, count, false);
  WriteOut(out.View());
  return count > 0 ? 0 : 1;
}
