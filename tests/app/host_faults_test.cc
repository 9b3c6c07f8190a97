// What the user sees when a host call fails under the program: its body run for real in a child
// process, with a fault plan that fails the call, and the exact bytes it writes and the exit
// status. The child cannot have the program's own directory (it is the test program's), so its
// own path fails too and it looks for its tables in the current directory, which holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/query_run.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/engine_failure.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::RunInChild;
using test::SubscriberFields;
using test::TableOf;
using test::TRunOptions;
using test::TRunResult;
using test::TTempDir;

const std::vector<std::vector<std::string>> Subscribers = {
    {"IVANOV", "IVAN", "IVANOVICH", "2234567", "LENINA", "1", "12"},
    {"PETROV", "PETR", "ILYICH", "2345678", "MIRA", "2", "3"},
    {"IVANOVA", "IRINA", "OLEGOVNA", "2456789", "LENINA", "1", "7"},
};

std::string Padded(std::string value, std::size_t width) {
  value.resize(width, ' ');
  return value;
}

// The listing line of a row, every value at its stored width.
std::string Line(const std::vector<std::string>& row) {
  auto v = [&](std::size_t i) { return Padded(row[i], SubscriberFields[i].Length); };
  return v(0) + " " + v(1) + ". " + v(2) + ". " + v(3) + " " + v(4) + " " + v(5) + " " + v(6) +
         "\r\n";
}

// The look-up of every IVANOV..., the first and the third row.
const std::vector<std::string> Query = {"FAM", "IVANOV"};
const std::string Listing = Line(Subscribers[0]) + Line(Subscribers[2]);

using test::EngineFailure;
using test::EngineFailureStatus;

const std::string NotFound = std::string(TableNotFoundText) + "\r\n";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class HostFaults : public testing::Test {
 protected:
  void SetUp() override { Store("ats_dom.dbf"); }

  // The subscriber table, under the name given.
  void Store(const std::string& name) const {
    test::WriteBytes(dir.File(name), TableOf(SubscriberFields, Subscribers).Bytes());
  }
  // The name under which the engine reports the table: its full name, upper-cased.
  std::string TableName(const std::string& name = "ats_dom.dbf") const {
    return Upper(dir.File(name));
  }

  // The program's body on arguments, in the C locale (CP866 as it is), from the directory of the
  // tables, under the plan.
  TRunResult Run(TFaultPlan plan, const std::vector<std::string>& arguments = Query,
                 const TRunOptions& options = {}, bool closeInput = false) const {
    return RunInChild(
        [&] {
          std::setlocale(LC_ALL, "C");
          setenv("LC_ALL", "C", 1);
          PlatformStartup();
          if (chdir(dir.Path().c_str()) != 0) _exit(200);
          if (closeInput) close(0);
          plan.AlwaysFailing.push_back(THostCall::ProgramPath);
          SetFaultPlan(plan);
          std::vector<std::string> words = {"telq"};
          words.insert(words.end(), arguments.begin(), arguments.end());
          std::vector<char*> argv;
          for (std::string& word : words) argv.push_back(word.data());
          argv.push_back(nullptr);
          RunProgram(static_cast<int>(words.size()), argv.data());
        },
        options);
  }

  TTempDir dir;
};

// Without its own path the program looks for its tables in the current directory.
TEST_F(HostFaults, WithoutItsOwnPathTheProgramLooksInTheCurrentDirectory) {
  TRunResult run = Run(NoCallFails());
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, Listing);
  EXPECT_EQ(run.Errors, "");
  std::remove(dir.File("ats_dom.dbf").c_str());
  run = Run(NoCallFails());
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, NotFound);
}

// A table that cannot be had, by its attributes or by its open (the open itself, the look at
// the opened file, the handle above the standard streams), ends the run: not found, or with the
// engine's report of the open.
TEST_F(HostFaults, ATableThatCannotBeHadEndsTheRun) {
  struct TCase {
    const char* What;
    TFaultPlan Plan;
    bool CloseInput;
    std::string Output;
    int Status;
  };
  const TCase cases[] = {
      {"attributes", OnlyCallsFail({THostCall::Attributes}), false, NotFound, 0},
      {"open", OnlyCallsFail({THostCall::Open}), false, EngineFailure(2, SubBuild, TableName()),
       EngineFailureStatus},
      {"the opened file's look", OnlyCallsFail({THostCall::OpenedInfo}), false,
       EngineFailure(5, SubBuild, TableName()), EngineFailureStatus},
      {"the handle above standard input", OnlyCallsFail({THostCall::HandleRaise}), true,
       EngineFailure(4, SubBuild, TableName()), EngineFailureStatus},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRunResult run = Run(c.Plan, Query, {}, c.CloseInput);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.ExitStatus, c.Status);
    EXPECT_EQ(run.Errors, "");
  }
  // Standard input closed alone changes nothing.
  const TRunResult run = Run(NoCallFails(), Query, {}, true);
  EXPECT_EQ(run.Output, Listing);
}

