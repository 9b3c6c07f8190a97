// Reads and writes that fail or stop short at the platform layer, on every call along an
// append, a rewrite of a record and a rewrite of a memo, in each memo format: every failure is
// reported through the error road (a read that stops short reads as the end of the file, which
// is never reported), an operation that answers true did all it was asked, and the files are
// left as a reader and the next writer expect. Also what a failed append, rewrite or header write
// leaves in a table and its buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/file_check.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeExclusive;
using test::ModeSharedWrite;
using test::OpenAs;
using test::ReadBytes;
using test::ReadLe32;
using test::TDbfBuilder;
using test::TErrorCapture;
using test::TMemoBuilder;
using test::TMemoKind;
using test::TPtr;
using test::TRawMemo;
using test::TRawTable;

// ---- every call of an operation --------------------------------------------------------------

struct TFormat {
  const char* Name;
  uint8_t Version;
  TMemoKind Kind;
  // FoxPro and dBase IV files of a block size other than 512: a header that loses its block
  // size misplaces every memo.
  uint32_t BlockSize;
  const char* MemoName;
  // A length to which the first memo grows past its blocks: dBase III and FoxPro move it to the
  // end of the file, dBase IV into its free run, whose rest stays free.
  std::size_t Grown;
};

const TFormat Formats[] = {
    {"Dbase3", VersionDbase3Memo, TMemoKind::Dbase3, 512, "t.dbt", 600},
    {"Dbase4", VersionDbase4Memo, TMemoKind::Dbase4, 64, "t.dbt", 180},
    {"Fox", VersionFoxMemo, TMemoKind::Fox, 64, "t.fpt", 180},
};

constexpr TFieldNo Name = 1;
constexpr TFieldNo Version = 2;
constexpr TFieldNo Notes = 3;

// A text of length bytes in lines of at most 60, made of letter.
std::string MemoText(char letter, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += (i % 61 == 60) ? '\r' : static_cast<char>(letter + i % 7);
  }
  return text;
}

// NAME C 24, VER N 4, NOTES M 10 and three records with memos; dBase IV also has a free run of
// four blocks between them and the end of the file.
void WriteFixture(const test::TTempDir& dir, const TFormat& format) {
  TMemoBuilder memo(format.Kind, format.BlockSize);
  const uint32_t anna = memo.Memo(MemoText('a', 20));
  const uint32_t boris = memo.Memo(MemoText('b', 150));
  const uint32_t cyril = memo.Memo(MemoText('c', 40));
  if (format.Kind == TMemoKind::Dbase4) {
    const uint32_t run = memo.FreeRun(memo.NextBlock() + 4, 4);
    memo.NextFree(run);
  }
  memo.WriteTo(dir, format.MemoName);
  TDbfBuilder b;
  b.Version(format.Version).Field("NAME", 'C', 24).Field("VER", 'N', 4).Field("NOTES", 'M', 10);
  b.Record({"ANNA", "   1", std::to_string(anna)});
  b.Record({"BORIS", "   1", std::to_string(boris)});
  b.Record({"CYRIL", "   1", std::to_string(cyril)});
  b.WriteTo(dir, "t.dbf");
}

void ReplaceMemo(TDbfTable& table, const std::string& text) {
  table.LoadMemo(Notes);
  TMemoFile* memo = table.MemoOf(Notes);
  if (memo == nullptr) return;
  memo->FreeBuffer();
  memo->InsertLine(-1, text, MemoEndingNone);
}

struct TOperation {
  const char* Name;
  // The record it writes; 0: a new one at the end.
  int64_t Target;
  // All its steps, each answering true.
  std::function<bool(TDbfTable&, const TFormat&)> Run;
};

