// The walk of the record search over the read cache: one character field with the default
// options, on a table whose slots and hooks are its class's own, looked through where the read
// cache holds the records. What it prepares from the text, the field and the caller's
// acceptance is kept by the table from call to call.
#include "engine/table/search/cache_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/base/checks.h"
#include "engine/table/search/search_walk.h"

namespace telq {

namespace {

std::string Folded(std::string text, bool folding) {
  if (folding) FoldYo(text.data(), text.size());
  return text;
}

TSearchAcceptance Folded(TSearchAcceptance acceptance, bool folding) {
  for (TSearchAcceptance::TPrefix& prefix : acceptance.Prefixes) {
    prefix.Value = Folded(std::move(prefix.Value), folding);
  }
  return acceptance;
}

}  // namespace

// What the walk over the cache works out from its text, its field and the caller's acceptance, kept
// by the table from one call to the next: a look-up that goes on call after call with the same ones
// prepares them once. It is never moved, so its parts may refer to each other.
//
// A walk that folds Ё and Е (SearchFoldYo) looks through the same bytes folded: its pattern and
// the acceptance's prefixes folded once, each block of the read cache that holds one of the
// letters folded into a copy once a fill, and each record it compares folded into a copy of its
// own. A block without them is looked through where it lies, as by a walk that does not fold.
struct TCacheWalk {
  TCacheWalk(TDbfTable& table, const std::string& text, uint16_t fieldNo,
             const TSearchAcceptance* acceptance, bool folding)
      : Text(text),
        FieldNo(fieldNo),
        Accepting(acceptance != nullptr),
        Acceptance(acceptance != nullptr ? *acceptance : TSearchAcceptance{}),
        Folding(folding),
        FoldedAcceptance(Folded(Acceptance, Folding)),
        RecordLength(table.RecordLength),
        BufferSize(table.Record.size()),
        Pattern(Folded(text.substr(0, std::min(text.size(), SearchPatternLimit)), Folding)),
        Finder(Pattern),
        Whole{static_cast<TFieldNo>(fieldNo), table.FieldTypeOf(fieldNo),
              table.FieldOffset(fieldNo), table.FieldLength(fieldNo)},
        Field(Finder, Whole, RecordLength, BufferSize),
        Fits(Whole.Type == TypeCharacter &&
             (!Accepting || Accept.Prepare(table, FoldedAcceptance))) {
    if (Folding) FoldedRecord.reserve(BufferSize);
  }
  // Its field finder refers to its finder, and its finder to its pattern.
  TCacheWalk(const TCacheWalk&) = delete;
  TCacheWalk& operator=(const TCacheWalk&) = delete;

  // Whether it was made for these arguments and a table of this shape.
  bool MadeFor(const TDbfTable& table, const std::string& text, uint16_t fieldNo,
               const TSearchAcceptance* acceptance, bool folding) const {
    return FieldNo == fieldNo && Folding == folding && RecordLength == table.RecordLength &&
           BufferSize == table.Record.size() && Accepting == (acceptance != nullptr) &&
           Text == text && (acceptance == nullptr || Acceptance == *acceptance);
  }

  const std::string Text;
  const uint16_t FieldNo;
  const bool Accepting;
  const TSearchAcceptance Acceptance;
  const bool Folding;
  const TSearchAcceptance FoldedAcceptance;
  const int32_t RecordLength;
  const std::size_t BufferSize;
  const std::string Pattern;
  const TTextFinder Finder;
  const TSearchField Whole;
  const TFieldFinder Field;
  TAcceptTest Accept;
  // Whether the walk over the read cache can take this search: a character field, and every
  // field that the acceptance names exists.
  const bool Fits;

