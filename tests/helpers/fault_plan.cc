/*
 * Keeps one seam object for the whole test program and puts it under the host calls while a plan
 * is in force. SetFaultPlan restarts that object with a copy of the plan before installing it, so
 * counting begins at zero with the first call that reaches it. Fault then decides whether a call
 * runs, moves fewer bytes or fails. The counts and the console writes stay readable after
 * ClearFaultPlan, until the next plan is set.
 */
#include "tests/helpers/fault_plan.h"

#include <algorithm>
#include <utility>

#include "engine/platform/host_calls.h"

namespace telq {

namespace test {

// The one place that puts a seam under the host calls.
class TSeamInstaller {
 public:
  static void Install(TFaultSeam* seam) { TSeamHook::seam_ = seam; }
  static void Remove() {
    TSeamHook::seam_ = nullptr;
    TSeamHook::ForgetConsoleRefusal();
  }
};

}  // namespace test

namespace {

class TPlanSeam final : public TFaultSeam {
 public:
  void Start(const TFaultPlan& plan) {
    plan_ = plan;
    calls_ = 0;
    faults_ = 0;
    shown_.clear();
    // Ten in the morning: many windows pass before the clock runs over midnight.
    seconds_ = 10 * 3600;
  }

  // Answers 0 to let the call go on, perhaps with a lowered count, or the code it fails with.
  // AlwaysFailing is looked up first, so a call listed there neither takes a number nor reaches
  // Watch.
  int32_t Fault(THostCall call, THandle handle, int32_t& count) override {
    if (std::find(plan_.AlwaysFailing.begin(), plan_.AlwaysFailing.end(), call) !=
        plan_.AlwaysFailing.end()) {
      return SeamFailureCode(call);
    }
    if (!Counts(call)) return 0;
    const int64_t number = ++calls_;
    if (plan_.Watch != nullptr) plan_.Watch(call, handle, count, number);
    // Subtracting avoids the overflow that From + Times would give with the default Times. With
    // From 3 and Times 2, calls 3 and 4 go wrong (0 and 1 are below 2) and call 5 does not.
    const bool wrong = plan_.From > 0 && number >= plan_.From && number - plan_.From < plan_.Times;
    if (!wrong) return 0;
    ++faults_;
    // A call that moves no bytes cannot stop short, so even with Short set it fails with a code.
    if (plan_.Short && IsTransfer(call)) {
      // A count of 7 is cut to 3 for -1. A ShortCount of count or more leaves the transfer whole,
      // yet it is still tallied as a fault.
      const int32_t kept = plan_.ShortCount < 0 ? count / 2 : plan_.ShortCount;
      if (kept < count) count = kept;
      return 0;
    }
    return plan_.Code != 0 ? plan_.Code : SeamFailureCode(call);
  }

  bool Time(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) override {
    if (!plan_.ClockRunsAhead) return false;
    // Wraps at midnight: 86398 + 3 gives 1, that is 00:00:01.
    seconds_ = (seconds_ + 3) % (24 * 3600);
    hour = static_cast<uint16_t>(seconds_ / 3600);
    minute = static_cast<uint16_t>(seconds_ / 60 % 60);
    second = static_cast<uint16_t>(seconds_ % 60);
    fraction = 0;
    return true;
  }

  uint16_t WindowSeconds(uint16_t) override { return plan_.WindowSeconds; }

  bool Console(TSeamConsole& console) override {
    if (plan_.ConsoleBufferRows <= 0) return false;
    console.BufferRows = plan_.ConsoleBufferRows;
    console.WindowRows = plan_.ConsoleWindowRows;
    return true;
  }

  // Copies the units, as the caller's buffer may change after the call, and reports all of them as
  // written.
  int32_t Shown(const char16_t* units, int32_t count) override {
    shown_.emplace_back(units, static_cast<std::size_t>(count));
    return count;
  }

  const std::vector<std::u16string>& ShownWrites() const { return shown_; }

  int64_t Calls() const { return calls_; }
  int64_t Faults() const { return faults_; }

 private:
  static bool IsTransfer(THostCall call) {
    return call == THostCall::Read || call == THostCall::Write || call == THostCall::ConsoleWrite;
  }

  // Reads and writes go by their own switches; the Others list is looked up for the remaining
  // calls.
  bool Counts(THostCall call) const {
    if (call == THostCall::Read) return plan_.Reads;
    if (call == THostCall::Write) return plan_.Writes;
    return std::find(plan_.Others.begin(), plan_.Others.end(), call) != plan_.Others.end();
  }

  TFaultPlan plan_;
  int64_t calls_ = 0;
  int64_t faults_ = 0;
  // The seam's clock, in seconds since midnight.
  uint32_t seconds_ = 0;
  std::vector<std::u16string> shown_;
};

// Built at first use and kept until the program ends, so the pointer given to the hook stays valid
// from one plan to the next.
TPlanSeam& PlanSeam() {
  static TPlanSeam seam;
  return seam;
}

}  // namespace

TFaultPlan OnlyCallsFail(std::vector<THostCall> calls, int32_t code) {
  TFaultPlan plan = NoCallFails();
  plan.Others = std::move(calls);
  plan.From = 1;
  plan.Code = code;
  return plan;
}

TFaultPlan NoCallFails() {
  TFaultPlan plan;
  plan.Reads = false;
  plan.Writes = false;
  return plan;
}

TCode SeamFailureCode(THostCall call) {
  return HostCallRow(call).Failure;
}

void SetFaultPlan(const TFaultPlan& plan) {
  PlanSeam().Start(plan);
  test::TSeamInstaller::Install(&PlanSeam());
}

void ClearFaultPlan() {
  test::TSeamInstaller::Remove();
}

int64_t FaultSeamCalls() {
  return PlanSeam().Calls();
}

int64_t FaultSeamFaults() {
  return PlanSeam().Faults();
}

const std::vector<std::u16string>& FaultSeamConsoleWrites() {
  return PlanSeam().ShownWrites();
}

}  // namespace telq
