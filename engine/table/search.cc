// The record search: walks the records and compares a text with one field or with every field,
// by the field's type. The pattern and the typed forms of the text are worked out once per
// call; comparing a character field works on the record buffer itself and never allocates.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "engine/support/numbers.h"
#include "engine/support/text_finder.h"
#include "engine/table/dbf_table.h"

namespace telq {

namespace {

// The search's operation code in its progress reports.
constexpr int32_t SearchOperation = 21;

// What the read cache may take of the memory the program has left. The Win32 run time answers
// a constant; the DOS program's free heap is stood for by a figure well above the cache's size.
constexpr int32_t CacheMemoryAvailable = IsW32 ? 0x100000 : 0x40000;
constexpr int32_t CacheHeadroom = 16384;
// One fill is one transfer: the DOS call moves at most 65,535 bytes; the Win32 program reads
// 128 KiB at once. A larger block saves no time on the transfers, and costs the pages it takes
// when it is first filled and what is read in vain each time the program makes something
// observable before the walk has used it up.
constexpr int32_t CacheSizeLimit = IsDos ? 0xFFFF : 0x20000;

// A position in a memo is 16 bits wide; a sum past that stays at the largest position instead
// of wrapping into a false one (or into 0, which would read as no match).
constexpr int32_t PositionLimit = 0xFFFF;

// A value as the DOS program's 48-bit real holds it: a significand of 40 bits, and nothing
// smaller than 2^-128. Values beyond its largest keep their size at that precision, so that two
// different huge values never become equal.
[[maybe_unused]] long double Real48(long double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int exponent = 0;
  const long double significand = std::frexp(x, &exponent);
  if (exponent < -127) return 0;
  return std::ldexp(std::nearbyint(std::ldexp(significand, 40)), exponent - 40);
}

// The text's number in the build's real type.
using TSearchReal = std::conditional_t<IsW32, double, long double>;

TSearchReal BuildReal(long double x) {
  if constexpr (IsW32) {
    return static_cast<double>(x);
  } else {
    return Real48(x);
  }
}

bool SameBuildReal(long double stored, TSearchReal textValue, long double textExact) {
  const TSearchReal value = BuildReal(stored);
  if (std::isfinite(value) && std::isfinite(textValue)) return value == textValue;
  // Past the range of the build's real both sides keep their full precision.
  return stored == textExact;
}

// One field of the search's range, as the table laid it out.
struct TSearchField {
  TFieldNo No = 0;
  char Type = 0;
  uint32_t Offset = 0;
  uint32_t Width = 0;
};

// First occurrence of pattern in value, 1-based; 0 for none and for an empty pattern.
int32_t Position(std::string_view value, std::string_view pattern) {
  return TTextFinder(pattern).Find(value);
}

// Whether the move from record from went forward (or reached the end). A move that fails
// without either (a read error whose report came back) ends the walk instead of trying the same
// record for ever.
bool MovedOn(const TDbfTable& table, int32_t from) {
  return table.Eof || (table.ActiveOrder == nullptr ? table.RecNo > from : table.RecNo != from);
}

// The walk from the record the table stands on: each record is compared, each one that does
// not match is reported and left for the next one, until a match (its result is the answer),
// the end, or a record past lastRec (0 for none). One walk for both ways of comparing a
// record: the general one and the plain look through one character field.
template <class TCompare>
int32_t Walk(TDbfTable& table, int32_t lastRec, int32_t& progress, TCompare compare) {
  while (!table.Eof && (lastRec == 0 || table.RecNo <= lastRec)) {
    if (const int32_t result = compare()) return result;
    ++progress;
    table.NotifyStatus(SearchOperation, progress, 0);
    const int32_t from = table.RecNo;
    table.GoTo(GoNext);
    if (!MovedOn(table, from)) break;
  }
  return 0;
}

// One character field compared with every option bit clear, as this system searches: the
// pattern anywhere in the stored bytes. It compares the record buffer, or a record's bytes
// where the read cache holds them.
class TPlainField {
 public:
  TPlainField(const TTextFinder& finder, const TSearchField& field, int32_t recordLength,
              std::size_t bufferSize)
      : Finder(finder),
        No(field.No),
        Offset(field.Offset),
        // Never past the record's end; the search may read on to the buffer's end.
        Width(field.Offset < RecordEnd(recordLength, bufferSize)
                  ? std::min<std::size_t>(field.Width,
                                          RecordEnd(recordLength, bufferSize) - field.Offset)
                  : 0),
        Steps(finder.StepsFor(Width)) {
    const std::string_view pattern = finder.Pattern();
    // Bytes as they lie, so that the words compare the same in either byte order.
    std::array<char, sizeof Head> head{};
    std::array<unsigned char, sizeof Head> mask{};
    const std::size_t size = std::min(pattern.size(), sizeof Head);
    std::copy_n(pattern.data(), size, head.data());
    std::fill_n(mask.data(), size, 0xFF);
    std::memcpy(&Head, head.data(), sizeof Head);
    std::memcpy(&HeadMask, mask.data(), sizeof HeadMask);
  }

