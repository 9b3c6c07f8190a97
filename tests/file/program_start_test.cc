// What every platform layer does alike at the program's start, tested on each host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/platform/platform.h"

namespace telq {
namespace {

TEST(ProgramStartTest, HostArgumentsAreThoseAfterTheProgramName) {
  char program[] = "telq", a[] = "\xd1\x84", empty[] = "", spaced[] = "b c";
  char* argv[] = {program, a, empty, spaced, nullptr};
  EXPECT_EQ(HostArguments(4, argv), (std::vector<std::string>{"\xd1\x84", "", "b c"}));
  EXPECT_TRUE(HostArguments(1, argv).empty());
}

}  // namespace
}  // namespace telq
