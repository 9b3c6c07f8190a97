// The contract of the platform services (engine/platform/platform.h) that every platform layer
// keeps, one source for all of them: built for the POSIX layer (both programs) and for the Win32
// layer (run under Wine). Handles and transfers, positions, attributes, codes, locks, the
// last-error cell, observable moments, the file guard, the clock, and the road of each host
// call whose role both layers share when the seam fails it. What one host does its own way is
// tested in that host's files beside this one (posix_*_test.cc, win32_*_test.cc).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/handle_guard.h"

namespace telq {
namespace {

namespace fs = std::filesystem;

using test::ReadBytes;
using test::THandleGuard;
using test::WriteBytes;

constexpr uint8_t ReadShared = ModeRead | ModeDenyNone;
constexpr uint8_t ReadWriteShared = ModeReadWrite | ModeDenyNone;

// A fresh directory, also the current one while the test runs, and an empty last-error cell
// around each test; no fault plan is left behind.
class PlatformContract : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir.Path());
    TakeOsError();
  }
  void TearDown() override {
    ClearFaultPlan();
    fs::current_path(saved_);
    TakeOsError();
  }

  // The host's separator of a name's steps.
  static char Separator() { return IsNameDelimiter('/') ? '/' : '\\'; }
  // The current directory as ExpandName puts it in front of a name, without a trailing separator.
  static std::string Here() {
    std::string here = fs::current_path().string();
    while (!here.empty() && IsNameDelimiter(here.back())) here.pop_back();
    return here;
  }

  test::TTempDir dir;

 private:
  fs::path saved_;
};