  // Whether the field of the record at data, whose buffer ends at end, begins with the pattern:
  // a hit at position 1, where Find would answer 1.
  bool StartsWithPattern(const char* data, const char* end) const {
    const std::string_view pattern = Finder.Pattern();
    if (pattern.empty() || Width < pattern.size()) return false;
    const char* const value = data + Offset;
    if (end - value < static_cast<std::ptrdiff_t>(sizeof Head)) {
      return std::memcmp(value, pattern.data(), pattern.size()) == 0;
    }
    uint64_t word = 0;
    std::memcpy(&word, value, sizeof word);
    if (((word ^ Head) & HeadMask) != 0) return false;
    return pattern.size() <= sizeof Head ||
           std::memcmp(value + sizeof Head, pattern.data() + sizeof Head,
                       pattern.size() - sizeof Head) == 0;
  }

  // The position of the pattern in the field of the record at data, whose buffer ends at end.
  int32_t Find(const char* data, const char* end) const {
    if (Width == 0) return 0;
    const char* const value = data + Offset;
    if (Steps.Count != 0 && static_cast<std::size_t>(end - value) >= Steps.Reach) {
      return Finder.FindInSteps(value, Steps);
    }
    return Finder.Find({value, Width});
  }

  // Of count records laid recordLength bytes apart from data on, each with the word Head is
  // compared with readable at its field: the index of the first whose field begins with the
  // pattern, count for none.
  [[gnu::noinline]] std::size_t StartInStrides(const char* data, int32_t recordLength,
                                               std::size_t count) const {
    const std::string_view pattern = Finder.Pattern();
    if (pattern.empty() || Width < pattern.size()) return count;
    const uint64_t head = Head;
    const uint64_t mask = HeadMask;
    const auto stride = static_cast<std::size_t>(recordLength);
    const char* v = data + Offset;
    for (std::size_t i = 0; i < count; ++i, v += stride) {
      uint64_t word = 0;
      std::memcpy(&word, v, sizeof word);
      if (((word ^ head) & mask) == 0 && (pattern.size() <= sizeof Head ||
                                          std::memcmp(v + sizeof Head, pattern.data() + sizeof Head,
                                                      pattern.size() - sizeof Head) == 0)) {
        return i;
      }
    }
    return count;
  }

  // Of the records laid one after the other in bytes bytes, how many from the first on have
  // room behind their field for StartInStrides.
  std::size_t RecordsInStartReach(std::size_t bytes, int32_t recordLength) const {
    const std::size_t needed = Offset + sizeof Head;
    if (recordLength <= 0 || bytes < needed) return 0;
    return (bytes - needed) / static_cast<std::size_t>(recordLength) + 1;
  }

  // Of the records laid one after the other in bytes bytes, how many from the first on have
  // room behind their field for FindInReach.
  std::size_t RecordsInReach(std::size_t bytes, int32_t recordLength) const {
    const std::size_t needed = Offset + Steps.Reach;
    if (Width == 0 || Steps.Count == 0 || recordLength <= 0 || bytes < needed) return 0;
    return (bytes - needed) / static_cast<std::size_t>(recordLength) + 1;
  }

  // Of count records that RecordsInReach counted, laid recordLength bytes apart from data on:
  // the index of the first whose field holds the pattern, with its position in at; count for
  // none.
  std::size_t FindInReach(const char* data, int32_t recordLength, std::size_t count,
                          int32_t& at) const {
    return Finder.FindInStrides(data + Offset, recordLength, count, Steps, at);
  }

  // FindInReach from the record at data backwards: how many records from it on back hold no
  // pattern, count for none.
  std::size_t FindInReachBackwards(const char* data, int32_t recordLength,
                                   std::size_t count) const {
    int32_t at = 0;
    return Finder.FindInStrides(data + Offset, -std::ptrdiff_t{recordLength}, count, Steps, at);
  }

  // The end of the record's bytes in a buffer of bufferSize bytes.
  static std::size_t RecordEnd(int32_t recordLength, std::size_t bufferSize) {
    return std::min(bufferSize, static_cast<std::size_t>(std::max(recordLength, 0)));
  }

