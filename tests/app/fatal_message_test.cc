// The front end's own way out: its message, the exit procedures and the exit code.
#include "app/fatal_message.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/build.h"
#include "tests/helpers/exit_trace.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::ExitTrace;
using test::InstallExitProcs;
using test::RunInChild;
using test::TRunResult;

TEST(FatalMessage, WritesTheTextAndEndsWithZero) {
  TRunResult run = RunInChild([] {
    InstallExitProcs();
    FatalMessage("Field X does not exist");
  });
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, std::string("Field X does not exist\r\n") + ExitTrace);
}

// The DOS program's message is a 255-byte string; the Win32 program's text has no limit.
TEST(FatalMessage, DosCutsALongTextTo255Bytes) {
  const std::string text(300, 'A');
  TRunResult run = RunInChild([&text] { FatalMessage(text); });
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, std::string(IsDos ? 255 : 300, 'A') + "\r\n");
}

}  // namespace
}  // namespace telq
