// telq-web against the telq command on the same files: random tables of both modes and random
// criteria (by field name and alias), each through the API, page after page by next with a
// random limit, and through telq --format json: the same fields and the same records, in the
// same order, with the same values, with and without deleted records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/web_server.h"

namespace telq {
namespace {

using json = nlohmann::ordered_json;

// The letters of the values: few, so that prefixes of one value begin others; Е and Ё among
// them, which both fold into one.
const std::vector<std::string> Letters = {"А", "Б", "Е", "Ё", "К", "О", "1", "2", " ", "-"};

class TRandom {
 public:
  explicit TRandom(uint32_t seed) : engine_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool Chance(int percent) { return Below(100) < percent; }
  // UTF-8 of at most most letters.
  std::string Text(int most) {
    std::string text;
    const int size = 1 + Below(most);
    for (int i = 0; i < size; ++i) {
      text += Letters[static_cast<std::size_t>(
          Below(std::min(4 + i, static_cast<int>(Letters.size()))))];
    }
    return text;
  }

 private:
  std::mt19937 engine_;
};

struct TSpec {
  std::string Name;
  char Type;
  uint8_t Width;
  uint8_t Decimals;
  // An alias the field may be named by (UTF-8), or none.
  std::string Alias;
};

std::vector<TSpec> Fields(bool orgMode) {
  std::vector<TSpec> fields;
  if (orgMode) {
    fields = {{"NAZ", 'C', 16, 0, "наз"},
              {"ADR", 'C', 10, 0, "Адр"},
              {"DOM", 'C', 4, 0, "д"},
              {"TEL", 'C', 7, 0, "т"}};
  } else {
    fields = {{"FAM", 'C', 12, 0, "фам"}, {"IMA", 'C', 8, 0, "И"},  {"OTH", 'C', 8, 0, "отч"},
              {"TEL", 'C', 7, 0, "тел"},  {"ADR", 'C', 10, 0, "а"}, {"DOM", 'C', 4, 0, "ДОМ"},
              {"KWT", 'C', 3, 0, "квт"}};
  }
  fields.push_back({"SUM", 'N', 6, 1, ""});
  fields.push_back({"DAY", 'D', 8, 0, ""});
  fields.push_back({"OK", 'L', 1, 0, ""});
  return fields;
}

std::string Value(TRandom& random, const TSpec& field) {
  switch (field.Type) {
    case 'N': {
      const std::string text = std::to_string(random.Below(900) - 100) + ".5";
      return std::string(field.Width - std::min<std::size_t>(text.size(), field.Width), ' ') +
             text.substr(0, field.Width);
    }
    case 'D':
      return random.Chance(20) ? "" : "20" + std::to_string(10 + random.Below(10)) + "0315";
    case 'L':
      return std::string(1, "TFYN?"[random.Below(5)]);
    default:
      return test::Utf8ToCp866(random.Text(field.Width / 2));
  }
}

std::string Escaped(const std::string& text) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    out += '%';
    out += Digits[c >> 4];
    out += Digits[c & 15];
  }
  return out;
}

struct TCriterion {
  std::string Name;   // UTF-8
  std::string Value;  // UTF-8
};

