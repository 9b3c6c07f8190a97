// The platform layer's fault seam: which reads and writes it counts, the calls that go wrong
// (failing with the build's codes, or moving fewer bytes), the watch, the clock that runs ahead,
// and a host that behaves as ever once the plan is cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/disk_file.h"
#include "engine/file/platform/platform.h"
#include "engine/support/error_codes.h"
#include "tests/support/dbf_builder.h"
#include "tests/support/fault_plan.h"

namespace telq {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

class FaultSeamTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = WriteBytes(dir_.File("seam.dat"), "0123456789");
    handle_ = OsOpen(ExpandName(path_), ModeReadWrite | ModeDenyNone);
    ASSERT_NE(handle_, BadHandle);
  }
  void TearDown() override {
    ClearFaultPlan();
    OsClose(handle_);
  }

  // Reads count bytes at position; answers what came back, or "fail" with the code.
  std::string ReadAt(int32_t position, int32_t count) {
    if (OsSeek(handle_, position, SeekFromStart) != position) return "seek";
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const int32_t got = OsRead(handle_, bytes.data(), count);
    if (got < 0) return "fail " + std::to_string(TakeOsError());
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }
  int32_t WriteAt(int32_t position, const std::string& bytes) {
    if (OsSeek(handle_, position, SeekFromStart) != position) return -2;
    return OsWrite(handle_, bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  TTempDir dir_;
  std::string path_;
  THandle handle_ = BadHandle;
};

TEST_F(FaultSeamTest, CallsGoWrongFromTheChosenOneForAsManyAsAsked) {
  TFaultPlan plan;
  plan.From = 2;
  plan.Times = 2;
  SetFaultPlan(plan);
  EXPECT_EQ(ReadAt(0, 3), "012");
  EXPECT_EQ(ReadAt(0, 3), "fail " + std::to_string(CodeGeneralFailure));
  EXPECT_EQ(WriteAt(0, "ab"), -1);
  EXPECT_EQ(TakeOsError(), CodeDiskFull);
  EXPECT_EQ(ReadAt(0, 3), "012");
  EXPECT_EQ(FaultSeamCalls(), 4);
  EXPECT_EQ(FaultSeamFaults(), 2);
  ClearFaultPlan();
  EXPECT_EQ(ReadBytes(path_), "0123456789");
}

TEST_F(FaultSeamTest, OnlyTheKindOfCallAskedForIsCountedAndGoesWrong) {
  TFaultPlan plan;
  plan.Reads = false;
  plan.From = 1;
  SetFaultPlan(plan);
  EXPECT_EQ(ReadAt(2, 3), "234");
  EXPECT_EQ(WriteAt(0, "ab"), -1);
  EXPECT_EQ(FaultSeamCalls(), 1);
}

TEST_F(FaultSeamTest, ACallThatStopsShortMovesOnlyItsFirstBytes) {
  TFaultPlan plan;
  plan.From = 1;
  plan.Short = true;
  SetFaultPlan(plan);
  EXPECT_EQ(ReadAt(0, 6), "012");
  EXPECT_EQ(WriteAt(0, "abcd"), 2);
  plan.ShortCount = 1;
  SetFaultPlan(plan);
  EXPECT_EQ(WriteAt(5, "xyz"), 1);
  ClearFaultPlan();
  EXPECT_EQ(ReadBytes(path_), "ab234x6789");
}

TEST_F(FaultSeamTest, TheWatchSeesEveryCountedCallBeforeItMoves) {
  static std::vector<std::string> seen;
  seen.clear();
  TFaultPlan plan;
  plan.Watch = [](TSeamCall call, THandle, int32_t count, int64_t number) {
    seen.push_back((call == TSeamCall::Read ? "read " : "write ") + std::to_string(count) + " #" +
                   std::to_string(number));
  };
  SetFaultPlan(plan);
  ReadAt(0, 4);
  WriteAt(0, "z");
  EXPECT_EQ(seen, (std::vector<std::string>{"read 4 #1", "write 1 #2"}));
}

TEST_F(FaultSeamTest, TheClockRunsAheadSoThatARetryWindowEndsAtOnce) {
  TFaultPlan plan;
  SetFaultPlan(plan);
  uint16_t hour = 0, minute = 0, second = 0, fraction = 0;
  GetTime(hour, minute, second, fraction);
  const uint32_t first = hour * 3600u + minute * 60u + second;
  GetTime(hour, minute, second, fraction);
  EXPECT_EQ(hour * 3600u + minute * 60u + second, first + 3);
  int32_t attempts = 0;
  EXPECT_EQ(RetryWithinWindow([&] { return ++attempts > 100; }), 1);
}

// With the retry window of the disk file: a write that fails once is tried again and goes
// through; one that keeps failing is reported after the window, which the clock lets pass.
TEST_F(FaultSeamTest, ADiskFileRetriesAFailedWriteAndReportsOneThatKeepsFailing) {
  TDiskFile file(path_, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  TFaultPlan plan;
  plan.From = 1;
  plan.Times = 1;
  SetFaultPlan(plan);
  EXPECT_TRUE(file.Write(0, "AB", 2));
  EXPECT_EQ(FaultSeamCalls(), 2);
  plan.Times = 1000000;
  SetFaultPlan(plan);
  ++file.QuietDepth;
  file.Write(0, "CD", 2);
  --file.QuietDepth;
  EXPECT_EQ(file.ErrorCode, CodeDiskFull);
  EXPECT_EQ(FaultSeamCalls(), 2);
  ClearFaultPlan();
  file.Close();
  EXPECT_EQ(ReadBytes(path_), "AB23456789");
}

}  // namespace
}  // namespace telq
