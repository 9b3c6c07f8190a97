// The disk file object: opening by mode and the read-only attribute, failures loud and quiet,
// one OS handle for every spelling of a file, creating, reading past the end, writing, the size
// and truncation, region locks against another program's (the retry window and the probe byte
// included), the limit on full names, and the locks given back at shutdown.
#include "engine/file/disk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/support/runtime.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunInChild;
using test::TErrorCapture;
using test::TLockHolder;
using test::TReport;
using test::TTempDir;
using test::WriteBytes;

// Each byte tells its own offset: '5' stands at 5, 'A' at 10 and 'J' at 19, so the expected
// strings below can be worked out from the positions read.
const std::string Digits = "0123456789ABCDEFGHIJ";  // 20 bytes

// Descriptors this process has open: one OS handle each.
int OpenDescriptors() {
  // Walking the directory takes a descriptor of its own, which is listed and counted too. The
  // number therefore means something only against another count from this function, as in before +
  // 1.
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Another program's write lock, as a classic POSIX record lock: 0 taken, 1 refused, 2 failed.
int TryLockElsewhere(const std::string& path, uint32_t offset, uint32_t length) {
  // The attempt is made in a child process because classic record locks belong to a process: asked
  // from here, a lock that this process held would not conflict. Opening and closing the file here
  // could also drop such locks. Whatever the child gains goes when it ends, so an answer of 0
  // leaves nothing held.
  const test::TRunResult run = RunInChild([&] {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 2;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    // F_SETLK answers at once; the waiting form would hang the test on a region that is held.
    if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
    // POSIX lets a conflicting lock be refused with either code, so both count as refused.
    // Anything else is a failure of the attempt itself and must not pass for a held lock.
    return errno == EAGAIN || errno == EACCES ? 1 : 2;
  });
  return run.ExitStatus;
}

// Sets the current directory for one test.
class TCurrentDir {
 public:
  // The old directory is saved before the change. Declare the object after the TTempDir it enters:
  // destruction runs in reverse, so the process leaves the directory before that object goes.
  explicit TCurrentDir(const std::string& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~TCurrentDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Only the ASCII letters change, one byte for one byte, whatever the locale. The length stays the
// same, which the test of the name limit relies on.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DiskFile, FreshObjectIsClosedWithTheDefaults) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("fresh.dat"), Digits);
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  EXPECT_EQ(file.tag, TagDiskFile);
  EXPECT_EQ(file.FileName, Upper(path));
  EXPECT_TRUE(file.Existed);
  EXPECT_TRUE(file.Shared);
  EXPECT_FALSE(file.ReadOnly);
  EXPECT_TRUE(file.Closed);
  EXPECT_EQ(file.Handle, 0);
  EXPECT_TRUE(file.AutoLock);
  EXPECT_EQ(file.WholeLength, 0xFFFFFFFFu);
  // With these defaults, FileLockLength bytes from RecordLockBase run from 0x40000000 through
  // 0x7FFFFFFE, so the last byte of that range is HeaderLockOffset.
  EXPECT_EQ(file.RecordLockBase, 0x40000000u);
  EXPECT_EQ(file.HeaderLockOffset, 0x7FFFFFFEu);
  EXPECT_EQ(file.FileLockLength, 0x3FFFFFFFu);
  // The constructor looks at the disk, hence Existed, but enters nothing among the open files; an
  // object is found there only once it has been opened or created.
  EXPECT_EQ(FindOpen(file.FileName), nullptr);
}

// The access bits give way to the read-only attribute; the sharing bits stay.
TEST(DiskFile, ModeFollowsTheReadOnlyAttribute) {
  struct TCase {
    const char* What;
    bool Exists;
    fs::perms Perms;
    uint8_t Mode;
    uint8_t OpenMode;
    bool ReadOnly;
    bool Shared;
  };
  const fs::perms writable = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // In the second case 0x42 loses its access bits and keeps 0x40. ReadOnly has two sources: the
  // attribute, or a mode that asks only for reading, as 0x40 on a writable file does. A missing
  // file has no attribute to give way to, so its mode stays whole.
  const TCase cases[] = {
      {"writable, shared read-write", true, writable, 0x42, 0x42, false, true},
      {"read-only, shared read-write", true, readOnly, 0x42, 0x40, true, true},
      {"read-only, exclusive read-write", true, readOnly, 0x02, 0x00, true, false},
      {"writable, shared read", true, writable, 0x40, 0x40, true, true},
      {"writable, exclusive read", true, writable, 0x00, 0x00, true, false},
      {"missing, shared read-write", false, writable, 0x42, 0x42, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempDir dir;
    const std::string path = dir.File("mode.dat");
    if (c.Exists) {
      WriteBytes(path, Digits);
      fs::permissions(path, c.Perms);
    }
    TDiskFile file(path, c.Mode);
    EXPECT_EQ(file.Existed, c.Exists);
    EXPECT_EQ(file.OpenMode, c.OpenMode);
    EXPECT_EQ(file.ReadOnly, c.ReadOnly);
    EXPECT_EQ(file.Shared, c.Shared);
  }
}

// A mode byte asks for sharing when it lies above 8: bit 3, which DOS reserves, does not alone,
// but does with an access bit, as any sharing bits do.
TEST(DiskFile, SharedIsAModeByteAbove8) {
  struct TCase {
    uint8_t Mode;
    bool Shared;
  };
  const TCase cases[] = {{0x00, false}, {0x02, false}, {0x07, false}, {0x08, false},
                         {0x09, true},  {0x0A, true},  {0x10, true},  {0x42, true}};
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    // The file does not exist and is not opened: Shared is settled from the mode byte at
    // construction. Open may still turn it off when the host has no locks.
    TDiskFile file(dir.File("mode.dat"), c.Mode);
    EXPECT_EQ(file.Shared, c.Shared);
  }
}

TEST(DiskFile, ReadOnlyFileOpensForReadingAndRefusesTruncate) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("ro.dat"), Digits);
  // The attribute is set after the bytes are written and before the object is built, since the
  // constructor is what turns it into OpenMode.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TErrorCapture capture;
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_EQ(file.OpenMode, 0x40);
  ASSERT_TRUE(file.Open());
  std::array<char, 4> buffer{};
  EXPECT_TRUE(file.Read(0, buffer.data(), 4));
  EXPECT_EQ(std::string(buffer.data(), 4), "0123");
  EXPECT_FALSE(file.Truncate(0));
  EXPECT_EQ(file.ErrorCode, CodeAccessDenied);
  // The second value of a report goes with the operation that failed: in these tests Open reports
  // 1107, Create 1108 and Truncate 1109.
  EXPECT_EQ(capture.Reports(),
            (std::vector<TReport>{{CodeAccessDenied, 1109, file.FileName, true}}));
  EXPECT_EQ(ReadBytes(path), Digits);
}

