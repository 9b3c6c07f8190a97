// The walk that looks through the read cache where it lies against the general walk: both run
// side by side on the same random tables and searches, and on the cases random tables seldom
// give (the cache on before the search, deleted records hidden, a record appended between two
// calls), and after every call the whole state of the two tables must be the same, whether or
// not the caller made something observable between two calls.
#include "engine/table/search/search_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::OpenAs;
using test::TDbfBuilder;
using test::TPtr;

// Replaces nothing; being a class of its own is enough to be given the general walk.
class TGeneralTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;
};

// Everything of a table that a search may change, as one comparable value.
struct TState {
  int32_t RecNo, RecordCount, ErrorCode, LastCount, Position, CacheStart, CacheEnd, CacheSize,
      CacheRecords, CacheFill;
  bool Eof, Bof, CacheOn;
  uint8_t RecordState;
  uint64_t CacheMoment;
  std::vector<uint8_t> Record, FieldChanged, Cached;
  std::array<uint8_t, DbfHeaderSize> Header;
  std::ptrdiff_t LastField;
  TBaseObject* ActiveOrder;
  bool operator==(const TState&) const = default;
};

TState StateOf(const TDbfTable& t) {
  std::vector<uint8_t> cached;
  if (t.Cache.CacheStart != -1 && t.Cache.CacheEnd > t.Cache.CacheStart) {
    const auto held = static_cast<std::size_t>(t.Cache.CacheEnd - t.Cache.CacheStart);
    cached.assign(t.Cache.CacheBuffer.begin(),
                  t.Cache.CacheBuffer.begin() +
                      static_cast<std::ptrdiff_t>(std::min(held, t.Cache.CacheBuffer.size())));
  }
  return {t.RecNo,
          t.RecordCount,
          t.ErrorCode,
          t.LastCount,
          t.Position,
          t.Cache.CacheStart,
          t.Cache.CacheEnd,
          t.Cache.CacheSize,
          t.Cache.CacheRecords,
          t.Cache.CacheFill,
          t.Eof,
          t.Bof,
          t.Cache.CacheOn,
          t.RecordState,
          t.Cache.CacheMoment,
          t.Record,
          t.FieldChanged,
          cached,
          t.Header,
          t.LastField == nullptr ? -1 : t.LastField - t.Fields.data(),
          t.ActiveOrder};
}

// Bytes from a small alphabet, so that texts are found often, in every place of a field and
// across the ends of fields and records; NUL bytes among them. A table of rare bytes has hits
// far apart, so that the last one a look-up passes over may lie anywhere.
// Which letters of the folding of Ё and Е a random table's bytes hold besides: none, Е and е
// alone (so that no block needs folding), or all four (CP866).
enum class TYoLetters { None, YeOnly, All };

std::string_view Alphabet(bool rare, TYoLetters yo = TYoLetters::None) {
  static constexpr char Dense[] = {'A', 'B', 'A', ' ', '*', '\0', 'C', 'A'};
  static constexpr char Sparse[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
                                    'M', 'N', 'O', 'P', 'Q', ' ', ' ', ' ', ' ', '*', '\0'};
  static constexpr char DenseYe[] = {'\x85', '\xA5', 'A', ' ', '\0', '\x85', 'A', 'B'};
  static constexpr char SparseYe[] = {'\x85', '\xA5', 'A', 'B', 'C', 'D', 'E',
                                      'F',    ' ',    ' ', ' ', '*', '\0'};
  static constexpr char DenseYo[] = {'\x85', '\xF0', '\xA5', '\xF1', 'A', ' ', '\0', '\x85'};
  static constexpr char SparseYo[] = {'\x85', '\xF0', '\xA5', '\xF1', 'A', 'B', 'C',
                                      'D',    'E',    ' ',    ' ',    ' ', '*', '\0'};
  switch (yo) {
    case TYoLetters::YeOnly:
      return rare ? std::string_view(SparseYe, sizeof SparseYe)
                  : std::string_view(DenseYe, sizeof DenseYe);
    case TYoLetters::All:
      return rare ? std::string_view(SparseYo, sizeof SparseYo)
                  : std::string_view(DenseYo, sizeof DenseYo);
    case TYoLetters::None:
      break;
  }
  return rare ? std::string_view(Sparse, sizeof Sparse) : std::string_view(Dense, sizeof Dense);
}

