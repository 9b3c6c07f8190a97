// The platform services of the Win32 program on Windows itself (run under Wine by the cross
// build) where they are the Win32 layer's own: the name delimiters and full names, the sharing
// modes, the locks' release, the program's path, the code pages of a Russian setting, and the
// roads of the calls that only this layer makes when the seam fails them. What every layer does
// alike is tested by platform_contract_test.cc. The tests run in a Russian setting: ANSI code
// page 1251, OEM 866, dd.MM.yyyy.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/handle_guard.h"

namespace telq {
namespace {

namespace fs = std::filesystem;
using test::THandleGuard;

constexpr uint8_t ReadShared = ModeRead | ModeDenyNone;
constexpr uint8_t ReadWriteShared = ModeReadWrite | ModeDenyNone;
constexpr uint8_t ReadExclusive = ModeRead;
constexpr uint8_t ReadWriteExclusive = ModeReadWrite;

constexpr int32_t SharingViolation = 32;

// A fresh directory that is also the current one while the test runs.
class Win32PlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir.Path());
    TakeOsError();
  }
  void TearDown() override {
    ClearFaultPlan();
    fs::current_path(saved_);
  }

  // The directory in the system's own spelling, without a trailing delimiter.
  std::string Here() const {
    std::string here = fs::current_path().string();
    while (!here.empty() && here.back() == '\\') here.pop_back();
    return here;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    return test::WriteBytes(Here() + "\\" + name, bytes);
  }

  test::TTempDir dir;

 private:
  fs::path saved_;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(Win32PlatformTest, DelimitersAreBackslashAndColon) {
  EXPECT_TRUE(IsNameDelimiter('\\'));
  EXPECT_TRUE(IsNameDelimiter(':'));
  EXPECT_FALSE(IsNameDelimiter('/'));
  EXPECT_FALSE(IsNameDelimiter('.'));
}

TEST_F(Win32PlatformTest, ExpandNameGivesTheSystemsFullPath) {
  const std::string here = Here();
  struct {
    const char* Name;
    std::string Full;
  } cases[] = {
      {"DATA.DBF", here + "\\DATA.DBF"},
      {".\\DATA.DBF", here + "\\DATA.DBF"},
      {"SUB\\..\\DATA.DBF", here + "\\DATA.DBF"},
      {"SUB/DATA.DBF", here + "\\SUB\\DATA.DBF"},  // the system's routine turns "/" into "\"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Upper(ExpandName(c.Name)), Upper(c.Full));
  }
  // A drive and a path from the root.
  const std::string rooted = ExpandName("C:\\TEL\\X\\..\\DATA.DBF");
  EXPECT_EQ(Upper(rooted), "C:\\TEL\\DATA.DBF");
}

TEST_F(Win32PlatformTest, NetworkNamesAndLateColonsStayUnchanged) {
  for (const char* name : {"\\\\SERVER\\SHARE\\..\\DATA.DBF", "SUB\\\\DATA.DBF", "ABC:DATA",
                           "..\\X:Y", "LPT1.DBF:STREAM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ExpandName(name), name);
  }
}

// The sharing bits of the mode byte become the system's sharing modes.
TEST_F(Win32PlatformTest, SharingFollowsTheModeByte) {
  const std::string file = Write("S.DAT", "ABC");
  struct {
    uint8_t First;
    uint8_t Second;
    bool SecondOpens;
  } cases[] = {
      {ReadShared, ReadShared, true},
      {ReadShared, ReadWriteShared, true},
      {ReadWriteShared, ReadWriteShared, true},
      {ReadExclusive, ReadShared, false},
      {ReadWriteShared, ReadWriteExclusive, false},
      {ReadWriteExclusive, ReadShared, false},
      {0x20, ReadShared, true},        // deny write lets another reader in
      {0x20, ReadWriteShared, false},  // but no writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.First} << " then " << int{c.Second});
    const THandleGuard first(OsOpen(file, c.First));
    ASSERT_NE(first.Get(), BadHandle);
    const THandleGuard second(OsOpen(file, c.Second));
    EXPECT_EQ(second.Get() != BadHandle, c.SecondOpens);
    if (!c.SecondOpens) {
      EXPECT_EQ(TakeOsError(), SharingViolation);
    }
  }
  EXPECT_EQ(OsOpen(file, 0x03), BadHandle);
  EXPECT_NE(TakeOsError(), 0);
}

// Unlike a POSIX host's, a range that this handle does not hold is not released (the contract of
// two handles' locks is the platform's, platform_contract_test.cc).
TEST_F(Win32PlatformTest, OnlyAHeldRangeIsReleased) {
  const std::string file = Write("L.DBF", std::string(64, ' '));
  const THandleGuard a(OsOpen(file, ReadWriteShared));
  const THandleGuard b(OsOpen(file, ReadWriteShared));
  ASSERT_NE(a.Get(), BadHandle);
  ASSERT_NE(b.Get(), BadHandle);
  EXPECT_EQ(OsLock(a.Get(), 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(OsUnlock(a.Get(), 0, 0xFFFFFFFFu), 0);
  // Only a held range is released (Windows says 158, Wine 33).
  EXPECT_NE(OsUnlock(a.Get(), 5, 1), 0);
  EXPECT_NE(OsUnlock(b.Get(), 0, 0xFFFFFFFFu), 0);
}

TEST_F(Win32PlatformTest, ProgramPathIsTheFullPathOfTheExecutable) {
  const std::string path = ProgramPath();
  EXPECT_NE(path.find(":\\"), std::string::npos) << path;
  EXPECT_TRUE(Upper(path).ends_with("_W32.EXE")) << path;
  EXPECT_TRUE(FileExists(path));
}

TEST_F(Win32PlatformTest, OutputThatIsNoConsoleHasNoRows) {
  // The tests' standard output is a pipe or a file.
  EXPECT_EQ(ConsoleRows(), 0);
}

// ---- Host calls of this layer that the seam fails -------------------------------------------

// Without its standard handles the program has no rows, reads no key and writes nothing, and
// says nothing of that: there is no one to tell.
TEST_F(Win32PlatformTest, WithoutStandardHandlesNothingIsReadOrWritten) {
  ConsoleFlush();
  TFaultPlan plan = OnlyCallsFail({THostCall::StandardHandle});
  plan.ConsoleBufferRows = 300;
  plan.ConsoleWindowRows = 25;
  SetFaultPlan(plan);
  EXPECT_EQ(ConsoleRows(), 0);
  EXPECT_EQ(ReadKey(), 0);
  ConsoleWrite("lost");
  ConsoleFlush();
  EXPECT_FALSE(ConsoleRefused());
  EXPECT_EQ(FaultSeamFaults(), 3);
}

// The console of the seam with 300 rows has none when its screen buffer cannot be read.
TEST_F(Win32PlatformTest, AScreenBufferThatCannotBeReadGivesNoRows) {
  TFaultPlan plan = OnlyCallsFail({THostCall::TerminalSize});
  plan.ConsoleBufferRows = 300;
  plan.ConsoleWindowRows = 25;
  SetFaultPlan(plan);
  EXPECT_EQ(ConsoleRows(), 0);
  plan.From = 0;
  SetFaultPlan(plan);
  EXPECT_EQ(ConsoleRows(), 300);
}

// A wait step that cannot look at the queue hands nothing on: not even a quit, which the next
// step that can look at it meets.
TEST_F(Win32PlatformTest, AWaitStepThatCannotLookAtTheQueueHandsNothingOn) {
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::Pause}));
    YieldWhileWaiting();
    EXPECT_EQ(FaultSeamFaults(), 1);
  }
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER)) << "still in the queue";
  YieldWhileWaiting();
}