TEST(DiskFile, MissingFileFailsToOpenWithTheOsCode) {
  TTempDir dir;
  TErrorCapture capture;
  TDiskFile file(dir.File("none.dat"), ModeReadWrite | ModeDenyNone);
  EXPECT_FALSE(file.Existed);
  EXPECT_FALSE(file.Open());
  // A missing file in a directory that exists gives 2; a missing directory gives 3, as the test of
  // Create below shows.
  EXPECT_EQ(file.ErrorCode, 2);
  EXPECT_TRUE(file.Closed);
  EXPECT_EQ(file.Handle, 0);
  EXPECT_EQ(FindOpen(file.FileName), nullptr);
  EXPECT_EQ(capture.Reports(), (std::vector<TReport>{{2, 1107, file.FileName, true}}));
}

TEST(DiskFile, QuietDepthKeepsTheFailureInErrorCode) {
  TTempDir dir;
  TErrorCapture capture;
  TDiskFile file(dir.File("none.dat"), ModeReadWrite | ModeDenyNone);
  ++file.QuietDepth;
  // With QuietDepth above zero, Open answers true although it failed. A caller that raises the
  // depth must look at ErrorCode or Closed to learn the outcome, and must lower the depth again
  // afterwards.
  EXPECT_TRUE(file.Open());
  EXPECT_EQ(file.ErrorCode, 2);
  EXPECT_TRUE(file.Closed);
  EXPECT_TRUE(capture.Empty());
  --file.QuietDepth;
}