void MakeReadOnly(const std::string& name, bool readOnly) {
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(name, readOnly ? write : fs::perms::owner_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

// ---- The last-error cell -------------------------------------------------------------------

TEST_F(PlatformContract, TakeOsErrorAnswersTheCodeThenZero) {
  EXPECT_EQ(OsOpen(dir.File("NONE.DAT"), ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), CodeFileNotFound);
  EXPECT_EQ(TakeOsError(), 0);
  EXPECT_EQ(OsOpen("NOTHERE.DBF", ReadShared), BadHandle) << "a name from the current directory";
  EXPECT_EQ(TakeOsError(), CodeFileNotFound);
  EXPECT_EQ(TakeOsError(), 0);
  for (const int32_t code : {33, 87}) {
    PutOsError(code);
    EXPECT_EQ(TakeOsError(), code);
    EXPECT_EQ(TakeOsError(), 0);
  }
}

TEST_F(PlatformContract, MissingFilesAndPathsHaveTheirOwnCodes) {
  EXPECT_EQ(OsOpen(dir.File("NOTHERE.DBF"), ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), CodeFileNotFound);
  EXPECT_EQ(OsOpen(dir.File("NODIR") + Separator() + "X.DBF", ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), CodePathNotFound);
  EXPECT_EQ(OsAttributes(dir.File("NOTHERE.DBF")), -1);
  EXPECT_FALSE(FileExists(dir.File("NOTHERE.DBF")));
}

TEST_F(PlatformContract, NamesPastTheLimitAreRefused) {
  const std::string longName = dir.File(std::string(300, 'A') + ".DBF");
  EXPECT_EQ(OsOpen(longName, ReadShared), BadHandle);
  EXPECT_EQ(TakeOsError(), CodeNameTooLong);
  EXPECT_EQ(OsCreate(longName), BadHandle);
  EXPECT_EQ(TakeOsError(), CodeNameTooLong);
  EXPECT_EQ(OsAttributes(longName), -1);
  EXPECT_EQ(OsOpen(std::string("A\0B", 3), ReadShared), BadHandle);
  EXPECT_NE(TakeOsError(), 0);
}

// ---- Handles, transfers, positions ---------------------------------------------------------

// A file call that makes something observable to other programs (a write, a create, a truncate,
// a lock taken or given back) is one observable moment, each time; one that only looks is none.
TEST_F(PlatformContract, EveryCallThatMakesSomethingObservableIsOneMoment) {
  const std::string name = dir.File("M.DAT");
  const THandle handle = OsCreate(name);
  ASSERT_NE(handle, BadHandle);
  ASSERT_EQ(OsWrite(handle, "0123456789", 10), 10);
  char buffer[4] = {};
  struct TCase {
    const char* Name;
    uint64_t Moments;
    std::function<void()> Call;
  };
  const TCase cases[] = {
      {"write", 1, [&] { OsWrite(handle, "ab", 2); }},
      {"empty write", 1, [&] { OsWrite(handle, "", 0); }},
      {"create", 1, [&] { OsClose(OsCreate(dir.File("N.DAT"))); }},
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

TEST_F(PlatformContract, CreateWriteSeekReadTruncate) {
  const std::string name = dir.File("T.DAT");
  const THandle handle = OsCreate(name);
  ASSERT_NE(handle, BadHandle);
  ASSERT_NE(handle, 0) << "0 is the disk file's closed";
  EXPECT_EQ(OsWrite(handle, "0123456789", 10), 10);
  EXPECT_EQ(OsSeek(handle, 0, SeekFromEnd), 10);
  EXPECT_EQ(OsSeek(handle, -2, SeekFromEnd), 8);
  EXPECT_EQ(OsSeek(handle, 3, SeekFromStart), 3);
  char buffer[16] = {};
  EXPECT_EQ(OsRead(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(OsSeek(handle, 10, SeekFromStart), 10);
  EXPECT_EQ(OsRead(handle, buffer, 4), 0) << "the end of the file reads 0 bytes";
  EXPECT_EQ(OsSeek(handle, 8, SeekFromStart), 8);
  EXPECT_EQ(OsRead(handle, buffer, 16), 2) << "a read past the end is short";

  // The pointer stays at the new end, so the next write appends there.
  EXPECT_TRUE(OsTruncate(handle, 2));
  EXPECT_EQ(OsWrite(handle, "X", 1), 1);
  EXPECT_EQ(OsSeek(handle, 0, SeekFromEnd), 3);
  EXPECT_EQ(OsCommit(handle), 0);
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "01X");
  EXPECT_EQ(TakeOsError(), 0) << "nothing failed";
}

TEST_F(PlatformContract, TransfersSeeksAndTruncation) {
  const std::string file = dir.File("T.DAT");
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

// Every call that follows a seek from the start (a read, a write, a seek from the current
// position, a truncation) works where the seek said, and a read leaves the position behind what
// it read, on each handle for itself.
TEST_F(PlatformContract, EveryCallWorksAtThePositionOfTheLastSeek) {
  const std::string name = WriteBytes(dir.File("P.DAT"), "0123456789");
  const THandle handle = OsOpen(name, ReadWriteShared);
  const THandle other = OsOpen(name, ReadShared);
  ASSERT_NE(handle, BadHandle);
  ASSERT_NE(other, BadHandle);
  char buffer[16] = {};

  EXPECT_EQ(OsSeek(handle, 6, SeekFromStart), 6);
  EXPECT_EQ(OsSeek(other, 1, SeekFromStart), 1);
  EXPECT_EQ(OsRead(handle, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "67");
  EXPECT_EQ(OsRead(handle, buffer, 2), 2) << "the next read goes on behind the last one";
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(OsRead(other, buffer, 3), 3) << "the other handle keeps its own position";
  EXPECT_EQ(std::string(buffer, 3), "123");

  EXPECT_EQ(OsSeek(handle, 2, SeekFromStart), 2);
  EXPECT_EQ(OsWrite(handle, "ab", 2), 2);
  EXPECT_EQ(OsSeek(handle, 1, SeekFromStart), 1);
  EXPECT_EQ(OsSeek(handle, 3, SeekFromCurrent), 4)
      << "a move from the current position starts at the seek";
  EXPECT_EQ(OsWrite(handle, "c", 1), 1);
  EXPECT_EQ(OsSeek(handle, 7, SeekFromStart), 7);
  EXPECT_EQ(OsRead(handle, buffer, 1), 1);
  EXPECT_EQ(OsWrite(handle, "d", 1), 1) << "a write goes on behind the read";
  EXPECT_EQ(OsSeek(handle, 20, SeekFromStart), 20);
  EXPECT_EQ(OsRead(handle, buffer, 4), 0) << "past the end nothing is read";
  EXPECT_EQ(OsSeek(handle, 0, SeekFromStart), 0);
  EXPECT_TRUE(OsTruncate(handle, 9));
  EXPECT_EQ(OsWrite(handle, "e", 1), 1) << "a truncation leaves the position at the new end";
  EXPECT_EQ(OsSeek(handle, 0, SeekFromEnd), 10);
  OsClose(other);
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "01abc567de");
  EXPECT_EQ(TakeOsError(), 0) << "nothing failed";
}

TEST_F(PlatformContract, CreateEmptiesAnExistingFile) {
  const std::string name = WriteBytes(dir.File("OLD.DAT"), "OLD CONTENTS");
  {
    const THandleGuard h(OsCreate(name));
    ASSERT_NE(h.Get(), BadHandle);
    EXPECT_EQ(OsSeek(h.Get(), 0, SeekFromEnd), 0);
    EXPECT_EQ(TakeOsError(), 0);
  }
  EXPECT_EQ(ReadBytes(name), "");

  WriteBytes(name, "old content");
  const THandle handle = OsCreate(name);
  ASSERT_NE(handle, BadHandle);
  EXPECT_EQ(OsSeek(handle, 0, SeekFromEnd), 0);
  EXPECT_EQ(OsWrite(handle, "new", 3), 3);
  EXPECT_EQ(OsSeek(handle, 0, SeekFromStart), 0);
  char buffer[3];
  EXPECT_EQ(OsRead(handle, buffer, 3), 3) << "a created file is open for reading too";
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "new");
}

TEST_F(PlatformContract, TransfersAgainstTheAccessAreDenied) {
  const std::string file = WriteBytes(dir.File("RO.DAT"), "ABC");
  const THandleGuard h(OsOpen(file, ReadShared));
  ASSERT_NE(h.Get(), BadHandle);
  EXPECT_EQ(OsWrite(h.Get(), "X", 1), -1);
  EXPECT_EQ(TakeOsError(), CodeAccessDenied);
  EXPECT_FALSE(OsTruncate(h.Get(), 0));
  EXPECT_NE(TakeOsError(), 0);  // Windows says 5, Wine 87
  EXPECT_EQ(OsRead(0, nullptr, 0), -1);
  EXPECT_NE(TakeOsError(), 0);
  EXPECT_EQ(ReadBytes(file), "ABC");
}

// ---- Attributes ----------------------------------------------------------------------------

TEST_F(PlatformContract, AttributesOfFilesAndDirectories) {
  WriteBytes(dir.File("A.DAT"), "x");
  fs::create_directory(dir.File("SUB"));
  const int32_t file = OsAttributes(dir.File("A.DAT"));
  ASSERT_NE(file, -1);
  EXPECT_EQ(file & AttributeDirectory, 0);
  EXPECT_EQ(file & AttributeReadOnly, 0);
  const int32_t directory = OsAttributes(dir.File("SUB"));
  ASSERT_NE(directory, -1);
  EXPECT_NE(directory & AttributeDirectory, 0);
  EXPECT_TRUE(FileExists(dir.File("SUB"))) << "a directory counts as existing";
  EXPECT_TRUE(FileExists(dir.File("A.DAT")));
  EXPECT_FALSE(FileExists(dir.File("B.DAT")));
  EXPECT_EQ(OsAttributes(dir.File("B.DAT")), -1);
  // Names are case-blind.
  const std::string mixed = WriteBytes(dir.File("Data.dbf"), "x");
  EXPECT_TRUE(FileExists(dir.File("DATA.DBF")));
  EXPECT_EQ(OsAttributes(mixed) & AttributeReadOnly, 0);
  MakeReadOnly(mixed, true);
  EXPECT_NE(OsAttributes(mixed) & AttributeReadOnly, 0);
  MakeReadOnly(mixed, false);
  EXPECT_EQ(OsAttributes(mixed) & AttributeReadOnly, 0);
}

// ---- Locks ---------------------------------------------------------------------------------

// Locks belong to the handle: two handles of one process meet like two processes.
TEST_F(PlatformContract, LocksOfAnotherHandleAreRefusedWith33) {
  const std::string file = WriteBytes(dir.File("L.DBF"), std::string(64, ' '));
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
    EXPECT_EQ(OsLock(b.Get(), r.Offset, r.Length), CodeLockViolation);
    EXPECT_EQ(OsUnlock(a.Get(), r.Offset, r.Length), 0);
    EXPECT_EQ(OsLock(b.Get(), r.Offset, r.Length), 0);
    EXPECT_EQ(OsUnlock(b.Get(), r.Offset, r.Length), 0);
  }
  // The whole file, as the engine's whole-file lock asks it.
  EXPECT_EQ(OsLock(a.Get(), 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(OsLock(b.Get(), 0x50000000u, 1), CodeLockViolation);
  EXPECT_EQ(OsUnlock(a.Get(), 0, 0xFFFFFFFFu), 0);
}

// A handle opened for reading takes locks that refuse a writer's, and is refused by them.
TEST_F(PlatformContract, AReadOnlyHandleTakesLocksToo) {
  const std::string name = WriteBytes(dir.File("R.DBF"), "0123456789");
  const THandle reader = OsOpen(name, ReadShared);
  const THandle writer = OsOpen(name, ReadWriteShared);
  const THandle writeOnly = OsOpen(name, 0x41);
  ASSERT_NE(reader, BadHandle);
  ASSERT_NE(writer, BadHandle);
  ASSERT_NE(writeOnly, BadHandle);
  EXPECT_EQ(OsLock(reader, 0x40000001u, 1), 0);
  EXPECT_EQ(OsLock(writer, 0x40000001u, 1), CodeLockViolation);
  EXPECT_EQ(OsUnlock(reader, 0x40000001u, 1), 0);
  EXPECT_EQ(OsLock(reader, 0x40000000, 5), 0);
  EXPECT_EQ(OsLock(writer, 0x40000002, 1), CodeLockViolation);
  EXPECT_EQ(OsLock(writeOnly, 0x40000004, 4), CodeLockViolation);
  EXPECT_EQ(OsLock(writeOnly, 0x40000005, 4), 0);
  EXPECT_EQ(OsLock(reader, 0x40000008, 1), CodeLockViolation)
      << "the write-only handle's lock holds";
  EXPECT_EQ(OsUnlock(reader, 0x40000000, 5), 0);
  EXPECT_EQ(OsLock(writer, 0x40000002, 1), 0);
  OsClose(reader);
  OsClose(writer);
  OsClose(writeOnly);
}

// ---- The file guard, the clock -------------------------------------------------------------

TEST_F(PlatformContract, FileGuardIsReentrant) {
  FileGuardCreate();
  FileGuardEnter();
  FileGuardEnter();
  FileGuardLeave();
  FileGuardLeave();
  SUCCEED();
}

TEST_F(PlatformContract, ClockReadsTheLocalTime) {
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
  EXPECT_LT(fraction, IsDos ? 100 : 1000);  // hundredths, milliseconds
  YieldWhileWaiting();                      // returns at once or after a short pause
}

// ---- Host calls that the seam fails --------------------------------------------------------

// A relative name goes on as it is when the host cannot give the full path: the file calls then
// take it from the current directory.
TEST_F(PlatformContract, ANameStaysAsGivenWhenTheFullPathCannotBeHad) {
  const std::string steps = std::string("SUB") + Separator() + ".." + Separator() + "DATA.DBF";
  EXPECT_EQ(ExpandName("DATA.DBF"), Here() + Separator() + "DATA.DBF");
  EXPECT_EQ(ExpandName(steps), Here() + Separator() + "DATA.DBF");
  const TFaultScope faults(OnlyCallsFail({THostCall::FullPath}));
  EXPECT_EQ(ExpandName("DATA.DBF"), "DATA.DBF");
  EXPECT_EQ(ExpandName(steps), steps);
  EXPECT_EQ(FaultSeamFaults(), 2);
  WriteBytes(dir.File("DATA.DBF"), "here");
  const THandleGuard h(OsOpen(ExpandName("DATA.DBF"), ReadShared));
  EXPECT_NE(h.Get(), BadHandle);
}

TEST_F(PlatformContract, TheProgramsPathIsEmptyWhenTheHostCannotGiveIt) {
  EXPECT_FALSE(ProgramPath().empty());
  const TFaultScope faults(OnlyCallsFail({THostCall::ProgramPath}));
  EXPECT_EQ(ProgramPath(), "");
  EXPECT_EQ(FaultSeamFaults(), 1);
}

// A wait step whose pause (or, in the Win32 program, whose look at the message queue) fails
// returns at once; the window around it is the clock's.
TEST_F(PlatformContract, AWaitStepWhosePauseFailsReturns) {
  const TFaultScope faults(OnlyCallsFail({THostCall::Pause}));
  YieldWhileWaiting();
  YieldWhileWaiting();
  EXPECT_EQ(FaultSeamCalls(), 2);
  EXPECT_EQ(FaultSeamFaults(), 2);
}

TEST_F(PlatformContract, ADateFormatTheHostCannotGiveIsEmpty) {
  const TFaultScope faults(OnlyCallsFail({THostCall::DateFormat}));
  const TRegionalDate date = RegionalDateFormat();
  EXPECT_EQ(date.FirstField, 0);
  EXPECT_EQ(date.Separator, 0);
  EXPECT_GE(FaultSeamFaults(), 1);
}

// A truncation whose move to the new end fails answers false with the move's code and leaves the
// file as it was.
TEST_F(PlatformContract, ATruncationWhoseMoveFailsLeavesTheFile) {
  const std::string name = WriteBytes(dir.File("T.DAT"), "0123456789");
  const THandle handle = OsOpen(name, ReadWriteShared);
  ASSERT_NE(handle, BadHandle);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::TruncateSeek}));
    EXPECT_FALSE(OsTruncate(handle, 4));
    EXPECT_EQ(TakeOsError(), CodeBadArgument);
    EXPECT_EQ(FaultSeamFaults(), 1);
  }
  EXPECT_EQ(OsSeek(handle, 0, SeekFromEnd), 10);
  EXPECT_TRUE(OsTruncate(handle, 4));
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "0123");
}

// Every row of the table of host calls fails with a code of its own and names a call of at
// least one host; the calls of the file calls' own family reach the cell.
TEST(HostCallTable, EveryCallHasAFailureAndAHost) {
  for (const THostCallRow& row : HostCalls) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(&HostCallRow(row.Id), &row);
    EXPECT_NE(row.Failure, 0);
    EXPECT_TRUE(row.Posix != nullptr || row.Win32 != nullptr);
    EXPECT_EQ(SeamFailureCode(row.Id), row.Failure);
  }
}

}  // namespace
}  // namespace telq
