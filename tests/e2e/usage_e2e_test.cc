// The built programs, copied into a fresh directory: the usage screen and the choice of the
// table file, under an ASCII locale (CP866 as it is) and under UTF-8 (converted both ways).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/query_run.h"
#include "engine/build.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::Cp866ToUtf8;
using test::TProgramDir;
using test::TRunOptions;
using test::TRunResult;
using test::Utf8ToCp866;

// The expected screens as the user reads them; the CP866 bytes are derived from them.
std::string UsageUtf8() {
  // The banner is taken from the program and the rest is spelled out, so a new banner does not
  // break the comparison, while a change in the lines below does.
  std::string text = std::string(ProgramBanner) + " - поиск в телефонном справочнике\r\n";
  for (const char* line : {
           "запуск: telq [/n[xxx]] ПОЛЕ ЗНАЧЕНИЕ [[ПОЛЕ ЗНАЧЕНИЕ]...]",
           "пример: telq фам иванов имя и отч и",
           "",
           "/n    - выводить все записи",
           "/nxxx - выводить максимум xxx записей",
           "Поля (можно сократить до первой буквы, фам -> ф) : ",
           "    фам - фамилия",
           "    имя - имя",
           "    отч - отчество",
           "    адр - адрес",
           "    дом - N дома",
           "    квт - N квартиры",
           "    тел - телефон",
       }) {
    text += std::string(line) + "\r\n";
  }
  return text;
}

// The line end belongs to the expected output but not to TableNotFoundText, so the first test adds
// it before comparing. The two spaces before the bracket are part of the text.
const std::string NotFoundUtf8 = "Файл БД  (ats_dom.dbf или adres.dbf) не найден\r\n";

struct TLocale {
  const char* Name;
  bool Utf8;
};
// Name is what the program is started with, Utf8 decides how the tests encode. The two must agree,
// or arguments and expected output would be in the wrong bytes.
const TLocale Locales[] = {{"C", false}, {"C.UTF-8", true}};

// Arguments are written in UTF-8 here and passed as the locale's bytes.
std::vector<std::string> ArgumentsFor(const TLocale& locale, const std::vector<std::string>& utf8) {
  std::vector<std::string> arguments;
  for (const std::string& a : utf8) arguments.push_back(locale.Utf8 ? a : Utf8ToCp866(a));
  return arguments;
}

// Counterpart of ArgumentsFor for what is printed. In CP866 a Russian letter takes one byte
// instead of two.
std::string OutputFor(const TLocale& locale, const std::string& utf8) {
  return locale.Utf8 ? utf8 : Utf8ToCp866(utf8);
}

// The options are taken by value, so setting Locale here leaves the caller's copy alone and
// overrides a Locale set there.
TRunResult RunIn(const TProgramDir& dir, const TLocale& locale,
                 const std::vector<std::string>& args, TRunOptions options = {}) {
  options.Locale = locale.Name;
  return dir.Run(ArgumentsFor(locale, args), options);
}

// Fields and no records: a search in it prints nothing, which sets it apart from the not-found
// message.
std::string SubscriberTable() {
  return test::TableOf(test::SubscriberFields).Bytes();
}

std::string OrganisationTable() {
  return test::TableOf(test::OrganisationFields).Bytes();
}

TEST(UsageE2E, ExpectedTextsAreWhatTheProgramHolds) {
  // The other tests compare with these texts, so a failure here points to the wording and not to
  // the run of the program.
  EXPECT_EQ(UsageText(), Utf8ToCp866(UsageUtf8()));
  EXPECT_EQ(std::string(TableNotFoundText) + "\r\n", Utf8ToCp866(NotFoundUtf8));
  // A character that CP866 lacks would not survive the way there and back.
  EXPECT_EQ(Cp866ToUtf8(Utf8ToCp866(UsageUtf8())), UsageUtf8());
}

TEST(UsageE2E, TooLittleOnTheCommandLineShowsTheUsageScreen) {
  TProgramDir dir;
  dir.WriteFile("ats_dom.dbf", SubscriberTable());  // a table does not matter here
  // None of these holds a field with a non-empty value: {"/n", "фам"} has two arguments, but the
  // first is a switch, and {"фам", ""} has an empty value.
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"фам"}, {"/n", "фам"}, {"/o", "/n5"}, {"фам", ""}, {"-о"},
  };
  for (const TLocale& locale : Locales) {
    for (const auto& args : commandLines) {
      SCOPED_TRACE(std::string(locale.Name) + " with " + std::to_string(args.size()) +
                   " arguments" + (args.empty() ? "" : ", first " + args[0]));
      TRunResult run = RunIn(dir, locale, args);
      EXPECT_FALSE(run.TimedOut);
      EXPECT_EQ(run.ExitStatus, 0);
      EXPECT_EQ(run.Output, OutputFor(locale, UsageUtf8()));
      EXPECT_EQ(run.Errors, "");
    }
  }
}