TEST(DiskFile, ReportPassesOnlyLoudFailures) {
  struct TCase {
    TCode Code;
    TCode Quiet;
    bool Answer;
    bool Reported;
  };
  // Code 5 shows the rule: at depth 0 it is reported and answered false, at depth 1 or 2 it is
  // kept back and answered true. Code 0 is true at either depth.
  const TCase cases[] = {
      {0, 0, true, false}, {0, 1, true, false}, {5, 0, false, true},
      {5, 1, true, false}, {5, 2, true, false}, {221, 0, false, true},
  };
  TTempDir dir;
  TDiskFile file(dir.File("report.dat"), ModeRead);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.Code << " quiet " << c.Quiet);
    TErrorCapture capture;
    // Empties the last-error cell, so that the code taken after Report was left there by this pass
    // and not by an earlier call.
    TakeOsError();
    file.QuietDepth = c.Quiet;
    EXPECT_EQ(file.Report(c.Code, 1101), c.Answer);
    // A failure is left in the last-error cell, reported or not.
    EXPECT_EQ(TakeOsError(), c.Code);
    if (c.Reported) {
      EXPECT_EQ(capture.Reports(), (std::vector<TReport>{{c.Code, 1101, file.FileName, true}}));
    } else {
      EXPECT_TRUE(capture.Empty());
    }
  }
  file.QuietDepth = 0;
}

// Every spelling of one file reaches one object name, and so one OS handle.
TEST(DiskFile, SpellingsOfOneFileShareOneHandle) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("shared.dat"), Digits);
  // The directory path ends in a slash, so parent_path only strips that: "/tmp/x/" gives "/tmp/x",
  // whose filename is "x". The fourth spelling then climbs out of the current directory and comes
  // back in as "../x/shared.dat".
  const std::string dirName = fs::path(dir.Path()).parent_path().filename().string();
  TCurrentDir here(dir.Path());
  const std::string spellings[] = {
      "shared.dat", "SHARED.DAT", "./Shared.Dat", "../" + dirName + "/shared.dat", Upper(path),
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    const int before = OpenDescriptors();
    TDiskFile first(path, ModeReadWrite | ModeDenyNone);
    TDiskFile second(spelling, ModeReadWrite | ModeDenyNone);
    EXPECT_EQ(second.FileName, first.FileName);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(second.Handle, first.Handle);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(FindOpen(first.FileName), &first);

    // Each keeps its own position on the shared handle.
    std::array<char, 3> a{}, b{};
    // The first object reads 2 to 4 and stands at 5, while the second moves the shared handle on
    // to 13. The read at -1, meaning from the object's own position, must still give "567" and end
    // at 8. Taking the handle's position instead would give "DEF".
    ASSERT_TRUE(first.Read(2, a.data(), 3));
    ASSERT_TRUE(second.Read(10, b.data(), 3));
    ASSERT_TRUE(first.Read(-1, a.data(), 3));
    EXPECT_EQ(std::string(a.data(), 3), "567");
    EXPECT_EQ(first.Position, 8);
    EXPECT_EQ(second.Position, 13);

    // The handle stays open for the object that is left, and closes with it.
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(first.Closed);
    EXPECT_EQ(first.Handle, 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    // The lookup answered the first object while both were open. Once that one closes, it must
    // answer the one that is left, or a later Open of the name would not find the handle to share.
    EXPECT_EQ(FindOpen(second.FileName), &second);
    ASSERT_TRUE(second.Read(-1, b.data(), 3));
    EXPECT_EQ(std::string(b.data(), 3), "DEF");
    EXPECT_TRUE(second.Close());
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(FindOpen(second.FileName), nullptr);
  }
}

TEST(DiskFile, LastOpenedMayCloseFirst) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("order.dat"), Digits);
  const int before = OpenDescriptors();
  TDiskFile first(path, ModeRead | ModeDenyNone);
  TDiskFile second(path, ModeRead | ModeDenyNone);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  // The reverse of the order in the test above: the object that joined an open handle leaves
  // first, and the handle must stay usable for the one that opened it.
  EXPECT_TRUE(second.Close());
  EXPECT_EQ(OpenDescriptors(), before + 1);
  std::array<char, 2> buffer{};
  EXPECT_TRUE(first.Read(0, buffer.data(), 2));
  EXPECT_TRUE(first.Close());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(DiskFile, DoneClosesTheHandle) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("done.dat"), Digits);
  const int before = OpenDescriptors();
  std::string name;
  {
    TDiskFile file(path, ModeReadWrite | ModeDenyNone);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.LockRegion(5, 1));
    // The name is copied out because the object is gone after the block. Its destructor alone has
    // to close the handle, leave the list of open files and give up the lock, as no Close is
    // called.
    name = file.FileName;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(FindOpen(name), nullptr);
  EXPECT_EQ(TryLockElsewhere(path, 5, 1), 0);
}

