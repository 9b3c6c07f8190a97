// The error road: the message in each program's form and its length, EngineError's values passed
// on to the hook unchanged, each program's default hook (the DOS one writes and ends, or warns
// and waits for a key; the Win32 one raises an input/output error), and Halt running the exit
// procedures newest first.
#include "engine/support/error_hook.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/platform.h"
#include "engine/support/runtime.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/exit_trace.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::BodyReturnedStatus;
using test::ExitTrace;
using test::InstallExitProcs;
using test::RunInChild;
using test::TRunResult;

// The \x80 escape ends at the closing parenthesis because that is no hex digit; a hex digit
// written straight after it would become part of the escape.
const std::string InvalidNumber = "Invalid number in field ADRES->DOM (12\x80)";  // 12А

// One report with the message expected from each program. A null Text stands for a report without
// text, which is not the same as an empty one.
struct TMessageCase {
  TCode Code;
  TCode Subcode;
  const char* Text;
  const char* Dos;
  const char* W32;  // none: the Win32 hook composes no message for it
};

TEST(ErrorMessage, Texts) {
  // The DOS form leaves out the comma when there is no text, while the Win32 form keeps its two
  // blanks at the end. Code 1004 drops the subcode: -7 appears nowhere in its message, whereas 213
  // does show its -1.
  const TMessageCase cases[] = {
      {1008, 0, "Area not active", "Tessary Error 1008, SubCode 0, Area not active",
       "Tessary Error 1008, SubCode 0  Area not active"},
      {1001, 1204, nullptr, "Tessary Error 1001, SubCode 1204",
       "Tessary Error 1001, SubCode 1204  "},
      {2, 1204, "/TMP/T/ATS_DOM.DBF", "Tessary Error 2, SubCode 1204, /TMP/T/ATS_DOM.DBF",
       "Tessary Error 2, SubCode 1204  /TMP/T/ATS_DOM.DBF"},
      {1004, -7, InvalidNumber.c_str(),
       "Tessary Error 1004, Invalid number in field ADRES->DOM (12\x80)", nullptr},
      {1004, -7, nullptr, "Tessary Error 1004", nullptr},
      {213, -1, nullptr, "Tessary Error 213, SubCode -1", nullptr},
  };
  for (const TMessageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + "/" + std::to_string(c.Subcode));
    if constexpr (IsDos) {
      // DOS checks all rows. The other branch skips rows whose W32 is null, so those say nothing
      // about the Win32 text.
      EXPECT_EQ(ErrorMessage(c.Code, c.Subcode, c.Text), c.Dos);
    } else if (c.W32 != nullptr) {
      EXPECT_EQ(ErrorMessage(c.Code, c.Subcode, c.Text), c.W32);
    }
  }
}

TEST(ErrorMessage, LongTexts) {
  std::string text(300, 'x');
  std::string message = ErrorMessage(1003, 1298, text.c_str());
  if constexpr (IsDos) {
    // The head is 34 characters long, so 221 of the 300 x's fit into 255 bytes. The Win32 message
    // keeps all 300.
    std::string head = "Tessary Error 1003, SubCode 1298, ";
    EXPECT_EQ(message, head + std::string(255 - head.size(), 'x'));  // a 255-byte string
  } else {
    EXPECT_EQ(message, "Tessary Error 1003, SubCode 1298  " + text);
  }
}

TEST(EngineError, PassesValuesUnchangedToTheHook) {
  // The capture has to exist before the first report, or the default hook would answer and, in the
  // DOS program, end the test run. The last field of a report tells a null text from an empty one:
  // both read as "", but only the null gives false.
  test::TErrorCapture capture;
  EngineError(1008, 0, "Area not active");
  EngineError(1001, 1204, nullptr);
  EngineError(0, -7, "");
  // A hook that returns lets the reporting operation go on.
  EXPECT_EQ(capture.Reports(),
            (std::vector<test::TReport>{
                {1008, 0, "Area not active", true}, {1001, 1204, "", false}, {0, -7, "", true}}));
}

