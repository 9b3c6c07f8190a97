// Memo files shared with another program: tables and memo files written by python3-dbf read
// as it wrote them, and the memos this engine writes read back by python3-dbf.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ReadBytes;
using test::RunProgram;
using test::TRunResult;
using test::WriteBytes;

constexpr TFieldNo Name = 1;
constexpr TFieldNo Note = 2;
constexpr const char* Python = "/usr/bin/python3";

const std::string FixtureDir = std::string(TELQ_SOURCE_DIR) + "/tests/fixtures/memo/";
const std::string Reader = std::string(TELQ_SOURCE_DIR) + "/tests/helpers/read_memos.py";

struct TFixture {
  const char* Name;
  const char* Stem;
  const char* MemoExt;
  uint8_t Version;
};

const TFixture Fixtures[] = {
    {"dBASE III", "memo_db3", ".dbt", VersionDbase3Memo},
    {"FoxPro", "memo_fp", ".fpt", VersionFoxMemo},
    {"Visual FoxPro", "memo_vfp", ".fpt", VersionVisualFox},
};

struct TRecord {
  std::string Name;
  std::string Memo;
};

// CP866: TELEFON NOMER; EN (0x8D) four times; ON; EN.
const std::string Telefon = "\x92\x85\x8B\x85\x94\x8E\x8D";
const std::string Nomer = "\x8D\x8E\x8C\x85\x90";
const std::string En = "\x8D";

// The records tools/make-interop-fixtures.py writes.
std::vector<TRecord> FixtureRecords() {
  std::string words;
  for (int i = 0; i < 120; ++i) words += "word ";
  std::string blocks;
  for (int i = 0; i < 40; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    blocks += "row " + n + " of a memo that spans blocks\r\n";
  }
  return {
      {"short", "first memo"},
      {"empty", ""},
      {"lines", "line one\r\nline two\r\n" + Telefon + " " + Nomer},
      {"words", words},
      {"blocks", blocks},
      {"en", En + En + En + En + "\r\n\x8E" + En + "\r\n" + En},
  };
}

using TTablePtr = test::TPtr<>;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The text held with the soft returns of the wrapping taken out again.
std::string Unwrapped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x8D' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool PythonDbfAvailable() {
  const TRunResult result = RunProgram({Python, "-c", "import dbf"});
  return result.ExitStatus == 0;
}

// Every record as python3-dbf reads the table: name and memo bytes in hexadecimal.
std::vector<TRecord> ReadWithPythonDbf(const std::string& table) {
  const TRunResult result = RunProgram({Python, Reader, table});
  EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
  std::vector<TRecord> records;
  std::size_t at = 0;
  while (at < result.Output.size()) {
    std::size_t end = result.Output.find('\n', at);
    if (end == std::string::npos) end = result.Output.size();
    const std::string line = result.Output.substr(at, end - at);
    const std::size_t space = line.find(' ');
    records.push_back(
        {line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    at = end + 1;
  }
  return records;
}

class MemoInteropTest : public test::TTableTest {
 protected:
  // A copy of a fixture's table and memo file in the temp dir, opened.
  TDbfTable& Open(const TFixture& fixture, uint8_t mode) {
    const std::string stem = fixture.Stem;
    WriteBytes(dir.File(stem + fixture.MemoExt), ReadBytes(FixtureDir + stem + fixture.MemoExt));
    tablePath_ = WriteBytes(dir.File(stem + ".dbf"), ReadBytes(FixtureDir + stem + ".dbf"));
    table_.reset();
    table_ = test::OpenAs(tablePath_, mode);
    return *table_;
  }
  std::vector<std::string> Lines() { return test::MemoLines(*table_, Note); }
  void AppendToMemo(const std::string& text) {
    TMemoFile* memo = table_->MemoOf(Note);
    ASSERT_NE(memo, nullptr);
    memo->InsertLine(-1, text, MemoEndingNone);
  }

  TTablePtr table_;
  std::string tablePath_;
};

TEST_F(MemoInteropTest, TablesWrittenByPythonDbfReadAsWritten) {
  const std::vector<TRecord> expected = FixtureRecords();
  for (const TFixture& fixture : Fixtures) {
    SCOPED_TRACE(fixture.Name);
    TDbfTable& t = Open(fixture, ModeRead | ModeDenyNone);
    EXPECT_EQ(t.Version, fixture.Version);
    EXPECT_TRUE(t.MemoExpected);
    ASSERT_EQ(t.RecordCount, static_cast<int32_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].Name);
      ASSERT_TRUE(t.GoTo(static_cast<int32_t>(i + 1)));
      EXPECT_EQ(t.FieldText(Name), expected[i].Name);
      // The empty memo has a block of its own in these files.
      EXPECT_TRUE(t.LoadMemo(Note));
      TMemoFile* memo = t.MemoOf(Note);
      ASSERT_NE(memo, nullptr);
      EXPECT_EQ(Unwrapped(memo->TextView()), expected[i].Memo);
      for (const std::string& line : Lines()) EXPECT_LE(line.size(), 255u);
    }
    ASSERT_TRUE(t.GoTo(3));
    t.LoadMemo(Note);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line one", "line two", Telefon + " " + Nomer}));
    ASSERT_TRUE(t.GoTo(4));
    t.LoadMemo(Note);
    EXPECT_EQ(Lines().size(), 3u);
    ASSERT_TRUE(t.GoTo(6));
    t.LoadMemo(Note);
    EXPECT_EQ(Lines(), (std::vector<std::string>{En + En + En + En, "\x8E" + En, En}));
    EXPECT_TRUE(errors.Empty());
  }
}