  const TTextFinder& Finder;
  TFieldNo No;
  uint32_t Offset;
  std::size_t Width;
  TFinderSteps Steps;
  // The pattern's first eight bytes (fewer when it is shorter, the rest masked off) as a word
  // loaded from a field.
  uint64_t Head = 0;
  uint64_t HeadMask = 0;
};

// The record buffer against the plain field, while the buffer keeps the shape that the field
// was laid out for.
struct TPlainFieldCompare {
  int32_t operator()() const {
    FieldNo = static_cast<uint16_t>(Field.No);
    const std::vector<uint8_t>& record = Table.Record;
    const char* const data = reinterpret_cast<const char*>(record.data());
    if (record.size() == BufferSize && Table.RecordLength == Length) {
      return Field.Find(data, data + record.size());
    }
    return TPlainField(Field.Finder, Whole, Table.RecordLength, record.size())
        .Find(data, data + record.size());
  }

  TDbfTable& Table;
  uint16_t& FieldNo;
  const TPlainField& Field;
  const TSearchField& Whole;
  std::size_t BufferSize;
  int32_t Length;
};

// A caller's acceptance, worked out against the table's fields once per call: each prefix as
// the span of its field in a record (cut where the record ends, as the field's stored text is).
class TAcceptTest {
 public:
  static constexpr std::size_t PrefixLimit = 8;

  // Whether the acceptance could be laid out: every field is known and there are not too many.
  bool Prepare(TDbfTable& table, const TSearchAcceptance& acceptance) {
    AnyPosition = acceptance.AnyPosition;
    if (acceptance.Prefixes.size() > PrefixLimit) return false;
    for (const TSearchAcceptance::TPrefix& prefix : acceptance.Prefixes) {
      TFieldNo n = 0;
      if (!table.FindField(prefix.FieldName, n)) return false;
      const TFieldSpan field = table.FieldSpan(table.Fields[static_cast<std::size_t>(n - 1)]);
      TSpan& span = Spans[Count++];
      span.No = n;
      span.Start = field.Start;
      span.Size = field.Size;
      span.Value = prefix.Value;
      // The stored text ends at its first NUL, so a value that holds one never begins it.
      span.Never = span.Value.empty() || span.Value.find('\0') != std::string_view::npos ||
                   span.Value.size() > span.Size;
    }
    return true;
  }

  // Whether a hit at result in the record at data is taken.
  bool Takes(const uint8_t* data, int32_t result) const {
    if (!AnyPosition && result != 1) return false;
    for (std::size_t i = 0; i < Count; ++i) {
      const TSpan& span = Spans[i];
      if (span.Never || std::memcmp(data + span.Start, span.Value.data(), span.Value.size()) != 0) {
        return false;
      }
    }
    return true;
  }

  // The field that the last prefix test of a taken hit looked at, or 0 without prefixes.
  TFieldNo LastTested() const { return Count == 0 ? 0 : Spans[Count - 1].No; }

  // Whether only a hit at the start of the field is taken.
  bool StartOnly() const { return !AnyPosition; }

