// What the telq command says when a host call fails under it: its body run for real in a child
// process with a fault plan, and the exact message and status. The child has no program
// directory of its own (its own path fails), so only --dir, TELQ_DIR or the current directory
// give it its table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "telq/command.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::RunInChild;
using test::TRunResult;
using test::TTempDir;

// Enough subscribers that the listing reads the table in more than one go of the read cache.
test::TDbfBuilder ManySubscribers(int count) {
  test::TDbfBuilder b = test::TableOf(test::SubscriberFields);
  for (int i = 0; i < count; ++i) {
    b.Record({"IVANOV" + std::to_string(i), "IVAN", "", "1-00-00", "LENINA", "1", "2"});
  }
  return b;
}

class TelqHostFaults : public testing::Test {
 protected:
  // The command's body on arguments, in the C locale, from the directory of the tables, under
  // the plan.
  TRunResult Run(TFaultPlan plan, std::vector<std::string> arguments) const {
    return RunInChild([&] {
      std::setlocale(LC_ALL, "C");
      setenv("LC_ALL", "C", 1);
      unsetenv("TELQ_DIR");
      PlatformStartup();
      if (chdir(dir.Path().c_str()) != 0) _exit(200);
      plan.AlwaysFailing.push_back(THostCall::ProgramPath);
      SetFaultPlan(plan);
      arguments.insert(arguments.begin(), "telq");
      std::vector<char*> argv;
      for (std::string& word : arguments) argv.push_back(word.data());
      argv.push_back(nullptr);
      command::RunCommand(static_cast<int>(arguments.size()), argv.data());
    });
  }

  TTempDir dir;
};

TEST_F(TelqHostFaults, ATableThatCannotBeHadEndsWithStatusTwoAndSaysWhy) {
  ManySubscribers(3).WriteTo(dir, "ATS_DOM.DBF");
  {
    const TRunResult r = Run(NoCallFails(), {"-c", "fam", "ivanov"});
    EXPECT_EQ(r.Output, "3\n") << r.Errors << r.ExitStatus;
  }
  struct {
    const char* What;
    TFaultPlan Plan;
    std::vector<std::string> Arguments;
    std::string Errors;
  } const cases[] = {
      {"a table that may not be read",
       OnlyCallsFail({THostCall::Open}, CodeAccessDenied),
       {"fam", "ivanov"},
       "telq: ATS_DOM.DBF: cannot open the table: permission denied (error 5, 1204)\n"},
      {"the directory given cannot be looked at",
       OnlyCallsFail({THostCall::Attributes}),
       {"--dir", ".", "fam", "ivanov"},
       "telq: .: no such directory\n"},
      {"the directory given may not be looked at",
       OnlyCallsFail({THostCall::Attributes}, CodeAccessDenied),
       {"--dir", "sub", "fam", "ivanov"},
       "telq: sub: cannot look at the directory: permission denied\n"},
      {"the directory cannot be listed for the table's other case",
       OnlyCallsFail({THostCall::DirectoryOpen}),
       {"fam", "ivanov"},
       "telq: no table ats_dom.dbf or adres.dbf in the current directory: name the directory "
       "that holds it with --dir DIR or TELQ_DIR=DIR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TRunResult run = Run(c.Plan, c.Arguments);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.ExitStatus, 2);
  }
}

// Every read of a listing that fails, or that finds the table cut from there on as if it were
// cut while being read, ends the run with status 2 and the engine's report, or lists what the
// table held before the cut as a shorter table: whole lines of the listing, in its order, and
// never a hang.
TEST_F(TelqHostFaults, AReadThatFailsOrFindsTheTableCutMidwayIsTroubleOrAShorterTable) {
  constexpr int Records = 3000;
  ManySubscribers(Records).WriteTo(dir, "ats_dom.dbf");
  const TRunResult whole = Run(NoCallFails(), {"-f", "tsv", "fam", "ivanov"});
  ASSERT_EQ(whole.ExitStatus, 0);
  int troubles = 0;
  int shorter = 0;
  for (const bool cut : {false, true}) {
    for (int64_t from = 1; from <= 12; ++from) {
      SCOPED_TRACE((cut ? "cut at read " : "failed from read ") + std::to_string(from));
      TFaultPlan plan;
      plan.Writes = false;
      plan.From = from;
      plan.Short = cut;
      plan.ShortCount = 0;
      const TRunResult run = Run(plan, {"-f", "tsv", "fam", "ivanov"});
      EXPECT_FALSE(run.TimedOut);
      EXPECT_EQ(whole.Output.rfind(run.Output, 0), 0u);
      EXPECT_TRUE(run.Output.empty() || run.Output.back() == '\n');
      if (run.ExitStatus == 2) {
        ++troubles;
        EXPECT_EQ(run.Errors.rfind("telq: ats_dom.dbf: ", 0), 0u) << run.Errors;
        EXPECT_NE(run.Errors.find("(error "), std::string::npos) << run.Errors;
        EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1) << run.Errors;
        continue;
      }
      EXPECT_EQ(run.Errors, "");
      if (!cut) {
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Output, whole.Output);
      } else if (run.Output != whole.Output) {
        ++shorter;
        EXPECT_EQ(run.ExitStatus, run.Output.find("IVANOV") == std::string::npos ? 1 : 0);
      }
    }
  }
  EXPECT_GT(troubles, 0) << "no read of the listing failed it";
  EXPECT_GT(shorter, 0) << "no cut made a shorter table";
}

}  // namespace
}  // namespace telq