TEST(DefaultErrorHook, StartupInstallsIt) {
  EXPECT_EQ(ErrorHook, &DefaultErrorHook);
}

TEST(DefaultErrorHook, DosWritesTheMessageAndEndsWithZero) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS hook";
  // The hook ends the process, so it runs in a child. "<after>" is absent from the expected
  // output, which proves that EngineError did not return, and the exit trace after the message
  // shows that the exit procedures still ran.
  TRunResult run = RunInChild([] {
    InstallExitProcs();
    EngineError(1008, 0, "Area not active");
    ConsoleWrite("<after>");
  });
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output,
            std::string("Tessary Error 1008, SubCode 0, Area not active\r\n") + ExitTrace);
}

TEST(DefaultErrorHook, DosWarningRingsWaitsForAKeyAndReturns) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS hook";
  const std::string shown = "\a\r\nTessary Error 1004, " + InvalidNumber + "\r\n";
  test::TRunOptions options;
  options.Input = "k";
  options.InputAfterOutput =
      test::HostForm(shown);  // the key comes only once the warning is on the screen
  TRunResult run = RunInChild(
      [] {
        // The exit procedures are installed only to betray a wrong ending: had the hook halted,
        // their trace would follow the warning. The expected output has "<after>" instead.
        InstallExitProcs();
        EngineError(1004, -7, InvalidNumber.c_str());
        ConsoleWrite("<after>");
      },
      options);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitStatus, BodyReturnedStatus);
  EXPECT_EQ(run.Output, test::HostForm(shown + "<after>"));
}

TEST(DefaultErrorHook, DosWarningWithoutInputDoesNotHang) {
  if constexpr (!IsDos) GTEST_SKIP() << "the DOS hook";
  // No input is supplied here, so the wait for a key has to finish without one. TimedOut would
  // show a hook that keeps waiting.
  TRunResult run = RunInChild([] {
    EngineError(1004, -7, nullptr);
    ConsoleWrite("<after>");
  });
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitStatus, BodyReturnedStatus);
  EXPECT_EQ(run.Output, "\a\r\nTessary Error 1004\r\n<after>");
}

TEST(DefaultErrorHook, W32RaisesAnInputOutputError) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 hook";
  try {
    EngineError(1008, 0, "Area not active");
    // Reached only if the hook returns.
    FAIL() << "no exception";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "Tessary Error 1008, SubCode 0  Area not active");
    EXPECT_EQ(UnhandledExceptionLine(error),
              "Exception EInOutError: Tessary Error 1008, SubCode 0  Area not active");
  }
  EXPECT_THROW(EngineError(1001, 1204, nullptr), EInOutError);
}

TEST(DefaultErrorHook, W32CodeZeroDoesNothing) {
  if constexpr (!IsW32) GTEST_SKIP() << "the Win32 hook";
  // Code 0 is ignored whatever the subcode and with or without a text. An exception would keep the
  // body from reaching "<after>".
  TRunResult run = RunInChild([] {
    EngineError(0, 1101, "X.DBF");
    EngineError(0, -7, nullptr);
    ConsoleWrite("<after>");
  });
  EXPECT_EQ(run.ExitStatus, BodyReturnedStatus);
  EXPECT_EQ(run.Output, "<after>");
}

TEST(Halt, RunsTheExitProceduresNewestFirst) {
  for (int code : {0, 3, 1004}) {
    SCOPED_TRACE(code);
    TRunResult run = RunInChild([code] {
      InstallExitProcs();
      ConsoleWrite("<body>");
      Halt(code);
    });
    // The host keeps only the low byte of an exit status: 1004 comes back as 236, while 0 and 3
    // are unchanged.
    EXPECT_EQ(run.ExitStatus, code & 0xFF);
    EXPECT_EQ(run.Output, std::string("<body>") + ExitTrace);
  }
}

}  // namespace
}  // namespace telq
