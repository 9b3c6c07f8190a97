// The command line: the query and the page limit each argument list gives (one table of cases
// for both programs), each query a value of its own, the default page limit of each program on
// a pipe and on a terminal, and the arguments upper-cased into CP866 within each program's
// length.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/platform.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

// CP866 texts of the cases.
const std::string Fam = "\xe4\xa0\xac";                   // фам
// The Up constants are what the parser must yield for the constant above: ф goes from 0xE4 to 0x94
// (less 0x50), while а goes from 0xA0 to 0x80 (less 0x20).
const std::string FamUp = "\x94\x80\x8c";                 // ФАМ
const std::string Ivanov = "\xa8\xa2\xa0\xad\xae\xa2";    // иванов
const std::string IvanovUp = "\x88\x82\x80\x8d\x8e\x82";  // ИВАНОВ
const std::string Ima = "\xa8\xac\xef";                   // имя
const std::string ImaUp = "\x88\x8c\x9f";                 // ИМЯ
const std::string I = "\xa8";                             // и
const std::string IUp = "\x88";                           // И
const std::string Yolkin = "\xf1\xab\xaa\xa8\xad";        // ёлкин
// ё lies outside both runs of small letters, so its step is its own: 0xF1 becomes 0xF0.
const std::string YolkinUp = "\xf0\x8b\x8a\x88\x8d";      // ЁЛКИН

// The page limit that InitSettings leaves.
constexpr std::optional<int32_t> Default = std::nullopt;

// The limit a query must hold when no /n was given, worked out apart from InitSettings so that the
// two can be compared. The DOS value is fixed; otherwise the rows are asked for at each call,
// because the tests may run on a terminal or with output redirected. 37 rows give 34; one row or
// none gives 0, no limit.
int32_t DefaultLimit() {
  if constexpr (IsDos) return 23;
  int32_t rows = ConsoleRows();
  return rows > 1 ? rows - 3 : 0;
}

// One row of the table: an argument list and what both programs must make of it. Only the page
// limit has a column for each program; the result, the mode and the criteria must agree.
struct TCase {
  const char* Title;
  std::vector<std::string> Arguments;  // CP866, passed in the host's form
  // True in exactly those rows where some criterion has a non-empty value: a name followed by ""
  // is refused alone, but passes once a later pair has a value.
  bool Result;
  // As it fits in 16 signed bits: 2147483647 is 0x7FFFFFFF, whose low half 0xFFFF reads as -1, and
  // -2147483648 leaves 0.
  std::optional<int32_t> DosLimit;
  // Kept in 32 bits, so 70000 stays whole. This program also reads X1F and 0x1F as 31, where the
  // DOS one finds no number and gives 0.
  std::optional<int32_t> W32Limit;
  bool Org;
  // Upper-cased CP866 pairs in the order typed. They are checked even where Result is false, and a
  // last name without a value is held with "".
  std::vector<std::pair<std::string, std::string>> Criteria;
};