 private:
  struct TSpan {
    TFieldNo No = 0;
    std::size_t Start = 0;
    std::size_t Size = 0;
    std::string_view Value;
    bool Never = false;
  };
  bool AnyPosition = true;
  std::array<TSpan, PrefixLimit> Spans{};
  std::size_t Count = 0;
};

// The records after the one the table stands on that the walk may pass over without reading
// them into the record buffer: those the read cache serves as it is, up to the one before the
// last of them (which the next move then reads, so that the walk goes on from a real record),
// stopping before the first record whose hit the caller takes. A hit it does not take is noted
// in lastHit, as the call that found it would have left it.
int32_t PassOverInCache(const TDbfTable& table, const TPlainField& field, const TAcceptTest& accept,
                        int32_t lastRec, int32_t& lastHit) {
  const int32_t length = table.RecordLength;
  const int64_t current = table.RecNo;
  const int64_t next = table.HeaderLength + current * int64_t{length};
  if (!table.CacheOn || next > std::numeric_limits<int32_t>::max() ||
      !table.CacheHolds(static_cast<int32_t>(next)) ||
      table.CacheBuffer.size() < static_cast<std::size_t>(table.CacheEnd - table.CacheStart)) {
    return 0;
  }
  // The last record the cache serves without a fill, and never one the walk would not reach.
  int64_t last = current + 1 + (int64_t{table.CacheEnd} - length - 1 - next) / length;
  last = std::min<int64_t>(last, table.RecordCount);
  if (lastRec != 0) last = std::min<int64_t>(last, lastRec);
  if (last - current < 2) return 0;

  const auto* const buffer = table.CacheBuffer.data();
  const auto held = static_cast<std::size_t>(table.CacheEnd - table.CacheStart);
  const char* const end = reinterpret_cast<const char*>(buffer) + held;
  const auto first = static_cast<std::size_t>(next - table.CacheStart);
  // All but the last few records of a block have room behind their field for the finder's
  // steps, and are looked through without a check of their own.
  const int64_t inReach = std::min<int64_t>(
      last, current + 1 + static_cast<int64_t>(field.RecordsInReach(held - first, length)));
  // Record n of the block.
  const auto bytesOf = [&](int64_t n) {
    return reinterpret_cast<const char*>(buffer + first) + (n - current - 1) * length;
  };
  if (accept.StartOnly()) {
    // Only a hit at the start of the field can be taken, so the pattern is looked for there
    // alone: over the first few records (a listing's next line is often near), then, where none
    // is taken, anywhere up to the first record that holds it, and from that one on at the start
    // again. Of the hits further in, which are not taken either, only the last one counts: a
    // walk that takes nothing ends on it. It is looked for once the run is passed, from the end
    // of what may hold it backwards, and never before the last hit known.
    constexpr int64_t NearRecords = 32;
    const int64_t inStartReach = std::min<int64_t>(
        last, current + 1 + static_cast<int64_t>(field.RecordsInStartReach(held - first, length)));
    int64_t known = current;
    // The records from n up to stop at the start of the field: whether one was taken, at n.
    const auto takeAtStart = [&](int64_t& n, int64_t stop) {
      while (n < stop) {
        if (n < inStartReach) {
          const int64_t run = std::min(stop, inStartReach);
          n += static_cast<int64_t>(
              field.StartInStrides(bytesOf(n), length, static_cast<std::size_t>(run - n)));
          if (n == run) continue;
        } else if (!field.StartsWithPattern(bytesOf(n), end)) {
          ++n;
          continue;
        }
        if (accept.Takes(reinterpret_cast<const uint8_t*>(bytesOf(n)), 1)) return true;
        known = n++;
      }
      return false;
    };
    int64_t n = current + 1;
    const int64_t near = std::min(last, n + NearRecords);
    if (takeAtStart(n, near)) return static_cast<int32_t>(n - 1 - current);
    // Anywhere, up to the first record that holds the pattern.
    int64_t next = near;
    while (next < last) {
      int32_t at = 0;
      if (next < inReach) {
        next += static_cast<int64_t>(
            field.FindInReach(bytesOf(next), length, static_cast<std::size_t>(inReach - next), at));
        if (next < inReach) break;
      } else if (field.Find(bytesOf(next), end) != 0) {
        break;
      } else {
        ++next;
      }
    }
    // Where the last hit may lie: up to the near records' end when the rest holds none.
    int64_t hit = near - 1;
    if (next < last) {
      known = next;
      n = next;
      if (takeAtStart(n, last)) return static_cast<int32_t>(n - 1 - current);
      hit = last - 1;
    }
    while (hit > known && hit >= inReach && field.Find(bytesOf(hit), end) == 0) --hit;
    if (hit > known && hit < inReach) {
      const auto count = static_cast<std::size_t>(hit - known);
      hit -= static_cast<int64_t>(field.FindInReachBackwards(bytesOf(hit), length, count));
    }
    if (hit > current) lastHit = static_cast<int32_t>(hit);
    return static_cast<int32_t>(last - 1 - current);
  }
  int64_t n = current + 1;
  while (n < last) {
    int32_t result = 0;
    if (n < inReach) {
      // The run of records in reach up to the first that holds the pattern.
      n += static_cast<int64_t>(
          field.FindInReach(bytesOf(n), length, static_cast<std::size_t>(inReach - n), result));
      if (n == inReach) continue;
    } else if ((result = field.Find(bytesOf(n), end)) == 0) {
      ++n;
      continue;
    }
    if (accept.Takes(reinterpret_cast<const uint8_t*>(bytesOf(n)), result)) {
      return static_cast<int32_t>(n - 1 - current);
    }
    lastHit = static_cast<int32_t>(n);
    ++n;
  }
  return static_cast<int32_t>(last - 1 - current);
}

// The walk of the plain field where nothing of the table can tell it from the general one: the
// records that the read cache holds are looked through where they lie, and only the one the
// walk stops on is read into the record buffer. A hit that accept does not take goes on with
// the next record, as the next call of the search would; lastHit is the last of those. On the
// last record such a hit ends the walk all the same: the next call starts there. Progress
// reports would do nothing and are left out. With read clear the table stands on its record by
// number only, and the walk starts with the record after it.
int32_t PlainWalk(TDbfTable& table, int32_t lastRec, const TPlainField& field,
                  const TPlainFieldCompare& compare, const TAcceptTest& accept, int32_t& lastHit,
                  bool read) {
  while (!table.Eof && (lastRec == 0 || table.RecNo <= lastRec)) {
    if (!read) {
      read = true;
    } else if (const int32_t result = compare()) {
      if (accept.Takes(table.Record.data(), result) || table.RecNo >= table.RecordCount) {
        return result;
      }
      lastHit = table.RecNo;
    }
    table.RecNo += PassOverInCache(table, field, accept, lastRec, lastHit);
    const int32_t from = table.RecNo;
    table.GoTo(GoNext);
    if (!MovedOn(table, from)) break;
  }
  return 0;
}

// Where record n lies in the file, or -1 where the file interface cannot reach it.
int32_t RecordPosition(const TDbfTable& table, int64_t n) {
  const int64_t position = table.HeaderLength + (n - 1) * int64_t{table.RecordLength};
  return position >= table.HeaderLength && position <= std::numeric_limits<int32_t>::max()
             ? static_cast<int32_t>(position)
             : -1;
}

// The frame of every search call around its walk: the progress reports, the table's position,
// record state and order saved and given back, the read cache switched on for the walk, the
// start record, and the table left on the hit, else on the last hit that the walk passed over
// (lastHit), else where it stood. walk(progress, lastHit, read) answers the result from the
// start record on; read is clear when the table stands on the record before it by number only.
// lastTested is the field that the caller's own test of a hit looked at last. With plain (the
// slots are this class's own and the hooks at their defaults, so that a move only reads and a
// progress report does nothing) the reports are left out, and so is every read that a later one
// undoes or that would change nothing.
template <class TWalkFn>
uint16_t SearchFrame(TDbfTable& table, uint16_t options, int32_t& recNo, int32_t lastRec,
                     TFieldNo lastTested, bool plain, TWalkFn walk) {
  int32_t progress = 1;
  int32_t result = 0;
  if (!plain) table.NotifyStatus(-1, SearchOperation, table.RecordCount);

  const int32_t savedRecord = table.RecNo;
  TBaseObject* const savedOrder = table.ActiveOrder;
  if ((options & SearchKeepFilter) == 0) table.RecordState = RecordStateSearching;
  if ((options & SearchKeepOrder) == 0) table.ActiveOrder = nullptr;
  const bool savedCache = table.CacheOn;
  if (table.ActiveOrder == nullptr) table.SetReadCache(true);

  // A walk that passes over hits the caller does not take ends as the last call that found one
  // would have: on that hit.
  int32_t lastHit = 0;
  std::exception_ptr escaped;
  try {
    bool started = false;
    bool read = true;
    if (recNo <= 0) {
      started = table.GoTo(GoFirst) || table.Eof;
    } else if (plain && table.ShowDeleted && recNo < table.RecordCount &&
               (lastRec == 0 || recNo < lastRec) &&
               table.CacheServesRecord(RecordPosition(table, recNo)) &&
               table.CacheServesRecord(RecordPosition(table, int64_t{recNo} + 1))) {
      // GoTo and Skip(1) would read the start record and the one after it from the cache, and
      // the walk reads every record it stops on: it goes on from the start record's number.
      table.RecNo = recNo;
      table.Eof = false;
      table.Bof = false;
      started = true;
      read = false;
    } else {
      const int32_t from = recNo;
      table.GoTo(recNo);
      table.Skip(1);
      started = MovedOn(table, from);
    }
    if (started) result = walk(progress, lastHit, read);
  } catch (...) {
    escaped = std::current_exception();
  }

  table.RecordState = RecordStateRead;
  // The hit is read again where the cache still holds it as it is: nothing observable happened
  // since the walk read it, so the file would give the same bytes.
  const int32_t hitPosition = result != 0 ? RecordPosition(table, table.RecNo) : -1;
  const bool rereadCached = hitPosition >= 0 && table.CacheOn && table.CacheHolds(hitPosition);
  if (!rereadCached) table.SetReadCache(savedCache);
  table.ActiveOrder = savedOrder;
  try {
    if (result != 0) {
      recNo = table.RecNo;
      // The walk's last move read the hit, and the bytes it would read again are those.
      if (!(plain && table.CacheServesRecord(hitPosition))) table.GoTo(recNo);
      if (lastTested != 0) table.FieldAt(lastTested);
    } else if (lastHit > 0) {
      recNo = lastHit;
      table.GoTo(lastHit);
    } else if (savedRecord > 0) {
      table.GoTo(savedRecord);
    }
  } catch (...) {
    // The first error is the one that goes on; a second one on the way back is dropped.
    if (!escaped) escaped = std::current_exception();
  }
  if (rereadCached) table.SetReadCache(savedCache);
  if (!plain) table.NotifyStatus(0, progress, 0);
  if (escaped) std::rethrow_exception(escaped);
  return static_cast<uint16_t>(result);
}

}  // namespace

// What a plain search works out from its text, its field and the caller's acceptance, kept by
// the table from one call to the next: a look-up that goes on call after call with the same
// ones prepares them once. It is never moved, so its parts may refer to each other.
struct TPlainSearch {
  TPlainSearch(TDbfTable& table, const std::string& text, uint16_t fieldNo,
               const TSearchAcceptance* acceptance)
      : Text(text),
        FieldNo(fieldNo),
        Accepting(acceptance != nullptr),
        Acceptance(acceptance != nullptr ? *acceptance : TSearchAcceptance{}),
        RecordLength(table.RecordLength),
        BufferSize(table.Record.size()),
        Pattern(text.substr(0, std::min(text.size(), SearchPatternLimit))),
        Finder(Pattern),
        Whole{static_cast<TFieldNo>(fieldNo), table.FieldTypeOf(fieldNo),
              table.FieldOffset(fieldNo), table.FieldLength(fieldNo)},
        Field(Finder, Whole, RecordLength, BufferSize),
        Fits(Whole.Type == 'C' && (!Accepting || Accept.Prepare(table, Acceptance))) {}

