// The record search: the pattern and its option bits, the comparison by field type, the walk,
// its progress reports, the read cache and the restore steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/file/disk_file.h"
#include "engine/support/error_hook.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::TDbfBuilder;

// CP866 texts.
const std::string IV = "\x88\x82";                        // ИВ
const std::string IVAN = "\x88\x82\x80\x8d";              // ИВАН
const std::string IVANOV = "\x88\x82\x80\x8d\x8e\x82";    // ИВАНОВ
const std::string IVANOVA = IVANOV + "\x80";              // ИВАНОВА
const std::string IVANIV = "\x88\x82\x80\x8d\x88\x82";    // ИВАНИВ
const std::string IKAN = "\x88\x8a\x80\x8d";              // ИКАН
const std::string PETRIV = "\x8f\x85\x92\x90\x88\x82";    // ПЕТРИВ
const std::string PETROV = "\x8f\x85\x92\x90\x8e\x82";    // ПЕТРОВ
const std::string PETROV_IVANOV = PETROV + "-" + IVANOV;  // ПЕТРОВ-ИВАНОВ
const std::string I_Q_AN = "\x88?\x80\x8d";               // И?АН

struct TProgress {
  int32_t Code, Value, Limit;
  bool operator==(const TProgress&) const = default;
};

// A table that records what the search does to it: its progress reports, the state it finds
// at the first move, and an error that escapes from reading a number.
class TProbeTable : public TDbfTable {
 public:
  using TDbfTable::TDbfTable;

  void NotifyStatus(int32_t code, int32_t value, int32_t limit) override {
    Progress.push_back({code, value, limit});
  }
  bool GoTo(int32_t code) override {
    if (!Moved) {
      Moved = true;
      StateAtStart = RecordState;
      OrderAtStart = ActiveOrder;
      CacheAtStart = Cache.CacheOn;
    }
    return TDbfTable::GoTo(code);
  }
  long double Number(TFieldNo n) override {
    if (ThrowAtRecord != 0 && RecNo == ThrowAtRecord) throw EInOutError("read failed");
    return TDbfTable::Number(n);
  }

  // Reads of record FailReadsFrom and later fail with a report, as a broken disk would.
  bool Read(int32_t position, void* buffer, int32_t count) override {
    if (FailReadsFrom != 0 && position >= HeaderLength &&
        position >= HeaderLength + (FailReadsFrom - 1) * RecordLength) {
      ErrorCode = 6;
      LastCount = 0;
      Error(6, 1101, FileName.c_str());
      return false;
    }
    return TDbfTable::Read(position, buffer, count);
  }

  void Forget() {
    Progress.clear();
    Moved = false;
  }

  std::vector<TProgress> Progress;
  bool Moved = false;
  uint8_t StateAtStart = 0xFF;
  TBaseObject* OrderAtStart = nullptr;
  bool CacheAtStart = false;
  int32_t ThrowAtRecord = 0;
  int32_t FailReadsFrom = 0;
};

using TProbePtr = test::TPtr<TProbeTable>;

class SearchTest : public test::TTableTest {
 protected:
  TProbePtr Open(const TDbfBuilder& b, const std::string& name = "t.dbf") {
    TProbePtr table(new TProbeTable(b.WriteTo(dir, name), test::ModeSharedRead));
    EXPECT_EQ(table->tag, TagDbfTable);
    table->OpenTable();
    return table;
  }

  // One search call from the start of the table over one field (or all with 0).
  struct TCall {
    uint16_t Result;
    uint16_t FieldNo;
    int32_t RecNo;
  };
  static TCall Find(TDbfTable& table, const std::string& text, uint16_t fieldNo = 1,
                    int32_t recNo = 0, int32_t lastRec = 0) {
    const uint16_t result = table.Search(text, fieldNo, recNo, lastRec);
    return {result, fieldNo, recNo};
  }
};

// ---- character fields -------------------------------------------------------------------------