const TOperation Operations[] = {
    {"Append", 0,
     [](TDbfTable& t, const TFormat&) {
       t.BlankRecord();
       t.SetRawText(Name, "DMITRY WITH A LONG NAME");
       t.SetNumber(Version, 1);
       ReplaceMemo(t, MemoText('d', 100));
       return t.SaveMemo(Notes) && t.Append();
     }},
    {"RewriteRecord", 2,
     [](TDbfTable& t, const TFormat&) {
       if (!t.GoTo(2)) return false;
       t.SetRawText(Name, "BORIS THE SECOND OF TWO");
       t.SetNumber(Version, 2);
       return t.WriteCurrent();
     }},
    {"GrowMemo", 1,
     [](TDbfTable& t, const TFormat& format) {
       if (!t.GoTo(1)) return false;
       ReplaceMemo(t, MemoText('g', format.Grown));
       t.SetNumber(Version, 2);
       return t.SaveMemo(Notes) && t.WriteCurrent();
     }},
    {"RewriteMemoThatFits", 2,
     [](TDbfTable& t, const TFormat&) {
       if (!t.GoTo(2)) return false;
       ReplaceMemo(t, MemoText('p', 150));
       t.SetNumber(Version, 2);
       return t.SaveMemo(Notes) && t.WriteCurrent();
     }},
};

// One record as a reader finds it: the field bytes (the memo's block number left out, as it may
// move) and the memo's text.
struct TRecordSeen {
  std::string Fields;
  std::string Memo;
  bool operator==(const TRecordSeen&) const = default;
};
void PrintTo(const TRecordSeen& record, std::ostream* os) {
  *os << "[" << record.Fields << "] and a memo of " << record.Memo.size() << " bytes";
}

struct TFilesSeen {
  std::vector<TRecordSeen> Records;
  // Each record's memo field as stored: the block its memo is read from.
  std::vector<std::string> Blocks;
  std::vector<std::string> Problems;
};

// What the files hold, read byte by byte and through the engine, which must agree; every report
// the engine makes while reading is a problem.
TFilesSeen Look(const test::TTempDir& dir, const TFormat& format) {
  TFilesSeen seen;
  const TRawTable table = test::ReadRawTable(dir.File("t.dbf"));
  const TRawMemo memo(format.Kind, ReadBytes(dir.File(format.MemoName)));
  seen.Problems = test::CheckTable(table);
  test::Append(seen.Problems, test::CheckMemoFile(memo, test::LiveMemoBlocks(table, "NOTES")));
  const test::TRawField* notes = table.Field("NOTES");
  if (notes == nullptr) {
    seen.Problems.push_back("no NOTES field");
    return seen;
  }
  for (int64_t n = 1; n <= table.Whole; ++n) {
    TRecordSeen record;
    record.Fields = table.Record(n);
    const std::string block = table.Value(record.Fields, "NOTES");
    seen.Blocks.push_back(block);
    record.Fields.replace(notes->Offset, notes->Width, notes->Width, '.');
    const auto first = block.find_first_not_of(' ');
    if (first != std::string::npos) record.Memo = memo.TextAt(std::stoll(block.substr(first)));
    seen.Records.push_back(record);
  }

  TErrorCapture reads;
  TPtr<> reader(new TDbfTable(dir.File("t.dbf"), ModeRead | ModeDenyNone));
  if (reader->tag != TagDbfTable || !reader->OpenTable()) {
    seen.Problems.push_back("the table does not open");
    return seen;
  }
  for (int64_t n = 1; n <= table.Whole; ++n) {
    if (!reader->GoTo(static_cast<int32_t>(n))) {
      seen.Problems.push_back("record " + std::to_string(n) + " cannot be read");
      continue;
    }
    reader->LoadMemo(Notes);
    const TMemoFile* memoFile = reader->MemoOf(Notes);
    const std::string text = memoFile == nullptr ? "" : std::string(memoFile->TextView());
    if (test::RecordBytes(*reader) != table.Record(n) || text != seen.Records[n - 1].Memo) {
      seen.Problems.push_back("the engine reads record " + std::to_string(n) + " otherwise");
    }
  }
  for (const test::TReport& report : reads.Reports()) {
    seen.Problems.push_back("reading reported " + std::to_string(report.Code) + "/" +
                            std::to_string(report.Subcode));
  }
  return seen;
}

// Whether torn is as long as a or b and every byte of it is the one of a or of b there: what a
// write in place that stopped short leaves.
bool Mixed(const std::string& a, const std::string& b, const std::string& torn) {
  if (torn.size() != a.size() && torn.size() != b.size()) return false;
  for (std::size_t i = 0; i < torn.size(); ++i) {
    if ((i >= a.size() || torn[i] != a[i]) && (i >= b.size() || torn[i] != b[i])) return false;
  }
  return true;
}

std::string Describe(const TRecordSeen& record) {
  return "[" + record.Fields + "] memo of " + std::to_string(record.Memo.size()) + " bytes";
}