  // Whether it was made for these arguments and a table of this shape.
  bool MadeFor(const TDbfTable& table, const std::string& text, uint16_t fieldNo,
               const TSearchAcceptance* acceptance) const {
    return FieldNo == fieldNo && RecordLength == table.RecordLength &&
           BufferSize == table.Record.size() && Accepting == (acceptance != nullptr) &&
           Text == text && (acceptance == nullptr || Acceptance == *acceptance);
  }

  const std::string Text;
  const uint16_t FieldNo;
  const bool Accepting;
  const TSearchAcceptance Acceptance;
  const int32_t RecordLength;
  const std::size_t BufferSize;
  const std::string Pattern;
  const TTextFinder Finder;
  const TSearchField Whole;
  const TPlainField Field;
  TAcceptTest Accept;
  // Whether the walk over the read cache can take this search: a character field, and every
  // field that the acceptance names exists.
  const bool Fits;
};

void TPlainSearchDelete::operator()(TPlainSearch* search) const {
  delete search;
}

TSearchPattern MakeSearchPattern(std::string_view text, uint16_t options) {
  TSearchPattern p;
  text = text.substr(0, std::min(text.size(), SearchPatternLimit));
  p.IgnoreCase = (options & SearchIgnoreCase) != 0;
  p.Pattern = p.IgnoreCase ? UpperText(text) : std::string(text);
  const bool wholeField = (options & SearchWholeField) != 0;
  if ((options & SearchWildcards) != 0) {
    const std::string& t = p.Pattern;
    p.AnyStart = !t.empty() && t.front() == '*';
    p.AnyEnd = !t.empty() && t.back() == '*';
    if (p.AnyStart) p.Pattern.erase(0, 1);
    if (p.AnyEnd && !p.Pattern.empty()) p.Pattern.pop_back();
    // A leading "*" makes "?" an ordinary byte: the masking counts from the value's start.
    p.QuestionMarks = !p.AnyStart && p.Pattern.find('?') != std::string::npos;
    p.WholeField = wholeField && !p.AnyStart && !p.AnyEnd && !p.QuestionMarks;
  } else {
    p.AnyStart = (options & SearchStartOnly) == 0;
    p.AnyEnd = !wholeField;
    p.QuestionMarks = false;
    p.WholeField = wholeField;
  }
  return p;
}

int32_t MatchText(TSearchPattern& p, std::string_view value) {
  const std::string_view pattern = p.Pattern;
  if (value.size() < pattern.size()) return 0;
  if (p.IgnoreCase || p.QuestionMarks) {
    // Scratch was sized for the widest value of the call, so this copy does not allocate.
    p.Scratch.assign(value);
    if (p.IgnoreCase) UpperBuffer(p.Scratch.data(), p.Scratch.size());
    if (p.QuestionMarks) {
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '?') p.Scratch[i] = '?';
      }
    }
    value = p.Scratch;
  }
  if (p.WholeField) {
    std::size_t end = value.size();
    while (end > pattern.size() && value[end - 1] == ' ') --end;
    return value.substr(0, end) == pattern ? 1 : 0;
  }
  const int32_t r = Position(value, pattern);
  if (r == 0 || (r > 1 && !p.AnyStart)) return 0;
  if (p.AnyEnd) return r;
  const std::string_view trimmed = TrimRightBlanksView(value);
  if (static_cast<std::size_t>(r) + pattern.size() - 1 < trimmed.size()) return 0;
  return r;
}

