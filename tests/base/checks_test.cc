// The state checks: a check that fails ends the program with its condition and its place, one
// that holds lets the program go on, and where the checks are built out their conditions are
// never evaluated.
#include "engine/base/checks.h"

#include <gtest/gtest.h>

namespace telq {
namespace {

TEST(StateChecks, AFailedCheckWritesItsConditionAndPlaceAndEndsTheProgram) {
  EXPECT_DEATH(CheckFailed("depth >= 0", "table.cc", 12),
               "telq: state check failed: depth >= 0 \\(table.cc:12\\)");
}

TEST(StateChecks, AFalseConditionFailsInTheTestBuilds) {
  if constexpr (!ChecksOn) GTEST_SKIP() << "the state checks are built out of this tree";
  const int depth = -1;
  EXPECT_DEATH(TELQ_ASSERT(depth >= 0), "state check failed: depth >= 0 \\(.*checks_test.cc:");
}

TEST(StateChecks, AConditionIsEvaluatedOnceWhereChecksAreBuiltInAndNeverWhereNot) {
  int evaluated = 0;
  const auto holds = [&] {
    ++evaluated;
    return true;
  };
  TELQ_ASSERT(holds());
  EXPECT_EQ(evaluated, ChecksOn ? 1 : 0);
}

}  // namespace
}  // namespace telq
