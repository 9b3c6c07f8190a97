// The work areas' exit procedure, in a child process that really ends.
#include <gtest/gtest.h>

#include <string>

#include "engine/areas/work_areas.h"
#include "engine/platform/platform.h"
#include "engine/support/runtime.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

void EarlierExitProc() {
  ConsoleWrite(AreaTable(1) == nullptr ? "earlier: areas closed\n" : "earlier: areas open\n");
}

// The areas register their exit procedure ahead of the one before: at the end it closes the
// tables first and then hands on to the earlier one.
TEST(WorkAreasExit, ExitProcedureClosesTheAreasThenCallsTheEarlierOne) {
  test::TTempDir dir;
  const std::string path = test::TDbfBuilder().Field("FAM", 'C', 10).WriteTo(dir, "t.dbf");
  test::TRunResult run = test::RunInChild([&] {
    ExitProc = EarlierExitProc;
    WorkAreasStartup();
    UseTable(path, false, true);
    ConsoleWrite(AreaTable(1) != nullptr ? "open\n" : "not open\n");
    Halt(0);
  });
  EXPECT_EQ(run.Output, "open\nearlier: areas closed\n");
  EXPECT_EQ(run.ExitStatus, 0);
}

}  // namespace
}  // namespace telq