TEST_F(SearchTest, CharacterFieldAnswersThePositionOfTheFirstOccurrence) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 20).Record({PETROV_IVANOV}).Record({IVANOV});
  TProbePtr t = Open(b);

  TCall first = Find(*t, IV);
  EXPECT_EQ(first.Result, 8);
  EXPECT_EQ(first.RecNo, 1);
  EXPECT_EQ(t->RecNo, 1);

  // Going on from the last hit.
  TCall second = Find(*t, IV, 1, first.RecNo);
  EXPECT_EQ(second.Result, 1);
  EXPECT_EQ(second.RecNo, 2);
  EXPECT_EQ(t->RecNo, 2);

  // The hit was the last record: nothing more, and the table goes back to the hit.
  TCall third = Find(*t, IV, 1, second.RecNo);
  EXPECT_EQ(third.Result, 0);
  EXPECT_EQ(third.RecNo, 2);
  EXPECT_EQ(t->RecNo, 2);
  EXPECT_EQ(t->RecordState, RecordStateRead);
  EXPECT_TRUE(errors.Empty());
}

// A character field searched with every option clear is looked through in steps of several
// start positions at once: every position, in a field in the middle of the record (where the
// search may read on into the next field) and in the last one (where it must not), with
// patterns up to the field's width, and a copy of the pattern's first and last byte just
// before the real one.
TEST_F(SearchTest, DefaultOptionsFindTheFirstOccurrenceAtEveryPosition) {
  const std::string pattern = "\x88\x82\x80\x8d\x8e\x82\x91\x8a\x88\x89";  // ИВАНОВСКИЙ
  for (const uint8_t width : {10, 11, 17, 20, 25, 40}) {
    for (std::size_t length = 1; length <= std::min<std::size_t>(pattern.size(), width);
         length += 3) {
      const std::string text = pattern.substr(0, length);
      TDbfBuilder b;
      b.Field("MID", 'C', width).Field("END", 'C', width);
      for (std::size_t at = 0; at + length <= width; ++at) {
        // A decoy that shares the first and the last byte but not the middle, then the text.
        std::string value(width, '-');
        if (at >= length && length >= 3) {
          value.replace(at - length, length, text);
          value[at - length + 1] = 'x';
        }
        value.replace(at, length, text);
        b.Record({value, value});
      }
      // The text run on from the end of one field into the next (and past the last field into
      // the end of the record): no match in either.
      if (length >= 2) {
        std::string head(width, '-');
        head.replace(width - length + 1, length - 1, text.substr(0, length - 1));
        b.Record({head, text.substr(length - 1) + head});
      }
      TProbePtr t = Open(b, "p" + std::to_string(width) + "_" + std::to_string(length) + ".dbf");
      for (const uint16_t field : {1, 2}) {
        int32_t recNo = 0;
        for (std::size_t at = 0; at + length <= width; ++at) {
          SCOPED_TRACE(testing::Message() << "width " << int{width} << ", length " << length
                                          << ", field " << field << ", at " << at);
          const TCall call = Find(*t, text, field, recNo);
          ASSERT_EQ(call.Result, at + 1);
          ASSERT_EQ(call.RecNo, static_cast<int32_t>(at + 1));
          recNo = call.RecNo;
        }
        EXPECT_EQ(Find(*t, text, field, recNo).Result, 0);
      }
    }
  }
  EXPECT_TRUE(errors.Empty());
}

TEST_F(SearchTest, TextLongerThanTheFieldNeverMatches) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 4).Field("IMA", 'C', 10).Record({IVAN, IVANOV});
  TProbePtr t = Open(b);
  EXPECT_EQ(Find(*t, IVANOV, 1).Result, 0);
  EXPECT_EQ(Find(*t, IVAN, 1).Result, 1);
  // The longer text is found in the wider field of an all-fields search.
  TCall all = Find(*t, IVANOV, 0);
  EXPECT_EQ(all.Result, 1);
  EXPECT_EQ(all.FieldNo, 2);
}

TEST_F(SearchTest, AllFieldsTakesTheFirstFieldThatMatchesNotTheBestPosition) {
  TDbfBuilder b;
  b.Field("A", 'C', 10).Field("B", 'C', 10).Record({"XX" + IV, IV});
  TProbePtr t = Open(b);
  TCall call = Find(*t, IV, 0);
  EXPECT_EQ(call.Result, 3);
  EXPECT_EQ(call.FieldNo, 1);
}

TEST_F(SearchTest, FieldNumberOutputFollowsTheFieldsTried) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Field("B", 'C', 5).Field("C", 'C', 5).Record({"a", "b", "c"});
  TProbePtr t = Open(b);
  // Failed all-fields search: the last field examined.
  TCall none = Find(*t, "zz", 0);
  EXPECT_EQ(none.Result, 0);
  EXPECT_EQ(none.FieldNo, 3);
  EXPECT_EQ(none.RecNo, 0);
  TCall hit = Find(*t, "b", 0);
  EXPECT_EQ(hit.Result, 1);
  EXPECT_EQ(hit.FieldNo, 2);
}