TEST(DiskFile, CreateRefusesAFileThatIsOpen) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("busy.dat"), Digits);
  TCurrentDir here(dir.Path());
  TErrorCapture capture;
  TDiskFile first(path, ModeReadWrite | ModeDenyNone);
  TDiskFile second("BUSY.DAT", ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(first.Open());
  // Create would empty the file under the object that has it open. The refusal goes by the full
  // name, so a relative spelling in capitals is caught as well, and the bytes on disk stay as they
  // were.
  EXPECT_FALSE(second.Create());
  EXPECT_EQ(second.ErrorCode, CodeAlreadyOpen);
  EXPECT_TRUE(second.Closed);
  EXPECT_EQ(capture.Reports(),
            (std::vector<TReport>{{CodeAlreadyOpen, 1108, second.FileName, true}}));
  EXPECT_EQ(ReadBytes(path), Digits);
}

TEST(DiskFile, CreateMakesOrEmptiesTheFileAndOpensIt) {
  TTempDir dir;
  TErrorCapture capture;
  {
    TDiskFile file(dir.File("made.dat"), ModeReadWrite | ModeDenyNone);
    EXPECT_FALSE(file.Existed);
    ASSERT_TRUE(file.Create());
    EXPECT_FALSE(file.Closed);
    EXPECT_EQ(FindOpen(file.FileName), &file);
    EXPECT_EQ(file.FileSize(), 0);
    ASSERT_TRUE(file.Write(0, "abc", 3));
  }
  // A name without a match is made as the engine spells it.
  EXPECT_EQ(ReadBytes(dir.File("MADE.DAT")), "abc");
  {
    // The lower-case name now finds MADE.DAT from the first block, so Existed is true and Create
    // empties that file instead of making a second one beside it.
    TDiskFile file(dir.File("made.dat"), ModeReadWrite | ModeDenyNone);
    EXPECT_TRUE(file.Existed);
    ASSERT_TRUE(file.Create());
    EXPECT_EQ(file.FileSize(), 0);
  }
  EXPECT_EQ(ReadBytes(dir.File("MADE.DAT")), "");
  EXPECT_TRUE(capture.Empty());
}

TEST(DiskFile, CreateInAMissingDirectoryFails) {
  TTempDir dir;
  TErrorCapture capture;
  TDiskFile file(dir.File("nowhere/made.dat"), ModeReadWrite | ModeDenyNone);
  EXPECT_FALSE(file.Create());
  EXPECT_EQ(file.ErrorCode, 3);
  EXPECT_TRUE(file.Closed);
  EXPECT_EQ(capture.Reports(), (std::vector<TReport>{{3, 1108, file.FileName, true}}));
}

TEST(DiskFile, ReadPastTheEndMovesThePositionAndReportsNothing) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("short.dat"), Digits);
  TErrorCapture capture;
  TDiskFile file(path, ModeRead | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  std::array<char, 10> buffer{};
  // Only offsets 16 to 19 exist, so 4 of the 10 bytes arrive. LastCount gives the 4, but Position
  // moves by the count asked for: 16 + 10 = 26. The false answer comes without a report even at
  // quiet depth 0, so callers must check it.
  EXPECT_FALSE(file.Read(16, buffer.data(), 10));
  EXPECT_EQ(file.ErrorCode, CodeReadPastEnd);
  EXPECT_EQ(file.LastCount, 4);
  EXPECT_EQ(file.Position, 26);
  EXPECT_EQ(std::string(buffer.data(), 4), "GHIJ");
  EXPECT_TRUE(capture.Empty());
}

TEST(DiskFile, WriteFlushAndSize) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("write.dat"), Digits);
  TErrorCapture capture;
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  EXPECT_FALSE(file.Dirty);
  // The write covers 'I' and 'J' at 18 and 19 and adds one byte, leaving the position at 21. The
  // "!" then goes to 21, and the size becomes 22.
  ASSERT_TRUE(file.Write(18, "xyz", 3));
  EXPECT_EQ(file.LastCount, 3);
  EXPECT_EQ(file.Position, 21);
  EXPECT_TRUE(file.Dirty);
  ASSERT_TRUE(file.Write(-1, "!", 1));
  EXPECT_EQ(file.FileSize(), 22);
  EXPECT_TRUE(file.Flush());
  EXPECT_FALSE(file.Dirty);
  EXPECT_EQ(ReadBytes(path), "0123456789ABCDEFGHxyz!");

  // Flush after every write.
  file.FlushMode = FlushAfterWrite;
  ASSERT_TRUE(file.Write(0, "#", 1));
  EXPECT_FALSE(file.Dirty);
  // Set back so that the next write leaves the file dirty when Close comes.
  file.FlushMode = FlushOnRequest;

  // Closed with data not flushed: nothing left to flush into.
  ASSERT_TRUE(file.Write(1, "#", 1));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Flush());
  EXPECT_TRUE(capture.Empty());
}

