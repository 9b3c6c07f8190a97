// How the built programs end when their standard output fails, and when a signal comes while
// telq-dos waits for a key: what they say on standard error, the exit status the shell sees,
// and the terminal's settings afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/build.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::SubscriberFields;
using test::TProgramDir;
using test::TRunOptions;
using test::TRunResult;
using test::Utf8ToCp866;

using TRow = std::vector<std::string>;

// A table of the subscribers' fields whose rows are given in UTF-8.
std::string SubscriberTable(const std::vector<TRow>& utf8Rows,
                            const std::vector<test::TFieldSpec>& columns = SubscriberFields) {
  return test::TableOfUtf8(columns, utf8Rows).Bytes();
}

// A house number that is no number, in a numeric field: telq-dos warns and waits for a key,
// telq-w32 ends with exit code 1004.
std::vector<test::TFieldSpec> NumericHouseFields() {
  std::vector<test::TFieldSpec> columns = SubscriberFields;
  columns[5] = {"DOM", 'N', 5};
  return columns;
}
const std::vector<TRow> BadHouseRows = {
    {"ИВАНОВ", "ИВАН", "", "1", "МИРА", "   12", "1"},
    {"ПЕТРОВ", "ПЕТР", "", "2", "МИРА", "  12А", "2"},
};

std::vector<std::string> Cp866Arguments(const std::vector<std::string>& utf8) {
  std::vector<std::string> arguments;
  for (const std::string& a : utf8) arguments.push_back(Utf8ToCp866(a));
  return arguments;
}

struct TRunCase {
  const char* Name;
  std::vector<TRow> Rows;  // empty: the table is left out
  bool NumericHouse;
  std::vector<std::string> Arguments;  // UTF-8
  // The exit status with standard output that takes everything.
  int Status;
};

std::vector<TRow> ManyIvanovs() {
  // Far more than one flush of output.
  std::vector<TRow> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back({"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", std::to_string(100000 + i), "ЛЕНИНА", "1", "2"});
  }
  return rows;
}

const std::vector<TRunCase>& RunCases() {
  static const std::vector<TRunCase> cases = {
      {"usage screen", {}, false, {}, 0},
      {"table not found", {}, false, {"фам", "иванов"}, 0},
      {"one line", {BadHouseRows[0]}, false, {"фам", "иванов"}, 0},
      {"a long listing", ManyIvanovs(), false, {"/n", "фам", "иванов"}, 0},
      {"an engine failure", BadHouseRows, true, {"дом", "12"}, IsDos ? 0 : 1004 & 255},
  };
  return cases;
}

TRunResult RunCase(const TRunCase& c, TRunOptions options) {
  TProgramDir dir;
  if (!c.Rows.empty()) {
    dir.WriteFile("ats_dom.dbf", SubscriberTable(c.Rows, c.NumericHouse ? NumericHouseFields()
                                                                        : SubscriberFields));
  }
  return dir.Run(Cp866Arguments(c.Arguments), options);
}

// Standard output that takes nothing: said once on standard error, in the system's words, and
// the run ends with status 1 whatever its status would have been.
TEST(EndingE2E, StandardOutputThatRefusesTheBytesIsToldOnceAndEndsWithStatusOne) {
  for (const TRunCase& c : RunCases()) {
    SCOPED_TRACE(c.Name);
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      TRunOptions options;
      options.Locale = locale;
      const TRunResult usual = RunCase(c, options);
      EXPECT_FALSE(usual.Output.empty());
      EXPECT_EQ(usual.Errors, "");
      EXPECT_EQ(usual.ExitStatus, c.Status);

      options.OutputFile = "/dev/full";
      const TRunResult full = RunCase(c, options);
      EXPECT_EQ(full.Errors,
                std::string(ProgramName) + ": standard output: No space left on device\n");
      EXPECT_EQ(full.ExitStatus, 1);
      EXPECT_FALSE(full.TimedOut);
    }
  }
}