TEST_F(SearchTest, BadFieldNumberOrEmptyTextAnswersAtOnce) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"});
  TProbePtr t = Open(b);
  t->GoTo(1);
  t->Forget();
  for (const auto& [text, fieldNo] : {std::pair<std::string, uint16_t>{"a", 2}, {"", 1}}) {
    uint16_t f = fieldNo;
    int32_t r = 0;
    EXPECT_EQ(t->Search(text, f, r, 0), 0);
    EXPECT_EQ(f, fieldNo);
    EXPECT_EQ(r, 0);
  }
  EXPECT_TRUE(t->Progress.empty());
  EXPECT_FALSE(t->Moved);
  EXPECT_FALSE(t->Cache.CacheOn);
}

// The offsets are the ones the table computed; a wide character field (Win32 program) is
// compared whole and the fields after it are found where they are.
TEST_F(SearchTest, WideCharacterFieldIsComparedWholeAndLaterFieldsKeepTheirOffsets) {
  if constexpr (!IsW32) GTEST_SKIP() << "only the Win32 program has wide character fields";
  TDbfBuilder b;
  const std::string wide = std::string(279, '.') + IVANOV;
  b.WideChar("NAZ", 300).Field("FAM", 'C', 10).Record({wide, PETROV}).Record({"", IVANOV});
  TProbePtr t = Open(b);
  TCall inWide = Find(*t, IVANOV, 0);
  EXPECT_EQ(inWide.Result, 280);
  EXPECT_EQ(inWide.FieldNo, 1);
  EXPECT_EQ(inWide.RecNo, 1);
  TCall after = Find(*t, IVANOV, 2);
  EXPECT_EQ(after.Result, 1);
  EXPECT_EQ(after.RecNo, 2);
  EXPECT_EQ(Find(*t, PETROV, 2).RecNo, 1);
}

// ---- typed fields -----------------------------------------------------------------------------

TEST_F(SearchTest, NumericFieldsMatchByValueInTheBuildsRealType) {
  TDbfBuilder b;
  b.Field("SUM", 'N', 6, 2).Field("F", 'F', 8, 3).Record({" 12.50", "   0.100"});
  TProbePtr t = Open(b);
  const struct {
    const char* Text;
    uint16_t Field;
    uint16_t Result;
  } cases[] = {
      {"12.5", 1, 1}, {"12.50", 1, 1}, {" 12.5", 1, 1}, {"+12.5", 1, 1},      {"1.25E1", 1, 1},
      {"12,5", 1, 0}, {"12.51", 1, 0}, {"12.5x", 1, 0}, {"12.5 ", 1, 0},      {"-12.5", 1, 0},
      {"0.1", 2, 1},  {".1", 2, 1},    {"1e-1", 2, 1},  {"0.10000001", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Find(*t, c.Text, c.Field).Result, c.Result);
  }
  EXPECT_TRUE(errors.Empty());
}

// The DOS program's 48-bit real keeps 40 significant bits: values that differ further down
// are the same number there, and different ones in the Win32 program's double.
TEST_F(SearchTest, NumbersBeyondFortyBitsAreEqualOnlyInTheDosProgram) {
  TDbfBuilder b;
  b.Field("N", 'N', 20).Record({"     1099511627776"});  // 2^40
  TProbePtr t = Open(b);
  EXPECT_EQ(Find(*t, "1099511627776").Result, 1);
  // 2^40 + 1 needs 41 bits.
  EXPECT_EQ(Find(*t, "1099511627777").Result, IsDos ? 1 : 0);
  EXPECT_EQ(Find(*t, "1099511627778").Result, 0);
}

TEST_F(SearchTest, DateFieldsMatchByDateNumber) {
  TDbfBuilder b;
  b.Field("D", 'D', 8).Record({"20240115"}).Record({""});
  TProbePtr t = Open(b);
  EXPECT_EQ(Find(*t, "20240115").RecNo, 1);
  EXPECT_EQ(Find(*t, "20240116").Result, 0);
  // No date: -1, which no field holds.
  EXPECT_EQ(Find(*t, "abc").Result, 0);
  // Blanks and separators only are the empty date, which the blank field holds.
  EXPECT_EQ(Find(*t, "  ").RecNo, 2);
  EXPECT_TRUE(errors.Empty());
}