// The table stored in capitals, asked for in small letters: found through the directory's
// entries, unless a component cannot be looked at or the directory cannot be listed.
TEST_F(HostFaults, ATableInAnotherCaseIsFoundOnlyWhereTheDirectoryCanBeListed) {
  std::remove(dir.File("ats_dom.dbf").c_str());
  Store("ATS_DOM.DBF");
  EXPECT_EQ(Run(NoCallFails()).Output, Listing);
  struct TCase {
    const char* What;
    TFaultPlan Plan;
    std::string Output;
  };
  const TCase cases[] = {
      {"a component not there as written", OnlyCallsFail({THostCall::NameLookup}, CodeFileNotFound),
       Listing},
      {"a component that cannot be looked at", OnlyCallsFail({THostCall::NameLookup}), NotFound},
      {"the directory cannot be opened", OnlyCallsFail({THostCall::DirectoryOpen}), NotFound},
      {"the directory cannot be read", OnlyCallsFail({THostCall::DirectoryRead}), NotFound},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRunResult run = Run(c.Plan);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.ExitStatus, 0);
  }
}

// Without the full path of the current directory the table keeps the name the program asked
// for: a report names it so.
TEST_F(HostFaults, WithoutTheFullPathAReportNamesTheTableAsAsked) {
  EXPECT_EQ(Run(OnlyCallsFail({THostCall::FullPath})).Output, Listing);
  const TRunResult run = Run(OnlyCallsFail({THostCall::FullPath, THostCall::Open}));
  EXPECT_EQ(run.Output, EngineFailure(2, SubBuild, "ATS_DOM.DBF"));
  EXPECT_EQ(run.ExitStatus, EngineFailureStatus);
}

// A read that keeps failing is tried again for the retry window, by the clock, and then
// reported; a pause that fails between the tries changes nothing of that.
TEST_F(HostFaults, AReadThatKeepsFailingIsReportedAfterTheWindow) {
  TFaultPlan plan;
  plan.Writes = false;
  plan.From = 1;
  const TRunResult run = Run(plan);
  EXPECT_EQ(run.Output, EngineFailure(CodeGeneralFailure, SubBuild, TableName()));
  EXPECT_EQ(run.ExitStatus, EngineFailureStatus);
  plan.AlwaysFailing = {THostCall::Pause};
  const TRunResult paused = Run(plan);
  EXPECT_EQ(paused.Output, run.Output);
  EXPECT_EQ(paused.ExitStatus, run.ExitStatus);
}

// Standard output that refuses the listing: told on standard error, status 1; when standard
// error refuses the reason too, only the status tells.
TEST_F(HostFaults, OutputThatIsRefusedEndsWithStatusOne) {
  TRunResult run = Run(OnlyCallsFail({THostCall::ConsoleWrite}));
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors,
            std::string(ProgramName) + ": standard output: " + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(run.ExitStatus, 1);
  run = Run(OnlyCallsFail({THostCall::ConsoleWrite, THostCall::ErrorWrite}));
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors, "");
  EXPECT_EQ(run.ExitStatus, 1);
}

// The DOS program's warning waits for a key; a key that cannot be read lets the run go on at
// once, as at the end of the input. The Win32 program's ends the run where it stands.
TEST_F(HostFaults, AWarningsKeyThatCannotBeReadLetsTheRunGoOn) {
  std::vector<std::vector<std::string>> rows = Subscribers;
  rows[1][5] = "12\x80";  // a house number that is no number
  std::vector<test::TFieldSpec> fields = SubscriberFields;
  fields[5].Type = 'N';
  test::WriteBytes(dir.File("ats_dom.dbf"), TableOf(fields, rows).Bytes());
  const std::vector<std::string> query = {"DOM", "1"};
  TRunOptions options;
  options.Input = "x";
  const TRunResult keyed = Run(NoCallFails(), query, options);
  const TRunResult failed = Run(OnlyCallsFail({THostCall::KeyRead}), query, options);
  // The Win32 program ends at the warning, waiting for nothing.
  if constexpr (IsDos) {
    EXPECT_NE(keyed.Output.find("Tessary Error 1004"), std::string::npos) << keyed.Output;
  }
  EXPECT_EQ(failed.Output, keyed.Output);
  EXPECT_EQ(failed.ExitStatus, keyed.ExitStatus);
}

// The Win32 program's page is the terminal's rows less three; a terminal whose size cannot be
// had gives no limit. The DOS program's page is fixed.
TEST_F(HostFaults, ATerminalWhoseSizeCannotBeHadGivesAnUnlimitedPage) {
  const TRunResult run = RunInChild([] {
    if (!test::StandardOutputOnTerminal(37)) _exit(200);
    SetFaultPlan(OnlyCallsFail({THostCall::TerminalSize}));
    _exit(InitSettings().PageLimit);
  });
  EXPECT_EQ(run.ExitStatus, IsDos ? 23 : 0);
}

}  // namespace
}  // namespace telq
