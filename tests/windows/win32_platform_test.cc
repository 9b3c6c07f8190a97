// The platform services of the Win32 program on Windows itself (run under Wine by the cross
// build). The tests run in a Russian setting: ANSI code page 1251, OEM 866, dd.MM.yyyy.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "tests/helpers/dbf_builder.h"

namespace telq {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t ReadShared = 0x40;
constexpr uint8_t ReadWriteShared = 0x42;
constexpr uint8_t ReadExclusive = 0x00;
constexpr uint8_t ReadWriteExclusive = 0x02;

constexpr int32_t FileNotFound = 2;
constexpr int32_t PathNotFound = 3;
constexpr int32_t AccessDenied = 5;
constexpr int32_t SharingViolation = 32;
constexpr int32_t LockViolation = 33;
constexpr int32_t NameTooLong = 206;

// A fresh directory that is also the current one while the test runs.
class Win32PlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir.Path());
    TakeOsError();
  }
  void TearDown() override { fs::current_path(saved_); }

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

// Closes a handle at the end of a scope.
class THandleGuard {
 public:
  explicit THandleGuard(THandle handle) : handle_(handle) {}
  ~THandleGuard() {
    if (handle_ != BadHandle) OsClose(handle_);
  }
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;
  THandle Get() const { return handle_; }