TEST_F(SearchTest, LogicalFieldsMatchByTruthOnlyWhenSearchedByNumber) {
  TDbfBuilder b;
  b.Field("NAME", 'C', 5).Field("OK", 'L', 1).Record({"a", "F"}).Record({"b", "T"});
  TProbePtr t = Open(b);
  for (const char* yes : {"Y", "y", "T", "t", "J", "j", "Yes"}) {
    SCOPED_TRACE(yes);
    EXPECT_EQ(Find(*t, yes, 2).RecNo, 2);
  }
  for (const char* no : {"N", "F", "x", "1"}) {
    SCOPED_TRACE(no);
    EXPECT_EQ(Find(*t, no, 2).RecNo, 1);
  }
  // An all-fields search never matches a logical field.
  EXPECT_EQ(Find(*t, "T", 0).Result, 0);
  EXPECT_EQ(Find(*t, "F", 0).Result, 0);
}

TEST_F(SearchTest, OtherFieldTypesAreNotSearched) {
  TDbfBuilder b;
  b.Field("X", 'X', 5).Field("G", 'G', 10).Record({"abc", "abc"});
  TProbePtr t = Open(b);
  EXPECT_EQ(Find(*t, "abc", 1).Result, 0);
  EXPECT_EQ(Find(*t, "abc", 0).Result, 0);
}

// A memo with the lines ABC and XYZ in each memo format: the position counts through the whole
// memo, every line end two bytes whatever the memo holds there.
TEST_F(SearchTest, MemoPositionCountsThroughTheWholeMemo) {
  const struct {
    const char* Title;
    uint8_t Version;
    test::TMemoKind Kind;
    const char* Extension;
  } kinds[] = {
      {"dBase III", VersionDbase3Memo, test::TMemoKind::Dbase3, "dbt"},
      {"dBase IV", VersionDbase4Memo, test::TMemoKind::Dbase4, "dbt"},
      {"FoxPro", VersionFoxMemo, test::TMemoKind::Fox, "fpt"},
  };
  const struct {
    const char* Text;
    uint16_t Result;
  } cases[] = {{"Y", 7}, {"A", 1}, {"C", 3}, {"XYZ", 6}, {"CX", 0}, {"Q", 0}};
  for (const auto& kind : kinds) {
    for (const char* memo : {"ABC\r\nXYZ", "ABC\rXYZ"}) {
      SCOPED_TRACE(std::string(kind.Title) +
                   (std::string(memo).find('\n') != std::string::npos ? " CR LF" : " CR"));
      test::TMemoBuilder m(kind.Kind);
      const uint32_t block = m.Memo(memo);
      m.WriteTo(dir, std::string("m.") + kind.Extension);
      TDbfBuilder b;
      b.Version(kind.Version).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
      b.Record({"a", "         0"}).Record({"b", "         " + std::to_string(block)});
      TProbePtr t = Open(b, "m.dbf");
      for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCall call = Find(*t, c.Text, 2);
        EXPECT_EQ(call.Result, c.Result);
        EXPECT_EQ(call.RecNo, c.Result != 0 ? 2 : 0);
      }
      // An all-fields search reads the memo as well.
      EXPECT_EQ(Find(*t, "Y", 0).FieldNo, 2);
    }
  }
  EXPECT_TRUE(errors.Empty());
}

// ---- the walk ---------------------------------------------------------------------------------

TEST_F(SearchTest, LastRecordBoundStopsTheWalkAtTheFirstRecordAboveIt) {
  TDbfBuilder b;
  b.Field("A", 'C', 5);
  for (int i = 1; i <= 12; ++i) b.Record({i == 12 ? "hit" : "no"});
  TProbePtr t = Open(b);
  TCall bounded = Find(*t, "hit", 1, 0, 10);
  EXPECT_EQ(bounded.Result, 0);
  EXPECT_EQ(bounded.RecNo, 0);
  // Record 11 was read and ended the walk; the table stood on no record before, so it stays.
  EXPECT_EQ(t->RecNo, 11);
  EXPECT_EQ(t->Progress.back(), (TProgress{0, 11, 0}));
  EXPECT_EQ(Find(*t, "hit", 1, 0, 12).RecNo, 12);
  EXPECT_EQ(Find(*t, "hit", 1, 0, 0).RecNo, 12);
}