TEST(WebDifferential, TheApiListsWhatTelqListsPageAfterPage) {
  int cases = 0, found = 0, paged = 0;
  for (const bool orgMode : {false, true}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      TRandom random(seed * 104729 + (orgMode ? 7 : 0));
      test::TTempDir dir;
      const std::vector<TSpec> fields = Fields(orgMode);
      test::TDbfBuilder b;
      for (const TSpec& field : fields)
        b.Field(field.Name, field.Type, field.Width, field.Decimals);
      const int count = 30 + random.Below(60);
      std::vector<std::vector<std::string>> rows;
      for (int r = 0; r < count; ++r) {
        std::vector<std::string> values;
        for (const TSpec& field : fields) values.push_back(Value(random, field));
        b.Record(values, random.Chance(20));
        rows.push_back(values);
      }
      b.WriteTo(dir, orgMode ? "ats_org.dbf" : "ats_dom.dbf");
      // The other mode's table, so that the server starts with both.
      test::TDbfBuilder other;
      other.Field(orgMode ? "FAM" : "NAZ", 'C', 5).Record({"X"});
      other.WriteTo(dir, orgMode ? "ats_dom.dbf" : "ats_org.dbf");
      test::TWebServer server({"--dir", dir.Path(), "--workers", "2", "--max-rows", "1000"});
      ASSERT_NE(server.Port(), 0);

      for (int round = 0; round < 25; ++round) {
        std::vector<TCriterion> criteria;
        const int many = 1 + random.Below(3);
        for (int k = 0; k < many; ++k) {
          const TSpec& field = fields[static_cast<std::size_t>(random.Below(orgMode ? 4 : 7))];
          std::string stored =
              test::Cp866ToUtf8(rows[static_cast<std::size_t>(random.Below(count))]
                                    [static_cast<std::size_t>(&field - fields.data())]);
          while (!stored.empty() && stored.back() == ' ') stored.pop_back();
          // A prefix of a stored value, in letters of one character each (the values are
          // Cyrillic letters, digits, blanks and dashes), or a random text.
          std::vector<std::string> characters;
          for (std::size_t at = 0; at < stored.size();) {
            const std::size_t size = (stored[at] & 0x80) ? 2 : 1;
            characters.push_back(stored.substr(at, size));
            at += size;
          }
          std::string value;
          if (characters.empty() || random.Chance(15)) {
            value = random.Text(3);
          } else {
            const int take = 1 + random.Below(static_cast<int>(characters.size()));
            for (int i = 0; i < take; ++i) value += characters[static_cast<std::size_t>(i)];
          }
          // A leading blank is a criterion of its own for telq: none.
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (value.empty()) continue;
          const std::string name =
              !field.Alias.empty() && random.Chance(50)
                  ? field.Alias
                  : (random.Chance(50) ? field.Name
                                       : std::string(1, static_cast<char>(field.Name[0] + 32)) +
                                             field.Name.substr(1));
          criteria.push_back({name, value});
        }
        if (criteria.empty()) continue;
        const bool deleted = random.Chance(40);

        std::vector<std::string> command = {TELQ_COMMAND, "--format", "json", "--dir", dir.Path()};
        if (orgMode) command.push_back("--org");
        if (deleted) command.push_back("--deleted");
        std::string query = orgMode ? "_org=1" : "_org=0";
        if (deleted) query += "&_deleted=1";
        for (const TCriterion& c : criteria) {
          command.push_back(c.Name);
          command.push_back(c.Value);
          query += "&" + Escaped(c.Name) + "=" + Escaped(c.Value);
        }
        test::TRunOptions options;
        options.Locale = "C.UTF-8";
        const test::TRunResult telq = test::RunProgram(command, options);
        ASSERT_TRUE(telq.ExitStatus == 0 || telq.ExitStatus == 1) << telq.Errors;
        const json expected = json::parse(telq.Output);

        const int limit = 1 + random.Below(8);
        json records = json::array();
        std::string next;
        int pages = 0;
        json first;
        while (true) {
          std::string target = "/api/lookup?" + query + "&_limit=" + std::to_string(limit);
          if (!next.empty()) target += "&_next=" + next;
          const test::THttpAnswer answer = test::HttpGet(server.Port(), target);
          ASSERT_EQ(answer.Status, 200) << target << ": " << answer.Body;
          const json page = json::parse(answer.Body);
          if (pages == 0) first = page;
          ++pages;
          ASSERT_LE(page["count"].get<int>(), limit);
          for (const json& record : page["records"]) records.push_back(record);
          ASSERT_LT(pages, 200);
          if (page["next"].is_null()) break;
          next = page["next"];
        }
        EXPECT_EQ(first["fields"], expected["fields"]) << query;
        ASSERT_EQ(records.size(), expected["records"].size()) << query;
        for (std::size_t i = 0; i < records.size(); ++i) {
          EXPECT_EQ(records[i].dump(), expected["records"][i].dump()) << query << " record " << i;
        }
        ++cases;
        found += static_cast<int>(records.size());
        paged += pages > 1 ? 1 : 0;
      }
    }
  }
  // The cases are worth their name: many, most of them finding records, many over pages.
  EXPECT_GT(cases, 100);
  EXPECT_GT(found, cases);
  EXPECT_GT(paged, cases / 4);
  std::cout << cases << " look-ups, " << found << " records, " << paged << " over several pages\n";
}

}  // namespace
}  // namespace telq