// A reader that went away is no failure of the program: SIGPIPE ends it as before, or, where
// that signal is ignored, the output stops and the run ends as it would have.
TEST(EndingE2E, AClosedPipeEndsTheProgramQuietly) {
  for (const TRunCase& c : RunCases()) {
    SCOPED_TRACE(c.Name);
    TRunOptions options;
    options.OutputReaderGone = true;
    const TRunResult killed = RunCase(c, options);
    EXPECT_EQ(killed.Errors, "");
    EXPECT_EQ(killed.ExitStatus, 128 + SIGPIPE);

    options.IgnorePipeSignal = true;
    const TRunResult ignored = RunCase(c, options);
    EXPECT_EQ(ignored.Errors, "");
    EXPECT_EQ(ignored.ExitStatus, c.Status);
  }
}

struct TSignalCase {
  int Signal;
  // Ignored from the program's start, as under nohup (SIGHUP) or in a shell script's background
  // job (SIGINT, SIGQUIT).
  bool StartedIgnored;
  // Whether the signal ends the program by its default action.
  bool Ends;
};

// Every signal whose default action ends a program (it terminates it or dumps its core), but
// SIGKILL, which no program can catch; some of them started ignored; and some whose default
// action does not end a program.
std::vector<TSignalCase> SignalCases() {
  std::vector<TSignalCase> cases;
  for (const int signal : {
         SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
             SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGIO, SIGPROF, SIGSYS,
             SIGVTALRM,
#if defined(SIGSTKFLT)
             SIGSTKFLT,
#endif
#if defined(SIGPWR)
             SIGPWR,
#endif
       }) {
    cases.push_back({signal, false, true});
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) cases.push_back({signal, false, true});
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN}) {
    cases.push_back({signal, true, true});
  }
  for (const int signal : {SIGWINCH, SIGCHLD, SIGURG, SIGCONT})
    cases.push_back({signal, false, false});
  return cases;
}

// A signal that ends telq-dos while it waits for a key on its terminal: the terminal gets back
// the settings it had, and the program ends by that signal all the same. One that it was started
// to ignore, or that does not end a program, leaves the wait going on until a key comes.
TEST(EndingE2E, ASignalDuringTheKeyWaitGivesTheTerminalItsSettingsBack) {
  if constexpr (!IsDos) GTEST_SKIP() << "telq-w32 never waits for a key";
  // The signals that dump a core would leave core files.
  const rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  TProgramDir dir;
  dir.WriteFile("ats_dom.dbf", SubscriberTable(BadHouseRows, NumericHouseFields()));
  for (const TSignalCase& c : SignalCases()) {
    SCOPED_TRACE(testing::Message() << "signal " << c.Signal << " (" << strsignal(c.Signal) << ")"
                                    << (c.StartedIgnored ? ", started ignored" : ""));
    test::TTerminal terminal;
    const uint32_t before = terminal.LocalModes();
    ASSERT_NE(before & (ECHO | ICANON | ISIG), 0u);
    TRunOptions options;
    options.ControllingTerminal = terminal.Device();
    if (c.StartedIgnored) options.IgnoredSignals = {c.Signal};
    auto run = dir.Start(Cp866Arguments({"дом", "12"}), options);
    // The key wait's own mode: no echo, no line editing, no signal keys.
    ASSERT_TRUE(terminal.WaitUntilModesOff(ECHO | ICANON | ISIG, 20000));
    run->Signal(c.Signal);
    const bool goesOn = c.StartedIgnored || !c.Ends;
    if (goesOn) {
      // Still waiting, until a key comes: then the run ends as it would have.
      EXPECT_EQ(terminal.LocalModes() & (ECHO | ICANON | ISIG), 0u);
      terminal.Type("x");
    }
    const TRunResult result = run->Wait();
    EXPECT_EQ(result.ExitStatus, goesOn ? 0 : 128 + c.Signal);
    EXPECT_EQ(terminal.LocalModes(), before);
    // The warning came before the wait.
    EXPECT_NE(result.Output.find("Tessary Error 1004"), std::string::npos);
  }
}

}  // namespace
}  // namespace telq