 private:
  THandle handle_;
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

// A file call that makes something observable to other programs (a write, a create, a truncate,
// a lock taken or given back) is one observable moment, each time; one that only looks is none.
TEST_F(Win32PlatformTest, EveryCallThatMakesSomethingObservableIsOneMoment) {
  const std::string name = Write("M.DAT", "0123456789");
  const THandle handle = OsOpen(name, ReadWriteShared);
  ASSERT_NE(handle, BadHandle);
  char buffer[4] = {};
  struct TCase {
    const char* Name;
    uint64_t Moments;
    std::function<void()> Call;
  };
  const TCase cases[] = {
      {"write", 1, [&] { OsWrite(handle, "ab", 2); }},
      {"create", 1, [&] { OsClose(OsCreate(Here() + "\\N.DAT")); }},
      {"truncate", 1, [&] { OsTruncate(handle, 8); }},
      {"lock", 1, [&] { OsLock(handle, 0, 1); }},
      {"unlock", 1, [&] { OsUnlock(handle, 0, 1); }},
      {"read", 0, [&] { OsRead(handle, buffer, 4); }},
      {"seek", 0, [&] { OsSeek(handle, 2, SeekFromStart); }},
      {"size", 0, [&] { OsSeek(handle, 0, SeekFromEnd); }},
      {"open and close", 0, [&] { OsClose(OsOpen(name, ReadShared)); }},
      {"attributes", 0, [&] { OsAttributes(name); }},
      {"commit", 0, [&] { OsCommit(handle); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int time = 0; time < 2; ++time) {
      const uint64_t before = ObservableMoments();
      c.Call();
      EXPECT_EQ(ObservableMoments() - before, c.Moments);
    }
  }
  OsClose(handle);
}

TEST_F(Win32PlatformTest, TakeOsErrorAnswersTheCodeThenZero) {
  PutOsError(87);
  EXPECT_EQ(TakeOsError(), 87);
  EXPECT_EQ(TakeOsError(), 0);
  EXPECT_EQ(OsOpen("NOTHERE.DBF", ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), FileNotFound);
  EXPECT_EQ(TakeOsError(), 0);
}

TEST_F(Win32PlatformTest, MissingFilesAndPathsHaveTheirOwnCodes) {
  EXPECT_EQ(OsOpen(Here() + "\\NOTHERE.DBF", ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), FileNotFound);
  EXPECT_EQ(OsOpen(Here() + "\\NODIR\\X.DBF", ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), PathNotFound);
  EXPECT_EQ(OsAttributes(Here() + "\\NOTHERE.DBF"), -1);
  EXPECT_FALSE(FileExists(Here() + "\\NOTHERE.DBF"));
}

TEST_F(Win32PlatformTest, NamesPastTheLimitAreRefused) {
  const std::string longName = Here() + "\\" + std::string(300, 'A') + ".DBF";
  EXPECT_EQ(OsOpen(longName, ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), NameTooLong);
  EXPECT_EQ(OsCreate(longName), BadHandle);
  EXPECT_EQ(TakeOsError(), NameTooLong);
  EXPECT_EQ(OsAttributes(longName), -1);
  EXPECT_EQ(OsOpen(std::string("A\0B", 3), ReadShared), BadHandle);
  EXPECT_NE(TakeOsError(), 0);
}

TEST_F(Win32PlatformTest, AttributesTellDirectoriesAndReadOnlyFiles) {
  fs::create_directory(Here() + "\\FOLDER");
  EXPECT_TRUE(FileExists(Here() + "\\FOLDER"));
  EXPECT_NE(OsAttributes(Here() + "\\FOLDER") & 0x10, 0);
  // Names are case-blind on Windows.
  const std::string file = Write("Data.dbf", "x");
  EXPECT_TRUE(FileExists(Here() + "\\DATA.DBF"));
  EXPECT_EQ(OsAttributes(file) & AttributeReadOnly, 0);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_NE(OsAttributes(file) & AttributeReadOnly, 0);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(Win32PlatformTest, TransfersSeeksAndTruncation) {
  const std::string file = Here() + "\\T.DAT";
  PutOsError(0);
  const THandleGuard h(OsCreate(file));
  ASSERT_NE(h.Get(), BadHandle);
  ASSERT_NE(h.Get(), 0);
  EXPECT_EQ(TakeOsError(), 0);  // nothing left behind by the successful creation
  EXPECT_EQ(OsWrite(h.Get(), "HELLO WORLD", 11), 11);
  EXPECT_EQ(OsSeek(h.Get(), 0, SeekFromEnd), 11);
  EXPECT_EQ(OsSeek(h.Get(), 6, SeekFromStart), 6);
  char buffer[16] = {};
  EXPECT_EQ(OsRead(h.Get(), buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "WORLD");
  EXPECT_EQ(OsRead(h.Get(), buffer, 16), 0);  // the end of the file
  EXPECT_TRUE(OsTruncate(h.Get(), 5));
  EXPECT_EQ(OsSeek(h.Get(), 0, SeekFromEnd), 5);
  EXPECT_EQ(OsCommit(h.Get()), 0);
  EXPECT_EQ(OsSeek(h.Get(), -1, SeekFromStart), -1);
  EXPECT_NE(TakeOsError(), 0);
}

TEST_F(Win32PlatformTest, CreateEmptiesAnExistingFile) {
  const std::string file = Write("OLD.DAT", "OLD CONTENTS");
  {
    const THandleGuard h(OsCreate(file));
    ASSERT_NE(h.Get(), BadHandle);
    EXPECT_EQ(OsSeek(h.Get(), 0, SeekFromEnd), 0);
    EXPECT_EQ(TakeOsError(), 0);
  }
  EXPECT_EQ(test::ReadBytes(file), "");
}

TEST_F(Win32PlatformTest, TransfersAgainstTheAccessAreDenied) {
  const std::string file = Write("RO.DAT", "ABC");
  const THandleGuard h(OsOpen(file, ReadShared));
  ASSERT_NE(h.Get(), BadHandle);
  EXPECT_EQ(OsWrite(h.Get(), "X", 1), -1);
  EXPECT_EQ(TakeOsError(), AccessDenied);
  EXPECT_FALSE(OsTruncate(h.Get(), 0));
  EXPECT_NE(TakeOsError(), 0);  // Windows says 5, Wine 87
  EXPECT_EQ(OsRead(0, nullptr, 0), -1);
  EXPECT_NE(TakeOsError(), 0);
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

// Win32 locks belong to the handle: two handles of one process meet like two processes.
TEST_F(Win32PlatformTest, LocksOfAnotherHandleAreRefusedWith33) {
  const std::string file = Write("L.DBF", std::string(64, ' '));
  const THandleGuard a(OsOpen(file, ReadWriteShared));
  const THandleGuard b(OsOpen(file, ReadWriteShared));
  ASSERT_NE(a.Get(), BadHandle);
  ASSERT_NE(b.Get(), BadHandle);
  const struct {
    uint32_t Offset;
    uint32_t Length;
  } regions[] = {{0, 1}, {0x40000000u, 0x3FFFFFFFu}, {0x7FFFFFFEu, 1}, {0xEFFFFFFFu, 1}};
  for (const auto& r : regions) {
    SCOPED_TRACE(r.Offset);
    EXPECT_EQ(OsLock(a.Get(), r.Offset, r.Length), 0);
    EXPECT_EQ(OsLock(b.Get(), r.Offset, r.Length), LockViolation);
    EXPECT_EQ(OsUnlock(a.Get(), r.Offset, r.Length), 0);
    EXPECT_EQ(OsLock(b.Get(), r.Offset, r.Length), 0);
    EXPECT_EQ(OsUnlock(b.Get(), r.Offset, r.Length), 0);
  }
  // The whole file, as the engine's whole-file lock asks it.
  EXPECT_EQ(OsLock(a.Get(), 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(OsLock(b.Get(), 0x50000000u, 1), LockViolation);
  EXPECT_EQ(OsUnlock(a.Get(), 0, 0xFFFFFFFFu), 0);
  // Only a held range is released (Windows says 158, Wine 33).
  EXPECT_NE(OsUnlock(a.Get(), 5, 1), 0);
  EXPECT_NE(OsUnlock(b.Get(), 0, 0xFFFFFFFFu), 0);
}

TEST_F(Win32PlatformTest, AReadOnlyHandleTakesLocksToo) {
  const std::string file = Write("R.DBF", "ABC");
  const THandleGuard reader(OsOpen(file, ReadShared));
  const THandleGuard writer(OsOpen(file, ReadWriteShared));
  ASSERT_NE(reader.Get(), BadHandle);
  EXPECT_EQ(OsLock(reader.Get(), 0x40000001u, 1), 0);
  EXPECT_EQ(OsLock(writer.Get(), 0x40000001u, 1), LockViolation);
  EXPECT_EQ(OsUnlock(reader.Get(), 0x40000001u, 1), 0);
}

TEST_F(Win32PlatformTest, FileGuardIsReentrant) {
  FileGuardCreate();
  FileGuardEnter();
  FileGuardEnter();
  FileGuardLeave();
  FileGuardLeave();
  SUCCEED();
}

TEST_F(Win32PlatformTest, ClockReadsTheLocalTime) {
  uint16_t year = 0, month = 0, day = 0;
  GetDate(year, month, day);
  EXPECT_GE(year, 2020);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  uint16_t hour = 99, minute = 99, second = 99, fraction = 9999;
  GetTime(hour, minute, second, fraction);
  EXPECT_LE(hour, 23);
  EXPECT_LE(minute, 59);
  EXPECT_LE(second, 59);
  EXPECT_LE(fraction, 999);  // milliseconds
  YieldWhileWaiting();       // an empty queue returns at once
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
  // The engine's text helpers go through it in this program.
  EXPECT_EQ(UpperText("\xe0\xe1\xe2"), "\xc0\xc1\xc2");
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
  // Chosen at start-up.
  EXPECT_EQ(DateStyle, 4);
}

}  // namespace
}  // namespace telq