// The table is built at the first call. Its rows copy the strings defined above, so those must
// stay ahead of any use of it during start-up.
const std::vector<TCase>& Cases() {
  // A row's position is its test's number, so a row put in the middle renumbers those after it.
  // Where a digit follows a hex escape the literal is split in two, because the escape would
  // otherwise take the digit as part of itself.
  static const std::vector<TCase> cases = {
      {"no arguments", {}, false, Default, Default, false, {}},
      {"one name only", {Fam}, false, Default, Default, false, {{FamUp, ""}}},
      {"one pair", {Fam, Ivanov}, true, Default, Default, false, {{FamUp, IvanovUp}}},
      {"trailing name without value",
       {Fam, Ivanov, Ima},
       true,
       Default,
       Default,
       false,
       {{FamUp, IvanovUp}, {ImaUp, ""}}},
      {"three pairs",
       {Fam, Ivanov, Ima, I, "otch", I},
       true,
       Default,
       Default,
       false,
       {{FamUp, IvanovUp}, {ImaUp, IUp}, {"OTCH", IUp}}},
      {"Latin letters upper-cased",
       {"tel", "12-34ab"},
       true,
       Default,
       Default,
       false,
       {{"TEL", "12-34AB"}}},
      {"yo upper-cased", {Fam, Yolkin}, true, Default, Default, false, {{FamUp, YolkinUp}}},
      {"/n lifts the limit", {"/n", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/n10", {"/n10", Fam, Ivanov}, true, 10, 10, false, {{FamUp, IvanovUp}}},
      {"/N10", {"/N10", Fam, Ivanov}, true, 10, 10, false, {{FamUp, IvanovUp}}},
      {"-n10", {"-n10", Fam, Ivanov}, true, 10, 10, false, {{FamUp, IvanovUp}}},
      {"/nabc", {"/nabc", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/n12abc", {"/n12abc", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/n-5", {"/n-5", Fam, Ivanov}, true, -5, -5, false, {{FamUp, IvanovUp}}},
      {"/n+7", {"/n+7", Fam, Ivanov}, true, 7, 7, false, {{FamUp, IvanovUp}}},
      {"/n with leading blanks", {"/n  12", Fam, Ivanov}, true, 12, 12, false, {{FamUp, IvanovUp}}},
      {"/n with a trailing blank", {"/n12 ", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/n- without digits", {"/n-", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/n$1F", {"/n$1F", Fam, Ivanov}, true, 31, 31, false, {{FamUp, IvanovUp}}},
      {"/n$1f upper-cased first", {"/n$1f", Fam, Ivanov}, true, 31, 31, false, {{FamUp, IvanovUp}}},
      {"/n$ without digits", {"/n$", Fam, Ivanov}, true, 0, 0, false, {{FamUp, IvanovUp}}},
      {"/nX1F", {"/nX1F", Fam, Ivanov}, true, 0, 31, false, {{FamUp, IvanovUp}}},
      {"/n0x1F", {"/n0x1F", Fam, Ivanov}, true, 0, 31, false, {{FamUp, IvanovUp}}},
      {"/n70000 keeps the low 16 bits in DOS",
       {"/n70000", Fam, Ivanov},
       true,
       4464,
       70000,
       false,
       {{FamUp, IvanovUp}}},
      {"/n2147483647",
       {"/n2147483647", Fam, Ivanov},
       true,
       -1,
       INT32_MAX,
       false,
       {{FamUp, IvanovUp}}},
      {"/n-2147483648",
       {"/n-2147483648", Fam, Ivanov},
       true,
       0,
       INT32_MIN,
       false,
       {{FamUp, IvanovUp}}},
      {"/n2147483648 is out of range",
       {"/n2147483648", Fam, Ivanov},
       true,
       0,
       0,
       false,
       {{FamUp, IvanovUp}}},
      {"/n$FFFFFFFF is the 32-bit pattern",
       {"/n$FFFFFFFF", Fam, Ivanov},
       true,
       -1,
       -1,
       false,
       {{FamUp, IvanovUp}}},
      {"/n$100000000 is out of range",
       {"/n$100000000", Fam, Ivanov},
       true,
       0,
       0,
       false,
       {{FamUp, IvanovUp}}},
      {"Cyrillic capital En",
       {"/\x8d"
        "7",
        Fam, Ivanov},
       true,
       7,
       7,
       false,
       {{FamUp, IvanovUp}}},  // /Н7
      {"Cyrillic small en",
       {"/\xad"
        "7",
        Fam, Ivanov},
       true,
       7,
       7,
       false,
       {{FamUp, IvanovUp}}},  // /н7
      {"/o", {"/o", Fam, Ivanov}, true, Default, Default, true, {{FamUp, IvanovUp}}},
      {"/O", {"/O", Fam, Ivanov}, true, Default, Default, true, {{FamUp, IvanovUp}}},
      {"-o", {"-o", Fam, Ivanov}, true, Default, Default, true, {{FamUp, IvanovUp}}},
      {"Cyrillic small o",
       {"-\xae", Fam, Ivanov},
       true,
       Default,
       Default,
       true,
       {{FamUp, IvanovUp}}},  // -о
      {"Cyrillic capital O",
       {"-\x8e", Fam, Ivanov},
       true,
       Default,
       Default,
       true,
       {{FamUp, IvanovUp}}},  // -О
      {"/ alone and /x are ignored and do not end the options",
       {"/", "-", "/x", "--", "/n5", "/o", Fam, Ivanov},
       true,
       5,
       5,
       true,
       {{FamUp, IvanovUp}}},
      {"/n as a value", {Fam, "/n"}, true, Default, Default, false, {{FamUp, "/N"}}},
      {"options after the first name are names and values",
       {Fam, Ivanov, "/o", "-n3"},
       true,
       Default,
       Default,
       false,
       {{FamUp, IvanovUp}, {"/O", "-N3"}}},
      {"the last /n wins", {"/n5", "/n7", Fam, Ivanov}, true, 7, 7, false, {{FamUp, IvanovUp}}},
      {"a bare /n after a number wins",
       {"/n5", "/n", Fam, Ivanov},
       true,
       0,
       0,
       false,
       {{FamUp, IvanovUp}}},
      {"options only", {"/n5", "/o"}, false, 5, 5, true, {}},
      {"options and one name", {"/n", Fam}, false, 0, 0, false, {{FamUp, ""}}},
      // An empty argument is an empty name or value and ends the options.
      {"empty argument alone", {""}, false, Default, Default, false, {{"", ""}}},
      {"empty value", {Fam, ""}, false, Default, Default, false, {{FamUp, ""}}},
      {"empty value keeps the pairs in place",
       {Fam, "", Ima, I},
       true,
       Default,
       Default,
       false,
       {{FamUp, ""}, {ImaUp, IUp}}},
      {"empty name", {"", Ivanov}, true, Default, Default, false, {{"", IvanovUp}}},
      {"empty argument ends the options", {"/n5", "", "/o"}, true, 5, 5, false, {{"", "/O"}}},
  };
  return cases;
}

// The parameter is an index into Cases(), not the row itself, so a failure prints a plain number
// and the row's title comes from the trace.
class CommandLineCase : public testing::TestWithParam<std::size_t> {};

TEST_P(CommandLineCase, SettingsAndCriteria) {
  const TCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.Title);
  std::vector<std::string> arguments;
  for (const std::string& a : c.Arguments) arguments.push_back(test::HostForm(a));

  // Parsing changes the limit only when /n is given, so the default that many rows expect has to
  // come from here. A new query for each row also matters because parsing appends criteria.
  TQuery query = InitSettings();
  EXPECT_EQ(ParseCommandLine(arguments, query), c.Result);
  std::optional<int32_t> limit = IsDos ? c.DosLimit : c.W32Limit;
  // An absent limit means the program's default, which is not the same as 0: a bare /n must leave
  // 0 even where the default is 23.
  EXPECT_EQ(query.PageLimit, limit.value_or(DefaultLimit()));
  EXPECT_EQ(query.OrgMode, c.Org);

  // Copied into pairs so that one comparison covers the count, the order and the texts, and a
  // failure prints both lists.
  std::vector<std::pair<std::string, std::string>> criteria;
  for (const TField& f : query.Criteria) criteria.emplace_back(f.Name, f.Value);
  EXPECT_EQ(criteria, c.Criteria);
}

// The range leaves out its end, so the indexes run from 0 to size - 1, and a row added to the
// table gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineCase, testing::Range<std::size_t>(0, Cases().size()));

TEST(CommandLine, InitSettingsStartsAfresh) {
  TQuery query = InitSettings();
  ASSERT_TRUE(ParseCommandLine({"/o", "/n5", "tel", "12"}, query));
  // Assigning a new value must clear all three things that the first command line set: the mode,
  // the limit and the criteria.
  query = InitSettings();
  EXPECT_FALSE(query.OrgMode);
  EXPECT_EQ(query.PageLimit, DefaultLimit());
  EXPECT_TRUE(query.Criteria.empty());
  // A name without a value makes the parse fail, yet the name is still recorded, as the next
  // checks show.
  EXPECT_FALSE(ParseCommandLine({"tel"}, query));
  // Stops the test here when the list is empty, since front() of an empty vector is undefined.
  ASSERT_FALSE(query.Criteria.empty());
  EXPECT_EQ(query.Criteria.front().Name, "TEL");
  EXPECT_EQ(query.Criteria.size(), 1u);
}

// Each query is a value of its own: parsing into one leaves another as it was, and a second
// command line scanned into the same query appends its criteria to those it holds.
TEST(CommandLine, QueriesAreValuesOfTheirOwn) {
  TQuery first = InitSettings();
  // Taken before the first parse, so that any state shared between queries would show up in this
  // one.
  TQuery second = InitSettings();
  ASSERT_TRUE(ParseCommandLine({"/o", "/n5", "tel", "12"}, first));
  EXPECT_FALSE(second.OrgMode);
  EXPECT_EQ(second.PageLimit, DefaultLimit());
  EXPECT_TRUE(second.Criteria.empty());

  // There is no /o this time, yet the mode stays on from the first parse: options add to what the
  // query holds, and only a repeated one replaces its value, here 5 by 7.
  ASSERT_TRUE(ParseCommandLine({"/n7", "adr", "x"}, first));
  EXPECT_TRUE(first.OrgMode);
  EXPECT_EQ(first.PageLimit, 7);
  ASSERT_EQ(first.Criteria.size(), 2u);
  EXPECT_EQ(first.Criteria[0].Name, "TEL");
  EXPECT_EQ(first.Criteria[0].Value, "12");
  EXPECT_EQ(first.Criteria[1].Name, "ADR");
  EXPECT_EQ(first.Criteria[1].Value, "X");
}

TEST(CommandLine, PageLimitWidth) {
  if constexpr (IsDos) {
    // Two bytes are why the table needs a DOS column: 70000 less 65536 leaves 4464.
    EXPECT_EQ(sizeof(TQuery::PageLimit), 2u);
  } else {
    EXPECT_EQ(sizeof(TQuery::PageLimit), 4u);
  }
}

TEST(CommandLine, DosDefaultPageLimit) {
  // The skip returns from the test, so the check below runs in the DOS build only, though it is
  // compiled in both.
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS program's default";
  EXPECT_EQ(InitSettings().PageLimit, 23);
}

TEST(CommandLine, W32DefaultPageLimitWithoutConsoleIsNoLimit) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 program's default";
  // In a child whose standard output is a pipe there are no console rows.
  test::TRunResult run =
      test::RunInChild([] { ConsoleWrite(std::to_string(InitSettings().PageLimit)); });
  // Shows that the child's body ran to its end, so the output compared next is complete.
  EXPECT_EQ(run.ExitStatus, test::BodyReturnedStatus);
  EXPECT_EQ(run.Output, "0");
}

TEST(CommandLine, DefaultPageLimitOnATerminal) {
  // The Win32 program's page is the terminal's rows less three; the DOS program's is fixed.
  test::TRunResult run = test::RunInChild([] {
    // 200 marks a terminal that could not be set up; it differs from both limits expected below,
    // so it cannot pass for a result.
    if (!test::StandardOutputOnTerminal(37)) _exit(200);
    // Standard output is the terminal here, so the limit travels as the exit status. That carries
    // only 8 bits, enough for 23 and for 37 - 3 = 34.
    _exit(InitSettings().PageLimit);
  });
  EXPECT_EQ(run.ExitStatus, IsDos ? 23 : 34);
}

// 300 letters exceed the limit of either program, so each must cut the text without failing, and
// what is kept must still be upper-cased.
TEST(OemUpper, LongArguments) {
  std::string argument(300, 'a');
  if constexpr (IsDos) {
    EXPECT_EQ(OemUpper(argument), std::string(255, 'A'));  // a 255-byte string
  } else {
    EXPECT_EQ(OemUpper(argument), std::string(260, 'A'));  // the 261-byte buffer and its zero
  }
  // 200 letters are below both limits and must come through whole.
  EXPECT_EQ(OemUpper(std::string(200, 'b')), std::string(200, 'B'));
}

TEST(OemUpper, W32StopsAtZeroByte) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 conversion ends at a zero byte";
  // The length 5 is given because a string made from the bare literal would already end at the
  // zero byte, and the test would then show nothing.
  EXPECT_EQ(OemUpper(std::string("ab\0cd", 5)), "AB");
}

TEST(OemUpper, CyrillicAndLatin) {
  // абвгдежзийклмноп рстуфхцчшщъыьэюя ё
  std::string small =
      "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf "
      "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef \xf1 az09";
  // АБВГДЕЖЗИЙКЛМНОП РСТУФХЦЧШЩЪЫЬЭЮЯ Ё
  std::string capital =
      "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f "
      "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f \xf0 AZ09";
  // The small letters lie in two runs with different distances to their capitals: 0xA0-0xAF go
  // down by 0x20, 0xE0-0xEF by 0x50. Both are covered end to end, and the blanks and digits must
  // stay as they are.
  EXPECT_EQ(OemUpper(test::HostForm(small)), capital);
  // Capitals must come back unchanged, so converting a text that is already upper-case does no
  // harm.
  EXPECT_EQ(OemUpper(test::HostForm(capital)), capital);
}

}  // namespace
}  // namespace telq