// What an operation left, against the files before it and after it ran without a fault: the
// other records as they were, the one written as before or after (a record whose write stopped
// short may hold bytes of both), and all of it after when the operation answered true. The memo
// a record names is its old one while the record names the block it named before, the new one
// once it names another.
void ExpectLeftAsExpected(const TFilesSeen& left, const TFilesSeen& before, const TFilesSeen& after,
                          int64_t target, bool answer) {
  for (const std::string& problem : left.Problems) ADD_FAILURE() << problem;
  const std::size_t whole = left.Records.size();
  const int64_t written = target == 0 ? static_cast<int64_t>(after.Records.size()) : target;
  if (answer) {
    ASSERT_EQ(whole, after.Records.size());
  } else if (target == 0) {
    ASSERT_TRUE(whole == before.Records.size() || whole == after.Records.size()) << whole;
  } else {
    ASSERT_EQ(whole, before.Records.size());
  }
  for (std::size_t i = 0; i < whole; ++i) {
    const TRecordSeen& seen = left.Records[i];
    if (static_cast<int64_t>(i) + 1 != written) {
      EXPECT_EQ(seen, before.Records[i]) << "record " << i + 1 << ": " << Describe(seen);
      continue;
    }
    const TRecordSeen& wanted = after.Records[i];
    if (answer || target == 0) {
      EXPECT_EQ(seen, wanted) << "the record written: " << Describe(seen);
      continue;
    }
    const TRecordSeen& old = before.Records[i];
    EXPECT_TRUE(Mixed(old.Fields, wanted.Fields, seen.Fields))
        << "record " << i + 1 << ": [" << seen.Fields << "]";
    EXPECT_TRUE(Mixed(old.Memo, wanted.Memo, seen.Memo))
        << "record " << i + 1 << "'s memo of " << seen.Memo.size() << " bytes";
    if (left.Blocks[i] == before.Blocks[i]) {
      EXPECT_EQ(seen.Memo, old.Memo) << "record " << i + 1 << " names its old block "
                                     << left.Blocks[i] << ", which holds another memo";
    } else {
      EXPECT_EQ(seen.Memo, wanted.Memo) << "record " << i + 1 << " names a new block";
    }
  }
}

// The next writer appends a record with a memo: it lands behind the last whole record, takes
// no block of a live memo and changes no other record.
void ExpectTheNextAppendLandsRight(const test::TTempDir& dir, const TFormat& format) {
  const TFilesSeen before = Look(dir, format);
  {
    TErrorCapture errors;
    TPtr<> table = OpenAs(dir.File("t.dbf"), ModeSharedWrite);
    table->BlankRecord();
    table->SetRawText(Name, "NEXT");
    ReplaceMemo(*table, MemoText('n', 130));
    ASSERT_TRUE(table->SaveMemo(Notes));
    ASSERT_TRUE(table->Append());
    EXPECT_EQ(table->RecNo, static_cast<int32_t>(before.Records.size()) + 1);
    EXPECT_TRUE(table->Close());
    EXPECT_TRUE(errors.Empty());
  }
  const TFilesSeen after = Look(dir, format);
  for (const std::string& problem : after.Problems) ADD_FAILURE() << problem;
  ASSERT_EQ(after.Records.size(), before.Records.size() + 1);
  for (std::size_t i = 0; i < before.Records.size(); ++i) {
    EXPECT_EQ(after.Records[i], before.Records[i]) << "record " << i + 1;
  }
  EXPECT_EQ(after.Records.back().Memo, MemoText('n', 130));
}

struct TFaultKind {
  const char* Name;
  bool Reads;
  bool Short;
  bool Once;
};

const TFaultKind FaultKinds[] = {
    {"a read fails", true, false, false},      {"a write fails", false, false, false},
    {"a read stops short", true, true, false}, {"a write stops short", false, true, false},
    {"a read fails once", true, false, true},  {"a write stops short once", false, true, true},
};

struct TCase {
  const TFormat* Format;
  const TOperation* Operation;
};
void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Format->Name << "_" << c.Operation->Name;
}

