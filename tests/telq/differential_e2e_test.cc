// telq and telq-w32 on the same files and criteria: telq --deleted finds exactly the records that
// telq-w32 /n lists, in the same order, and telq without --deleted the same less those marked
// deleted. Over the sample directory and over random tables of every field type with random
// criteria, in the subscribers' table and the organisations'. The values hold neither Е nor Ё,
// the one place where telq matches otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::Cp866ToUtf8;
using test::TDbfBuilder;
using test::TRunOptions;
using test::TRunResult;
using test::TTempDir;

// A table's fields and records as its bytes give them.
struct TStoredTable {
  struct TStoredField {
    std::string Name;
    char Type = 0;
    std::size_t Offset = 0;
    std::size_t Width = 0;
  };
  std::vector<TStoredField> Fields;
  std::vector<std::string> Records;

  explicit TStoredTable(const std::string& bytes) {
    const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(bytes.at(at)); };
    const uint32_t count = byte(4) | byte(5) << 8 | byte(6) << 16 | uint32_t{byte(7)} << 24;
    const std::size_t header = byte(8) | byte(9) << 8;
    const std::size_t length = byte(10) | byte(11) << 8;
    std::size_t offset = 1;
    for (std::size_t at = 32; at + 32 <= header && byte(at) != 0x0D; at += 32) {
      TStoredField field;
      field.Name = bytes.substr(at, 11);
      field.Name.resize(field.Name.find('\0') == std::string::npos ? 11 : field.Name.find('\0'));
      field.Type = bytes[at + 11];
      field.Width = byte(at + 16);
      if (field.Type == 'C') field.Width += 256u * byte(at + 17);
      field.Offset = offset;
      offset += field.Width;
      Fields.push_back(field);
    }
    for (uint32_t n = 0; n < count && header + (n + 1) * length <= bytes.size(); ++n) {
      Records.push_back(bytes.substr(header + n * length, length));
    }
  }

  // The stored text of a field of record n (1-based), up to its first NUL, as the classic
  // listing shows it.
  std::string Raw(std::size_t n, const std::string& name) const {
    for (const TStoredField& field : Fields) {
      if (field.Name != name) continue;
      std::string text = Records.at(n - 1).substr(field.Offset, field.Width);
      return text.substr(0, text.find('\0'));
    }
    ADD_FAILURE() << "no field " << name;
    return {};
  }

  bool Deleted(std::size_t n) const { return Records.at(n - 1)[0] == '*'; }

  // The line telq-w32 lists for record n.
  std::string ClassicLine(std::size_t n, bool orgMode) const {
    if (orgMode) return Raw(n, "NAZ") + " " + Raw(n, "ADR") + " " + Raw(n, "DOM") + " \r\n";
    return Raw(n, "FAM") + " " + Raw(n, "IMA") + ". " + Raw(n, "OTH") + ". " + Raw(n, "TEL") + " " +
           Raw(n, "ADR") + " " + Raw(n, "DOM") + " " + Raw(n, "KWT") + "\r\n";
  }
};

// The record numbers of telq's JSON lines.
std::vector<std::size_t> RecordNumbers(const std::string& jsonLines) {
  std::vector<std::size_t> numbers;
  const std::string key = "\"_record\":";
  for (std::size_t at = jsonLines.find(key); at != std::string::npos;
       at = jsonLines.find(key, at + 1)) {
    numbers.push_back(std::stoul(jsonLines.substr(at + key.size())));
  }
  return numbers;
}

// Criteria as CP866 pairs (name, value), the field names as the table keeps them.
using TCriteria = std::vector<std::pair<std::string, std::string>>;

// What the comparisons found: enough of them must find records, some deleted, for the
// comparison to mean much.
struct TFound {
  int Cases = 0;
  int WithRecords = 0;
  int WithDeleted = 0;
};