TEST_F(SearchTest, FailedSearchReturnsTheTableToWhereItStood) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"}).Record({"b"}).Record({"c"});
  TProbePtr t = Open(b);
  t->GoTo(2);
  TCall call = Find(*t, "zz");
  EXPECT_EQ(call.Result, 0);
  EXPECT_EQ(t->RecNo, 2);
  EXPECT_EQ(t->Record[1], 'b');
}

TEST_F(SearchTest, ProgressReportsCountTheRecordsPassedOver) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"}).Record({"b"}).Record({"c"});
  TProbePtr t = Open(b);
  t->Forget();
  EXPECT_EQ(Find(*t, "c").RecNo, 3);
  EXPECT_EQ(t->Progress, (std::vector<TProgress>{{-1, 21, 3}, {21, 2, 0}, {21, 3, 0}, {0, 3, 0}}));
  t->Forget();
  EXPECT_EQ(Find(*t, "zz").Result, 0);
  EXPECT_EQ(t->Progress,
            (std::vector<TProgress>{{-1, 21, 3}, {21, 2, 0}, {21, 3, 0}, {21, 4, 0}, {0, 4, 0}}));
  // Resuming after record 1: the counter starts again at 1.
  t->Forget();
  EXPECT_EQ(Find(*t, "c", 1, 1).RecNo, 3);
  EXPECT_EQ(t->Progress, (std::vector<TProgress>{{-1, 21, 3}, {21, 2, 0}, {0, 2, 0}}));
}

TEST_F(SearchTest, EmptyTableAnswersNothing) {
  TDbfBuilder b;
  b.Field("A", 'C', 5);
  TProbePtr t = Open(b);
  t->Forget();
  EXPECT_EQ(Find(*t, "a").Result, 0);
  EXPECT_EQ(t->Progress, (std::vector<TProgress>{{-1, 21, 0}, {0, 1, 0}}));
  EXPECT_TRUE(errors.Empty());
}

// ---- options that change the walk --------------------------------------------------------------

TEST_F(SearchTest, WithoutKeepBitsTheWalkClearsTheFilterAndTheOrderAndRestoresThem) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"}).Record({"b"});
  TProbePtr t = Open(b);
  TBaseObject order;
  t->ActiveOrder = &order;
  t->Forget();
  EXPECT_EQ(Find(*t, "b").RecNo, 2);
  EXPECT_EQ(t->StateAtStart, RecordStateSearching);
  EXPECT_EQ(t->OrderAtStart, nullptr);
  EXPECT_TRUE(t->CacheAtStart);
  EXPECT_EQ(t->ActiveOrder, &order);
  EXPECT_FALSE(t->Cache.CacheOn);
  // Switched off, the cache keeps its block for the next call.
  EXPECT_FALSE(t->Cache.CacheBuffer.empty());
  EXPECT_EQ(t->RecordState, RecordStateRead);
  t->ActiveOrder = nullptr;
}

TEST_F(SearchTest, KeepFilterLeavesTheRecordStateAlone) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"});
  TProbePtr t = Open(b);
  t->SearchOptions = SearchKeepFilter;
  t->Forget();
  EXPECT_EQ(Find(*t, "a").Result, 1);
  EXPECT_EQ(t->StateAtStart, RecordStateOpened);
  EXPECT_EQ(t->RecordState, RecordStateRead);
}

TEST_F(SearchTest, KeepOrderWalksWithTheActiveOrderAndWithoutTheCache) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"});
  TProbePtr t = Open(b);
  TBaseObject order;
  t->ActiveOrder = &order;
  t->SearchOptions = SearchKeepOrder;
  t->Forget();
  Find(*t, "a");
  EXPECT_EQ(t->OrderAtStart, &order);
  EXPECT_FALSE(t->CacheAtStart);
  EXPECT_EQ(t->ActiveOrder, &order);
  t->ActiveOrder = nullptr;
}

TEST_F(SearchTest, CacheThatWasOnStaysOn) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"});
  TProbePtr t = Open(b);
  t->SetReadCache(true);
  const int32_t size = t->Cache.CacheSize;
  EXPECT_EQ(Find(*t, "a").Result, 1);
  EXPECT_TRUE(t->Cache.CacheOn);
  EXPECT_EQ(t->Cache.CacheSize, size);
}

