// The parts that the record search's two walks share: the walk over records, the frame of
// every call around its walk, and the look through one character field with the default
// options. Only the search's own files and its tests include this (the folder is closed in
// cmake/layers.cmake).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/text_finder.h"
#include "engine/table/dbf_table.h"

namespace telq {

// The search's operation code in its progress reports.
inline constexpr int32_t SearchOperation = 21;

// One field of the search's range, as the table laid it out.
struct TSearchField {
  TFieldNo No = 0;
  char Type = 0;
  uint32_t Offset = 0;
  uint32_t Width = 0;
};

// Whether the move from record from went forward (or reached the end). A move that fails
// without either (a read error whose report came back) ends the walk instead of trying the same
// record for ever.
inline bool MovedOn(const TDbfTable& table, int32_t from) {
  return table.Eof || (table.ActiveOrder == nullptr ? table.RecNo > from : table.RecNo != from);
}

// The walk from the record the table stands on: each record is compared, each one that does
// not match is reported and left for the next one, until a match (its result is the answer),
// the end, or a record past lastRec (0 for none). One walk for both ways of comparing a
// record: the general one and the field finder's look through one character field.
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
class TFieldFinder {
 public:
  TFieldFinder(const TTextFinder& finder, const TSearchField& field, int32_t recordLength,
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

// The record buffer against the field finder, while the buffer keeps the shape that the field
// was laid out for.
struct TFieldFinderCompare {
  int32_t operator()() const {
    FieldNo = static_cast<uint16_t>(Field.No);
    const std::vector<uint8_t>& record = Table.Record;
    const char* const data = reinterpret_cast<const char*>(record.data());
    if (record.size() == BufferSize && Table.RecordLength == Length) {
      return Field.Find(data, data + record.size());
    }
    return TFieldFinder(Field.Finder, Whole, Table.RecordLength, record.size())
        .Find(data, data + record.size());
  }

  TDbfTable& Table;
  uint16_t& FieldNo;
  const TFieldFinder& Field;
  const TSearchField& Whole;
  std::size_t BufferSize;
  int32_t Length;
};

// Where record n lies in the file, or -1 where the file interface cannot reach it.
inline int32_t ReachablePosition(const TDbfTable& table, int64_t n) {
  const int64_t position = RecordPosition(table.HeaderLength, table.RecordLength, n);
  return position >= table.HeaderLength && position <= std::numeric_limits<int32_t>::max()
             ? static_cast<int32_t>(position)
             : -1;
}

// The frame of every search call around its walk: the progress reports, the table's position,
// record state and order saved and given back, the read cache switched on for the walk, the
// start record, and the table left on the hit, else on the last hit that the walk passed over
// (lastHit), else where it stood. walk(progress, lastHit, read) answers the result from the
// start record on; read is clear when the table stands on the record before it by number only.
// lastTested is the field that the caller's own test of a hit looked at last. With ownSlots (the
// slots are this class's own and the hooks at their defaults, so that a move only reads and a
// progress report does nothing) the reports are left out, and so is every read that a later one
// undoes or that would change nothing. The walk over the cache takes a listing's usual call by a
// short way of its own (TakeHitInBlock), which leaves the table as this frame does: what this
// frame leaves behind is what that one must leave.
template <class TWalkFn>
uint16_t SearchFrame(TDbfTable& table, uint16_t options, int32_t& recNo, int32_t lastRec,
                     TFieldNo lastTested, bool ownSlots, TWalkFn walk) {
  int32_t progress = 1;
  int32_t result = 0;
  if (!ownSlots) table.NotifyStatus(-1, SearchOperation, table.RecordCount);

  const int32_t savedRecord = table.RecNo;
  TBaseObject* const savedOrder = table.ActiveOrder;
  if ((options & SearchKeepFilter) == 0) table.RecordState = RecordStateSearching;
  if ((options & SearchKeepOrder) == 0) table.ActiveOrder = nullptr;
  const bool savedCache = table.Cache.CacheOn;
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
    } else if (ownSlots && table.ShowDeleted && recNo < table.RecordCount &&
               (lastRec == 0 || recNo < lastRec) &&
               table.Cache.ServesRecordAndNext(ReachablePosition(table, recNo),
                                               ReachablePosition(table, int64_t{recNo} + 1),
                                               table.RecordLength, table.HeaderLength)) {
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
  const int32_t hitPosition = result != 0 ? ReachablePosition(table, table.RecNo) : -1;
  // Whether the walk's last move read the hit from the cache as it is, so that a read of it
  // would give those bytes: a served record is held, and is tested first.
  const bool rereadServed =
      ownSlots && table.Cache.ServesRecord(hitPosition, table.RecordLength, table.HeaderLength);
  const bool rereadCached = rereadServed || (hitPosition >= 0 && table.Cache.CacheOn &&
                                             table.Cache.Holds(hitPosition, table.RecordLength));
  if (!rereadCached) table.SetReadCache(savedCache);
  table.ActiveOrder = savedOrder;
  try {
    if (result != 0) {
      recNo = table.RecNo;
      if (!rereadServed) table.GoTo(recNo);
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
  if (!ownSlots) table.NotifyStatus(0, progress, 0);
  if (escaped) std::rethrow_exception(escaped);
  return static_cast<uint16_t>(result);
}

// A caller's acceptance, worked out against the table's fields once per call: each prefix as
// the span of its field in a record (cut where the record ends, as the field's stored text is).
class TAcceptTest {
 public:
  static constexpr std::size_t PrefixLimit = 8;

  // Whether the acceptance could be laid out: every field is known and there are not too many.
  // Each call lays out its own acceptance: what an earlier one laid out is dropped first.
  bool Prepare(TDbfTable& table, const TSearchAcceptance& acceptance) {
    count_ = 0;
    anyPosition_ = acceptance.AnyPosition;
    if (acceptance.Prefixes.size() > PrefixLimit) return false;
    for (const TSearchAcceptance::TPrefix& prefix : acceptance.Prefixes) {
      TFieldNo n = 0;
      if (!table.FindField(prefix.FieldName, n)) return false;
      const TFieldSpan field = table.FieldSpan(table.Fields[static_cast<std::size_t>(n - 1)]);
      TPrefixSpan& span = spans_[count_++];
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
    if (!anyPosition_ && result != 1) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      const TPrefixSpan& span = spans_[i];
      if (span.Never || std::memcmp(data + span.Start, span.Value.data(), span.Value.size()) != 0) {
        return false;
      }
    }
    return true;
  }

  // The field that the last prefix test of a taken hit looked at, or 0 without prefixes.
  TFieldNo LastTested() const { return count_ == 0 ? 0 : spans_[count_ - 1].No; }

  // Whether only a hit at the start of the field is taken.
  bool StartOnly() const { return !anyPosition_; }

 private:
  struct TPrefixSpan {
    TFieldNo No = 0;
    std::size_t Start = 0;
    std::size_t Size = 0;
    std::string_view Value;
    bool Never = false;
  };
  bool anyPosition_ = true;
  std::array<TPrefixSpan, PrefixLimit> spans_{};
  std::size_t count_ = 0;
};

// The search through the general walk: every field type, every option.
uint16_t RunGeneralWalk(TDbfTable& table, const std::string& text, uint16_t& fieldNo,
                        int32_t& recNo, int32_t lastRec);

// The search through the walk over the read cache.
uint16_t RunCacheWalk(TDbfTable& table, const TCacheWalk& walk, uint16_t& fieldNo, int32_t& recNo,
                      int32_t lastRec);

}  // namespace telq