TEST(DiskFile, TruncateNeedsTheWholeFileLockWhenShared) {
  TTempDir dir;
  TErrorCapture capture;
  {
    const std::string path = WriteBytes(dir.File("cut.dat"), Digits);
    TDiskFile file(path, ModeReadWrite | ModeDenyNone);
    ASSERT_TRUE(file.Open());
    EXPECT_FALSE(file.Truncate(4));
    EXPECT_EQ(file.ErrorCode, CodeAccessDenied);
    ASSERT_TRUE(file.LockWholeFile());
    EXPECT_TRUE(file.WholeLocked);
    EXPECT_EQ(file.LockLength, file.WholeLength);
    EXPECT_TRUE(file.Truncate(4));
    EXPECT_EQ(file.FileSize(), 4);
    EXPECT_TRUE(file.Unlock());
    EXPECT_FALSE(file.WholeLocked);
  }
  {
    const std::string path = WriteBytes(dir.File("own.dat"), Digits);
    TDiskFile file(path, ModeReadWrite);
    ASSERT_TRUE(file.Open());
    // Not shared: no locks at all, and the whole file is there to cut.
    EXPECT_TRUE(file.LockWholeFile());
    EXPECT_FALSE(file.Locked);
    EXPECT_FALSE(file.LockRegion(5, 1));
    EXPECT_EQ(file.ErrorCode, CodeNoLocks);
    EXPECT_TRUE(file.Truncate(-1));
    EXPECT_EQ(file.FileSize(), 0);
  }
  // The capture spans both blocks, so the single entry also shows that the refused LockRegion of
  // the second one was not reported.
  EXPECT_EQ(capture.Reports(),
            (std::vector<TReport>{{CodeAccessDenied, 1109, Upper(dir.File("cut.dat")), true}}));
}

TEST(DiskFile, OneRegionLockAtATime) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("lock.dat"), Digits);
  TErrorCapture capture;
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Shared);
  ASSERT_TRUE(file.LockRegion(5, 1));
  EXPECT_TRUE(file.Locked);
  EXPECT_FALSE(file.WholeLocked);
  EXPECT_EQ(TryLockElsewhere(path, 5, 1), 1);

  // Neither answer below asks the host: with a handle that the host does not know they would
  // fail with its code.
  const THandle handle = file.Handle;
  file.Handle = 0x7FFF;
  // An object holds one region. Asking for that same region again succeeds at once, while another
  // region is refused with the lock violation and leaves the held one as it was.
  EXPECT_TRUE(file.LockRegion(5, 1));
  EXPECT_EQ(file.ErrorCode, 0);
  EXPECT_FALSE(file.LockRegion(6, 1));
  EXPECT_EQ(file.ErrorCode, CodeLockViolation);
  // The real handle must be back before Unlock and the destructor, which need it to release the
  // lock and close the file.
  file.Handle = handle;

  // Byte 6 is free to another program, so the refusal above came from the object's own rule and
  // not from a lock on the host.
  EXPECT_EQ(TryLockElsewhere(path, 6, 1), 0);
  EXPECT_EQ(file.LockOffset, 5u);
  EXPECT_EQ(file.LockLength, 1u);
  EXPECT_TRUE(file.Unlock());
  EXPECT_FALSE(file.Locked);
  EXPECT_EQ(TryLockElsewhere(path, 5, 1), 0);
  // Nothing held: unlocking again is no failure.
  EXPECT_TRUE(file.Unlock());
  EXPECT_TRUE(capture.Empty());
}

TEST(DiskFile, LocksReachTheHighRegions) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("high.dat"), Digits);
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  // All four regions reach past the 20 bytes of the file, which record locks allow. The offset
  // 0xEFFFFFFF and the length 0xFFFFFFFF would turn negative in a signed 32-bit value, so they
  // show that both are carried unsigned to the host.
  const std::pair<uint32_t, uint32_t> regions[] = {
      {0x7FFFFFFE, 1}, {0x40000000, 0x3FFFFFFF}, {0xEFFFFFFF, 1}, {0, 0xFFFFFFFF}};
  for (const auto& [offset, length] : regions) {
    SCOPED_TRACE(testing::Message() << std::hex << offset << "+" << length);
    ASSERT_TRUE(file.LockRegion(offset, length));
    EXPECT_EQ(TryLockElsewhere(path, offset, 1), 1);
    // Needed before the next pass: while this region is held, the object would refuse any other.
    EXPECT_TRUE(file.Unlock());
    EXPECT_EQ(TryLockElsewhere(path, offset, 1), 0);
  }
}