// Without a guard the program goes on unguarded: entering and leaving pass.
TEST_F(Win32PlatformTest, AGuardThatCannotBeMadeLetsEveryCallPass) {
  FileGuardDestroy();
  {
    TFaultPlan plan = OnlyCallsFail({THostCall::GuardCreate});
    SetFaultPlan(plan);
    FileGuardCreate();
    FileGuardEnter();
    FileGuardLeave();
    EXPECT_GE(FaultSeamFaults(), 2);
    ClearFaultPlan();
  }
  FileGuardCreate();
  FileGuardEnter();
  FileGuardEnter();
  FileGuardLeave();
  FileGuardLeave();
}

// On a system whose code pages are not the Russian ones the arguments come from the wide
// command line; when the system cannot split it, they are the run time's.
TEST_F(Win32PlatformTest, ArgumentsAreTheRunTimesWhenTheWideCommandLineCannotBeSplit) {
  if (GetOEMCP() == 866 && GetACP() == 1251)
    GTEST_SKIP() << "the Russian setting asks the run time";
  char program[] = "telq", a[] = "abc", b[] = "\xe0";
  char* argv[] = {program, a, b, nullptr};
  const TFaultScope faults(OnlyCallsFail({THostCall::WideArguments}));
  EXPECT_EQ(HostArguments(3, argv), (std::vector<std::string>{"abc", "\xe0"}));
  EXPECT_EQ(FaultSeamFaults(), 1);
}

// ---- The Russian setting ---------------------------------------------------------------------

class RussianSettingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Only the locale tells: ANSI 1251 upper-cases "а" (0xE0) to "А" (0xC0).
    char probe[] = "\xe0\xff";
    HostUpperBuffer(probe, 2);
    if (std::string(probe) != "\xc0\xdf") GTEST_SKIP() << "the system's code page is not 1251";
  }
};

TEST_F(RussianSettingTest, UpperCasingFollowsTheAnsiCodePage) {
  // фам иванов ёж in 1251, and an ASCII part.
  std::string text = "\xf4\xe0\xec \xe8\xe2\xe0\xed\xee\xe2 \xb8\xe6 abc";
  HostUpperBuffer(text.data(), text.size());
  EXPECT_EQ(text, "\xd4\xc0\xcc \xc8\xc2\xc0\xcd\xce\xc2 \xa8\xc6 ABC");
}

TEST_F(RussianSettingTest, AnsiTextBecomesOem866) {
  // ФАМ ИВАНОВ Ё ё in 1251 to 866.
  EXPECT_EQ(HostToOem("\xd4\xc0\xcc \xc8\xc2\xc0\xcd\xce\xc2 \xa8 \xb8"),
            "\x94\x80\x8c \x88\x82\x80\x8d\x8e\x82 \xf0 \xf1");
  EXPECT_EQ(HostToOem("plain ASCII 123"), "plain ASCII 123");
  EXPECT_EQ(HostToOem(std::string("A\0B", 3)), std::string("A\0B", 3));
}

TEST_F(RussianSettingTest, ArgumentsAreUpperCasedIntoOem866) {
  // фам ёж abc in 1251 to ФАМ ЁЖ ABC in 866.
  EXPECT_EQ(HostUpperToOem("\xf4\xe0\xec \xb8\xe6 abc"), "\x94\x80\x8c \xf0\x86 ABC");
}

TEST_F(RussianSettingTest, RegionalDateIsDayFirstWithDots) {
  const TRegionalDate date = RegionalDateFormat();
  EXPECT_EQ(date.FirstField, 'D');
  EXPECT_EQ(date.Separator, '.');
}

}  // namespace
}  // namespace telq