TEST_F(MemoInteropTest, MemosThisEngineWritesAreReadByPythonDbf) {
  if (!PythonDbfAvailable()) {
    GTEST_SKIP() << "python3-dbf is not installed (tools/install-deps installs it)";
  }
  std::string grown;
  for (int i = 0; i < 30; ++i) grown += "\r\ngrown line " + std::to_string(i) + " " + Telefon;
  std::string fresh = std::string(700, 'z');
  fresh[400] = ' ';

  for (const TFixture& fixture : Fixtures) {
    SCOPED_TRACE(fixture.Name);
    std::vector<TRecord> expected = FixtureRecords();
    TDbfTable& t = Open(fixture, ModeReadWrite);

    // Grown past its blocks.
    ASSERT_TRUE(t.GoTo(1));
    ASSERT_TRUE(t.LoadMemo(Note));
    AppendToMemo(grown);
    ASSERT_TRUE(t.SaveMemo(Note));
    ASSERT_TRUE(t.WriteRecord(1));
    expected[0].Memo += grown;

    // A new memo where the memo was empty, wrapped when it is read again.
    ASSERT_TRUE(t.GoTo(2));
    t.LoadMemo(Note);
    AppendToMemo(fresh);
    ASSERT_TRUE(t.SaveMemo(Note));
    ASSERT_TRUE(t.WriteRecord(2));
    expected[1].Memo = fresh;

    // Read wrapped and written back whole.
    ASSERT_TRUE(t.GoTo(4));
    ASSERT_TRUE(t.LoadMemo(Note));
    ASSERT_GT(t.MemoLineCount(Note), 1);
    ASSERT_TRUE(t.SaveMemo(Note));
    ASSERT_TRUE(t.WriteRecord(4));

    // The letter EN in front of a line, at the end of one and alone.
    ASSERT_TRUE(t.GoTo(6));
    ASSERT_TRUE(t.LoadMemo(Note));
    t.MemoOf(Note)->InsertLine(2, Telefon, MemoEndingHard);
    ASSERT_TRUE(t.SaveMemo(Note));
    ASSERT_TRUE(t.WriteRecord(6));
    expected[5].Memo = En + En + En + En + "\r\n" + Telefon + "\r\n\x8E" + En + "\r\n" + En;

    // A record of its own with a memo.
    t.BlankRecord();
    ASSERT_TRUE(t.SetRawText(Name, "appended"));
    AppendToMemo("appended " + Nomer);
    ASSERT_TRUE(t.SaveMemo(Note));
    ASSERT_TRUE(t.Append());
    expected.push_back({"appended", "appended " + Nomer});

    ASSERT_TRUE(t.Close());
    EXPECT_TRUE(errors.Empty());

    std::vector<TRecord> hexed = expected;
    for (TRecord& r : hexed) r.Memo = Hex(r.Memo);
    const std::vector<TRecord> read = ReadWithPythonDbf(tablePath_);
    ASSERT_EQ(read.size(), hexed.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      SCOPED_TRACE(hexed[i].Name);
      EXPECT_EQ(read[i].Name, hexed[i].Name);
      EXPECT_EQ(read[i].Memo, hexed[i].Memo);
    }
  }
}

}  // namespace
}  // namespace telq