// The option bits through a real search, each against the case that tells it apart.
TEST_F(SearchTest, OptionBitsReachTheComparison) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 14).Record({PETROV_IVANOV}).Record({IVANOVA}).Record({IVANOV});
  b.Record({"ivanov"});
  TProbePtr t = Open(b);
  const struct {
    uint16_t Options;
    std::string Text;
    int32_t RecNo;
    uint16_t Result;
  } cases[] = {
      {0, IVANOV, 1, 8},
      {SearchStartOnly, IVANOV, 2, 1},
      {SearchWholeField, IVANOV, 3, 1},
      {SearchWildcards, IVANOV + "*", 2, 1},
      {SearchWildcards, "*" + IVANOV, 1, 8},
      {0, "IVANOV", 0, 0},
      {SearchIgnoreCase, "IVANOV", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    t->SearchOptions = c.Options;
    TCall call = Find(*t, c.Text);
    EXPECT_EQ(call.RecNo, c.RecNo);
    EXPECT_EQ(call.Result, c.Result);
  }
}

// ---- errors -------------------------------------------------------------------------------

// An error that escapes as an exception (the Win32 program's error road) still restores the
// record state, the cache and the order, returns the table and sends the last report.
TEST_F(SearchTest, RestoreStepsRunWhenAnErrorEscapes) {
  if constexpr (!IsW32) GTEST_SKIP() << "only the Win32 program's errors escape as exceptions";
  TDbfBuilder b;
  b.Field("N", 'N', 5).Record({"    1"}).Record({"    2"}).Record({"    3"});
  TProbePtr t = Open(b);
  TBaseObject order;
  t->ActiveOrder = &order;
  t->GoTo(1);
  t->ThrowAtRecord = 2;
  t->Forget();
  uint16_t fieldNo = 1;
  int32_t recNo = 0;
  EXPECT_THROW(t->Search("3", fieldNo, recNo, 0), EInOutError);
  EXPECT_EQ(t->RecordState, RecordStateRead);
  EXPECT_FALSE(t->Cache.CacheOn);
  EXPECT_EQ(t->ActiveOrder, &order);
  EXPECT_EQ(t->RecNo, 1);
  EXPECT_EQ(recNo, 0);
  EXPECT_EQ(t->Progress.back(), (TProgress{0, 2, 0}));
  t->ActiveOrder = nullptr;
}

// A read error whose report comes back leaves the table on the record before; the walk must
// end rather than compare that record for ever.
TEST_F(SearchTest, ReadErrorThatComesBackEndsTheWalk) {
  TDbfBuilder b;
  b.Field("A", 'C', 5).Record({"a"}).Record({"b"}).Record({"c"});
  for (int32_t failAt : {1, 2}) {
    SCOPED_TRACE(failAt);
    TProbePtr t = Open(b);
    t->FailReadsFrom = failAt;
    errors.Clear();
    TCall call = Find(*t, "c");
    EXPECT_EQ(call.Result, 0);
    EXPECT_EQ(call.RecNo, 0);
    EXPECT_EQ(errors.Reports().size(), 1u);
    // Resuming after a record fails the same way.
    errors.Clear();
    EXPECT_EQ(Find(*t, "c", 1, 1).Result, 0);
    EXPECT_FALSE(errors.Empty());
  }
}

// ---- the pattern --------------------------------------------------------------------------

struct TMatchCase {
  uint16_t Options;
  std::string Text;
  std::string Value;
  int32_t Result;
};

class MatchTextTest : public testing::TestWithParam<TMatchCase> {};

// Failure messages show the case; the bytes of the texts are CP866.
void PrintTo(const TMatchCase& c, std::ostream* os) {
  *os << "options " << c.Options << ", text of " << c.Text.size() << " bytes, value of "
      << c.Value.size() << " bytes";
}

TEST_P(MatchTextTest, MatchesAsTheOptionsSay) {
  const TMatchCase& c = GetParam();
  TSearchPattern pattern = MakeSearchPattern(c.Text, c.Options);
  std::string value = c.Value;
  value.resize(std::max<std::size_t>(value.size(), 10), ' ');
  EXPECT_EQ(MatchText(pattern, value), c.Result);
}

