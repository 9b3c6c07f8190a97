// How the Win32 program ends on Windows itself: the exit codes of the error hook whole (a POSIX
// parent sees only their low 8 bits), the report line of an unhandled engine error, the quit
// message of the wait step, and the exit procedures on every way out. Each case runs in a
// child process: this test program started again for one disabled test that does the case.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/query_run.h"
#include "engine/platform/platform.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"
#include "tests/helpers/dbf_builder.h"

namespace telq {
namespace {

constexpr const char* CaseVariable = "TELQ_EXIT_CASE";
constexpr const char* OutputVariable = "TELQ_EXIT_OUTPUT";

TExitProc displaced = nullptr;

// An exit procedure of the child's own, chained like the engine's.
void NoteExit() {
  ExitProc = displaced;
  ConsoleWrite(std::string("exit procedures ran") + LineEnd);
}

// The child's side; it runs only when the parent started it for a case.
TEST(Win32ExitChild, DISABLED_Case) {
  const char* which = std::getenv(CaseVariable);
  const char* output = std::getenv(OutputVariable);
  if (which == nullptr || output == nullptr) GTEST_SKIP();
  // The program's console output goes to the parent's file, GoogleTest's stays where it was.
  HANDLE file = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  displaced = ExitProc;
  ExitProc = NoteExit;
  const std::string c = which;
  if (c == "report") {
    RunMainBody([] { EngineError(1008, 0, "Area not active"); });
  } else if (c == "report-without-text") {
    RunMainBody([] { EngineError(2, 1204, nullptr); });
  } else if (c == "warning") {
    RunMainBody([] { EngineError(1004, -7, "Invalid number in field T->N (X)"); });
  } else if (c == "list-index") {
    RunMainBody([] { EngineError(213, -1, nullptr); });
  } else if (c == "quit") {
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 77, 0);
    YieldWhileWaiting();
  } else if (c == "no-error") {
    RunMainBody([] { EngineError(0, 1101, "nothing"); });
    Halt(5);
  }
  ADD_FAILURE() << "the case did not end the program: " << c;
}

struct TChildResult {
  DWORD ExitCode = 0xFFFFFFFF;
  std::string Output;
};

TChildResult RunCase(const std::string& which) {
  test::TTempDir dir;
  const std::string output = dir.File("out.txt");
  SetEnvironmentVariableA(CaseVariable, which.c_str());
  SetEnvironmentVariableA(OutputVariable, output.c_str());
  std::string command = "\"" + ProgramPath() +
                        "\" --gtest_filter=Win32ExitChild.DISABLED_Case"
                        " --gtest_also_run_disabled_tests";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  TChildResult result;
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &result.ExitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
  }
  CloseHandle(nul);
  SetEnvironmentVariableA(CaseVariable, nullptr);
  SetEnvironmentVariableA(OutputVariable, nullptr);
  result.Output = test::ReadBytes(output);
  return result;
}

TEST(Win32Exit, EngineErrorsEndTheProgramWithTheirCodesWhole) {
  const std::string ran = std::string("exit procedures ran") + LineEnd;
  const struct {
    const char* Case;
    DWORD ExitCode;
    std::string Output;
  } cases[] = {
      // The report line of the unhandled exception, then the exit procedures.
      {"report", 1,
       "Exception EInOutError: Tessary Error 1008, SubCode 0  Area not active" +
           std::string(LineEnd) + ran},
      {"report-without-text", 1,
       "Exception EInOutError: Tessary Error 2, SubCode 1204  " + std::string(LineEnd) + ran},
      // A warning ends the run at once with its code, nothing written by the hook.
      {"warning", 1004, ran},
      {"list-index", 213, ran},
      // A quit message met while waiting ends the program with the code it carries.
      {"quit", 77, ran},
      // Code 0 is no error.
      {"no-error", 5, ran},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const TChildResult result = RunCase(c.Case);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_EQ(result.Output, c.Output);
  }
}

}  // namespace
}  // namespace telq
