// Feeds any bytes to the telq command as its command line: the arguments are the input's
// NUL-separated pieces. Reading them must give a command or a usage error, and a command's
// query runs on a small directory table and is written in every format, without reading or
// writing outside a buffer or looping without end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "query/encodings.h"
#include "query/lookup_run.h"
#include "query/record_values.h"
#include "telq/options.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/helpers/dbf_builder.h"

namespace {

std::string tablePath;

// The most records a run writes, so that an input runs quickly.
constexpr int Written = 8;

void RunQuery(telq::command::TCommand& command) {
  using namespace telq;
  SelectArea(1);
  if (!UseTable(tablePath, false, true) || CurrentTable() == nullptr) return;
  std::string unknown;
  if (!ResolveCriteria(command.Query, unknown)) return;
  TDbfTable& table = *CurrentTable();
  std::vector<std::string> names =
      command.Fields ? *command.Fields : DefaultFieldNames(command.Query.OrgMode);
  std::vector<TShownField> fields = ShownFields(table, names, !command.Fields, unknown);
  TListingHead head;
  head.Table = tablePath;
  head.Fields = fields;
  head.WithDeleted = command.Deleted;
  head.HeaderLine = true;
  const TTextCoder coder;
  TRecordValues values(table, fields);
  TOutputBuffer out;
  for (const std::string_view name : FormatNames()) {
    TFormat format = TFormat::Table;
    FormatOfName(name, format);
    auto writer = MakeRecordWriter(format, head, coder);
    TLookupRun run(command.Query, command.Deleted);
    writer->Begin(out);
    int count = 0;
    while (count < Written && run.Next()) {
      values.Read();
      writer->Write(out, values);
      ++count;
    }
    writer->End(out, count, false);
    out.Clear();
  }
  CloseAllAreas();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = telq::fuzz::StartFuzzing("telq_options_fuzz");
  telq::test::TDbfBuilder b;
  b.Field("FAM", 'C', 12).Field("IMA", 'C', 8).Field("DOM", 'N', 4).Field("DATA", 'D', 8);
  b.Field("POL", 'L', 1).Field("TEL", 'C', 8);
  b.Record({"\x88\x82\x80\x8d\x8e\x82", "\x88\x82\x80\x8d", "  12", "20240115", "T", "2-09-08"});
  b.Record({"PETROV", "PETR", " 7A ", "2024-1-1", "?", ""}, true);
  b.Record({"", "", "", "", "", ""});
  tablePath = dir + "/ats_dom.dbf";
  telq::test::WriteBytes(tablePath, b.Bytes());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size() && !input.empty()) {
    const std::size_t end = input.find('\0', start);
    arguments.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  telq::command::TCommand command;
  std::string error;
  if (telq::command::ParseCommandLine(arguments, command, error)) RunQuery(command);
  return 0;
}