char RandomByte(std::mt19937& random, bool rare, TYoLetters yo = TYoLetters::None) {
  const std::string_view alphabet = Alphabet(rare, yo);
  return alphabet[random() % alphabet.size()];
}

std::string RandomText(std::mt19937& random, std::size_t most, bool rare = false,
                       TYoLetters yo = TYoLetters::None) {
  std::string text(1 + random() % most, ' ');
  for (char& c : text) c = RandomByte(random, rare, yo);
  return text;
}

struct TRandomTable {
  std::string Path;
  bool Rare = false;
  TYoLetters Yo = TYoLetters::None;
  int32_t Records = 0;
  std::vector<std::string> Names;
};

// Narrow tables with many records in a block, and wide ones whose records cross the ends of
// the cache's blocks in both programs; deleted records, and now and then a partial last record.
TRandomTable WriteRandomTable(const test::TTempDir& dir, std::mt19937& random, int index,
                              TYoLetters yo = TYoLetters::None) {
  const bool wide = random() % 2 == 0;
  const int fields = 1 + static_cast<int>(random() % (wide ? 12 : 4));
  TDbfBuilder b;
  TRandomTable table;
  table.Rare = random() % 2 == 0;
  table.Yo = yo;
  for (int f = 0; f < fields; ++f) {
    const std::string name = std::string("F") + static_cast<char>('A' + f);
    const auto width = static_cast<uint8_t>(wide ? 100 + random() % 155 : 1 + random() % 12);
    b.Field(name, 'C', width);
    table.Names.push_back(name);
  }
  table.Records = static_cast<int32_t>(random() % (wide ? 900 : 3000));
  for (int32_t n = 0; n < table.Records; ++n) {
    std::string record(b.ComputedRecordLength(), ' ');
    for (char& c : record) c = RandomByte(random, table.Rare, yo);
    record[0] = random() % 4 == 0 ? '*' : ' ';
    b.RawRecord(record);
  }
  if (random() % 4 == 0) b.EndMark(false).Tail(RandomText(random, 6));
  table.Path = b.WriteTo(dir, "walk" + std::to_string(index) + ".dbf");
  return table;
}

TSearchAcceptance RandomAcceptance(std::mt19937& random, const TRandomTable& table) {
  TSearchAcceptance acceptance;
  acceptance.AnyPosition = random() % 2 == 0;
  const int prefixes = static_cast<int>(random() % 3);
  for (int i = 0; i < prefixes; ++i) {
    std::string name = table.Names[random() % table.Names.size()];
    // Field names are found case-blind.
    if (random() % 3 == 0) name[0] = 'f';
    std::string value =
        random() % 5 == 0
            ? std::string()
            : RandomText(random, 1, table.Rare,
                         table.Yo == TYoLetters::None ? TYoLetters::None : TYoLetters::All);
    acceptance.Prefixes.push_back({name, value});
  }
  return acceptance;
}

class SearchWalkTest : public test::TTableTest {};

// "B", ten records of "XX", then "AB" as the last record, which ends the file (no end mark):
// the text B at the start of the first record and further in on the last.
std::string WriteHitsAtBothEnds(const test::TTempDir& dir, const std::string& name) {
  TDbfBuilder b;
  b.Field("FA", 'C', 2);
  b.Record({"B"});
  for (int i = 0; i < 10; ++i) b.Record({"XX"});
  b.Record({"AB"});
  b.EndMark(false);
  return b.WriteTo(dir, name);
}