void TDbfTable::SetReadCache(bool on) {
  // A table without a record length has nothing to cache (and would divide by zero).
  if (!CacheAllowed || RecordLength <= 0) on = false;
  if (on && CacheOn) return;
  CacheOn = on;
  // Switched off, the cache keeps its block and what it holds until the table closes: the next
  // search (as a rule the next call of a look-up) goes on with it as long as nothing observable
  // happened in between (CacheHolds).
  if (!on) return;
  const int32_t available = CacheMemoryAvailable;
  int32_t size = available > CacheSizeLimit ? CacheSizeLimit : available - CacheHeadroom;
  size -= size % RecordLength;
  if (size < RecordLength) size = RecordLength;
  if (size == CacheSize && CacheBuffer.size() == static_cast<std::size_t>(size)) return;
  CacheSize = size;
  // A new block: what it held before is never served again (CacheStart), so it is not cleared.
  CacheBuffer.clear();
  CacheBuffer.resize(static_cast<std::size_t>(CacheSize));
  CacheStart = -1;
  CacheFill = 0;
  CacheRecords = CacheSize / RecordLength;
}

const TPlainSearch* TDbfTable::PlainSearchFor(const std::string& text, uint16_t fieldNo,
                                              const TSearchAcceptance* acceptance) {
  if (SearchOptions != 0 || !ShowDeleted || !CacheAllowed || RecordLength <= 0) return nullptr;
  if (text.empty() || fieldNo < 1 || fieldNo > FieldCount) return nullptr;
  if (KeptPlainSearch == nullptr || !KeptPlainSearch->MadeFor(*this, text, fieldNo, acceptance)) {
    KeptPlainSearch.reset(new TPlainSearch(*this, text, fieldNo, acceptance));
  }
  return KeptPlainSearch->Fits ? KeptPlainSearch.get() : nullptr;
}