class FaultAlongAnOperationTest : public test::TTableTest,
                                  public testing::WithParamInterface<TCase> {
 protected:
  // Runs the operation on fresh files, under plan when there is one; answers its answer.
  bool RunOnFreshFiles(const TFaultPlan* plan) {
    WriteFixture(dir, *GetParam().Format);
    TPtr<> table = OpenAs(dir.File("t.dbf"), ModeSharedWrite);
    errors.Clear();
    bool answer = false;
    if (plan != nullptr) {
      TFaultScope faults(*plan);
      answer = GetParam().Operation->Run(*table, *GetParam().Format);
      calls_ = FaultSeamCalls();
      faults_ = FaultSeamFaults();
    } else {
      answer = GetParam().Operation->Run(*table, *GetParam().Format);
    }
    left_ = Look(dir, *GetParam().Format);
    table->Close();
    return answer;
  }

  int64_t calls_ = 0;
  int64_t faults_ = 0;
  TFilesSeen left_;
};

TEST_P(FaultAlongAnOperationTest, EveryFailureIsReportedAndLeavesTheFilesAsAReaderExpects) {
  const TFormat& format = *GetParam().Format;
  const TOperation& operation = *GetParam().Operation;
  WriteFixture(dir, format);
  const TFilesSeen before = Look(dir, format);
  ASSERT_TRUE(before.Problems.empty());
  ASSERT_TRUE(RunOnFreshFiles(nullptr));
  ASSERT_TRUE(errors.Empty());
  const TFilesSeen after = left_;
  ASSERT_TRUE(after.Problems.empty()) << after.Problems[0];

  int64_t cases = 0;
  for (const TFaultKind& kind : FaultKinds) {
    TFaultPlan counting;
    counting.Reads = kind.Reads;
    counting.Writes = !kind.Reads;
    RunOnFreshFiles(&counting);
    const int64_t calls = calls_;
    ASSERT_GT(calls, 0) << kind.Name;
    for (int64_t n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(std::string(kind.Name) + " from call " + std::to_string(n) + " of " +
                   std::to_string(calls));
      TFaultPlan plan = counting;
      plan.From = n;
      plan.Short = kind.Short;
      if (kind.Once) plan.Times = 1;
      const bool answer = RunOnFreshFiles(&plan);
      ++cases;
      if (faults_ == 0) {
        EXPECT_TRUE(answer);
        EXPECT_TRUE(errors.Empty());
      }
      const bool reported = !errors.Empty();
      // Anything else that fails is reported; a read that stops short reads as the end of
      // the file, which the engine never reports.
      if (!answer && !(kind.Reads && kind.Short)) {
        EXPECT_TRUE(reported) << "answered false without a report";
      }
      ExpectLeftAsExpected(left_, before, after, operation.Target, answer);
      ExpectTheNextAppendLandsRight(dir, format);
      if (HasFailure()) return;
    }
  }
  std::printf("%s %s: %lld faulted runs checked\n", format.Name, operation.Name,
              static_cast<long long>(cases));
}

std::vector<TCase> AllCases() {
  std::vector<TCase> cases;
  for (const TFormat& format : Formats) {
    for (const TOperation& operation : Operations) cases.push_back({&format, &operation});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, FaultAlongAnOperationTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<TCase>& info) {
                           return std::string(info.param.Format->Name) + "_" +
                                  info.param.Operation->Name;
                         });

// ---- what a failed write leaves in the table ------------------------------------------------

constexpr std::size_t HeaderBytes = test::NamesHeaderLength;
constexpr std::size_t RecordBytes = test::NamesRecordLength;

// Every write fails from the first one on, or moves only its first count bytes.
TFaultPlan WritesFail(int32_t shortCount = -1) {
  TFaultPlan plan;
  plan.Reads = false;
  plan.From = 1;
  plan.Short = shortCount >= 0;
  plan.ShortCount = shortCount;
  return plan;
}

class FailedWriteTest : public test::TTableTest {};

struct TAppendCase {
  const char* Name;
  uint8_t Mode;
  // -1: the write of the record fails at once; else it moves that many bytes.
  int32_t Moved;
  int Operation;  // 0 Append, 1 AppendQuick, 2 WriteRecord(0)
};
void PrintTo(const TAppendCase& c, std::ostream* os) {
  *os << c.Name;
}

class FailedAppendTest : public FailedWriteTest, public testing::WithParamInterface<TAppendCase> {};