// The acceptance test of the walk over the cache is laid out anew by every Prepare: a second
// one, here with the most prefixes it takes, tests only its own prefixes and never writes past
// what it holds.
TEST_F(SearchWalkTest, EachPrepareOfTheAcceptanceTestLaysOutOnlyItsOwnPrefixes) {
  TDbfBuilder b;
  b.Field("FA", 'C', 2);
  b.Field("FB", 'C', 2);
  b.Record({"AB", "CD"});
  TPtr<> table = OpenAs<TDbfTable>(b.WriteTo(dir, "accept.dbf"), test::ModeSharedRead);
  ASSERT_TRUE(table->GoTo(1));
  const uint8_t* const record = table->Record.data();

  TAcceptTest accept;
  TSearchAcceptance first;
  first.AnyPosition = true;
  first.Prefixes.push_back({"FA", "X"});
  ASSERT_TRUE(accept.Prepare(*table, first));
  EXPECT_FALSE(accept.Takes(record, 1));

  TSearchAcceptance second;
  second.AnyPosition = true;
  for (std::size_t i = 0; i < TAcceptTest::PrefixLimit; ++i) second.Prefixes.push_back({"FB", "C"});
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(accept.Prepare(*table, second));
    EXPECT_TRUE(accept.Takes(record, 1)) << "the first call's prefix on FA is gone";
    EXPECT_EQ(accept.LastTested(), 2);
  }
}

// A look-up on both tables, call after call from the last hit as the front end goes on, now and
// then with an observable moment between two calls, and now and then a field read between them
// as a listing line reads its fields: every call must answer and leave the table alike.
// acceptance none: Search calls alone.
void LookUpSideBySide(TDbfTable& fast, TGeneralTable& general, const std::string& text,
                      uint16_t field, const TSearchAcceptance* acceptance, int32_t lastRec,
                      int32_t startRec, std::mt19937& random, long long& calls) {
  int32_t fastRec = startRec;
  int32_t generalRec = startRec;
  for (int call = 0; call < 40; ++call, ++calls) {
    SCOPED_TRACE("call " + std::to_string(call));
    if (random() % 4 == 0) NoteObservableMoment();
    if (random() % 2 == 0) {
      const auto read =
          static_cast<TFieldNo>(1 + random() % static_cast<uint32_t>(fast.FieldCount));
      fast.FieldAt(read);
      general.FieldAt(read);
    }
    uint16_t fastField = field;
    uint16_t generalField = field;
    uint16_t fastResult = 0;
    uint16_t generalResult = 0;
    if (acceptance != nullptr) {
      fastResult = fast.SearchAccepted(text, fastField, fastRec, lastRec, *acceptance, true);
      generalResult =
          general.SearchAccepted(text, generalField, generalRec, lastRec, *acceptance, false);
    } else {
      fastResult = fast.Search(text, fastField, fastRec, lastRec);
      generalResult = general.Search(text, generalField, generalRec, lastRec);
    }
    ASSERT_EQ(fastResult, generalResult);
    ASSERT_EQ(fastField, generalField);
    ASSERT_EQ(fastRec, generalRec);
    ASSERT_TRUE(StateOf(fast) == StateOf(general));
    if (fastResult == 0) return;
  }
}

