// The platform layer's fault seam: which calls it counts, the calls that go wrong (each failing
// with its own code in this build, or moving fewer bytes), the watch, the clock that runs
// ahead, standard output that refuses bytes, and a host that behaves as ever once the plan is
// cleared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/file/disk_file.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"

namespace telq {
namespace {

#if defined(_WIN32)
constexpr bool IsWindowsHost = true;
#else
constexpr bool IsWindowsHost = false;
#endif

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
  plan.Watch = [](THostCall call, THandle, int32_t count, int64_t number) {
    seen.push_back((call == THostCall::Read ? "read " : "write ") + std::to_string(count) + " #" +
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

// The programs retry for the build's two seconds; a test's seam may give the window other
// seconds, by its clock.
TEST_F(FaultSeamTest, TheRetryWindowIsTheBuildsUnlessTheSeamGivesItOtherSeconds) {
  static_assert(RetrySeconds == 2);
  ClearFaultPlan();
  EXPECT_EQ(SeamRetrySeconds(), 2);
  TFaultPlan plan;
  SetFaultPlan(plan);
  EXPECT_EQ(SeamRetrySeconds(), 2);
  // The clock runs three seconds ahead at each reading: a window of eight is over at the third
  // reading after its start, one of none at the first.
  struct TCase {
    uint16_t Seconds;
    int32_t Attempts;
  };
  for (const TCase c : {TCase{8, 3}, TCase{2, 1}, TCase{0, 1}, TCase{5, 2}}) {
    SCOPED_TRACE(c.Seconds);
    plan.WindowSeconds = c.Seconds;
    SetFaultPlan(plan);
    EXPECT_EQ(SeamRetrySeconds(), c.Seconds);
    int32_t attempts = 0;
    EXPECT_EQ(RetryWithinWindow([&] { return ++attempts > 100; }), c.Attempts);
  }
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

// A host without locks: the file opens, is used unshared, and its locks answer at once without
// asking the host again.
TEST_F(FaultSeamTest, AFileWithoutLocksOpensUnshared) {
  test::TErrorCapture capture;
  TDiskFile file(path_, ModeReadWrite | ModeDenyNone);
  EXPECT_TRUE(file.Shared);
  TFaultPlan plan = OnlyCallsFail({THostCall::Lock, THostCall::Unlock});
  plan.Code = CodeNoLocks;
  SetFaultPlan(plan);
  EXPECT_TRUE(file.Open());
  EXPECT_EQ(file.ErrorCode, 0);
  EXPECT_FALSE(file.Closed);
  EXPECT_FALSE(file.Shared);
  EXPECT_TRUE(file.LockWholeFile());
  EXPECT_FALSE(file.Locked);
  EXPECT_FALSE(file.LockRegion(5, 1));
  EXPECT_EQ(file.ErrorCode, CodeNoLocks);
  // Only the probe of the open asked.
  EXPECT_EQ(FaultSeamCalls(), 1);
  EXPECT_TRUE(capture.Empty());
}

// A lock that another holder refuses is tried again within the window: taken once the holder
// gives way, else refused with the lock violation when the window has passed, unreported.
TEST_F(FaultSeamTest, ARefusedLockIsTriedAgainWithinTheWindow) {
  test::TErrorCapture capture;
  TDiskFile file(path_, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Shared);
  TFaultPlan plan = OnlyCallsFail({THostCall::Lock});
  plan.Times = 1;
  SetFaultPlan(plan);
  EXPECT_TRUE(file.LockRegion(5, 1));
  EXPECT_EQ(FaultSeamCalls(), 2);
  EXPECT_TRUE(file.Unlock());
  plan.Times = 1000000;
  SetFaultPlan(plan);
  EXPECT_FALSE(file.LockRegion(5, 1));
  EXPECT_EQ(file.ErrorCode, CodeLockViolation);
  EXPECT_FALSE(file.Locked);
  EXPECT_GT(FaultSeamCalls(), 1);
  EXPECT_TRUE(capture.Empty());
}

// Every host call that the seam fails answers as that call fails on the host: with the build's
// own code for it, by the call's answer or by the last-error cell as the build keeps it.
TEST_F(FaultSeamTest, EveryCallFailsWithItsOwnCode) {
  struct TOutcome {
    bool Failed = false;
    int32_t Code = 0;
  };
  // The cell's code after a call that answered failure, else none.
  const auto cell = [](bool failed) { return TOutcome{failed, failed ? TakeOsError() : 0}; };
  const auto answered = [](int32_t code) { return TOutcome{code != 0, code}; };
  char bytes[4] = {};
  struct TCase {
    const char* Name;
    THostCall Call;
    // The code the caller sees; the DOS program's attribute query and key read have none.
    TCode Code;
    std::function<TOutcome()> Make;
    // Whether the same call, made again without the plan, is to go through.
    bool Again = true;
  };
  const TCase cases[] = {
      {"open", THostCall::Open, CodeFileNotFound,
       [&] {
         const THandle other = OsOpen(ExpandName(path_), ModeReadWrite | ModeDenyNone);
         if (other != BadHandle) OsClose(other);
         return cell(other == BadHandle);
       }},
      {"create", THostCall::Create, CodeAccessDenied,
       [&] {
         const THandle made = OsCreate(ExpandName(dir_.File("made.dat")));
         if (made != BadHandle) OsClose(made);
         return cell(made == BadHandle);
       }},
      {"close", THostCall::Close, CodeBadHandle,
       [&] {
         const THandle other = OsOpen(ExpandName(path_), ModeRead | ModeDenyNone);
         TakeOsError();
         OsClose(other);
         const int32_t code = TakeOsError();
         return TOutcome{code != 0, code};
       }},
      {"seek", THostCall::Seek, CodeBadArgument,
       [&] { return cell(OsSeek(handle_, 3, SeekFromStart) == -1); }},
      {"size", THostCall::Size, CodeBadArgument,
       [&] { return cell(OsSeek(handle_, 0, SeekFromEnd) == -1); }},
      {"commit", THostCall::Commit, CodeGeneralFailure,
       [&] { return answered(OsCommit(handle_)); }},
      {"lock", THostCall::Lock, CodeLockViolation,
       [&] {
         const int32_t code = OsLock(handle_, 2, 1);
         if (code == 0) OsUnlock(handle_, 2, 1);
         return answered(code);
       }},
      {"unlock", THostCall::Unlock, CodeNotLocked,
       [&] {
         // Taken again when made again: the failed unlock left it held.
         OsLock(handle_, 2, 1);
         return answered(OsUnlock(handle_, 2, 1));
       }},
      {"attributes", THostCall::Attributes, PerBuild(0, CodeFileNotFound),
       [&] { return cell(OsAttributes(ExpandName(path_)) == -1); }},
      {"read", THostCall::Read, CodeGeneralFailure,
       [&] {
         OsSeek(handle_, 0, SeekFromStart);
         return cell(OsRead(handle_, bytes, 3) != 3);
       }},
      {"write", THostCall::Write, CodeDiskFull,
       [&] {
         OsSeek(handle_, 0, SeekFromStart);
         return cell(OsWrite(handle_, "012", 3) != 3);
       }},
      {"truncate", THostCall::Truncate, CodeAccessDenied,
       [&] { return cell(!OsTruncate(handle_, 8)); }},
      // Without the plan it would wait for a key.
      {"key read", THostCall::KeyRead, 0,
       [&] {
         return TOutcome{ReadKey() == 0, 0};
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFaultPlan plan;
    plan.Reads = c.Call == THostCall::Read;
    plan.Writes = c.Call == THostCall::Write;
    plan.Others = {c.Call};
    plan.From = 1;
    plan.Times = 1;
    SetFaultPlan(plan);
    TakeOsError();
    const TOutcome outcome = c.Make();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_EQ(FaultSeamFaults(), 1);
    ClearFaultPlan();
    if (c.Again) {
      EXPECT_FALSE(c.Make().Failed);
    }
  }
  OsClose(handle_);
  handle_ = BadHandle;
  EXPECT_EQ(ReadBytes(path_), "01234567");
}

// A code that the plan names takes the place of the call's own.
TEST_F(FaultSeamTest, APlanMayNameTheCodeACallFailsWith) {
  TFaultPlan plan = OnlyCallsFail({THostCall::Lock});
  plan.Code = CodeNoLocks;
  SetFaultPlan(plan);
  EXPECT_EQ(OsLock(handle_, 0, 1), CodeNoLocks);
}

// Standard streams of this process sent to files for the life of the object.
class TStandardStreams {
 public:
  explicit TStandardStreams(const TTempDir& dir)
      : output_(dir.File("stdout.txt")), errors_(dir.File("stderr.txt")) {
    ConsoleFlush();
    savedOutput_ = Redirect(1, output_);
    savedErrors_ = Redirect(2, errors_);
  }
  ~TStandardStreams() { Restore(); }
  TStandardStreams(const TStandardStreams&) = delete;
  TStandardStreams& operator=(const TStandardStreams&) = delete;

  void Restore() {
    if (savedOutput_ < 0) return;
    ConsoleFlush();
    dup2(savedOutput_, 1);
    dup2(savedErrors_, 2);
    close(savedOutput_);
    close(savedErrors_);
    savedOutput_ = savedErrors_ = -1;
  }
  std::string Output() const { return ReadBytes(output_); }
  std::string Errors() const { return ReadBytes(errors_); }

 private:
  static int Redirect(int fd, const std::string& path) {
    const int saved = dup(fd);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | OpenBinary, 0644);
    EXPECT_GE(file, 0) << path;
    dup2(file, fd);
    close(file);
    return saved;
  }
#if defined(O_BINARY)
  static constexpr int OpenBinary = O_BINARY;
#else
  static constexpr int OpenBinary = 0;
#endif

  std::string output_;
  std::string errors_;
  int savedOutput_ = -1;
  int savedErrors_ = -1;
};

// Standard output that fails a write: said once on standard error, in the system's words;
// nothing more is written, not even asked of the host, and the program is to end with status
// 1. A write that stops short is carried on.
TEST_F(FaultSeamTest, StandardOutputThatFailsAWriteIsToldOnceAndTakesNothingMore) {
  TStandardStreams streams(dir_);
  TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
  plan.Times = 1;
  plan.Short = true;
  plan.ShortCount = 2;
  SetFaultPlan(plan);
  ConsoleWrite("first ");
  ConsoleFlush();
  EXPECT_FALSE(ConsoleRefused());
  plan.Short = false;
  SetFaultPlan(plan);
  ConsoleWrite("second ");
  ConsoleFlush();
  EXPECT_TRUE(ConsoleRefused());
  ConsoleWrite("third ");
  ConsoleFlush();
  EXPECT_EQ(FaultSeamCalls(), 1);
  ClearFaultPlan();
  EXPECT_FALSE(ConsoleRefused());
  ConsoleWrite("fourth");
  streams.Restore();
  EXPECT_EQ(streams.Output(), "first fourth");
  const std::string said = std::string(ProgramName) + ": standard output: ";
  const std::string errors = streams.Errors();
  ASSERT_EQ(errors.substr(0, said.size()), said);
  if constexpr (IsWindowsHost) {
    EXPECT_GT(errors.size(), said.size() + 2);
    EXPECT_EQ(errors.substr(errors.size() - 2), "\r\n");
    EXPECT_EQ(errors.find('\n'), errors.size() - 1);
  } else {
    EXPECT_EQ(errors, said + std::strerror(ENOSPC) + "\n");
  }
}

}  // namespace
}  // namespace telq