uint16_t TDbfTable::Search(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                           int32_t lastRec) {
  // Only this class itself is known to replace no slot that the walk passes through.
  if (typeid(*this) == typeid(TDbfTable)) {
    if (const TPlainSearch* plain = PlainSearchFor(text, fieldNo, nullptr)) {
      return RunPlainSearch(*plain, fieldNo, recNo, lastRec);
    }
  }
  return RunSearch(text, fieldNo, recNo, lastRec);
}

bool TDbfTable::Accepts(const TSearchAcceptance& acceptance, uint16_t result) {
  if (!acceptance.AnyPosition && result != 1) return false;
  for (const TSearchAcceptance::TPrefix& prefix : acceptance.Prefixes) {
    const std::string value = RawTextByName(prefix.FieldName);
    if (prefix.Value.empty() || !std::string_view(value).starts_with(prefix.Value)) return false;
  }
  return true;
}

uint16_t TDbfTable::SearchAccepted(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                                   int32_t lastRec, const TSearchAcceptance& acceptance,
                                   bool plainSlots) {
  if (plainSlots) {
    if (const TPlainSearch* plain = PlainSearchFor(text, fieldNo, &acceptance)) {
      return RunPlainSearch(*plain, fieldNo, recNo, lastRec);
    }
  }
  const uint16_t asked = fieldNo;
  for (;;) {
    fieldNo = asked;
    const uint16_t result = Search(text, fieldNo, recNo, lastRec);
    if (result == 0 || Accepts(acceptance, result)) return result;
  }
}

uint16_t TDbfTable::RunPlainSearch(const TPlainSearch& plain, uint16_t& fieldNo, int32_t& recNo,
                                   int32_t lastRec) {
  // The general search asks for its field's layout first, which leaves it the last field asked
  // for.
  FieldAt(plain.Whole.No);
  const TPlainFieldCompare compare{*this,       fieldNo,       plain.Field,
                                   plain.Whole, Record.size(), RecordLength};
  for (;;) {
    const uint16_t result = SearchFrame(*this, 0, recNo, lastRec, plain.Accept.LastTested(), true,
                                        [&](int32_t&, int32_t& lastHit, bool read) {
                                          return PlainWalk(*this, lastRec, plain.Field, compare,
                                                           plain.Accept, lastHit, read);
                                        });
    // The hit as the table holds it now, read again or not, is the one the caller tests.
    if (result == 0 || plain.Accept.Takes(Record.data(), result)) return result;
    FieldAt(plain.Whole.No);
  }
}