  // A folding walk's copies, which a walk's passes and compares fill: the block folded, with what
  // it was made of (the block's bytes, where they start and end, their version), and the record
  // last compared, folded. They are sized once for the table, so that a walk makes them
  // without taking memory.
  mutable std::vector<char> FoldedBlock;
  mutable const void* FoldedOf = nullptr;
  mutable int32_t FoldedStart = -1;
  mutable int32_t FoldedEnd = -1;
  mutable uint64_t FoldedVersion = 0;
  mutable std::vector<uint8_t> FoldedRecord;
  // What the last compare looked at: the record buffer, or FoldedRecord.
  mutable const uint8_t* ComparedRecord = nullptr;
};

namespace {

// The bytes of the read cache's block that a folding walk looks through (defined below).
const char* FoldedPassBytes(const TCacheWalk& walk, const TReadCache& cache);

// The records of the read cache's block that a pass may look through where they lie: from the
// one after the record the table stands on up to the one before the last that the block serves
// (which the next move then reads, so that the walk goes on from a real record), never past the
// table's count or the caller's last record.
//
//   CacheStart                                                                      CacheEnd
//   |<------------------------------ the bytes the block holds ------------------------->|
//   | ... | Current | Current + 1 | ... | InReach - 1 | InReach | ... | Last - 1 | Last | ...|
//                   ^ First                                                               ^ End
//                   |<-- in reach: no check of its own -->|
//                   |<------------- looked through where they lie -------------->|
//
//   Current  the record the table stands on (read, or standing there by number only)
//   First    the bytes of record Current + 1
//   InReach  the first record without room behind its field for the finder's steps
//   Last     the first record not looked through: the last the block serves, the table's count
//            or the caller's last record, whichever comes first; the next move reads it
//   End      the end of the bytes the block holds
// Records Current + 1 to Last - 1 lie whole between First and End (checked in the test builds).
// Where the cache does not hold the record after Current there is nothing to look through:
// Last is Current + 1.
struct TBlockRecords {
  // The records after record current; none (Last == Current + 1) where the cache does not hold
  // the record after it.
  TBlockRecords(const TDbfTable& table, int32_t current, const TCacheWalk& walk,
                const TFieldFinder& field, int32_t lastRec)
      : Length(table.RecordLength), Current(current) {
    const int64_t next = RecordPosition(table.HeaderLength, Length, Current + 1);
    const TReadCache& cache = table.Cache;
    if (!cache.CacheOn || next > std::numeric_limits<int32_t>::max() ||
        !cache.Holds(static_cast<int32_t>(next), Length) ||
        cache.CacheBuffer.size() < static_cast<std::size_t>(cache.CacheEnd - cache.CacheStart)) {
      return;
    }
    // The last record the cache serves without a fill, and never one the walk would not reach.
    int64_t last = cache.LastServedRecord(table.HeaderLength, Length);
    last = std::min<int64_t>(last, table.RecordCount);
    if (lastRec != 0) last = std::min<int64_t>(last, lastRec);
    if (last - Current < 2) return;
    Last = last;
    const auto held = static_cast<std::size_t>(cache.CacheEnd - cache.CacheStart);
    const auto first = static_cast<std::size_t>(next - cache.CacheStart);
    const char* const bytes = walk.Folding
                                  ? FoldedPassBytes(walk, cache)
                                  : reinterpret_cast<const char*>(cache.CacheBuffer.data());
    First = bytes + first;
    End = bytes + held;
    // All but the last few records of a block have room behind their field for the finder's
    // steps, and are looked through without a check of their own.
    InReach = RecordsUpTo(field.RecordsInReach(held - first, Length));
    TELQ_ASSERT(Current < InReach && InReach <= Last &&
                First + (Last - Current - 1) * Length <= End);
  }

  // Record n's bytes, for a record the pass may look through.
  const char* BytesOf(int64_t n) const {
    TELQ_ASSERT(n > Current && n < Last);
    return First + (n - Current - 1) * Length;
  }
  // How many records from the current one on the walk passes over to stand before record n.
  int32_t PassBefore(int64_t n) const { return static_cast<int32_t>(n - 1 - Current); }
  // The record after the first count records of the block, never past Last.
  int64_t RecordsUpTo(std::size_t count) const {
    return std::min<int64_t>(Last, Current + 1 + static_cast<int64_t>(count));
  }
  // The bytes from the first record on.
  std::size_t Bytes() const { return static_cast<std::size_t>(End - First); }