TEST_P(FailedAppendTest, AFailedAppendCountsNoRecordAndTheNextOneLandsRight) {
  const TAppendCase& c = GetParam();
  const std::string path = test::Names({"ANNA", "BORIS"}).WriteTo(dir, "fault.dbf");
  const std::string before = ReadBytes(path);
  {
    TPtr<> table = OpenAs(path, c.Mode);
    table->SetRawText(1, "CYRIL");
    errors.Clear();
    TFaultScope faults(WritesFail(c.Moved));
    const bool answer = c.Operation == 0   ? table->Append()
                        : c.Operation == 1 ? table->AppendQuick()
                                           : table->WriteRecord(0);
    EXPECT_FALSE(answer);
    EXPECT_EQ(table->RecordCount, 2);
    EXPECT_EQ(table->RecNo, 0);
    EXPECT_EQ(table->State, 2);
    ASSERT_EQ(errors.Reports().size(), 1u);
    EXPECT_EQ(errors.Reports()[0].Code, CodeDiskFull);
    EXPECT_EQ(errors.Reports()[0].Subcode, SubWrite);
    // A close writes no header that counts the record.
    EXPECT_TRUE(table->Close());
  }
  // The next append takes the place of the failed one.
  TPtr<> again = OpenAs(path, c.Mode);
  again->SetRawText(1, "DMITRY");
  EXPECT_TRUE(again->Append());
  EXPECT_EQ(again->RecNo, 3);
  again.reset();

  const std::string after = ReadBytes(path);
  ASSERT_EQ(after.size(), HeaderBytes + 3 * RecordBytes + 1);
  EXPECT_EQ(after.substr(8, 8), before.substr(8, 8));
  EXPECT_EQ(after.substr(32, HeaderBytes - 32), before.substr(32, HeaderBytes - 32));
  EXPECT_EQ(ReadLe32(after, 4), 3u);
  EXPECT_EQ(after.substr(HeaderBytes, 2 * RecordBytes),
            before.substr(HeaderBytes, 2 * RecordBytes));
  EXPECT_EQ(after.substr(HeaderBytes + 2 * RecordBytes, RecordBytes),
            test::Stored("DMITRY", std::string(6, ' ')));
  EXPECT_EQ(after.back(), '\x1A');
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedAppendTest,
                         testing::Values(TAppendCase{"RefusedAtTheEndMark", ModeExclusive, -1, 0},
                                         TAppendCase{"PartlyWritten", ModeExclusive, 6, 0},
                                         TAppendCase{"PartlyWrittenShared", ModeSharedWrite, 6, 0},
                                         TAppendCase{"QuickRefused", ModeExclusive, -1, 1},
                                         TAppendCase{"WriteRecordZero", ModeSharedWrite, -1, 2}),
                         [](const testing::TestParamInfo<TAppendCase>& info) {
                           return info.param.Name;
                         });

TEST_F(FailedWriteTest, AFailedRewriteChangesNeitherFileNorCache) {
  const std::string path = test::Names({"ANNA", "BORIS"}).WriteTo(dir, "rewrite.dbf");
  const std::string before = ReadBytes(path);
  {
    TPtr<> table = OpenAs(path, ModeSharedWrite);
    table->SetReadCache(true);
    ASSERT_TRUE(table->GoTo(1));
    table->SetRawText(1, "LOST");
    errors.Clear();
    {
      TFaultScope faults(WritesFail());
      EXPECT_FALSE(table->WriteCurrent());
    }
    EXPECT_EQ(table->State, 2);
    ASSERT_EQ(errors.Reports().size(), 1u);
    EXPECT_EQ(errors.Reports()[0].Code, CodeDiskFull);
    EXPECT_EQ(errors.Reports()[0].Subcode, SubWrite);
    // The cached read of the record shows what the file holds.
    table->GoTo(1);
    EXPECT_EQ(table->RawText(1), "ANNA    ");
    EXPECT_EQ(table->Cache.CacheStart, static_cast<int32_t>(HeaderBytes));
  }
  EXPECT_EQ(ReadBytes(path), before);
}

struct THeaderCase {
  const char* Name;
  int32_t Moved;  // -1: nothing of the header gets in; 16: half of it does
};
void PrintTo(const THeaderCase& c, std::ostream* os) {
  *os << c.Name;
}

class FailedHeaderTest : public FailedWriteTest, public testing::WithParamInterface<THeaderCase> {};