uint16_t TDbfTable::RunSearch(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                              int32_t lastRec) {
  if (fieldNo > FieldCount || text.empty()) return 0;

  const uint16_t options = SearchOptions;
  const bool allFields = fieldNo == 0;
  const TFieldNo firstField = allFields ? 1 : static_cast<TFieldNo>(fieldNo);
  const TFieldNo lastField = allFields ? FieldCount : static_cast<TFieldNo>(fieldNo);

  // The fields of the range with the offsets the table computed when it was built (the running
  // sum of widths does not fit 16 bits once character fields are wide). One field, the common
  // case, needs no list of its own.
  TSearchField single;
  std::vector<TSearchField> several;
  std::size_t widest = SearchPatternLimit;
  for (TFieldNo f = firstField; f >= 1 && f <= lastField; ++f) {
    const TSearchField field{f, FieldTypeOf(f), FieldOffset(f), FieldLength(f)};
    if (allFields) {
      several.push_back(field);
    } else {
      single = field;
    }
    if (field.Type == 'C') widest = std::max<std::size_t>(widest, field.Width);
  }
  const std::span<const TSearchField> fields = allFields
                                                   ? std::span<const TSearchField>(several)
                                                   : std::span<const TSearchField>(&single, 1);

  TSearchPattern pattern = MakeSearchPattern(text, options);
  if (pattern.IgnoreCase || pattern.QuestionMarks) pattern.Scratch.reserve(widest);

  // The typed forms of the text, worked out only for a range that holds a typed field.
  const bool typed = std::any_of(fields.begin(), fields.end(),
                                 [](const TSearchField& field) { return field.Type != 'C'; });
  int32_t textDate = 0;
  long double textExact = 0;
  TSearchReal textNumber = 0;
  bool textIsNumber = false;
  if (typed) {
    textDate = TextToDate(text);
    if constexpr (IsW32) {
      textIsNumber = TextToReal(text, textNumber);
      textExact = textNumber;
    } else {
      textIsNumber = TextToReal(text, textExact);
      textNumber = BuildReal(textExact);
    }
    if (!textIsNumber) textNumber = 0, textExact = 0;
  }
  const bool textTruth = IsTruthText(std::string_view(text).substr(0, 1));

  // With every option bit clear (as this system searches) a character field is only looked
  // through for the pattern.
  const bool plainText = !pattern.IgnoreCase && !pattern.QuestionMarks && !pattern.WholeField &&
                         pattern.AnyStart && pattern.AnyEnd;
  const TTextFinder finder(pattern.Pattern);

  // The typed comparisons; character fields are compared in the walk itself.
  const auto compareTyped = [&](const TSearchField& field) -> int32_t {
    switch (field.Type) {
      case 'D':
        return DateNumber(field.No) == textDate ? 1 : 0;
      case 'F':
      case 'N':
        return textIsNumber && SameBuildReal(Number(field.No), textNumber, textExact) ? 1 : 0;
      case 'L':
        return !allFields && Logical(field.No) == textTruth ? 1 : 0;
      case 'M': {
        LoadMemo(field.No);
        const int32_t lines = MemoLineCount(field.No);
        int32_t sum = 0;
        for (int32_t i = 1; i <= lines; ++i) {
          const std::string line = MemoLine(field.No, i);
          const std::string_view cut(line.data(), std::min(line.size(), SearchPatternLimit));
          const int32_t r = MatchText(pattern, cut);
          if (r > 0) return std::min(sum + r, PositionLimit);
          // Every line end counts two bytes, whatever the memo holds; the whole line counts,
          // so that positions stay true after a line longer than the compared part.
          sum = static_cast<int32_t>(std::min<std::size_t>(
              static_cast<std::size_t>(sum) + line.size() + 2, PositionLimit));
        }
        return 0;
      }
      default:
        return 0;
    }
  };

  // The current record against the fields of the range: the first field that matches wins.
  const auto compareRecord = [&]() -> int32_t {
    // A character value is the field's bytes in the record buffer, never past its end.
    const std::size_t size = std::min(Record.size(), static_cast<std::size_t>(RecordLength));
    const char* const data = reinterpret_cast<const char*>(Record.data());
    const char* const end = data + Record.size();
    for (const TSearchField& field : fields) {
      fieldNo = static_cast<uint16_t>(field.No);
      int32_t r = 0;
      if (field.Type == 'C') {
        const std::string_view value =
            field.Offset < size
                ? std::string_view(data + field.Offset,
                                   std::min<std::size_t>(field.Width, size - field.Offset))
                : std::string_view();
        r = plainText ? finder.FindWithin(value, end) : MatchText(pattern, value);
      } else {
        r = compareTyped(field);
      }
      if (r != 0) return r;
    }
    return 0;
  };

  return SearchFrame(
      *this, options, recNo, lastRec, 0, false, [&](int32_t& progress, int32_t&, bool) {
        if (fields.size() == 1 && fields.front().Type == 'C' && plainText) {
          const TPlainField plainField(finder, fields.front(), RecordLength, Record.size());
          const TPlainFieldCompare compare{*this,          fieldNo,       plainField,
                                           fields.front(), Record.size(), RecordLength};
          return Walk(*this, lastRec, progress, compare);
        }
        return Walk(*this, lastRec, progress, compareRecord);
      });
}

}  // namespace telq
