// A forward scan of a table of 1,000,000 records by GoTo(-1) through the read cache, as the
// record search walks it: the time per record, and the allocations per record (which must be
// none).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "engine/areas/startup.h"
#include "engine/base/byte_order.h"
#include "engine/base/dbf_format.h"
#include "engine/table/dbf_table.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// Counts every allocation of the program, so that the scan can show it makes none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The replaced operators pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int32_t Records = 1000000;

struct TBenchField {
  const char* Name;
  char Type;
  uint8_t Length;
};

// The subscriber table's shape: surname, first name, patronymic, telephone, street, house,
// apartment, and a date.
constexpr char C = telq::TypeCharacter;
constexpr TBenchField BenchFields[] = {
    {"FAM", C, 20}, {"IM", C, 15}, {"OT", C, 15}, {"TEL", C, 7},
    {"UL", C, 25},  {"DOM", C, 5}, {"KV", C, 4},  {"DATA", telq::TypeDate, telq::DateTextSize}};

// Writes the table once per run into a directory of its own; answers its path.
const std::string& BenchTable() {
  static const std::string path = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/telq_bench_XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    const std::string file = dir + "/SCAN.DBF";
    uint16_t recordLength = telq::RecordMarkSize;
    for (const TBenchField& f : BenchFields) recordLength += f.Length;
    const uint16_t headerLength = telq::DbfHeaderSize +
                                  telq::DescriptorSize * std::size(BenchFields) +
                                  telq::DescriptorEndSize;
    std::string header(telq::DbfHeaderSize, '\0');
    header[telq::HeaderVersionAt] = telq::VersionDbase3;
    // Last updated on 2024-01-15.
    header[telq::HeaderYearAt] = 2024 % telq::HeaderYearModulus;
    header[telq::HeaderMonthAt] = 1;
    header[telq::HeaderDayAt] = 15;
    telq::StoreLe32(&header[telq::HeaderRecordCountAt], Records);
    telq::StoreLe16(&header[telq::HeaderLengthAt], headerLength);
    telq::StoreLe16(&header[telq::HeaderRecordLengthAt], recordLength);
    for (const TBenchField& f : BenchFields) {
      std::string d(telq::DescriptorSize, '\0');
      std::copy_n(f.Name, std::char_traits<char>::length(f.Name), d.begin());
      d[telq::DescriptorTypeAt] = f.Type;
      d[telq::DescriptorLengthAt] = static_cast<char>(f.Length);
      header += d;
    }
    header += static_cast<char>(telq::DescriptorEndMark);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << header;
    std::string record;
    for (int32_t n = 1; n <= Records; ++n) {
      record.assign(recordLength, telq::FieldBlank);
      const std::string number = std::to_string(n);
      record.replace(telq::RecordMarkSize, number.size(), number);
      record.replace(recordLength - telq::DateTextSize, telq::DateTextSize, "20240115");
      out << record;
    }
    out << static_cast<char>(telq::DbfEndMark);
    if (!out) std::abort();
    return file;
  }();
  return path;
}

void ForwardScanThroughTheCache(benchmark::State& state) {
  telq::TDbfTable* table = new telq::TDbfTable(BenchTable(), telq::ModeRead | telq::ModeDenyNone);
  if (table->tag != telq::TagDbfTable || !table->OpenTable()) {
    state.SkipWithError("table did not open");
    telq::FreeObject(table);
    return;
  }
  table->SetReadCache(true);
  long long read = 0;
  long long allocated = 0;
  for (auto _ : state) {
    table->GoTo(telq::GoFirst);
    const long long before = allocations.load(std::memory_order_relaxed);
    int32_t count = 1;
    while (table->GoTo(telq::GoNext)) ++count;
    allocated += allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(table->Record.data());
    read += count;
    if (count != Records || !table->Eof) state.SkipWithError("the scan did not reach the end");
  }
  // Shown as the time per record (an inverted rate).
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(read), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_record"] =
      benchmark::Counter(read == 0 ? 0.0 : static_cast<double>(allocated) / read);
  state.SetItemsProcessed(read);
  telq::FreeObject(table);
}
BENCHMARK(ForwardScanThroughTheCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  telq::EngineStartup();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::filesystem::path dir = std::filesystem::path(BenchTable()).parent_path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