TEST_P(FailedHeaderTest, AFailedHeaderWriteIsAFailureAndTheNextUpdateWritesAgain) {
  TDbfBuilder b = test::Names({"ANNA", "BORIS"});
  // A written header has zeros here.
  b.Poke(20, std::string("\x01\x02\x03\x04", 4));
  const std::string path = b.WriteTo(dir, "header.dbf");
  const std::string before = ReadBytes(path);
  {
    TPtr<> table = OpenAs(path, ModeExclusive);
    ASSERT_TRUE(table->LockTable());
    ASSERT_TRUE(table->GoTo(2));
    table->SetRawText(1, "BORIS II");
    // Under the table lock the record is written and the header put off.
    EXPECT_TRUE(table->WriteCurrent());
    const uint32_t stamp = table->UpdateStamp;
    errors.Clear();
    {
      TFaultScope faults(WritesFail(GetParam().Moved));
      EXPECT_FALSE(table->WriteHeader(false));
    }
    EXPECT_EQ(table->State, 3);
    ASSERT_EQ(errors.Reports().size(), 1u);
    EXPECT_EQ(errors.Reports()[0].Code, CodeDiskFull);
    EXPECT_EQ(errors.Reports()[0].Subcode, SubWrite);
    EXPECT_EQ(table->UpdateStamp, stamp);
    // What the file holds now, read through the table's own handle (it is not shared).
    std::string now(32, '\0');
    ASSERT_TRUE(table->TDiskFile::Read(0, now.data(), 32));
    EXPECT_EQ(now, before.substr(0, 32));
    errors.Clear();
    EXPECT_TRUE(table->WriteHeader(false));
    EXPECT_EQ(table->State, 2);
    EXPECT_TRUE(errors.Empty());
  }
  const std::string after = ReadBytes(path);
  EXPECT_EQ(ReadLe32(after, 4), 2u);
  EXPECT_EQ(after.substr(20, 4), std::string(4, '\0'));
  std::string expected = before;
  expected.replace(HeaderBytes + RecordBytes, RecordBytes, test::Stored("BORIS II"));
  EXPECT_EQ(after.substr(32), expected.substr(32));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedHeaderTest,
                         testing::Values(THeaderCase{"NothingGetsIn", -1},
                                         THeaderCase{"HalfGetsIn", 16}),
                         [](const testing::TestParamInfo<THeaderCase>& info) {
                           return info.param.Name;
                         });

// A memo saved for a record whose write then fails: the record on file still names its old memo,
// still whole, and the write that lands afterwards names the new one. The new text either fits
// the old memo's blocks or does not.
TEST_F(FailedWriteTest, AMemoSavedForARecordWhoseWriteFailsLeavesTheStoredMemoWhole) {
  for (const TFormat& format : Formats) {
    for (const std::size_t length : {std::size_t{150}, format.Grown}) {
      SCOPED_TRACE(std::string(format.Name) + ", a text of " + std::to_string(length));
      WriteFixture(dir, format);
      const TFilesSeen before = Look(dir, format);
      ASSERT_TRUE(before.Problems.empty());
      {
        TPtr<> table = OpenAs(dir.File("t.dbf"), ModeSharedWrite);
        ASSERT_TRUE(table->GoTo(2));
        ReplaceMemo(*table, MemoText('r', length));
        table->SetNumber(Version, 2);
        ASSERT_TRUE(table->SaveMemo(Notes));
        errors.Clear();
        {
          TFaultScope faults(WritesFail());
          EXPECT_FALSE(table->WriteCurrent());
        }
        EXPECT_FALSE(errors.Empty());
        const TFilesSeen left = Look(dir, format);
        for (const std::string& problem : left.Problems) ADD_FAILURE() << problem;
        ASSERT_EQ(left.Records.size(), before.Records.size());
        for (std::size_t i = 0; i < left.Records.size(); ++i) {
          EXPECT_EQ(left.Records[i], before.Records[i]) << "record " << i + 1;
        }
        errors.Clear();
        ASSERT_TRUE(table->WriteCurrent());
        EXPECT_TRUE(table->Close());
        EXPECT_TRUE(errors.Empty());
      }
      const TFilesSeen after = Look(dir, format);
      for (const std::string& problem : after.Problems) ADD_FAILURE() << problem;
      ASSERT_EQ(after.Records.size(), before.Records.size());
      EXPECT_EQ(after.Records[0], before.Records[0]);
      EXPECT_EQ(after.Records[1].Memo, MemoText('r', length));
      EXPECT_EQ(after.Records[2], before.Records[2]);
      ExpectTheNextAppendLandsRight(dir, format);
    }
  }
}

