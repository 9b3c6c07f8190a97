// The rules that choose a look-up's table: the mode's files found case-blind in a directory, and
// the directory given, of the environment, the current one where it holds the table, then the
// installed ones, with the problem that stops them.
#include "query/tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"

namespace telq {
namespace {

using test::TTempDir;
using test::WriteBytes;

// Works in dir while it lives.
class TWorkingDirectory {
 public:
  explicit TWorkingDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~TWorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(FindTableFile, FindsTheModesFilesInAnyCaseTheSpellingAskedForFirst) {
  struct {
    const char* Title;
    std::vector<std::string> Files;
    bool OrgMode;
    std::string Found;
  } const cases[] = {
      {"as asked", {"ats_dom.dbf"}, false, "ats_dom.dbf"},
      {"upper case", {"ATS_DOM.DBF"}, false, "ATS_DOM.DBF"},
      {"the spelling asked for wins",
       {"ATS_DOM.DBF", "ats_dom.dbf", "Ats_Dom.dbf"},
       false,
       "ats_dom.dbf"},
      {"else the first in byte order",
       {"ats_Dom.dbf", "ATS_DOM.dbf", "Ats_dom.DBF"},
       false,
       "ATS_DOM.dbf"},
      {"adres.dbf when there is no ats_dom.dbf", {"ADRES.DBF"}, false, "ADRES.DBF"},
      {"ats_dom.dbf before adres.dbf", {"adres.dbf", "ATS_DOM.DBF"}, false, "ATS_DOM.DBF"},
      {"the organisations' own", {"ats_dom.dbf", "ATS_ORG.DBF"}, true, "ATS_ORG.DBF"},
      {"organisations never read the subscribers'", {"ats_dom.dbf", "adres.dbf"}, true, ""},
      {"none", {"ats_dom.dbx", "xats_dom.dbf"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTempDir dir;
    for (const std::string& file : c.Files) WriteBytes(dir.File(file), "x");
    EXPECT_EQ(FindTableFile(dir.Path(), c.OrgMode), c.Found);
  }
}

TEST(FindTableFile, ADirectoryThatCannotBeListedHoldsNone) {
  EXPECT_EQ(FindTableFile("/nonexistent/telq-test", false), "");
}

// Directories for the rules, each holding the subscribers' table unless it is to be empty.
class ChooseTableTest : public testing::Test {
 protected:
  std::string TableDir(const TTempDir& dir, const std::string& file = "ats_dom.dbf") {
    WriteBytes(dir.File(file), "x");
    return dir.Path();
  }
  TTempDir given, environment, current, installed, empty;
};

TEST_F(ChooseTableTest, TheDirectoryGivenComesFirstThenTheEnvironmentsThenTheCurrent) {
  const TWorkingDirectory working(TableDir(current, "ATS_DOM.DBF"));
  TDirectoryRules rules;
  rules.Installed = {TableDir(installed)};

  TTableChoice choice = ChooseTable(rules, false);
  EXPECT_EQ(choice.Problem, TTableProblem::None);
  EXPECT_EQ(choice.Source, TDirectorySource::Current);
  EXPECT_EQ(choice.Path(), "ATS_DOM.DBF");

  rules.Environment = "";
  EXPECT_EQ(ChooseTable(rules, false).Source, TDirectorySource::Current)
      << "an empty TELQ_DIR counts as none";

  rules.Environment = TableDir(environment);
  choice = ChooseTable(rules, false);
  EXPECT_EQ(choice.Source, TDirectorySource::Environment);
  EXPECT_EQ(choice.Path(), environment.Path() + "ats_dom.dbf");

  rules.Option = TableDir(given, "adres.dbf");
  choice = ChooseTable(rules, false);
  EXPECT_EQ(choice.Source, TDirectorySource::Option);
  EXPECT_EQ(choice.Directory, given.Path());
  EXPECT_EQ(choice.Path(), given.Path() + "adres.dbf");
}

TEST_F(ChooseTableTest, ADirectoryWithoutASlashIsJoinedWithOne) {
  TDirectoryRules rules;
  std::string dir = TableDir(given);
  dir.pop_back();
  rules.Option = dir;
  EXPECT_EQ(ChooseTable(rules, false).Path(), dir + "/ats_dom.dbf");
}

TEST_F(ChooseTableTest, TheInstalledDirectoriesServeWhereTheCurrentOneHoldsNoTableOfTheMode) {
  // The current directory holds the subscribers, not the organisations.
  const TWorkingDirectory working(TableDir(current));
  TDirectoryRules rules;
  rules.Installed = {empty.Path(), TableDir(installed, "ats_org.dbf")};
  const TTableChoice choice = ChooseTable(rules, true);
  EXPECT_EQ(choice.Problem, TTableProblem::None);
  EXPECT_EQ(choice.Source, TDirectorySource::Installed);
  EXPECT_EQ(choice.Path(), installed.Path() + "ats_org.dbf");
}

TEST_F(ChooseTableTest, NoTableAnywhereNamesWhereItLooked) {
  const TWorkingDirectory working(empty.Path());
  TDirectoryRules rules;
  rules.Installed = {installed.Path(), "/nonexistent/telq-test/"};
  const TTableChoice choice = ChooseTable(rules, false);
  EXPECT_EQ(choice.Problem, TTableProblem::NoTable);
  const std::string installedDir =
      std::filesystem::path(installed.Path()).lexically_normal().string();
  EXPECT_EQ(choice.LookedIn, (std::vector<std::string>{".", installedDir}));
}

TEST_F(ChooseTableTest, AGivenDirectoryIsNeverLeftForAnother) {
  struct {
    const char* Title;
    std::string Dir;
    TTableProblem Problem;
  } const cases[] = {
      {"missing", "/nonexistent/telq-test", TTableProblem::NoDirectory},
      {"a file", WriteBytes(empty.File("plain"), "x"), TTableProblem::NotADirectory},
      {"without the table", environment.Path(), TTableProblem::NoTable},
      {"far too long", std::string(100000, 'd'), TTableProblem::NoDirectory},
  };
  const TWorkingDirectory working(TableDir(current));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    for (const bool fromEnvironment : {false, true}) {
      TDirectoryRules rules;
      rules.Installed = {TableDir(installed)};
      (fromEnvironment ? rules.Environment : rules.Option) = c.Dir;
      const TTableChoice choice = ChooseTable(rules, false);
      EXPECT_EQ(choice.Problem, c.Problem);
      EXPECT_EQ(choice.Directory, c.Dir);
      EXPECT_EQ(choice.Source,
                fromEnvironment ? TDirectorySource::Environment : TDirectorySource::Option);
    }
  }
}

// The rules ask the platform layer, so that a test can fail each of its calls: the look at the
// directory given, and the reading of a directory for a name in another case.
TEST_F(ChooseTableTest, TheRulesAskThePlatformLayerWhichCanFail) {
  TDirectoryRules rules;
  rules.Option = TableDir(given, "ATS_DOM.DBF");
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::Attributes}));
    const TTableChoice choice = ChooseTable(rules, false);
    EXPECT_EQ(choice.Problem, TTableProblem::NoDirectory);
    // The DOS program's attribute query answers no code.
    if constexpr (!IsDos) {
      EXPECT_EQ(choice.Error, SeamFailureCode(THostCall::Attributes));
    }
  }
  {
    // The name as written is not there, and the directory cannot be read for another case.
    const TFaultScope faults(OnlyCallsFail({THostCall::DirectoryOpen}));
    EXPECT_EQ(FindTableFile(given.Path(), false), "");
    EXPECT_EQ(ChooseTable(rules, false).Problem, TTableProblem::NoTable);
  }
  EXPECT_EQ(FindTableFile(given.Path(), false), "ATS_DOM.DBF");
  EXPECT_EQ(TakeOsError(), 0) << "a table looked for leaves no failure behind";
}

TEST(InstalledDirectories, TheSampleBesideTheBinFolderThenTheProgramsOwnDirectory) {
  EXPECT_EQ(InstalledDirectories("/usr/bin/"),
            (std::vector<std::string>{"/usr/bin/../lib/telq/", "/usr/bin/"}));
  EXPECT_TRUE(InstalledDirectories("").empty());
}

}  // namespace
}  // namespace telq