constexpr uint16_t Wild = SearchWildcards;

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTextTest,
    testing::Values(
        // No options: anywhere, the position of the first occurrence.
        TMatchCase{0, IV, IVANOV, 1}, TMatchCase{0, IV, PETROV_IVANOV, 8},
        TMatchCase{0, IV, IVANIV, 1}, TMatchCase{0, IV, PETROV, 0},
        // StartOnly: only at the start.
        TMatchCase{SearchStartOnly, IV, PETROV_IVANOV, 0},
        TMatchCase{SearchStartOnly, IV, IVANOV, 1},
        // WholeField: equal apart from the value's trailing blanks.
        TMatchCase{SearchWholeField, IVANOV, IVANOV, 1},
        TMatchCase{SearchWholeField, IVANOV, IVANOVA, 0},
        TMatchCase{SearchWholeField, IVANOV, " " + IVANOV, 0},
        TMatchCase{SearchWholeField, IVANOV + "  ", IVANOV, 1},
        TMatchCase{SearchWholeField | SearchStartOnly, IV, IVANOV, 0},
        // Wildcards.
        TMatchCase{Wild, "*" + IV + "*", PETROV_IVANOV, 8},
        TMatchCase{Wild, "*" + IV + "*", IVANOV, 1}, TMatchCase{Wild, "*" + IV + "*", PETROV, 0},
        TMatchCase{Wild, IV + "*", IVANOV, 1}, TMatchCase{Wild, IV + "*", PETROV_IVANOV, 0},
        TMatchCase{Wild, "*" + IV, PETRIV, 5}, TMatchCase{Wild, "*" + IV, IVANIV, 0},
        TMatchCase{Wild, "*" + IV, IV, 1}, TMatchCase{Wild, I_Q_AN, IVAN, 1},
        TMatchCase{Wild, I_Q_AN, IKAN, 1}, TMatchCase{Wild, I_Q_AN, IVANOV, 0},
        TMatchCase{Wild, I_Q_AN, " " + IVAN, 0},
        // Without Wildcards "?" is an ordinary byte.
        TMatchCase{0, I_Q_AN, IVAN, 0}, TMatchCase{0, I_Q_AN, I_Q_AN, 1},
        // A leading "*" makes "?" ordinary too.
        TMatchCase{Wild, "*" + I_Q_AN, "X" + I_Q_AN, 2},
        TMatchCase{Wild, "*" + I_Q_AN, "X" + IVAN, 0},
        // "*" alone leaves an empty pattern, which matches nothing.
        TMatchCase{Wild, "*", IVANOV, 0}, TMatchCase{Wild, "**", IVANOV, 0},
        // Wildcards switch WholeField off.
        TMatchCase{Wild | SearchWholeField, IV + "*", IVANOV, 1},
        TMatchCase{Wild | SearchWholeField, IVANOV, IVANOV, 1},
        TMatchCase{Wild | SearchWholeField, IVANOV, IVANOVA, 0},
        // Case-blind (Latin letters: the same in both programs' rules).
        TMatchCase{SearchIgnoreCase, "ivan", "xIVANOV", 2},
        TMatchCase{SearchIgnoreCase, "IVAN", "ivanov", 1}, TMatchCase{0, "ivan", "IVANOV", 0},
        // Value shorter than the pattern.
        TMatchCase{0, "ABCDEFGHIJK", "ABCDEFGHIJ", 0}));

// With every option clear MatchText answers where a plain string search finds the text,
// over values and patterns of every small length made of a few bytes (so that near misses
// abound).
TEST(MatchTextPattern, DefaultOptionsMatchAgreesWithAStringSearch) {
  const std::string alphabet = "AB\x88 ";
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 20000; ++round) {
    // The bytes after the value go on like it, so that a look past its end would be seen.
    std::string bytes(60, ' ');
    for (char& c : bytes) c = alphabet[next() % 2];
    const std::string_view value(bytes.data(), next() % 41);
    std::string text(1 + next() % 12, ' ');
    for (char& c : text) c = alphabet[next() % 2];
    TSearchPattern pattern = MakeSearchPattern(text, 0);
    const std::size_t at = value.find(text);
    const int32_t expected = at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
    ASSERT_EQ(MatchText(pattern, value), expected)
        << "value \"" << value << "\", text \"" << text << "\"";
  }
}