// Runs both programs on the table in dir and compares what they find.
void Compare(TFound& tally, const std::string& dir, const std::string& tableFile, bool orgMode,
             const TCriteria& criteria) {
  const TStoredTable table(test::ReadBytes(dir + tableFile));
  std::vector<std::string> classic = {TELQ_PROGRAM, "/n"};
  std::vector<std::string> command = {
      TELQ_COMMAND, "--deleted", "--dir", dir, "-f", "jsonl", "--fields", orgMode ? "NAZ" : "FAM"};
  std::string shown;
  if (orgMode) {
    classic.push_back("/o");
    command.push_back("--org");
  }
  command.push_back("--");
  for (const auto& [name, value] : criteria) {
    classic.push_back(name);
    classic.push_back(value);
    // telq reads UTF-8 in the C locale.
    command.push_back(Cp866ToUtf8(name));
    command.push_back(Cp866ToUtf8(value));
    shown += " " + Cp866ToUtf8(name) + " '" + Cp866ToUtf8(value) + "'";
  }
  SCOPED_TRACE(tableFile + shown);
  // telq-w32 beside its tables, as it reads them.
  const std::string classicProgram = dir + "telq-w32";
  classic[0] = classicProgram;
  TRunOptions options;
  options.WorkingDirectory = dir;
  const TRunResult old = test::RunProgram(classic, options);
  ASSERT_EQ(old.ExitStatus, 0) << old.Output;
  const TRunResult found = test::RunProgram(command, options);
  ASSERT_TRUE(found.ExitStatus == 0 || found.ExitStatus == 1) << found.Errors;
  EXPECT_EQ(found.Errors, "");
  const std::vector<std::size_t> numbers = RecordNumbers(found.Output);
  EXPECT_EQ(found.ExitStatus, numbers.empty() ? 1 : 0);
  std::string lines;
  for (const std::size_t n : numbers) lines += table.ClassicLine(n, orgMode);
  EXPECT_EQ(lines, old.Output);

  // Without --deleted: the same less the deleted ones.
  command.erase(command.begin() + 1);
  const std::vector<std::size_t> live = RecordNumbers(test::RunProgram(command, options).Output);
  std::vector<std::size_t> expected;
  for (const std::size_t n : numbers) {
    if (!table.Deleted(n)) expected.push_back(n);
  }
  EXPECT_EQ(live, expected);
  ++tally.Cases;
  if (!numbers.empty()) ++tally.WithRecords;
  if (live.size() != numbers.size()) ++tally.WithDeleted;
}

void ExpectMeaningful(const TFound& tally) {
  EXPECT_GT(tally.WithRecords, tally.Cases / 3) << tally.Cases << " cases";
}

// The letters of the random values: capitals (as both programs upper-case the criteria), digits,
// a blank and a dash; no Е and no Ё.
const std::string Letters = [] {
  std::string letters = "ABKMOT0123456789 -.";
  for (int b = 0x80; b <= 0x9F; ++b) {
    if (b != 0x85) letters.push_back(static_cast<char>(b));  // not Е
  }
  return letters;
}();

class TRandom {
 public:
  explicit TRandom(uint32_t seed) : engine_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool Chance(int percent) { return Below(100) < percent; }
  std::string Text(int most) {
    std::string text;
    const int size = 1 + Below(most);
    // Few letters, so that prefixes of one value begin others.
    for (int i = 0; i < size; ++i) text.push_back(Letters[static_cast<std::size_t>(Below(8 + i))]);
    return text;
  }
  std::string Number(int width, int decimals) {
    const int whole = Below(50) - 10;
    std::string text = std::to_string(whole);
    if (decimals > 0)
      text += "." + std::string(static_cast<std::size_t>(decimals), '0' + char(Below(2) * 5));
    if (static_cast<int>(text.size()) > width) text = "0";
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  }
  std::string Date() {
    return "20" + std::to_string(10 + Below(3)) + "0" + std::to_string(1 + Below(3)) + "1" +
           std::to_string(Below(3));
  }

 private:
  std::mt19937 engine_;
};

struct TRandomField {
  std::string Name;
  char Type;
  uint8_t Width;
  uint8_t Decimals;
};

// The fields of the listing of the mode, then one of every other type.
std::vector<TRandomField> RandomFields(bool orgMode) {
  std::vector<TRandomField> fields;
  if (orgMode) {
    fields = {{"NAZ", 'C', 20, 0}, {"ADR", 'C', 12, 0}, {"DOM", 'C', 4, 0}};
  } else {
    fields = {{"FAM", 'C', 12, 0}, {"IMA", 'C', 8, 0}, {"OTH", 'C', 8, 0}, {"TEL", 'C', 7, 0},
              {"ADR", 'C', 10, 0}, {"DOM", 'C', 4, 0}, {"KWT", 'C', 3, 0}};
  }
  fields.push_back({"SUM", 'N', 6, 1});
  fields.push_back({"RATE", 'F', 7, 2});
  fields.push_back({"CNT", 'N', 3, 0});
  fields.push_back({"DAY", 'D', 8, 0});
  fields.push_back({"OK", 'L', 1, 0});
  fields.push_back({"NOTE", 'M', 10, 0});
  return fields;
}

// A random value of the field for a record; memo fields get a memo of a line or two.
std::string RandomValue(TRandom& random, const TRandomField& field, test::TMemoBuilder& memo) {
  switch (field.Type) {
    case 'N':
    case 'F':
      return random.Number(field.Width, field.Decimals);
    case 'D':
      return random.Chance(10) ? "" : random.Date();
    case 'L':
      return std::string(1, "TFYN?"[random.Below(5)]);
    case 'M':
      if (random.Chance(30)) return "";
      return std::to_string(
          memo.Memo(random.Text(6) + (random.Chance(50) ? "\r\n" + random.Text(6) : "")));
    default:
      return random.Text(field.Width);
  }
}