TEST(UsageE2E, NoTableFileGivesTheNotFoundMessage) {
  TProgramDir dir;
  const std::vector<std::vector<std::string>> commandLines = {
      {"фам", "иванов"},
      {"/n", "ТЕЛ", "12"},
      {"/o", "наз", "связь"},  // the same text names the subscriber tables
      {"-О", "наз", "связь"},
  };
  for (const TLocale& locale : Locales) {
    for (const auto& args : commandLines) {
      SCOPED_TRACE(std::string(locale.Name) + ", first argument " + args[0]);
      TRunResult run = RunIn(dir, locale, args);
      EXPECT_FALSE(run.TimedOut);
      EXPECT_EQ(run.ExitStatus, 0);
      EXPECT_EQ(run.Output, OutputFor(locale, NotFoundUtf8));
      EXPECT_EQ(run.Errors, "");
    }
  }
}

// With a table found and no record in it, nothing is listed.
TEST(UsageE2E, TheTableIsLookedForBesideTheProgram) {
  struct TCase {
    const char* Title;
    std::vector<std::string> Files;
    std::vector<std::string> Args;
    bool Found;
  };
  const TCase cases[] = {
      {"ats_dom.dbf", {"ats_dom.dbf"}, {"фам", "иванов"}, true},
      {"adres.dbf alone", {"adres.dbf"}, {"фам", "иванов"}, true},
      {"both", {"ats_dom.dbf", "adres.dbf"}, {"фам", "иванов"}, true},
      {"names stored in capitals", {"ATS_DOM.DBF"}, {"фам", "иванов"}, true},
      {"ats_org.dbf is not a subscriber table", {"ats_org.dbf"}, {"фам", "иванов"}, false},
      {"organisations", {"ats_org.dbf"}, {"/o", "наз", "связь"}, true},
      {"organisations without ats_org.dbf",
       {"ats_dom.dbf", "adres.dbf"},
       {"/o", "наз", "связь"},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // A new directory for each case, so that no table of an earlier case is found.
    TProgramDir dir;
    for (const std::string& file : c.Files) {
      // The search is case-sensitive: ATS_DOM.DBF rightly gets the subscriber fields, but an
      // organisation file has to be named in small letters here.
      bool org = file.find("org") != std::string::npos;
      dir.WriteFile(file, org ? OrganisationTable() : SubscriberTable());
    }
    TRunResult run = RunIn(dir, Locales[0], c.Args);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    // A found table shows only in the empty output: the exit status is 0 either way.
    EXPECT_EQ(run.Output, c.Found ? "" : Utf8ToCp866(NotFoundUtf8));
  }
}

TEST(UsageE2E, TheCurrentDirectoryDoesNotCount) {
  TProgramDir dir;
  test::TTempDir elsewhere;
  test::WriteBytes(elsewhere.File("ats_dom.dbf"), SubscriberTable());
  TRunOptions options;
  options.WorkingDirectory = elsewhere.Path();
  TRunResult run = RunIn(dir, Locales[0], {"фам", "иванов"}, options);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, Utf8ToCp866(NotFoundUtf8));
}

TEST(UsageE2E, ALinkToTheProgramLooksBesideTheProgramItself) {
  TProgramDir dir;
  test::TTempDir elsewhere;
  std::string link = elsewhere.File("telq");
  // The link has a directory of its own, so a program that took its directory from the path it was
  // started by would find the table there.
  std::filesystem::create_symlink(dir.Program(), link);
  TRunOptions options;
  options.ExecPath = link;
  options.WorkingDirectory = elsewhere.Path();
  // A table beside the link is not the program's.
  test::WriteBytes(elsewhere.File("ats_dom.dbf"), SubscriberTable());
  TRunResult run = RunIn(dir, Locales[0], {"фам", "иванов"}, options);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, Utf8ToCp866(NotFoundUtf8));
  // Same link and options as before: only the table beside the real program changes the answer.
  dir.WriteFile("ats_dom.dbf", SubscriberTable());
  run = RunIn(dir, Locales[0], {"фам", "иванов"}, options);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, "");
}

// The separator stays in the result, so a file name can be appended as it is. A name without one
// gives an empty string, not "/" or ".".
TEST(ExeDir, UpToTheLastSeparator) {
  EXPECT_EQ(ExeDirOf("/opt/telq/telq-dos"), "/opt/telq/");
  EXPECT_EQ(ExeDirOf("/telq"), "/");
  EXPECT_EQ(ExeDirOf("/opt/telq/"), "/opt/telq/");
  EXPECT_EQ(ExeDirOf("telq"), "");
  EXPECT_EQ(ExeDirOf(""), "");
}

}  // namespace
}  // namespace telq
