/*
 * Holds one plan, its call counters and a simulated clock in a single static state, consulted by
 * the platform calls while FaultPlanSet is true. Setting a plan resets all of it; clearing one
 * leaves the counters readable.
 */
#include "engine/file/platform/fault_seam.h"

namespace telq {

bool FaultPlanSet = false;

namespace {

struct TSeamState {
  TFaultPlan Plan;
  int64_t Calls = 0;
  int64_t Faults = 0;
  // The seam's clock, in seconds since midnight.
  uint32_t Seconds = 0;
};

TSeamState& Seam() {
  static TSeamState state;
  return state;
}

}  // namespace

void SetFaultPlan(const TFaultPlan& plan) {
  TSeamState& seam = Seam();
  seam = TSeamState{};
  seam.Plan = plan;
  // Ten in the morning: many windows pass before the clock runs over midnight.
  seam.Seconds = 10 * 3600;
  FaultPlanSet = true;
}

void ClearFaultPlan() {
  FaultPlanSet = false;
  Seam().Plan = TFaultPlan{};
}

int64_t FaultSeamCalls() {
  return Seam().Calls;
}

int64_t FaultSeamFaults() {
  return Seam().Faults;
}

bool FaultSeamPass(TSeamCall call, THandle handle, int32_t& count) {
  TSeamState& seam = Seam();
  const TFaultPlan& plan = seam.Plan;
  if (!(call == TSeamCall::Read ? plan.Reads : plan.Writes)) return true;
  const int64_t number = ++seam.Calls;
  if (plan.Watch != nullptr) plan.Watch(call, handle, count, number);
  // Subtracting keeps the default Times from overflowing a sum; From 3 with Times 2 hits calls 3
  // and 4.
  const bool wrong = plan.From > 0 && number >= plan.From && number - plan.From < plan.Times;
  if (!wrong) return true;
  ++seam.Faults;
  if (!plan.Short) return false;
  // With -1, a count of 5 becomes 2; a ShortCount above count changes nothing, though the fault is
  // counted.
  const int32_t kept = plan.ShortCount < 0 ? count / 2 : plan.ShortCount;
  if (kept < count) count = kept;
  return true;
}

bool FaultSeamTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) {
  TSeamState& seam = Seam();
  if (!seam.Plan.ClockRunsAhead) return false;
  // Readings at seconds 3 and 6 give 6 > 3 + 2, so a retry window ends at its first check.
  seam.Seconds = (seam.Seconds + 3) % (24 * 3600);
  hour = static_cast<uint16_t>(seam.Seconds / 3600);
  minute = static_cast<uint16_t>(seam.Seconds / 60 % 60);
  second = static_cast<uint16_t>(seam.Seconds % 60);
  fraction = 0;
  return true;
}

}  // namespace telq