// A criterion's value for a field, mostly one that some record's value begins with.
std::string CriterionValue(TRandom& random, const TStoredTable& table, const TRandomField& field) {
  const std::size_t n =
      1 + static_cast<std::size_t>(random.Below(static_cast<int>(table.Records.size())));
  std::string stored = table.Raw(n, field.Name);
  switch (field.Type) {
    case 'N':
    case 'F': {
      // The number as a text of its own: 12.50 matches 12.5.
      std::string text = stored.substr(
          stored.find_first_not_of(' ') == std::string::npos ? 0 : stored.find_first_not_of(' '));
      if (random.Chance(30) && text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
      }
      return text.empty() ? "0" : text;
    }
    case 'D':
      return random.Chance(80) ? stored : random.Date();
    case 'L':
      return std::string(1, "TFYNJ"[random.Below(5)]);
    case 'M':
      return random.Text(3);
    default: {
      while (!stored.empty() && stored.back() == ' ') stored.pop_back();
      if (stored.empty() || random.Chance(15)) return random.Text(3);
      return stored.substr(
          0, 1 + static_cast<std::size_t>(random.Below(static_cast<int>(stored.size()))));
    }
  }
}

TEST(Differential, TheSampleDirectory) {
  TTempDir dir;
  const std::string sample = test::ReadBytes(std::string(TELQ_BINARY_DIR) + "/ATS_DOM.DBF");
  test::WriteBytes(dir.File("ats_dom.dbf"), sample);
  test::WriteBytes(dir.File("ats_org.dbf"),
                   test::ReadBytes(std::string(TELQ_BINARY_DIR) + "/ATS_ORG.DBF"));
  std::filesystem::copy_file(TELQ_PROGRAM, dir.File("telq-w32"));
  const TStoredTable subscribers(sample);
  TRandom random(20240115);
  TFound tally;
  const std::vector<std::string> names = {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT"};
  const std::vector<std::string> aliases = {"\xe4\xa0\xac", "\xa8", "\xae\xe2\xe7", "\xe2",
                                            "\xa0\xa4\xe0", "\xa4", "\xaa"};
  for (int round = 0; round < 40; ++round) {
    TCriteria criteria;
    const int count = 1 + random.Below(3);
    for (int k = 0; k < count; ++k) {
      const std::size_t f = static_cast<std::size_t>(random.Below(7));
      const std::size_t n =
          1 + static_cast<std::size_t>(random.Below(static_cast<int>(subscribers.Records.size())));
      std::string value = subscribers.Raw(n, names[f]);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      value = value.substr(0, 1 + static_cast<std::size_t>(random.Below(
                                      static_cast<int>(std::max<std::size_t>(value.size(), 1)))));
      // Neither Е nor Ё, where telq would find more.
      if (value.find('\x85') != std::string::npos || value.find('\xf0') != std::string::npos)
        continue;
      criteria.push_back({random.Chance(50) ? aliases[f] : names[f], value});
    }
    if (criteria.empty()) continue;
    Compare(tally, dir.Path(), "ats_dom.dbf", false, criteria);
  }
  for (const char* text :
       {"\x91\x82\x9f\x87", "\x80", "\x8c\x80\x83", "\x93\x8b"}) {  // СВЯЗ, А, МАГ, УЛ
    Compare(tally, dir.Path(), "ats_org.dbf", true, {{"NAZ", text}});
  }
  ExpectMeaningful(tally);
}

TEST(Differential, RandomTablesOfEveryFieldTypeWithRandomCriteria) {
  TFound tally;
  for (const bool orgMode : {false, true}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      TRandom random(seed * 7919 + (orgMode ? 1 : 0));
      TTempDir dir;
      const std::vector<TRandomField> fields = RandomFields(orgMode);
      test::TMemoBuilder memo(test::TMemoKind::Dbase3);
      TDbfBuilder b;
      b.Version(0x83);
      for (const TRandomField& field : fields)
        b.Field(field.Name, field.Type, field.Width, field.Decimals);
      const int records = 20 + random.Below(60);
      for (int r = 0; r < records; ++r) {
        std::vector<std::string> values;
        for (const TRandomField& field : fields) values.push_back(RandomValue(random, field, memo));
        b.Record(values, random.Chance(20));
      }
      const std::string tableFile = orgMode ? "ats_org.dbf" : "ats_dom.dbf";
      b.WriteTo(dir, tableFile);
      memo.WriteTo(dir, orgMode ? "ats_org.dbt" : "ats_dom.dbt");
      std::filesystem::copy_file(TELQ_PROGRAM, dir.File("telq-w32"));
      const TStoredTable table(test::ReadBytes(dir.File(tableFile)));
      for (int round = 0; round < 25; ++round) {
        TCriteria criteria;
        const int count = 1 + random.Below(3);
        for (int k = 0; k < count; ++k) {
          // The head on any field; the others, prefixes of stored texts, mostly on text fields.
          const TRandomField& field =
              fields[static_cast<std::size_t>(random.Below(static_cast<int>(fields.size())))];
          if (k > 0 && field.Type != 'C' && random.Chance(70)) continue;
          criteria.push_back({field.Name, CriterionValue(random, table, field)});
        }
        if (criteria.empty()) continue;
        Compare(tally, dir.Path(), tableFile, orgMode, criteria);
      }
    }
  }
  ExpectMeaningful(tally);
  EXPECT_GT(tally.WithDeleted, tally.Cases / 10);
}

}  // namespace
}  // namespace telq
