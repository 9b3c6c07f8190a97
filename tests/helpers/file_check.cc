/*
 * Parses a table and a memo file straight from their bytes and reports what is wrong as lines of
 * text, an empty list meaning nothing was found. ReadRawTable finds the fields and counts the
 * whole records, LiveMemoBlocks walks those records for the block numbers they name, and
 * CheckMemoFile asks a TRawMemo for the span at each of them. For dBase IV the free runs join the
 * same list of spans, so one sweep in FindOverlaps covers memos and free space together. Spans are
 * half-open and counted in blocks of the memo file's own size.
 */
#include "tests/helpers/file_check.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "tests/helpers/dbf_builder.h"

namespace telq::test {

namespace {

// A number that would run past the end reads as 0 here and in the two functions below, so a
// cut-off file can still be parsed; ReadLe32 and ReadBe32 by themselves throw.
uint32_t Le16At(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t Le32At(const std::string& bytes, std::size_t at) {
  return at + 4 > bytes.size() ? 0 : ReadLe32(bytes, at);
}

uint32_t Be32At(const std::string& bytes, std::size_t at) {
  return at + 4 > bytes.size() ? 0 : ReadBe32(bytes, at);
}

// Rounds up: with blocks of 512, 512 bytes take 1 block, 513 take 2 and 0 take none. blockSize
// must be above 0.
int64_t BlocksFor(int64_t bytes, int64_t blockSize) {
  return (bytes + blockSize - 1) / blockSize;
}

std::string SpanText(const TMemoSpan& span) {
  return "[" + std::to_string(span.First) + ", " + std::to_string(span.First + span.Count) + ")";
}

// One named span among others that must not share a block.
struct TOwnedSpan {
  TMemoSpan Span;
  std::string Owner;
};

// Every pair of spans that share a block, found in one sweep by first block.
void FindOverlaps(std::vector<TOwnedSpan> spans, std::vector<std::string>& problems) {
  std::sort(spans.begin(), spans.end(),
            [](const TOwnedSpan& a, const TOwnedSpan& b) { return a.Span.First < b.Span.First; });
  // The span that reaches furthest so far, which need not be the previous one: after [1, 10) and
  // [2, 3), the span [5, 6) still meets the first. It points into spans, which must not change
  // after the sort.
  const TOwnedSpan* reaching = nullptr;
  for (const TOwnedSpan& span : spans) {
    // Strictly less, since the end is exclusive: [1, 3) and [3, 4) touch but share nothing.
    if (reaching != nullptr && span.Span.First < reaching->Span.First + reaching->Span.Count) {
      problems.push_back(span.Owner + " " + SpanText(span.Span) + " shares blocks with " +
                         reaching->Owner + " " + SpanText(reaching->Span));
    }
    if (reaching == nullptr ||
        span.Span.First + span.Span.Count > reaching->Span.First + reaching->Span.Count) {
      reaching = &span;
    }
  }
}

}  // namespace

std::string TRawTable::Record(int64_t n) const {
  if (n < 1 || n > Whole) return {};
  return Bytes.substr(HeaderLength + static_cast<std::size_t>(n - 1) * RecordLength, RecordLength);
}

const TRawField* TRawTable::Field(const std::string& name) const {
  for (const TRawField& field : Fields) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

std::string TRawTable::Value(const std::string& record, const std::string& name) const {
  const TRawField* field = Field(name);
  // Offsets start at 1, so the empty string Record gives for a number out of range ends here as an
  // empty value.
  if (field == nullptr || field->Offset >= record.size()) return {};
  return record.substr(field->Offset, field->Width);
}

TRawTable ReadRawTable(const std::string& path) {
  TRawTable table;
  table.Bytes = ReadBytes(path);
  const std::string& b = table.Bytes;
  // RecordLength stays 0 on this path, which CheckTable reports as a missing header.
  if (b.size() < 32) return table;
  table.HeaderCount = Le32At(b, 4);
  table.HeaderLength = Le16At(b, 8);
  table.RecordLength = Le16At(b, 10);
  // Byte 0 of a record is the deletion flag, so the first field starts at 1.
  uint32_t offset = 1;
  // Descriptors are 32 bytes each and end at the 0x0D mark, the header length or the end of the
  // bytes, whichever comes first. A header length of 97 leaves room for two, at 32 and 64.
  for (std::size_t at = 32; at + 32 <= table.HeaderLength && at + 32 <= b.size() && b[at] != 0x0D;
       at += 32) {
    TRawField field;
    const std::string_view name(b.data() + at, 11);
    // A name that fills all 11 bytes has no zero; find then gives npos and the whole view is
    // taken.
    field.Name = std::string(name.substr(0, name.find('\0')));
    field.Type = b[at + 11];
    TFieldSpec spec{field.Name, field.Type, static_cast<uint8_t>(b[at + 16]),
                    static_cast<uint8_t>(b[at + 17])};
    field.Offset = offset;
    field.Width = SpecWidth(spec);
    offset += field.Width;
    table.Fields.push_back(field);
  }
  // The first test keeps the division below from dividing by zero. With 250 bytes of data and
  // records of 100, Whole is 2 and Tail is 50.
  if (table.RecordLength > 0 && b.size() > table.HeaderLength) {
    const int64_t data = static_cast<int64_t>(b.size()) - table.HeaderLength;
    table.Whole = data / table.RecordLength;
    table.Tail = data - table.Whole * table.RecordLength;
  }
  return table;
}

TRawMemo::TRawMemo(TMemoKind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {
  uint32_t size = 512;
  if (kind_ == TMemoKind::Dbase4) size = Le32At(bytes_, 20);
  // The FoxPro size is the big-endian 16-bit number at bytes 6 and 7, the low half of the four
  // read at 4.
  if (kind_ == TMemoKind::Fox) size = Be32At(bytes_, 4) & 0xFFFF;
  // Never 0, because every block calculation divides or multiplies by it.
  blockSize_ = size == 0 ? 512 : size;
}

int64_t TRawMemo::EndBlock() const {
  return BlocksFor(static_cast<int64_t>(bytes_.size()), blockSize_);
}

std::optional<TMemoSpan> TRawMemo::SpanAt(int64_t block) const {
  const int64_t position = block * blockSize_;
  if (block < 0 || position >= static_cast<int64_t>(bytes_.size())) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(position);
  int64_t length = 0;
  switch (kind_) {
    case TMemoKind::Dbase3: {
      const std::size_t mark = bytes_.find('\x1A', at);
      if (mark == std::string::npos) return std::nullopt;
      // Counts the mark and one byte after it. With blocks of 512, a text of 510 bytes fits one
      // block and a text of 511 takes two.
      length = static_cast<int64_t>(mark - at) + 2;
      break;
    }
    case TMemoKind::Dbase4:
      if (bytes_.compare(at, 2, "\xFF\xFF", 2) != 0) return std::nullopt;
      // This length already includes the 8 bytes of the memo's header; the FoxPro one below counts
      // the text alone, so 8 is added there.
      length = Le32At(bytes_, at + 4);
      break;
    case TMemoKind::Fox: {
      const uint32_t type = Be32At(bytes_, at);
      if (type > 1) return std::nullopt;
      length = int64_t{Be32At(bytes_, at + 4)} + 8;
      break;
    }
  }
  return TMemoSpan{block, std::max<int64_t>(1, BlocksFor(length, blockSize_))};
}

std::string TRawMemo::TextAt(int64_t block) const {
  // SpanAt has to succeed first: it proves that the block starts inside the file and, for dBase
  // III, that the search for the end mark below finds one.
  const std::optional<TMemoSpan> span = SpanAt(block);
  if (!span) return {};
  const std::size_t at = static_cast<std::size_t>(block * blockSize_);
  switch (kind_) {
    case TMemoKind::Dbase3:
      return bytes_.substr(at, bytes_.find('\x1A', at) - at);
    case TMemoKind::Dbase4:
      // A stored length below 8 would wrap around in unsigned arithmetic; raised to 8 it gives an
      // empty text.
      return bytes_.substr(at + 8, std::max<uint32_t>(Le32At(bytes_, at + 4), 8) - 8);
    case TMemoKind::Fox:
      return bytes_.substr(at + 8, Be32At(bytes_, at + 4));
  }
  return {};
}

int64_t TRawMemo::NextFree() const {
  const int64_t next = kind_ == TMemoKind::Fox ? Be32At(bytes_, 0) : Le32At(bytes_, 0);
  // A header number that lies before the end of the file or inside the header is passed over. With
  // FoxPro blocks of 64 bytes the answer is at least 8.
  return std::max({next, EndBlock(), BlocksFor(512, blockSize_)});
}

std::vector<TMemoSpan> TRawMemo::FreeRuns(std::vector<std::string>& problems) const {
  std::vector<TMemoSpan> runs;
  if (kind_ != TMemoKind::Dbase4) return runs;
  const int64_t lowest = BlocksFor(32, blockSize_);
  const int64_t end = std::max(EndBlock(), lowest);
  int64_t cur = Le32At(bytes_, 0);
  while (cur != end) {
    if (cur > end) break;  // an allocation at the end whose memo never reached the file
    if (cur < lowest) {
      problems.push_back("the free list links to the header");
      break;
    }
    // Sound runs each start at a different block from lowest up to end, so there are fewer than
    // end of them. Reaching that many means a block was visited twice.
    if (static_cast<int64_t>(runs.size()) >= end) {
      problems.push_back("the free list runs in a loop");
      break;
    }
    const std::size_t at = static_cast<std::size_t>(cur * blockSize_);
    const TMemoSpan run{cur, Le32At(bytes_, at + 4)};
    // A bad run is reported but still kept and its link followed, so the overlap sweep sees it
    // too.
    if (run.Count < 1 || run.First + run.Count > end) {
      problems.push_back("free run " + SpanText(run) + " leaves the file of " +
                         std::to_string(end) + " blocks");
    }
    runs.push_back(run);
    cur = Le32At(bytes_, at);
  }
  return runs;
}

std::vector<std::string> CheckTable(const TRawTable& table) {
  std::vector<std::string> problems;
  if (table.Bytes.size() < 32 || table.RecordLength == 0) {
    problems.push_back("no table header");
  } else if (table.HeaderCount > table.Whole) {
    problems.push_back("the header counts " + std::to_string(table.HeaderCount) +
                       " records, the file holds " + std::to_string(table.Whole) + " whole ones");
  }
  return problems;
}

// The deletion flag is not looked at, so the memo of a deleted record counts as live too.
std::vector<std::pair<int64_t, int64_t>> LiveMemoBlocks(const TRawTable& table,
                                                        const std::string& field) {
  std::vector<std::pair<int64_t, int64_t>> live;
  for (int64_t n = 1; n <= table.Whole; ++n) {
    std::string value = table.Value(table.Record(n), field);
    // For an all-blank value find gives npos and everything is erased; the next line then gets
    // npos + 1, which is 0, and erases nothing more.
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
    const int64_t block = std::stoll(value);
    if (block >= 1) live.emplace_back(n, block);
  }
  return live;
}

std::vector<std::string> CheckMemoFile(const TRawMemo& memo,
                                       const std::vector<std::pair<int64_t, int64_t>>& live) {
  std::vector<std::string> problems;
  // The first block past the header: 1 for dBase IV, and for the others as many as 512 bytes fill,
  // such as 8 with blocks of 64.
  const int64_t firstBlock =
      memo.Kind() == TMemoKind::Dbase4 ? 1 : BlocksFor(512, memo.BlockSize());
  std::vector<TOwnedSpan> spans;
  int64_t liveEnd = 0;
  for (const auto& [record, block] : live) {
    const std::string owner = "record " + std::to_string(record) + "'s memo";
    const std::optional<TMemoSpan> span = memo.SpanAt(block);
    if (!span) {
      problems.push_back(owner + ": no memo at block " + std::to_string(block));
      continue;
    }
    if (block < firstBlock) problems.push_back(owner + " lies in the header");
    if (span->First + span->Count > memo.EndBlock()) {
      problems.push_back(owner + " " + SpanText(*span) + " leaves the file");
    }
    liveEnd = std::max(liveEnd, span->First + span->Count);
    // A memo with a problem of its own still joins the sweep. Two records that name the same block
    // are therefore reported as sharing it.
    spans.push_back({*span, owner});
  }
  if (memo.Kind() == TMemoKind::Dbase4) {
    for (const TMemoSpan& run : memo.FreeRuns(problems)) spans.push_back({run, "free run"});
  } else if (memo.NextFree() < liveEnd) {
    problems.push_back("the next free block " + std::to_string(memo.NextFree()) +
                       " lies inside a live memo");
  }
  FindOverlaps(std::move(spans), problems);
  return problems;
}

}  // namespace telq::test
