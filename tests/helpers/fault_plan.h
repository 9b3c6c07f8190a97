// Fault plans for the seam under the host calls (engine/platform/fault_seam.h): the calls
// of a chosen kind are counted, and from a chosen one on they fail with their own failure code
// (the table of host calls, engine/platform/host_calls.h) or stop short, each of them watched;
// calls of other kinds may fail every time beside them; the clock runs ahead so that a retry
// window ends after its first retry. Only the tests link this; the programs hold the hook alone.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/platform/fault_seam.h"

namespace telq {

struct TFaultPlan {
  // Which calls are counted; only a counted call goes wrong. Reads and writes unless turned
  // off, and the other calls named in Others.
  bool Reads = true;
  bool Writes = true;
  std::vector<THostCall> Others;
  // The first call that goes wrong, counting the calls from 1 since the plan was set; 0: none.
  int64_t From = 0;
  // How many calls go wrong from there on.
  int64_t Times = std::numeric_limits<int64_t>::max();
  // The code a call that goes wrong fails with; 0: the call's own (SeamFailureCode).
  int32_t Code = 0;
  // Calls that fail every time with their own code, uncounted and unwatched, beside those above:
  // the program's own path, say, so that a run of the front end looks for its tables in the
  // current directory.
  std::vector<THostCall> AlwaysFailing;
  // When Short, a transfer that goes wrong (a read, a write, a console write) moves only its
  // first ShortCount bytes (half of them for -1) and answers that count instead of failing.
  bool Short = false;
  int32_t ShortCount = -1;
  // Every reading of the clock is three seconds past the one before.
  bool ClockRunsAhead = true;
  // The seconds of a retry window by the clock, the build's unless shortened.
  uint16_t WindowSeconds = RetrySeconds;
  // While ConsoleBufferRows is above 0, standard output is taken for a console with a screen
  // buffer of that many rows and a window of ConsoleWindowRows (by the Win32 console), and
  // what is written to it is kept (FaultSeamConsoleWrites).
  int16_t ConsoleBufferRows = 0;
  int16_t ConsoleWindowRows = 0;
  // Called at every counted call before it moves a byte, with the call's number.
  void (*Watch)(THostCall call, THandle handle, int32_t count, int64_t number) = nullptr;
};

// A plan that counts only the calls named, neither reads nor writes: each of them goes wrong from
// the first on, with code (0: each call's own).
TFaultPlan OnlyCallsFail(std::vector<THostCall> calls, int32_t code = 0);

// A plan that counts no call and so fails none (but those set AlwaysFailing after): the seam in
// place, the host calls as ever.
TFaultPlan NoCallFails();

// The code of each call's common failure in this build, as the last-error cell holds it: a
// failed read is the general failure, a failed write a full disk, a refused lock a lock
// violation, and so on (the failure column of the table of host calls).
TCode SeamFailureCode(THostCall call);

// Sets the plan in force, from now on; ClearFaultPlan takes it away, and the host calls then
// behave as ever (standard output takes bytes again too).
void SetFaultPlan(const TFaultPlan& plan);
void ClearFaultPlan();

// Sets a plan for the life of the object, so that no failing assertion leaves one behind.
class TFaultScope {
 public:
  explicit TFaultScope(const TFaultPlan& plan) { SetFaultPlan(plan); }
  ~TFaultScope() { ClearFaultPlan(); }
  TFaultScope(const TFaultScope&) = delete;
  TFaultScope& operator=(const TFaultScope&) = delete;
};
// The calls counted, and those that went wrong, since the plan was set.
int64_t FaultSeamCalls();
int64_t FaultSeamFaults();
// Each write to the console of the plan, in order, as the UTF-16 units it was to show.
const std::vector<std::u16string>& FaultSeamConsoleWrites();

}  // namespace telq
