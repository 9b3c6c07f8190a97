// What every platform layer does alike at the program's start, tested on each host.
#include "engine/platform/program_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telq {
namespace {

TEST(ProgramStartTest, RunTimeArgumentsAreThoseAfterTheProgramName) {
  char program[] = "telq", a[] = "\xd1\x84", empty[] = "", spaced[] = "b c";
  char* argv[] = {program, a, empty, spaced, nullptr};
  EXPECT_EQ(RunTimeArguments(4, argv), (std::vector<std::string>{"\xd1\x84", "", "b c"}));
  EXPECT_TRUE(RunTimeArguments(1, argv).empty());
}

}  // namespace
}  // namespace telq