TEST(DiskFile, RefusedLockIsRetriedForTheWindowThenFails) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("held.dat"), Digits);
  TLockHolder other(path, 0x40000000, 1);
  ASSERT_TRUE(other.Held());
  TErrorCapture capture;
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Shared);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(file.LockRegion(0x40000000, 1));
  const double elapsed = SecondsSince(start);
  EXPECT_EQ(file.ErrorCode, CodeLockViolation);
  EXPECT_FALSE(file.Locked);
  // The window is counted on the seconds of the clock and so lasts between two and three real
  // seconds. The bounds leave room on both sides for timing and a slow machine.
  EXPECT_GE(elapsed, 1.5);
  EXPECT_LE(elapsed, 6.0);
  // The caller reports a refused lock, not the lock itself.
  EXPECT_TRUE(capture.Empty());
}

// A probe refused by another program's lock shows that locks work: the file stays shared.
TEST(DiskFile, OpenWhileAnotherProgramLocksTheProbeByteStaysShared) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("probe.dat"), Digits);
  TErrorCapture capture;
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  {
    // The hold runs from 0 over 0xFFFFFFFF bytes, so the probe of Open meets it and LockWholeFile
    // is refused until the block ends.
    TLockHolder other(path, 0, 0xFFFFFFFF);
    ASSERT_TRUE(other.Held());
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.ErrorCode, 0);
    EXPECT_TRUE(file.Shared);
    EXPECT_FALSE(file.Locked);
    // The depth must be back at 0 after the refused probe, or later failures of this object would
    // be kept back.
    EXPECT_EQ(file.QuietDepth, 0);
    EXPECT_FALSE(file.LockWholeFile());
    EXPECT_EQ(file.ErrorCode, CodeLockViolation);
  }
  EXPECT_TRUE(file.LockWholeFile());
  // LockWholeFile would also answer true on a file that had lost its sharing, so the lock is
  // checked from outside.
  EXPECT_EQ(TryLockElsewhere(path, 0, 1), 1);
  EXPECT_TRUE(file.Unlock());
  EXPECT_TRUE(capture.Empty());
}

TEST(DiskFile, ProbeLeavesNoLockBehind) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("probe.dat"), Digits);
  TDiskFile file(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.Shared);
  EXPECT_FALSE(file.Locked);
  // A cleared Locked field would not show a probe lock left on the host, hence the question from
  // another process.
  EXPECT_EQ(TryLockElsewhere(path, 0, 1), 0);
}

TEST(DiskFile, OnlyTheHostsNoLocksTurnsSharingOff) {
  // A wrong "off" is costly: the object would then answer true to LockWholeFile without holding
  // anything. A lock violation in particular means that the host does have locks.
  const std::pair<TCode, bool> cases[] = {
      {CodeNoLocks, true}, {CodeLockViolation, false}, {5, false}, {6, false}, {31, false}};
  for (const auto& [code, off] : cases) {
    EXPECT_EQ(ProbeTurnsSharingOff(code), off) << "code " << code;
  }
}

TEST(DiskFile, ClosingOneOfTwoReleasesItsOwnLock) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("two.dat"), Digits);
  TDiskFile first(path, ModeReadWrite | ModeDenyNone);
  TDiskFile second(path, ModeReadWrite | ModeDenyNone);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(second.LockRegion(5, 1));
  EXPECT_EQ(TryLockElsewhere(path, 5, 1), 1);
  // The first object keeps the shared OS handle open, so the host will not drop the lock by
  // itself: Close has to unlock the region explicitly.
  EXPECT_TRUE(second.Close());
  EXPECT_FALSE(second.Locked);
  EXPECT_EQ(TryLockElsewhere(path, 5, 1), 0);
  std::array<char, 1> buffer{};
  EXPECT_TRUE(first.Read(0, buffer.data(), 1));
}