  const int32_t Length;
  const int64_t Current;
  // The first record after the ones a pass may look through.
  int64_t Last = Current + 1;
  const char* First = nullptr;
  // The end of the bytes the block holds.
  const char* End = nullptr;
  // The records before this have room for the finder's steps.
  int64_t InReach = 0;
};

// The pass where only a hit at the start of the field can be taken, so the pattern is looked for
// there alone: over the first few records (a listing's next line is often near), then, where none
// is taken, anywhere up to the first record that holds it, and from that one on at the start
// again. Of the hits further in, which are not taken either, only the last one counts: a walk
// that takes nothing ends on it. It is looked for once the run is passed, from the end of what
// may hold it backwards, and never before the last hit known.
int32_t PassOverAtStart(const TBlockRecords& block, const TFieldFinder& field,
                        const TAcceptTest& accept, int32_t& lastHit) {
  constexpr int64_t NearRecords = 32;
  const int64_t current = block.Current;
  const int64_t last = block.Last;
  const int32_t length = block.Length;
  // The records before this have room for StartInStrides.
  const int64_t inStartReach = block.RecordsUpTo(field.RecordsInStartReach(block.Bytes(), length));
  int64_t known = current;
  // The records from n up to stop at the start of the field: whether one was taken, at n.
  const auto takeAtStart = [&](int64_t& n, int64_t stop) {
    while (n < stop) {
      if (n < inStartReach) {
        const int64_t run = std::min(stop, inStartReach);
        n += static_cast<int64_t>(
            field.StartInStrides(block.BytesOf(n), length, static_cast<std::size_t>(run - n)));
        if (n == run) continue;
      } else if (!field.StartsWithPattern(block.BytesOf(n), block.End)) {
        ++n;
        continue;
      }
      if (accept.Takes(reinterpret_cast<const uint8_t*>(block.BytesOf(n)), 1)) return true;
      known = n++;
    }
    return false;
  };
  int64_t n = current + 1;
  const int64_t near = std::min(last, n + NearRecords);
  if (takeAtStart(n, near)) return block.PassBefore(n);
  // Anywhere, up to the first record that holds the pattern.
  int64_t next = near;
  while (next < last) {
    int32_t at = 0;
    if (next < block.InReach) {
      next += static_cast<int64_t>(field.FindInReach(
          block.BytesOf(next), length, static_cast<std::size_t>(block.InReach - next), at));
      if (next < block.InReach) break;
    } else if (field.Find(block.BytesOf(next), block.End) != 0) {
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
    if (takeAtStart(n, last)) return block.PassBefore(n);
    hit = last - 1;
  }
  while (hit > known && hit >= block.InReach && field.Find(block.BytesOf(hit), block.End) == 0) {
    --hit;
  }
  if (hit > known && hit < block.InReach) {
    const auto count = static_cast<std::size_t>(hit - known);
    hit -= static_cast<int64_t>(field.FindInReachBackwards(block.BytesOf(hit), length, count));
  }
  if (hit > current) lastHit = static_cast<int32_t>(hit);
  return block.PassBefore(last);
}

// The pass where a hit anywhere in the field can be taken: each record that holds the pattern is
// put to the caller's test.
int32_t PassOverAnywhere(const TBlockRecords& block, const TFieldFinder& field,
                         const TAcceptTest& accept, int32_t& lastHit) {
  int64_t n = block.Current + 1;
  while (n < block.Last) {
    int32_t result = 0;
    if (n < block.InReach) {
      // The run of records in reach up to the first that holds the pattern.
      n += static_cast<int64_t>(field.FindInReach(
          block.BytesOf(n), block.Length, static_cast<std::size_t>(block.InReach - n), result));
      if (n == block.InReach) continue;
    } else if ((result = field.Find(block.BytesOf(n), block.End)) == 0) {
      ++n;
      continue;
    }
    if (accept.Takes(reinterpret_cast<const uint8_t*>(block.BytesOf(n)), result)) {
      return block.PassBefore(n);
    }
    lastHit = static_cast<int32_t>(n);
    ++n;
  }
  return block.PassBefore(block.Last);
}

// The records after the one the table stands on that the walk passes over without reading them
// into the record buffer (TBlockRecords), stopping before the first record whose hit the caller
// takes. A hit it does not take is noted in lastHit, as the call that found it would have left
// it.
int32_t PassOverBlock(const TBlockRecords& block, const TFieldFinder& field,
                      const TAcceptTest& accept, int32_t& lastHit) {
  if (block.Last - block.Current < 2) return 0;
  return accept.StartOnly() ? PassOverAtStart(block, field, accept, lastHit)
                            : PassOverAnywhere(block, field, accept, lastHit);
}

int32_t PassOverInCache(const TDbfTable& table, const TCacheWalk& walk, const TFieldFinder& field,
                        const TAcceptTest& accept, int32_t lastRec, int32_t& lastHit) {
  return PassOverBlock(TBlockRecords(table, table.RecNo, walk, field, lastRec), field, accept,
                       lastHit);
}

// A pass over the cache that was made from record From (0: none) before the walk, with what it
// answered and the hit it noted: the walk's first step from that record takes it as it is
// instead of making the same pass again.
struct TPassMade {
  int32_t From = 0;
  int32_t Pass = 0;
  int32_t LastHit = 0;
};

// The walk of the field finder where nothing of the table can tell it from the general one: the
// records that the read cache holds are looked through where they lie, and only the one the
// walk stops on is read into the record buffer. A hit that accept does not take goes on with
// the next record, as the next call of the search would; lastHit is the last of those. On the
// last record such a hit ends the walk all the same: the next call starts there. Progress
// reports would do nothing and are left out. With read clear the table stands on its record by
// number only, and the walk starts with the record after it.
template <class TCompare>
int32_t WalkThroughCache(TDbfTable& table, const TCacheWalk& walk, int32_t lastRec,
                         const TFieldFinder& field, const TCompare& compare,
                         const TAcceptTest& accept, int32_t& lastHit, bool read, TPassMade& made) {
  while (!table.Eof && (lastRec == 0 || table.RecNo <= lastRec)) {
    if (!read) {
      read = true;
    } else if (const int32_t result = compare()) {
      if (accept.Takes(compare.Compared(), result) || table.RecNo >= table.RecordCount) {
        return result;
      }
      lastHit = table.RecNo;
    }
    if (made.From != 0 && made.From == table.RecNo) {
      table.RecNo += made.Pass;
      if (made.LastHit != 0) lastHit = made.LastHit;
      made.From = 0;
    } else {
      table.RecNo += PassOverInCache(table, walk, field, accept, lastRec, lastHit);
    }
    const int32_t from = table.RecNo;
    table.GoTo(GoNext);
    if (!MovedOn(table, from)) break;
  }
  return 0;
}

}  // namespace

namespace {

bool HoldsYo(const char* bytes, std::size_t size) {
  return std::memchr(bytes, YoCapital, size) != nullptr ||
         std::memchr(bytes, YoSmall, size) != nullptr;
}

// The block itself where it holds neither Ё nor ё, else the block folded, made once a fill.
const char* FoldedPassBytes(const TCacheWalk& walk, const TReadCache& cache) {
  const char* const bytes = reinterpret_cast<const char*>(cache.CacheBuffer.data());
  if (walk.FoldedOf == bytes && walk.FoldedStart == cache.CacheStart &&
      walk.FoldedEnd == cache.CacheEnd && walk.FoldedVersion == cache.CacheVersion) {
    return walk.FoldedBlock.empty() ? bytes : walk.FoldedBlock.data();
  }
  const auto held = static_cast<std::size_t>(cache.CacheEnd - cache.CacheStart);
  walk.FoldedOf = bytes;
  walk.FoldedStart = cache.CacheStart;
  walk.FoldedEnd = cache.CacheEnd;
  walk.FoldedVersion = cache.CacheVersion;
  // The block's size, at the walk's first pass: every fill holds at most that much, so that no
  // later one takes memory.
  if (walk.FoldedBlock.capacity() < cache.CacheBuffer.size()) {
    walk.FoldedBlock.reserve(cache.CacheBuffer.size());
  }
  if (!HoldsYo(bytes, held)) {
    walk.FoldedBlock.clear();
    return bytes;
  }
  walk.FoldedBlock.assign(bytes, bytes + held);
  FoldYo(walk.FoldedBlock.data(), held);
  return walk.FoldedBlock.data();
}

// The compare of a walk that does not fold: the record buffer as it is.
struct TPlainCompare {
  static constexpr bool Folds = false;
  int32_t operator()() const { return Compare(); }
  // The bytes the last compare looked at, which the acceptance tests.
  const uint8_t* Compared() const { return Compare.Table.Record.data(); }