TEST(MatchTextPattern, TextIsCutTo255Bytes) {
  TSearchPattern pattern = MakeSearchPattern(std::string(300, 'A'), 0);
  EXPECT_EQ(pattern.Pattern.size(), 255u);
  EXPECT_EQ(MatchText(pattern, std::string(255, 'A')), 1);
}

// Ё and Е (ё and е) as one letter, asked for by an owner; without the bit they stay two.
TEST(MatchTextPattern, FoldingYoMakesYoAndYeOneLetter) {
  const std::string Semenov = "\x91\x85\x8c\x85\x8d\x8e\x82";   // СЕМЕНОВ
  const std::string Semyonov = "\x91\x85\x8c\xf0\x8d\x8e\x82";  // СЕМЁНОВ
  const std::string small = "\xa5\xf1";                         // её
  struct {
    uint16_t Options;
    std::string Text;
    std::string Value;
    int32_t Result;
  } const cases[] = {
      {SearchFoldYo, Semyonov, Semenov, 1},
      {SearchFoldYo, Semenov, Semyonov, 1},
      {SearchFoldYo, Semyonov, "X" + Semyonov, 2},
      {SearchFoldYo, "\xa5\xa5", small, 1},
      {SearchFoldYo, "\xf0", "\x85", 1},
      {SearchFoldYo, "\xf0", "\xa5", 0},
      {0, Semyonov, Semenov, 0},
      {0, Semenov, Semyonov, 0},
      {SearchFoldYo | SearchWholeField, Semyonov, Semenov + "  ", 1},
  };
  for (const auto& c : cases) {
    TSearchPattern pattern = MakeSearchPattern(c.Text, c.Options);
    EXPECT_EQ(MatchText(pattern, c.Value), c.Result) << c.Options << " " << c.Value;
  }
  // The value's bytes are looked at, never changed.
  std::string value = Semyonov;
  TSearchPattern pattern = MakeSearchPattern(Semenov, SearchFoldYo);
  EXPECT_EQ(MatchText(pattern, value), 1);
  EXPECT_EQ(value, Semyonov);
}

TEST_F(SearchTest, FoldingYoFindsEitherLetterInTheFieldAndInThePrefixesOfAHit) {
  const std::string Semenov = "\x91\x85\x8c\x85\x8d\x8e\x82";   // СЕМЕНОВ
  const std::string Semyonov = "\x91\x85\x8c\xf0\x8d\x8e\x82";  // СЕМЁНОВ
  const std::string Pyotr = "\x8f\xf0\x92\x90";                 // ПЁТР
  const std::string Petr = "\x8f\x85\x92\x90";                  // ПЕТР
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("IMA", 'C', 6);
  b.Record({Semenov, Petr}).Record({"X", "Y"}).Record({Semyonov, Pyotr}).Record({Semenov, "Z"});
  TProbePtr t = Open(b);
  t->SearchOptions = SearchFoldYo;
  std::vector<int32_t> found;
  TSearchAcceptance acceptance;
  acceptance.Prefixes = {{"IMA", Pyotr}};
  int32_t recNo = 0;
  for (;;) {
    uint16_t fieldNo = 1;
    if (t->SearchAccepted(Semyonov, fieldNo, recNo, 0, acceptance, true) == 0) break;
    found.push_back(recNo);
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 3}));
  // Without the bit, the letters are two.
  t->SearchOptions = SearchDefaultOptions;
  found.clear();
  recNo = 0;
  for (;;) {
    uint16_t fieldNo = 1;
    if (t->SearchAccepted(Semyonov, fieldNo, recNo, 0, acceptance, true) == 0) break;
    found.push_back(recNo);
  }
  EXPECT_EQ(found, (std::vector<int32_t>{3}));
  EXPECT_TRUE(errors.Empty());
}

// The DOS program upper-cases through the engine's CP437 table, byte by byte.
TEST(MatchTextPattern, DosCaseBlindSearchUsesTheEngineTable) {
  if constexpr (!IsDos) GTEST_SKIP() << "the Win32 program follows the system's rule";
  // В (0x82) and И (0x88) both become E (0x45) through the table.
  TSearchPattern pattern = MakeSearchPattern("\x82", SearchIgnoreCase);
  EXPECT_EQ(pattern.Pattern, "E");
  EXPECT_EQ(MatchText(pattern, "\x88"), 1);
}

}  // namespace
}  // namespace telq