// While errors are quieted a failed write reports nothing: its answer alone tells, and it is
// false, with nothing counted, nothing pending and no byte of the files changed.
TEST_F(FailedWriteTest, AWriteThatFailsWhileErrorsAreQuietedAnswersFalseAndCountsNothing) {
  const std::vector<std::pair<const char*, std::function<bool(TDbfTable&)>>> writes = {
      {"Append", [](TDbfTable& t) { return t.Append(); }},
      {"AppendQuick", [](TDbfTable& t) { return t.AppendQuick(); }},
      {"WriteRecord 0", [](TDbfTable& t) { return t.WriteRecord(0); }},
      {"WriteCurrent", [](TDbfTable& t) { return t.WriteCurrent(); }},
      {"DeleteRecord", [](TDbfTable& t) { return t.DeleteRecord(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    const std::string path = test::Names({"ANNA", "BORIS"}).WriteTo(dir, "quiet.dbf");
    const std::string before = ReadBytes(path);
    {
      TPtr<> table = OpenAs(path, ModeSharedWrite);
      ASSERT_TRUE(table->GoTo(2));
      table->SetRawText(1, "QUIET");
      errors.Clear();
      ++table->QuietDepth;
      bool answer = true;
      {
        TFaultScope faults(WritesFail());
        answer = write(*table);
      }
      --table->QuietDepth;
      EXPECT_FALSE(answer);
      EXPECT_TRUE(errors.Empty());
      EXPECT_EQ(table->RecordCount, 2);
      EXPECT_EQ(table->RecNo, 2);
      EXPECT_EQ(table->State, StateOpen);
      EXPECT_TRUE(table->Close());
    }
    EXPECT_EQ(ReadBytes(path), before);
  }
  // A memo saved so answers false too, and its field keeps naming the old memo.
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    WriteFixture(dir, format);
    const std::string memoBefore = ReadBytes(dir.File(format.MemoName));
    TPtr<> table = OpenAs(dir.File("t.dbf"), ModeSharedWrite);
    ASSERT_TRUE(table->GoTo(1));
    const std::string field = table->RawText(Notes);
    ReplaceMemo(*table, MemoText('q', format.Grown));
    errors.Clear();
    TMemoFile* memo = table->MemoOf(Notes);
    ASSERT_NE(memo, nullptr);
    ++memo->QuietDepth;
    bool answer = true;
    {
      TFaultScope faults(WritesFail());
      answer = table->SaveMemo(Notes);
    }
    --memo->QuietDepth;
    EXPECT_FALSE(answer);
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(table->RawText(Notes), field);
    EXPECT_EQ(ReadBytes(dir.File(format.MemoName)), memoBefore);
  }
}

// A memo file's header is read, changed and written back when a memo is placed: a read of it
// that stops short must not write back zeros for the bytes it did not get (FoxPro and dBase IV
// keep their block size there).
TEST_F(FailedWriteTest, AShortReadOfAMemoFileWritesNothingBack) {
  for (const TFormat& format : Formats) {
    SCOPED_TRACE(format.Name);
    WriteFixture(dir, format);
    const std::string memoBefore = ReadBytes(dir.File(format.MemoName));
    {
      TPtr<> table = OpenAs(dir.File("t.dbf"), ModeSharedWrite);
      ASSERT_TRUE(table->GoTo(1));
      ReplaceMemo(*table, MemoText('g', format.Grown));
      errors.Clear();
      TFaultPlan plan;
      plan.Writes = false;
      plan.From = 1;
      plan.Short = true;
      plan.ShortCount = 4;
      TFaultScope faults(plan);
      EXPECT_FALSE(table->SaveMemo(Notes));
    }
    ASSERT_FALSE(errors.Empty());
    EXPECT_EQ(errors.Reports()[0].Code, CodeReadPastEnd);
    EXPECT_EQ(errors.Reports()[0].Subcode, SubRead);
    EXPECT_EQ(ReadBytes(dir.File(format.MemoName)), memoBefore);
  }
}

}  // namespace
}  // namespace telq