TEST(DiskFile, LockSchemeValues) {
  struct TCase {
    uint8_t Scheme;
    uint32_t RecordLockBase;
    uint32_t HeaderLockOffset;
    uint32_t FileLockLength;
  };
  // Scheme 1 puts the header byte at the end of its range too: 0x40000000 + 0xB0000000 - 1 =
  // 0xEFFFFFFF. With scheme 2 it is the first byte, equal to the base. One object goes through all
  // the cases, and coming back to 2 and 1 shows that each call sets all three values anew.
  const TCase cases[] = {
      {1, 0x40000000, 0xEFFFFFFF, 0xB0000000},   {0, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
      {2, 1000000000, 1000000000, 1000000000},   {3, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
      {2, 1000000000, 1000000000, 1000000000},   {4, 1000000000, 1000000000, 1000000000},
      {255, 1000000000, 1000000000, 1000000000}, {1, 0x40000000, 0xEFFFFFFF, 0xB0000000},
      {200, 0x40000000, 0xEFFFFFFF, 0xB0000000},
  };
  TTempDir dir;
  TDiskFile file(dir.File("scheme.dat"), ModeRead);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << int{c.Scheme});
    file.SetLockScheme(c.Scheme);
    EXPECT_EQ(file.LockScheme, c.Scheme);
    EXPECT_EQ(file.RecordLockBase, c.RecordLockBase);
    EXPECT_EQ(file.HeaderLockOffset, c.HeaderLockOffset);
    EXPECT_EQ(file.FileLockLength, c.FileLockLength);
  }
}

TEST(DiskFile, RetryWindowRunsPastTheFullMinute) {
  struct TCase {
    uint16_t Start;
    uint16_t Now;
    bool Over;
  };
  // The window is over once more than two seconds have gone by, counted around the minute: 58 to 0
  // is two and not over, 58 to 1 is three and over. Only the second of the minute is passed in, so
  // a gap of exactly sixty would look like none.
  const TCase cases[] = {
      {10, 10, false}, {10, 12, false}, {10, 13, true}, {57, 59, false},
      {58, 0, false},  {58, 1, true},   {59, 0, false}, {59, 1, false},
      {59, 2, true},   {0, 2, false},   {0, 3, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RetryWindowOver(c.Start, c.Now), c.Over) << c.Start << " -> " << c.Now;
  }
  // A window of other seconds, as a test may have it: none ends with the next second.
  EXPECT_FALSE(RetryWindowOver(10, 10, 0));
  EXPECT_TRUE(RetryWindowOver(10, 11, 0));
  EXPECT_TRUE(RetryWindowOver(59, 0, 0));
  EXPECT_FALSE(RetryWindowOver(58, 3, 5));
  EXPECT_TRUE(RetryWindowOver(58, 4, 5));
}

TEST(DiskFile, RetryWindowTriesAgainForTwoToThreeSeconds) {
  int32_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  const int32_t attempts = RetryWithinWindow([&] {
    ++calls;
    return false;
  });
  const double elapsed = SecondsSince(start);
  EXPECT_EQ(attempts, calls);
  // With the caller's own first attempt, at least two in all.
  EXPECT_GE(attempts, 1);
  // A start late in a second, at 10.9, ends when the clock shows 13, after about 2.1 seconds; a
  // start at 10.0 takes the full three.
  EXPECT_GE(elapsed, 1.5);
  EXPECT_LE(elapsed, 6.0);
}

TEST(DiskFile, RetryWindowEndsWithTheFirstSuccess) {
  int32_t calls = 0;
  // The answer is the number of attempts made, after success and after failure alike, so a caller
  // has to learn the outcome from the attempt itself.
  EXPECT_EQ(RetryWithinWindow([&] { return ++calls == 3; }), 3);
  EXPECT_EQ(calls, 3);
}

// Builds a path of exactly length bytes below dir, in directories of at most 100 bytes.
std::string PathOfLength(const TTempDir& dir, std::size_t length) {
  std::string path = dir.Path();
  // Each round adds 100 bytes, 99 letters and a slash. With 255 bytes to go, two rounds leave 55
  // for the file name; with 102, one round leaves 2. The length must be greater than that of the
  // directory path, or the unsigned subtraction wraps.
  while (length - path.size() > 101) {
    path += std::string(99, 'd') + "/";
    fs::create_directory(path);
  }
  return path + std::string(length - path.size(), 'f');
}