TEST_F(SearchWalkTest, TheWalkThroughTheCacheEndsAsTheGeneralWalk) {
  std::mt19937 random(20240615);
  long long calls = 0;
  for (int t = 0; t < 24; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    const TRandomTable table = WriteRandomTable(dir, random, t);
    TPtr<> fast = OpenAs<TDbfTable>(table.Path, test::ModeSharedRead);
    TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(table.Path, test::ModeSharedRead);
    for (int s = 0; s < 12; ++s) {
      const std::string text = RandomText(random, 3, table.Rare);
      const auto field = static_cast<uint16_t>(1 + random() % table.Names.size());
      const bool accepted = random() % 3 != 0;
      const TSearchAcceptance acceptance = RandomAcceptance(random, table);
      const int32_t lastRec =
          random() % 4 == 0 ? static_cast<int32_t>(random() % (table.Records + 2)) : 0;
      const int32_t startRec =
          random() % 3 == 0 ? static_cast<int32_t>(random() % (table.Records + 1)) : 0;
      SCOPED_TRACE("search " + std::to_string(s));
      LookUpSideBySide(*fast, *general, text, field, accepted ? &acceptance : nullptr, lastRec,
                       startRec, random, calls);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(calls, 1000);
  EXPECT_TRUE(errors.Empty());
}

// With Ё and Е folded, both walks alike, on tables that hold all four letters (blocks that the
// walk over the cache folds), only Е and е (blocks it looks through where they lie), or neither,
// for texts and prefixes of any of the four.
TEST_F(SearchWalkTest, FoldingYoTheWalkThroughTheCacheEndsAsTheGeneralWalk) {
  std::mt19937 random(20270104);
  long long calls = 0;
  for (int t = 0; t < 24; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    const TYoLetters yo = t % 3 == 0   ? TYoLetters::None
                          : t % 3 == 1 ? TYoLetters::YeOnly
                                       : TYoLetters::All;
    const TRandomTable table = WriteRandomTable(dir, random, t, yo);
    TPtr<> fast = OpenAs<TDbfTable>(table.Path, test::ModeSharedRead);
    TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(table.Path, test::ModeSharedRead);
    fast->SearchOptions = SearchFoldYo;
    general->SearchOptions = SearchFoldYo;
    for (int s = 0; s < 12; ++s) {
      const std::string text = RandomText(random, 3, table.Rare, TYoLetters::All);
      const auto field = static_cast<uint16_t>(1 + random() % table.Names.size());
      const bool accepted = random() % 3 != 0;
      TRandomTable prefixes = table;
      prefixes.Yo = TYoLetters::All;
      const TSearchAcceptance acceptance = RandomAcceptance(random, prefixes);
      const int32_t lastRec =
          random() % 4 == 0 ? static_cast<int32_t>(random() % (table.Records + 2)) : 0;
      const int32_t startRec =
          random() % 3 == 0 ? static_cast<int32_t>(random() % (table.Records + 1)) : 0;
      SCOPED_TRACE("search " + std::to_string(s));
      LookUpSideBySide(*fast, *general, text, field, accepted ? &acceptance : nullptr, lastRec,
                       startRec, random, calls);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(calls, 1000);
  EXPECT_TRUE(errors.Empty());
}

// A folding search, a write of the table's own that puts Ё in a record the read cache held
// without one, and the same search again: the walk looks through the new bytes, folded.
TEST_F(SearchWalkTest, FoldingTheWalkSeesTheTablesOwnWriteIntoItsBlock) {
  TDbfBuilder b;
  b.Field("FA", 'C', 4);
  for (int i = 0; i < 2000; ++i) b.Record({"XXXX"});
  TPtr<> table = OpenAs(b.WriteTo(dir, "own.dbf"), test::ModeSharedWrite);
  table->SearchOptions = SearchFoldYo;
  uint16_t field = 1;
  int32_t recNo = 0;
  EXPECT_EQ(table->Search("\x85", field, recNo, 0), 0);
  ASSERT_TRUE(table->GoTo(1000));
  table->SetRawText(1, "X\xF0");
  ASSERT_TRUE(table->WriteCurrent());
  field = 1;
  recNo = 0;
  EXPECT_EQ(table->Search("\x85", field, recNo, 0), 2);
  EXPECT_EQ(recNo, 1000);
  EXPECT_TRUE(errors.Empty());
}

// A head field's value made around the text: the text at the start, further in, at the end of
// the field or cut by it, twice, or not at all, among blanks, NUL bytes and bytes of the text.
std::string PlacedValue(std::mt19937& random, const std::string& text, std::size_t width) {
  static constexpr char Filler[] = {' ', ' ', '\0', 'A', 'B', 'Z'};
  const auto fill = [&](std::size_t n) {
    std::string bytes(n, ' ');
    for (char& c : bytes) c = Filler[random() % sizeof Filler];
    return bytes;
  };
  std::string value;
  switch (random() % 7) {
    case 0:  // at the start
      value = text + fill(width);
      break;
    case 1:  // further in
      value = fill(1 + random() % 4) + text + fill(width);
      break;
    case 2:  // at the start and again further in
      value = text + fill(random() % 3) + text + fill(width);
      break;
    case 3:  // twice further in
      value = fill(1 + random() % 3) + text + fill(random() % 2) + text + fill(width);
      break;
    case 4:  // at the field's end, or cut by it
      value = fill(width);
      value.replace(width - std::min(width, random() % (text.size() + 2)), std::string::npos, text);
      break;
    case 5:  // its first byte only, or all but its last
      value = fill(random() % 3) + text.substr(0, random() % 2 == 0 ? 1 : text.size() - 1) +
              fill(width);
      break;
    default:
      value = fill(width);
  }
  value.resize(width, ' ');
  return value;
}

// A typed head field: what its values and its search texts may be.
struct THeadType {
  char Type;
  uint8_t Width;
  uint8_t Decimals;
  std::vector<std::string> Values;
  std::vector<std::string> Texts;
};

const THeadType TypedHeads[] = {
    {'D', 8, 0, {"20240115", "20240116", "        ", "19991231"}, {"20240115", "15.01.24", "X"}},
    {'N', 6, 2, {"  1.50", " 12.00", "      ", " -3.00"}, {"1.5", "12", "-3", "1,5"}},
    {'F', 6, 1, {"   1.5", "  12.0", "      "}, {"1.5", "12"}},
    {'L', 1, 0, {"T", "F", "?", " ", "y", "N"}, {"T", "y", "N", "j"}},
};

// Tables whose head field holds the search text where the acceptance tells hits apart: at its
// start and further in, repeated, in fields shorter than the text, beside blanks and NUL bytes;
// a head field of every type beside prefix fields; the look-ups with the text taken at the
// start only and anywhere, with and without prefixes, on the head field and on others.
TEST_F(SearchWalkTest, AcceptanceShapesEndAsTheGeneralWalk) {
  std::mt19937 random(20250107);
  long long calls = 0;
  for (int t = 0; t < 40; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    // Head types in turn: character (most often), date, numbers, logical, memo.
    const int kind = t % 8 < 3 ? -1 : t % 8 - 3;
    const bool memo = kind == 4;
    const THeadType* typed = kind >= 0 && kind < 4 ? &TypedHeads[kind] : nullptr;
    const std::string text =
        typed != nullptr ? typed->Texts[random() % typed->Texts.size()] : RandomText(random, 4);
    const auto width = static_cast<uint8_t>(typed != nullptr ? typed->Width
                                            : memo           ? 10
                                                             : 1 + random() % (text.size() + 10));

    TDbfBuilder b;
    test::TMemoBuilder memos(test::TMemoKind::Dbase3);
    if (memo) b.Version(VersionDbase3Memo);
    const bool headFirst = random() % 2 == 0;
    if (!headFirst) b.Field("PA", 'C', static_cast<uint8_t>(1 + random() % 3));
    b.Field("HD",
            typed != nullptr ? typed->Type
            : memo           ? 'M'
                             : 'C',
            width, typed != nullptr ? typed->Decimals : 0);
    b.Field("PB", 'C', static_cast<uint8_t>(1 + random() % 3));
    if (headFirst) b.Field("PA", 'C', static_cast<uint8_t>(1 + random() % 3));
    const std::vector<std::string> names{"PA", "HD", "PB"};
    const int32_t records = static_cast<int32_t>(random() % 2500);
    for (int32_t n = 0; n < records; ++n) {
      std::string head;
      if (typed != nullptr) {
        head = typed->Values[random() % typed->Values.size()];
      } else if (memo) {
        head =
            random() % 4 == 0
                ? std::string(10, ' ')
                : test::MemoLink(memos.Memo(PlacedValue(random, text, 1 + random() % 6) + "\r\n" +
                                            PlacedValue(random, text, 1 + random() % 6)));
      } else {
        head = PlacedValue(random, text, width);
      }
      const std::string pa = RandomText(random, 2);
      const std::string pb = RandomText(random, 2);
      b.Record(headFirst ? std::vector<std::string>{head, pb, pa}
                         : std::vector<std::string>{pa, head, pb},
               random() % 5 == 0);
    }
    if (random() % 4 == 0) b.EndMark(false).Tail(RandomText(random, 6));
    const std::string name = "shape" + std::to_string(t);
    if (memo) memos.WriteTo(dir, name + ".dbt");
    const std::string path = b.WriteTo(dir, name + ".dbf");
    TPtr<> fast = OpenAs<TDbfTable>(path, test::ModeSharedRead);
    TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(path, test::ModeSharedRead);
    const uint16_t head = headFirst ? 1 : 2;
    for (int s = 0; s < 8; ++s) {
      SCOPED_TRACE("search " + std::to_string(s));
      TSearchAcceptance acceptance;
      acceptance.AnyPosition = s % 4 == 3;
      for (int i = 0, count = static_cast<int>(random() % 3); i < count; ++i) {
        const std::string& field = names[random() % names.size()];
        acceptance.Prefixes.push_back({field, field == "HD"
                                                  ? text.substr(0, 1 + random() % text.size())
                                                  : RandomText(random, 1)});
      }
      // Mostly the head field; now and then another one, or text found in a prefix field.
      const uint16_t field = s % 5 == 4 ? static_cast<uint16_t>(1 + random() % 3) : head;
      const int32_t lastRec =
          random() % 5 == 0 ? static_cast<int32_t>(random() % (records + 2)) : 0;
      const int32_t startRec =
          random() % 4 == 0 ? static_cast<int32_t>(random() % (records + 1)) : 0;
      LookUpSideBySide(*fast, *general, text, field, s == 7 ? nullptr : &acceptance, lastRec,
                       startRec, random, calls);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(calls, 2000);
  EXPECT_TRUE(errors.Empty());
}

// One call of a look-up on both tables from the record each one's last call ended on: Search,
// or with an acceptance SearchAccepted (the fast table vouching for its own slots). Both must
// answer alike, end on the same record and leave the table alike; the answer is returned.
uint16_t CallBoth(TDbfTable& fast, TGeneralTable& general, const std::string& text,
                  const TSearchAcceptance* acceptance, int32_t& fastRec, int32_t& generalRec) {
  uint16_t fastField = 1;
  uint16_t generalField = 1;
  uint16_t result = 0;
  if (acceptance != nullptr) {
    result = fast.SearchAccepted(text, fastField, fastRec, 0, *acceptance, true);
    EXPECT_EQ(result,
              general.SearchAccepted(text, generalField, generalRec, 0, *acceptance, false));
  } else {
    result = fast.Search(text, fastField, fastRec, 0);
    EXPECT_EQ(result, general.Search(text, generalField, generalRec, 0));
  }
  EXPECT_EQ(fastRec, generalRec);
  EXPECT_TRUE(StateOf(fast) == StateOf(general));
  return result;
}

// The last record of a table without an end mark fills the cache anew at every read, each fill
// twice the one before: a hit there that the caller does not take must be read as often as the
// general walk reads it, call after call.
TEST_F(SearchWalkTest, AHitNotTakenOnTheLastRecordReadsItAsOftenAsTheGeneralWalk) {
  const std::string path = WriteHitsAtBothEnds(dir, "last.dbf");
  TPtr<> fast = OpenAs<TDbfTable>(path, test::ModeSharedRead);
  TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(path, test::ModeSharedRead);
  const TSearchAcceptance acceptance;  // the text at the start of the field only
  int32_t fastRec = 0;
  int32_t generalRec = 0;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    CallBoth(*fast, *general, "B", &acceptance, fastRec, generalRec);
    EXPECT_EQ(fast->Cache.CacheFill, general->Cache.CacheFill);
    // Fills far below the cache's size, as earlier observable moments leave them, so that each
    // one more shows.
    fast->Cache.CacheFill = general->Cache.CacheFill = 4 * fast->RecordLength;
  }
  EXPECT_EQ(fastRec, 12);
  EXPECT_TRUE(errors.Empty());
}

// A search whose table has its read cache on already keeps it on: the hit is read again
// through the cache, and on a last record that ends the file (no end mark) that read fills the
// cache. Both walks must do so alike, call after call.
TEST_F(SearchWalkTest, WithTheCacheOnBeforehandBothWalksEndAlikeOnALastRecordThatEndsTheFile) {
  const std::string path = WriteHitsAtBothEnds(dir, "on.dbf");
  TPtr<> fast = OpenAs<TDbfTable>(path, test::ModeSharedRead);
  TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(path, test::ModeSharedRead);
  fast->SetReadCache(true);
  general->SetReadCache(true);
  int32_t fastRec = 0;
  int32_t generalRec = 0;
  for (const int32_t expected : {1, 12, 0}) {
    SCOPED_TRACE(expected);
    const uint16_t result = CallBoth(*fast, *general, "B", nullptr, fastRec, generalRec);
    EXPECT_EQ(result != 0, expected != 0);
    if (expected != 0) {
      EXPECT_EQ(fastRec, expected);
    }
    EXPECT_TRUE(fast->Cache.CacheOn);
    EXPECT_EQ(fast->Cache.CacheFill, general->Cache.CacheFill);
    // Fills far below the cache's size, so that each one more shows.
    fast->Cache.CacheFill = general->Cache.CacheFill = 4 * fast->RecordLength;
  }
  EXPECT_TRUE(errors.Empty());
}

// With deleted records hidden a look-up never sees deleted records that hold the text, in the
// records the cache holds as well as anywhere else: a hit there that the caller would not take
// is no last hit to end on either. Both walks end alike.
TEST_F(SearchWalkTest, WithDeletedRecordsHiddenBothWalksPassOverDeletedHits) {
  TDbfBuilder b;
  b.Field("FA", 'C', 2);
  b.Record({"AB"});
  // Deleted records that hold the text where the caller does not take it, before the last hit
  // taken and after it.
  for (int i = 0; i < 10; ++i) b.RawRecord(i % 2 == 0 ? "*BA" : " XX");
  b.Record({"AB"});
  for (int i = 0; i < 5; ++i) b.RawRecord(i % 2 == 0 ? " XX" : "*BA");
  const std::string path = b.WriteTo(dir, "hidden.dbf");
  TPtr<> fast = OpenAs<TDbfTable>(path, test::ModeSharedRead);
  TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(path, test::ModeSharedRead);
  fast->ShowDeleted = general->ShowDeleted = false;
  const TSearchAcceptance acceptance;  // the text at the start of the field only
  int32_t fastRec = 0;
  int32_t generalRec = 0;
  for (const int32_t expected : {1, 12, 0}) {
    SCOPED_TRACE(expected);
    const uint16_t result = CallBoth(*fast, *general, "A", &acceptance, fastRec, generalRec);
    EXPECT_EQ(result != 0, expected != 0);
    if (expected != 0) {
      EXPECT_EQ(fastRec, expected);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

// Another program appends a record through a file of its own: its bytes where the end mark
// stood, then a new end mark.
void AppendRecord(const std::string& path, std::size_t position, const std::string& record) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(position));
  const std::string bytes = record + "\x1A";
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  ASSERT_FALSE(file.fail());
}

// A look-up whose last hit was the last record the table knew goes on from there: the next call
// must look at the file again and find a match appended meanwhile, however deleted records are
// shown, in both walks.
TEST_F(SearchWalkTest, ALookUpWhoseLastHitWasTheLastRecordFindsAMatchAppendedMeanwhile) {
  for (const bool showDeleted : {true, false}) {
    for (const bool accepted : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "deleted shown " << showDeleted << ", accepted " << accepted);
      TDbfBuilder b;
      b.Field("FA", 'C', 2);
      b.Record({"AB"}).Record({"XX"}).Record({"AB"});
      const std::string path = b.WriteTo(dir, "grows.dbf");
      TPtr<> fast = OpenAs<TDbfTable>(path, test::ModeSharedRead);
      TPtr<TGeneralTable> general = OpenAs<TGeneralTable>(path, test::ModeSharedRead);
      fast->ShowDeleted = general->ShowDeleted = showDeleted;
      const TSearchAcceptance acceptance;
      int32_t fastRec = 0;
      int32_t generalRec = 0;
      for (const int32_t expected : {1, 3, 4, 0}) {
        SCOPED_TRACE(expected);
        if (expected == 4) AppendRecord(path, b.RecordPosition(4), " AB");
        const uint16_t result =
            CallBoth(*fast, *general, "A", accepted ? &acceptance : nullptr, fastRec, generalRec);
        EXPECT_EQ(result != 0, expected != 0);
        if (expected != 0) {
          EXPECT_EQ(fastRec, expected);
        }
      }
    }
  }
  EXPECT_TRUE(errors.Empty());
}

}  // namespace
}  // namespace telq