  TFieldFinderCompare Compare;
};

// The record buffer folded against the field finder: the compare of a folding walk, which
// leaves what it compared for the acceptance: the buffer itself where it holds neither Ё nor ё,
// else its folded copy.
struct TFoldedCompare {
  static constexpr bool Folds = true;
  int32_t operator()() const {
    FieldNo = static_cast<uint16_t>(Walk.Field.No);
    const std::vector<uint8_t>& record = Table.Record;
    const char* data = reinterpret_cast<const char*>(record.data());
    if (HoldsYo(data, record.size())) {
      Walk.FoldedRecord.assign(record.begin(), record.end());
      char* const folded = reinterpret_cast<char*>(Walk.FoldedRecord.data());
      FoldYo(folded, record.size());
      data = folded;
    }
    Walk.ComparedRecord = reinterpret_cast<const uint8_t*>(data);
    if (record.size() == Walk.BufferSize && Table.RecordLength == Walk.RecordLength) {
      return Walk.Field.Find(data, data + record.size());
    }
    return TFieldFinder(Walk.Field.Finder, Walk.Whole, Table.RecordLength, record.size())
        .Find(data, data + record.size());
  }
  const uint8_t* Compared() const { return Walk.ComparedRecord; }

  TDbfTable& Table;
  uint16_t& FieldNo;
  const TCacheWalk& Walk;
};

}  // namespace

void TCacheWalkDelete::operator()(TCacheWalk* search) const {
  delete search;
}

const TCacheWalk* TDbfTable::CacheWalkFor(const std::string& text, uint16_t fieldNo,
                                          const TSearchAcceptance* acceptance) {
  // The folding of Ё and Е is the one option the walk takes.
  if ((SearchOptions & ~SearchFoldYo) != SearchDefaultOptions || !ShowDeleted ||
      !Cache.CacheAllowed || RecordLength <= 0)
    return nullptr;
  if (text.empty() || fieldNo < 1 || fieldNo > FieldCount) return nullptr;
  const bool folding = (SearchOptions & SearchFoldYo) != 0;
  if (keptCacheWalk_ == nullptr ||
      !keptCacheWalk_->MadeFor(*this, text, fieldNo, acceptance, folding)) {
    keptCacheWalk_.reset(new TCacheWalk(*this, text, fieldNo, acceptance, folding));
  }
  return keptCacheWalk_->Fits ? keptCacheWalk_.get() : nullptr;
}

namespace {

// The step of a listing: a call that goes on from a record the read cache serves (the frame would
// start there by number), whose next taken hit lies among the records the same block serves after
// it. The table is left as the frame and its walk leave it on that hit, through the one move they
// make there. For a call of another kind it answers 0 with nothing of the table changed; where it
// passed over the block without a hit to take, that pass is left in made.
uint16_t TakeHitInBlock(TDbfTable& table, const TCacheWalk& walk, int32_t& recNo, int32_t lastRec,
                        TPassMade& made) {
  if (recNo <= 0 || recNo >= table.RecordCount || (lastRec != 0 && recNo >= lastRec) ||
      table.ActiveOrder != nullptr) {
    return 0;
  }
  // The frame switches the cache on first.
  const bool savedCache = table.Cache.CacheOn;
  table.SetReadCache(true);
  int64_t hit = 0;
  int32_t result = 0;
  if (table.Cache.ServesRecordAndNext(ReachablePosition(table, recNo),
                                      ReachablePosition(table, int64_t{recNo} + 1),
                                      table.RecordLength, table.HeaderLength)) {
    const TBlockRecords block(table, recNo, walk, walk.Field, lastRec);
    int32_t lastHit = 0;
    const int32_t pass = PassOverBlock(block, walk.Field, walk.Accept, lastHit);
    hit = block.Current + 1 + pass;
    if (hit < block.Last) {
      // The hit the walk reads next, as the walk then finds and tests it.
      const char* const bytes = block.BytesOf(hit);
      result = walk.Field.Find(bytes, block.End);
      if (result != 0 && !walk.Accept.Takes(reinterpret_cast<const uint8_t*>(bytes), result)) {
        result = 0;
      }
    } else {
      // The pass ran to the end of what it may look through: the walk reads the next record and
      // goes on from there, with this pass as its first step.
      made = {recNo, pass, lastHit};
    }
  }
  if (result == 0) {
    table.SetReadCache(savedCache);
    return 0;
  }
  // What RunCacheWalk, the frame and the walk do on the way to this hit.
  table.FieldAt(walk.Whole.No);
  // The walk stands before the hit by number; the move clears Eof and Bof and leaves the record
  // state at read (the frame's searching state is not asked for on the way, the hooks being the
  // defaults), and fieldNo is the walk's field already.
  table.RecNo = static_cast<int32_t>(hit - 1);
  table.GoTo(GoNext);
  recNo = table.RecNo;
  if (const TFieldNo tested = walk.Accept.LastTested(); tested != 0) table.FieldAt(tested);
  table.SetReadCache(savedCache);
  return static_cast<uint16_t>(result);
}

}  // namespace

namespace {

// The frame around the walk over the cache, with the walk's compare of the record buffer.
template <class TCompare>
uint16_t RunCacheWalkWith(TDbfTable& table, const TCacheWalk& walk, const TCompare& compare,
                          int32_t& recNo, int32_t lastRec, TPassMade& made) {
  for (;;) {
    const uint16_t result =
        SearchFrame(table, SearchDefaultOptions, recNo, lastRec, walk.Accept.LastTested(), true,
                    [&](int32_t&, int32_t& lastHit, bool read) {
                      return WalkThroughCache(table, walk, lastRec, walk.Field, compare,
                                              walk.Accept, lastHit, read, made);
                    });
    // The hit as the table holds it now, read again or not, is the one the caller tests.
    if (result == 0) return result;
    // The record as it was read again, folded anew.
    if constexpr (TCompare::Folds) compare();
    if (walk.Accept.Takes(compare.Compared(), result)) return result;
    table.FieldAt(walk.Whole.No);
  }
}

}  // namespace

uint16_t RunCacheWalk(TDbfTable& table, const TCacheWalk& walk, uint16_t& fieldNo, int32_t& recNo,
                      int32_t lastRec) {
  TPassMade made;
  if (const uint16_t result = TakeHitInBlock(table, walk, recNo, lastRec, made)) return result;
  // The general search asks for its field's layout first, which leaves it the last field asked
  // for.
  table.FieldAt(walk.Whole.No);
  if (walk.Folding) {
    return RunCacheWalkWith(table, walk, TFoldedCompare{table, fieldNo, walk}, recNo, lastRec,
                            made);
  }
  return RunCacheWalkWith(table, walk,
                          TPlainCompare{{table, fieldNo, walk.Field, walk.Whole,
                                         table.Record.size(), table.RecordLength}},
                          recNo, lastRec, made);
}

}  // namespace telq
