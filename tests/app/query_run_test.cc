// The program's main body, each case in a child process that really ends: an engine error that
// nothing handles writes its report line and then the exit procedures run, the Win32 hook ends
// the program on a negative subcode with the code alone, and a body that ends normally returns.
#include "app/query_run.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/build.h"
#include "engine/platform/platform.h"
#include "engine/support/error_hook.h"
#include "tests/helpers/exit_trace.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::BodyReturnedStatus;
using test::ExitTrace;
using test::InstallExitProcs;
using test::RunInChild;
using test::TRunResult;

// Handed to the hook but absent from the expected output, since a negative subcode writes nothing.
const std::string InvalidNumber = "Invalid number in field ADRES->DOM (12\x80)";  // 12А

TEST(DefaultErrorHook, W32NegativeSubcodeEndsWithTheCodeAndWritesNothing) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 hook";
  struct {
    TCode Code;
    TCode Subcode;
    int Status;
  } const cases[] = {
      {1004, -7, 1004 & 0xFF},  // seen as 236
      {213, -1, 213},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    TRunResult run = RunInChild([&c] {
      InstallExitProcs();
      RunMainBody([&c] { EngineError(c.Code, c.Subcode, InvalidNumber.c_str()); });
      // Must not appear: the process ends inside RunMainBody.
      ConsoleWrite("<after>");
    });
    // An exit status keeps only the low 8 bits: 1004 - 3 * 256 = 236, while 213 fits as it is.
    EXPECT_EQ(run.ExitStatus, c.Status);
    EXPECT_EQ(run.Output, ExitTrace);
  }
}

TEST(RunMainBody, UnhandledErrorWritesTheReportLineThenRunsTheExitProcedures) {
  TRunResult run = RunInChild([] {
    InstallExitProcs();
    RunMainBody([] {
      ConsoleWrite("<body>");
      EngineError(1008, 0, "Area not active");
      // The error does not return to the body, so this marker is missing from both expected
      // outputs.
      ConsoleWrite("<rest of body>");
    });
    ConsoleWrite("<after>");
  });
  if constexpr (IsDos) {
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Output,
              std::string("<body>Tessary Error 1008, SubCode 0, Area not active\r\n") + ExitTrace);
  } else {
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output, std::string("<body>Exception EInOutError: Tessary Error 1008, SubCode 0  "
                                      "Area not active\r\n") +
                              ExitTrace);
  }
}

TEST(RunMainBody, ABodyThatEndsNormallyReturns) {
  TRunResult run = RunInChild([] {
    RunMainBody([] { ConsoleWrite("<body>"); });
    ConsoleWrite("<after>");
  });
  EXPECT_EQ(run.ExitStatus, BodyReturnedStatus);
  EXPECT_EQ(run.Output, "<body><after>");
}

}  // namespace
}  // namespace telq
