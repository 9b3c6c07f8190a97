// The telq command's options and criteria, read in this process: options anywhere and up to "--",
// the classic spellings in front of the first field only, the criteria upper-cased into CP866, and
// a message for everything that makes no command.
#include "telq/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telq::command {
namespace {

// The expected names are raw CP866 bytes, so a comparison with them does not pass through the
// conversion being tested.
const std::string Fam = "\x94\x80\x8c";                 // ФАМ
const std::string Ivanov = "\x88\x82\x80\x8d\x8e\x82";  // ИВАНОВ

// Holds what ParseCommandLine returns and fills in, so a test can look at the command and the
// message together. Ok starts as false.
struct TParsed {
  bool Ok = false;
  TCommand Command;
  std::string Error;
};

// The arguments start after the program's name. A new TCommand is made for each call, so an option
// that was not given shows its default.
TParsed Parse(const std::vector<std::string>& arguments) {
  TParsed parsed;
  parsed.Ok = ParseCommandLine(arguments, parsed.Command, parsed.Error);
  return parsed;
}

TEST(Options, CriteriaInPairsUpperCasedIntoCp866) {
  const TParsed parsed = Parse({"фам", "иванов", "имя", "ёж"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  const auto& criteria = parsed.Command.Query.Criteria;
  ASSERT_EQ(criteria.size(), 2u);
  EXPECT_EQ(criteria[0].Name, Fam);
  EXPECT_EQ(criteria[0].Value, Ivanov);
  // The field's name stays as typed apart from its case; it is not yet turned into a table's own
  // name such as IMA.
  EXPECT_EQ(criteria[1].Name, "\x88\x8c\x9f");
  // In CP866 Ё lies apart from the run А to Я, so it needs its own case rule. It is also kept as Ё
  // here and not folded into Е.
  EXPECT_EQ(criteria[1].Value, "\xf0\x86");  // ЁЖ
  EXPECT_FALSE(parsed.Command.Query.OrgMode);
  // 0 stands for no limit.
  EXPECT_EQ(parsed.Command.Limit, 0);
  EXPECT_EQ(parsed.Command.Format, TFormat::Table);
}

TEST(Options, OptionsStandAnywhereAndTwoDashesEndThem) {
  // Options with separate values stand between a field and its value, yet фам and иванов must
  // still form one pair.
  TParsed parsed = Parse({"фам", "--format", "csv", "иванов", "-l", "3", "--deleted", "-c",
                          "--dir=/x", "--no-pager", "--fields", "фам,tel"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  // This reference looks into parsed, which is assigned again below; from then on c would show the
  // second command.
  const TCommand& c = parsed.Command;
  EXPECT_EQ(c.Format, TFormat::Csv);
  EXPECT_EQ(c.Limit, 3);
  EXPECT_TRUE(c.Deleted);
  EXPECT_TRUE(c.Count);
  EXPECT_TRUE(c.NoPager);
  EXPECT_EQ(c.Dir, "/x");
  // Fields is empty when the option is absent, so it is asserted before it is dereferenced.
  ASSERT_TRUE(c.Fields);
  EXPECT_EQ(*c.Fields, (std::vector<std::string>{Fam, "TEL"}));
  ASSERT_EQ(c.Query.Criteria.size(), 1u);
  EXPECT_EQ(c.Query.Criteria[0].Value, Ivanov);

  // After "--" an option's spelling is a field or a value like any other.
  parsed = Parse({"-o", "--", "-l", "--org"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_TRUE(parsed.Command.Query.OrgMode);
  ASSERT_EQ(parsed.Command.Query.Criteria.size(), 1u);
  // The dashes are kept and the letters upper-cased, as for an ordinary name.
  EXPECT_EQ(parsed.Command.Query.Criteria[0].Name, "-L");
  EXPECT_EQ(parsed.Command.Query.Criteria[0].Value, "--ORG");
}

TEST(Options, TheClassicSpellingsInFrontOfTheFirstField) {
  struct {
    std::vector<std::string> Arguments;
    // The digits right after the letter are the limit, so /N12 gives 12. A bare /n, /n0, /nabc and
    // /n-5 give 0 without an error, whereas --limit 0 is refused.
    int64_t Limit;
    bool OrgMode;
  } const cases[] = {
      {{"/n", "ф", "а"}, 0, false},
      {{"/n5", "ф", "а"}, 5, false},
      {{"/N12", "ф", "а"}, 12, false},
      {{"-n7", "ф", "а"}, 7, false},
      {{"/н4", "ф", "а"}, 4, false},
      {{"/n0", "ф", "а"}, 0, false},
      {{"/nabc", "ф", "а"}, 0, false},
      {{"/n-5", "ф", "а"}, 0, false},
      {{"/o", "наз", "связь"}, 0, true},
      {{"/о", "наз", "связь"}, 0, true},
      {{"-о", "наз", "связь"}, 0, true},
      {{"/O", "/n2", "наз", "связь"}, 2, true},
      // Among the command's own options, in front of the first field.
      {{"--format", "tsv", "/n3", "ф", "а"}, 3, false},
      {{"-f", "tsv", "/o", "ф", "а"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.front());
    const TParsed parsed = Parse(c.Arguments);
    ASSERT_TRUE(parsed.Ok) << parsed.Error;
    EXPECT_EQ(parsed.Command.Limit, c.Limit);
    EXPECT_EQ(parsed.Command.Query.OrgMode, c.OrgMode);
    // One criterion shows that the spelling was consumed. Had /n5 been taken as a field, three
    // words would be left, and the last would have no value.
    EXPECT_EQ(parsed.Command.Query.Criteria.size(), 1u);
  }
}

TEST(Options, AClassicSpellingAfterTheFirstFieldIsAValue) {
  const TParsed parsed = Parse({"фам", "/n", "имя", "/o"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Command.Limit, 0);
  EXPECT_FALSE(parsed.Command.Query.OrgMode);
  ASSERT_EQ(parsed.Command.Query.Criteria.size(), 2u);
  // The value is upper-cased like any other, so /n is stored as /N.
  EXPECT_EQ(parsed.Command.Query.Criteria[0].Value, "/N");
  EXPECT_EQ(parsed.Command.Query.Criteria[1].Value, "/O");
}

TEST(Options, HelpAndVersionNeedNoCriteria) {
  EXPECT_TRUE(Parse({"--help"}).Command.Help);
  EXPECT_TRUE(Parse({"-h"}).Ok);
  EXPECT_TRUE(Parse({"--version"}).Command.Version);
  // A lone фам is normally an error for want of a value; asking for the version lifts that.
  EXPECT_TRUE(Parse({"-V", "фам"}).Ok);
}

TEST(Options, WhatMakesNoCommandIsSaid) {
  // 100 * 1024 is the 102400 that the last case expects in its message.
  const std::string big(100 * 1024, 'a');
  struct {
    std::vector<std::string> Arguments;
    // A part of the message that must occur in it. Two cases are less plain: --f begins both
    // --format and --fields, and the field names are spelled here as UTF-8 bytes, because messages
    // are UTF-8 while criteria are CP866.
    std::string Error;
  } const cases[] = {
      {{}, "no field and value given"},
      {{"--bogus", "ф", "а"}, "unrecognized or ambiguous option '--bogus'"},
      {{"--f", "csv", "ф", "а"}, "unrecognized or ambiguous option '--f'"},
      {{"-x", "ф", "а"}, "invalid option -- 'x'"},
      {{"ф", "а", "--dir"}, "option '--dir' requires an argument"},
      {{"ф", "а", "-l"}, "option requires an argument -- 'l'"},
      {{"--format", "xml", "ф", "а"},
       "--format: unknown format 'xml' (formats: table, tsv, csv, json, jsonl)"},
      {{"--limit", "0", "ф", "а"}, "--limit: '0' is not a whole number above 0"},
      {{"--limit", "-3", "ф", "а"}, "--limit: '-3' is not a whole number above 0"},
      {{"--limit", "3x", "ф", "а"}, "--limit: '3x' is not a whole number above 0"},
      {{"--fields", "fam,,tel", "ф", "а"}, "--fields: 'fam,,tel' names an empty field"},
      {{"фам"}, "field '\xd0\xa4\xd0\x90\xd0\x9c' has no value"},
      {{"ф", "а", "и"}, "field '\xd0\x98' has no value"},
      {{"ф", "\xff\xfe"}, "the argument is not text in the locale's character set"},
      {{"ф", "café"}, "'café': the tables cannot hold the character 'é'"},
      {{"ф", big}, "too long (102400 characters, at most 255)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    const TParsed parsed = Parse(c.Arguments);
    EXPECT_FALSE(parsed.Ok);
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << parsed.Error;
    // Holds for the 102400-character value too, so a message cannot quote an argument whole.
    EXPECT_LT(parsed.Error.size(), 300u) << "a message stays a line";
  }
}

TEST(Options, ALimitBeyondAnyTableIsAllOfThem) {
  // The number is too big for int64_t, yet it is accepted as a very large limit instead of being
  // refused. The check below asks for a lower bound, not an exact value.
  const TParsed parsed = Parse({"-l", "99999999999999999999999", "ф", "а"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_GT(parsed.Command.Limit, int64_t{1} << 40);
}

TEST(Options, ManyCriteriaAreAllKept) {
  std::vector<std::string> arguments;
  // The same field is named 50 times with the values а0 to а49; repeats are neither merged nor
  // replaced.
  for (int i = 0; i < 50; ++i) {
    arguments.push_back("ф");
    arguments.push_back("а" + std::to_string(i));
  }
  const TParsed parsed = Parse(arguments);
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Command.Query.Criteria.size(), 50u);
  // The scan starts afresh at every call.
  EXPECT_TRUE(Parse({"-c", "ф", "а"}).Command.Count);
  EXPECT_FALSE(Parse({"ф", "а"}).Command.Count);
}

}  // namespace
}  // namespace telq::command
