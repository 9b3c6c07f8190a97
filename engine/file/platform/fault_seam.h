// A seam of the platform layer for tests: the file reads and writes of the host calls can be
// made to fail or to stop short from a chosen call on, each of them watched, and the clock made
// to run ahead so that a retry window ends after its first retry. Only a test sets it; nothing
// of a program's input reaches it, and while no plan is set a read or write pays one branch.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/file/platform/platform.h"

namespace telq {

enum class TSeamCall : uint8_t { Read, Write };

struct TFaultPlan {
  // Which calls are counted; only a counted call goes wrong.
  bool Reads = true;
  bool Writes = true;
  // The first call that goes wrong, counting the calls from 1 since the plan was set; 0: none.
  int64_t From = 0;
  // How many calls go wrong from there on.
  int64_t Times = std::numeric_limits<int64_t>::max();
  // A call that goes wrong fails outright (a read with the general failure, a write with the
  // full disk), or, when Short, moves only its first ShortCount bytes (half of them for -1)
  // and answers that count.
  bool Short = false;
  int32_t ShortCount = -1;
  // Every reading of the clock is three seconds past the one before.
  bool ClockRunsAhead = true;
  // Called at every counted call before it moves a byte, with the call's number.
  void (*Watch)(TSeamCall call, THandle handle, int32_t count, int64_t number) = nullptr;
};

// Whether a plan is set: all that a read or write looks at otherwise.
extern bool FaultPlanSet;

void SetFaultPlan(const TFaultPlan& plan);
void ClearFaultPlan();
// The calls counted, and those that went wrong, since the plan was set.
int64_t FaultSeamCalls();
int64_t FaultSeamFaults();

// For the platform layers while a plan is set. FaultSeamPass answers false for a call that is
// to fail, and lowers count for one that stops short; FaultSeamTime answers true and the seam's
// time of day when its clock runs ahead.
bool FaultSeamPass(TSeamCall call, THandle handle, int32_t& count);
bool FaultSeamTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction);

}  // namespace telq