// The build's limit holds for the full name: at the limit the file opens, one byte more is
// refused with a code, and never by cutting the name down to a file that is there.
TEST(DiskFile, NamesLongerThanTheLimitAreRefusedWhole) {
  TTempDir dir;
  // Keeps at least two bytes for the file name, which also keeps the subtractions in PathOfLength
  // from wrapping.
  if (dir.Path().size() + 2 > FileNameLimit) GTEST_SKIP() << "temp dir too long";
  const std::string atLimit = WriteBytes(PathOfLength(dir, FileNameLimit), Digits);
  ASSERT_EQ(Upper(atLimit).size(), FileNameLimit);
  TErrorCapture capture;
  {
    TDiskFile file(atLimit, ModeRead | ModeDenyNone);
    EXPECT_EQ(file.FileName, Upper(atLimit));
    EXPECT_TRUE(file.Existed);
    EXPECT_TRUE(file.Open());
  }
  EXPECT_TRUE(capture.Empty());
  const std::string tooLong = atLimit + "f";
  // The longer name really is on disk, so Existed being false below comes from the limit and not
  // from a missing file. Cut by one byte, it would be the file written above, which opens.
  WriteBytes(tooLong, Digits);
  TDiskFile file(tooLong, ModeRead | ModeDenyNone);
  EXPECT_EQ(file.FileName, Upper(tooLong));
  EXPECT_FALSE(file.Existed);
  EXPECT_FALSE(file.Open());
  // The build's own "name too long": DOS says path not found, Win32 names the range.
  EXPECT_EQ(file.ErrorCode, CodeNameTooLong);
  EXPECT_TRUE(file.Closed);
  // Asserted, not merely expected, because the next line indexes the first report.
  ASSERT_EQ(capture.Reports().size(), 1u);
  EXPECT_EQ(capture.Reports()[0], (TReport{file.ErrorCode, 1107, Upper(tooLong), true}));
}

TEST(DiskFile, ShutdownReleasesTheHeldLocks) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("down.dat"), Digits);
  const int before = OpenDescriptors();
  {
    TDiskFile file(path, ModeReadWrite | ModeDenyNone);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.LockRegion(0x40000005, 1));
    EXPECT_EQ(TryLockElsewhere(path, 0x40000005, 1), 1);
    // The object is still alive and open here, so the lock can only have been given back by the
    // shutdown itself.
    FileLayerShutdown();
    EXPECT_EQ(OpenFiles, nullptr);
    EXPECT_EQ(TryLockElsewhere(path, 0x40000005, 1), 0);
    EXPECT_FALSE(file.Locked);
    // The list is made again before the block ends, as the destructor of the object and the tests
    // that follow run with the file layer started. The new list is empty: files from before the
    // shutdown are not carried over.
    FileLayerStartup();
    ASSERT_NE(OpenFiles, nullptr);
    EXPECT_EQ(OpenFiles->tag, TagOpenFileList);
    EXPECT_EQ(OpenFiles->Count(), 0);
    EXPECT_EQ(OpenFiles->Capacity(), 32);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// The shutdown runs on the chain of exit procedures, before the procedure it displaced.
TEST(DiskFile, ShutdownRunsAsAnExitProcedure) {
  TTempDir dir;
  const std::string path = WriteBytes(dir.File("exit.dat"), Digits);
  // Static, so that the procedure given to ExitProc can reach them without a capture.
  static bool shutDownFirst = false;
  static bool displacedRan = false;
  // Run in a child process because the exit procedures take down the file layer, which the other
  // tests still need. The flags set there do not reach this process, so each step that fails ends
  // with a status of its own, 10 to 15.
  const test::TRunResult run = RunInChild([&] {
    RunExitProcedures();  // the chain of the test program, file layer included
    if (OpenFiles != nullptr) return 10;
    // Installed before FileLayerStartup, so that the startup displaces it and has to call it on.
    // It clears ExitProc to end the chain, and notes whether the list of open files was already
    // gone when it ran.
    ExitProc = [] {
      ExitProc = nullptr;
      displacedRan = true;
      shutDownFirst = OpenFiles == nullptr;
    };
    FileLayerStartup();
    // Never deleted, so no destructor can release the lock in place of the shutdown.
    TDiskFile* file = new TDiskFile(path, ModeReadWrite | ModeDenyNone);
    if (!file->Open() || !file->LockRegion(7, 1)) return 11;
    if (TryLockElsewhere(path, 7, 1) != 1) return 12;
    RunExitProcedures();
    if (!displacedRan) return 13;
    if (!shutDownFirst) return 14;
    // Asked while the process that took the lock is still running, so the end of that process
    // cannot be what freed it.
    if (TryLockElsewhere(path, 7, 1) != 0) return 15;
    return 0;
  });
  EXPECT_EQ(run.ExitStatus, 0);
}

}  // namespace
}  // namespace telq
