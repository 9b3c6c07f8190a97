// The POSIX platform layer's file calls (posix_files.cc): handles, positions, attributes,
// error codes, names resolved case-blind, full names, locks, the program's own path and the
// file guard.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/platform_fixture.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::InLocale;
using test::PlatformTest;
using test::ReadBytes;
using test::RunInChild;
using test::TRunResult;
using test::TTempDir;
using test::WriteBytes;

// The cast to unsigned char is needed because toupper takes only EOF and values an unsigned char
// can hold, and a byte from 0x80 up is negative where char is signed.
std::string AsciiUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The set sorts the names, so a test can compare it whole whatever order readdir delivers. A
// directory that cannot be opened gives an empty set, the same as an empty directory.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.insert(entry->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

// The whole content of a file read through the platform calls, or "<refused>".
std::string ReadThrough(const std::string& name) {
  // A refused open leaves its error code pending, and NamesLongerThanTheLimitAreRefused takes that
  // code right after calling this helper.
  const THandle handle = OsOpen(name, 0x40);
  if (handle == BadHandle) return "<refused>";
  // One read of at most 256 bytes is enough for the short texts these tests write; a longer file
  // would come back cut.
  std::string content(256, '\0');
  const int32_t count = OsRead(handle, content.data(), static_cast<int32_t>(content.size()));
  OsClose(handle);
  // A failed read (-1) gives an empty string, so only a refused open shows up as "<refused>".
  content.resize(count < 0 ? 0 : static_cast<size_t>(count));
  return content;
}

// ---- File calls ----------------------------------------------------------------------------

TEST_F(PlatformTest, AccessBitsOfTheModeChooseWhatTheHandleMayDo) {
  const std::string name = WriteBytes(dir.File("M.DAT"), "abc");
  struct TCase {
    uint8_t Mode;
    bool CanRead;
    bool CanWrite;
  };
  // The low two bits choose the access: 0 reads, 1 writes, 2 does both. The higher bits in 0x40,
  // 0x42 and 0x12 leave that choice alone, so 0x12 behaves as 0x02. The value 3 is refused, as
  // ErrorCodesOfEachBuild shows.
  for (const TCase& c :
       {TCase{0x00, true, false}, TCase{0x40, true, false}, TCase{0x01, false, true},
        TCase{0x02, true, true}, TCase{0x42, true, true}, TCase{0x12, true, true}}) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int(c.Mode));
    const THandle handle = OsOpen(name, c.Mode);
    ASSERT_NE(handle, BadHandle);
    char byte = 0;
    EXPECT_EQ(OsRead(handle, &byte, 1), c.CanRead ? 1 : -1);
    // The code is taken after each call, because one left pending would be read as the result of
    // the next.
    EXPECT_EQ(TakeOsError(), c.CanRead ? 0 : 5);
    EXPECT_EQ(OsWrite(handle, "z", 1), c.CanWrite ? 1 : -1);
    EXPECT_EQ(TakeOsError(), c.CanWrite ? 0 : 5);
    // Three is the size the file already has, so a truncation that succeeds leaves the later modes
    // a file of the same length.
    EXPECT_EQ(OsTruncate(handle, 3), c.CanWrite);
    EXPECT_EQ(TakeOsError(), c.CanWrite ? 0 : 5);
    OsClose(handle);
  }
  EXPECT_EQ(ReadBytes(name).size(), 3u);
}

// A file without write permission is read-only for every user, root too, as the read-only
// attribute is on DOS and Win32.
TEST_F(PlatformTest, AFileWithoutWritePermissionIsReadOnly) {
  const std::string name = WriteBytes(dir.File("RO.DAT"), "keep");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(OsAttributes(name) & AttributeReadOnly, AttributeReadOnly);
  // The kernel lets root open a 0444 file for writing, so for root the refusal cannot come from
  // open() alone. Each of these modes asks for write access; 0x40 below asks only to read and is
  // granted.
  for (const uint8_t mode : {0x01, 0x02, 0x42}) {
    EXPECT_EQ(OsOpen(name, mode), BadHandle) << int(mode);
    EXPECT_EQ(TakeOsError(), 5);
  }
  // Creating normally empties an existing file, so the refusal has to come before the file is
  // touched. The content check below would find it empty otherwise.
  EXPECT_EQ(OsCreate(name), BadHandle);
  EXPECT_EQ(TakeOsError(), 5);
  const THandle handle = OsOpen(name, 0x40);
  EXPECT_NE(handle, BadHandle);
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "keep");
  // Once write permission is back the attribute has to disappear, so an answer remembered from the
  // first query would fail here.
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);
  EXPECT_EQ(OsAttributes(name) & AttributeReadOnly, 0);
}

TEST_F(PlatformTest, HandlesAreNeverTheStandardStreams) {
  const std::string name = WriteBytes(dir.File("H.DAT"), "x");
  // This runs in a child because closing the standard streams would take them away from the test
  // program itself.
  const TRunResult run = RunInChild([&] {
    // With 0, 1 and 2 free, open() would hand out the lowest of them. A data file would then sit
    // where the program expects its standard streams, and console output could end up in it.
    close(0);
    close(1);
    close(2);
    const THandle opened = OsOpen(name, 0x40);
    const THandle created = OsCreate(name + "2");
    int status = 0;
    if (opened < 3 || created < 3) status = 1;
    // Close-on-exec keeps the descriptor from being passed on to a program that this one starts.
    if ((fcntl(opened, F_GETFD) & FD_CLOEXEC) == 0) status = 2;
    if ((fcntl(created, F_GETFD) & FD_CLOEXEC) == 0) status = 3;
    _exit(status);
  });
  EXPECT_EQ(run.ExitStatus, 0);
}

// ---- Error codes ---------------------------------------------------------------------------

TEST_F(PlatformTest, ErrorCodesOfEachBuild) {
  WriteBytes(dir.File("F.DAT"), "abc");
  ASSERT_EQ(mkdir(dir.File("D").c_str(), 0755), 0);
  const THandle readOnly = OsOpen(dir.File("F.DAT"), 0x40);
  ASSERT_NE(readOnly, BadHandle);
  // Only the number of this handle is kept. The cases below rely on it staying unused: a case that
  // opened a file and kept it open could be given the same number and make the closed handle valid
  // again.
  const THandle closed = OsOpen(dir.File("F.DAT"), 0x40);
  OsClose(closed);
  // The name is past the limit by the length of the directory, wherever the temporary directory
  // lies.
  const std::string tooLong = dir.Path() + std::string(FileNameLimit, 'L');
  char buffer[4];
  // Fails makes the call and returns whether it reported failure in its own way, by BadHandle, -1
  // or false. Dos and W32 are the codes expected in each build, of which PerBuild picks one.
  struct TCase {
    const char* What;
    std::function<bool()> Fails;
    int32_t Dos;
    int32_t W32;
  };
  // The name with a NUL is built with an explicit length of 7. Passed on as a C string it would
  // end at F.DAT, which exists, and the open would succeed instead of being refused.
  const TCase cases[] = {
      {"missing file", [&] { return OsOpen(dir.File("NONE.DAT"), 0x40) == BadHandle; }, 2, 2},
      {"missing directory", [&] { return OsOpen(dir.File("NODIR/X.DAT"), 0x40) == BadHandle; }, 3,
       3},
      {"a file as directory", [&] { return OsOpen(dir.File("F.DAT/X"), 0x40) == BadHandle; }, 3, 3},
      {"create in a missing directory", [&] { return OsCreate(dir.File("NODIR/X")) == BadHandle; },
       3, 3},
      {"open a directory", [&] { return OsOpen(dir.File("D"), 0x40) == BadHandle; }, 5, 5},
      {"create over a directory", [&] { return OsCreate(dir.File("D")) == BadHandle; }, 5, 5},
      {"access bits 3", [&] { return OsOpen(dir.File("F.DAT"), 0x43) == BadHandle; }, 12, 87},
      {"name too long", [&] { return OsOpen(tooLong, 0x40) == BadHandle; }, 3, 206},
      {"create with a name too long", [&] { return OsCreate(tooLong) == BadHandle; }, 3, 206},
      {"name holding a NUL",
       [&] { return OsOpen(dir.File(std::string("F.DAT\0X", 7)), 0x40) == BadHandle; }, 3, 123},
      {"read a closed handle", [&] { return OsRead(closed, buffer, 1) == -1; }, 6, 6},
      {"read handle 0", [&] { return OsRead(0, buffer, 1) == -1; }, 6, 6},
      {"write a closed handle", [&] { return OsWrite(closed, "x", 1) == -1; }, 6, 6},
      {"seek a closed handle", [&] { return OsSeek(closed, 0, SeekFromStart) == -1; }, 6, 6},
      {"close a closed handle",
       [&] {
         // OsClose reports nothing to check here, so this case returns true and only the error
         // code tells.
         OsClose(closed);
         return true;
       },
       6, 6},
      {"close handle 0",
       [&] {
         // Standard input may already be closed when the tests are run, so the state before and
         // after is compared instead of demanding that it be open.
         const bool stdinOpen = fcntl(0, F_GETFD) != -1;
         OsClose(0);
         return (fcntl(0, F_GETFD) != -1) == stdinOpen;
       },
       6, 6},
      {"truncate a closed handle", [&] { return !OsTruncate(closed, 0); }, 6, 6},
      {"write a read-only handle", [&] { return OsWrite(readOnly, "x", 1) == -1; }, 5, 5},
      {"seek before the start", [&] { return OsSeek(readOnly, -1, SeekFromStart) == -1; }, 1, 87},
      {"seek from origin 7", [&] { return OsSeek(readOnly, 0, 7) == -1; }, 1, 87},
      {"negative count", [&] { return OsRead(readOnly, buffer, -1) == -1; }, 1, 87},
      {"truncate at a negative position", [&] { return !OsTruncate(readOnly, -5); }, 1, 87},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // This drops any code left by the set-up or by an earlier case, so the code taken below
    // belongs to this call.
    PutOsError(0);
    EXPECT_TRUE(c.Fails());
    EXPECT_EQ(TakeOsError(), PerBuild(c.Dos, c.W32));
    // Taking the code also clears it, so the second call returns 0.
    EXPECT_EQ(TakeOsError(), 0);
  }
  OsClose(readOnly);
  // The failed writes, truncations and opens must have left the file as it was.
  EXPECT_EQ(ReadBytes(dir.File("F.DAT")), "abc");
}

TEST_F(PlatformTest, TooManyOpenFilesIsCode4) {
  const std::string name = WriteBytes(dir.File("N.DAT"), "x");
  const TRunResult run = RunInChild([&] {
    // The limit holds for the whole process, so it is lowered in a child. The handles are left
    // open on purpose: with room for 16 descriptors, the 64 opens must run out. Status 0 would
    // mean that no open was refused.
    const rlimit few = {16, 16};
    setrlimit(RLIMIT_NOFILE, &few);
    for (int i = 0; i < 64; ++i) {
      if (OsOpen(name, 0x40) == BadHandle) _exit(TakeOsError());
    }
    _exit(0);
  });
  EXPECT_EQ(run.ExitStatus, 4);
}

TEST_F(PlatformTest, AWriteThatStopsHalfWayIsAFullDisk) {
  const std::string name = dir.File("FULL.DAT");
  const TRunResult run = RunInChild([&] {
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the platform layer can report.
    signal(SIGXFSZ, SIG_IGN);
    const THandle handle = OsCreate(name);
    // Of the 16 bytes only 10 fit, so the host can write a part before it stops. The call must
    // then return -1 with the disk-full code, not the short count 10.
    const rlimit small = {10, 10};
    setrlimit(RLIMIT_FSIZE, &small);
    if (OsWrite(handle, "0123456789ABCDEF", 16) != -1) _exit(0);
    _exit(TakeOsError());
  });
  EXPECT_EQ(run.ExitStatus, PerBuild(39, 112));
}

// ---- Case-blind names ----------------------------------------------------------------------

TEST_F(PlatformTest, NamesAreResolvedCaseBlind) {
  WriteBytes(dir.File("ATS_DOM.DBF"), "upper");
  // Three files whose names differ only in case need a case-sensitive file system. In byte order
  // DATA.DBF comes before Data.dbf and data.dbf, since capitals have the lower codes; a name that
  // matches none exactly gets that one.
  WriteBytes(dir.File("Data.dbf"), "mixed");
  WriteBytes(dir.File("DATA.DBF"), "upper data");
  WriteBytes(dir.File("data.dbf"), "lower data");
  ASSERT_EQ(mkdir(dir.File("Sub").c_str(), 0755), 0);
  WriteBytes(dir.File("Sub/Inner.Dbf"), "inner");
  ASSERT_EQ(mkdir(dir.File("Sub/Deep").c_str(), 0755), 0);
  WriteBytes(dir.File("Sub/Deep/Leaf.dbf"), "leaf");
  struct TCase {
    std::string Name;
    std::string Content;
  };
  // The refused names cover the limits of the matching: a slash after a file name, a file found
  // only in another directory, a file used as a directory, and a name without its extension.
  const TCase cases[] = {
      {dir.File("ats_dom.dbf"), "upper"},
      {dir.File("Ats_Dom.Dbf"), "upper"},
      {dir.File("ATS_DOM.DBF"), "upper"},
      {dir.File("data.dbf"), "lower data"},  // the exact spelling wins
      {dir.File("Data.dbf"), "mixed"},
      {dir.File("DATA.DBF"), "upper data"},
      {dir.File("dAtA.DbF"), "upper data"},  // first in byte order: DATA.DBF
      {dir.File("SUB/INNER.DBF"), "inner"},
      {dir.File("sub/inner.dbf"), "inner"},
      {AsciiUpper(dir.File("SUB/INNER.DBF")), "inner"},  // the whole path as the engine keeps it
      {dir.File("SUB/../ats_dom.dbf"), "upper"},
      // Directories as written, then one in another case, then all in another case.
      {dir.File("Sub/Deep/LEAF.DBF"), "leaf"},
      {dir.File("Sub/DEEP/LEAF.DBF"), "leaf"},
      {dir.File("SUB/Deep/Leaf.dbf"), "leaf"},
      {dir.File("Sub/../Sub/./Deep/leaf.DBF"), "leaf"},
      {dir.File("Sub/Deep/Leaf.dbf/"), "<refused>"},
      {dir.File("Sub/Deep/Inner.Dbf"), "<refused>"},
      {dir.File("ATS_DOM.DBF/X"), "<refused>"},
      {dir.File("ATS_DOM"), "<refused>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReadThrough(c.Name), c.Content);
    // Opening and asking for existence have to resolve a name alike, so both are checked against
    // the same expectation.
    EXPECT_EQ(FileExists(c.Name), c.Content != "<refused>");
  }
  EXPECT_NE(OsAttributes(AsciiUpper(dir.File("SUB"))) & 0x10, 0);
}

TEST_F(PlatformTest, CreateUsesACaseBlindMatchOrTheNameAsWritten) {
  WriteBytes(dir.File("ATS_DOM.DBF"), "old");
  ASSERT_EQ(mkdir(dir.File("Sub").c_str(), 0755), 0);
  // One name for each rule: ats_dom.dbf finds the existing ATS_DOM.DBF, NewFile.Txt matches
  // nothing and keeps its spelling, and SUB/NEW.DBF goes into the existing Sub while its last part
  // stays as written.
  for (const std::string& name :
       {dir.File("ats_dom.dbf"), dir.File("NewFile.Txt"), dir.File("SUB/NEW.DBF")}) {
    const THandle handle = OsCreate(name);
    ASSERT_NE(handle, BadHandle) << name;
    OsClose(handle);
  }
  // Comparing the whole listing also catches an extra ats_dom.dbf or SUB created beside the
  // existing entry.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"ATS_DOM.DBF", "NewFile.Txt", "Sub"}));
  EXPECT_EQ(Entries(dir.File("Sub")), (std::set<std::string>{"NEW.DBF"}));
  EXPECT_EQ(ReadBytes(dir.File("ATS_DOM.DBF")), "") << "the match was emptied";
}

// Each build matches by its own upper-casing of file names: DOS by the engine's case table
// (CP437's, applied to CP866 bytes), Win32 by the host's rule (the DOS argument rule in an
// ASCII locale, the locale's letters otherwise).
TEST_F(PlatformTest, CaseBlindMatchUsesTheBuildsUpperCasing) {
  struct TCase {
    const char* Locale;
    std::string Entry;
    std::string Asked;
    bool DosFinds;
    bool W32Finds;
  };
  // For UTF-8 а and А the bytes are d0 b0 and d0 90. The locale's rule pairs them as letters,
  // while the DOS table sees single bytes and does not turn b0 into 90, so only Win32 finds the
  // file.
  const TCase cases[] = {
      // CP866 абв: the case table makes them A I O; the DOS argument rule makes them АБВ.
      {"C", "\xa0\xa1\xa2.dbf", "AIO.DBF", true, false},
      {"C", "\xa0\xa1\xa2.dbf", "\x80\x81\x82.DBF", false, true},
      // UTF-8 абв and АБВ.
      {"C.UTF-8", "\xd0\xb0\xd0\xb1\xd0\xb2.dbf", "\xd0\x90\xd0\x91\xd0\x92.DBF", false, true},
      // UTF-8 xаy beside ASCII, and a byte that does not decode (CP437 á to the case table).
      {"C.UTF-8", "x\xd0\xb0y.dbf", "X\xd0\x90Y.DBF", false, true},
      {"C.UTF-8", "\xa0z.dbf", "\xa0Z.DBF", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Asked);
    // A fresh directory for each case keeps an entry from an earlier case from being the match.
    TTempDir here;
    WriteBytes(here.File(c.Entry), "found");
    // The locale is set in a child, and the exit status brings the answer back: 1 for found, 0 for
    // not found.
    const TRunResult run = InLocale(c.Locale, [&] { _exit(FileExists(here.File(c.Asked))); });
    EXPECT_EQ(run.ExitStatus, (IsDos ? c.DosFinds : c.W32Finds) ? 1 : 0);
  }
}

TEST_F(PlatformTest, NamesLongerThanTheLimitAreRefused) {
  // The padding brings the full name to the limit exactly. With a path of 30 bytes and a limit of
  // 80, say, room is 50: 46 letters and ".DAT" make 80 bytes, and one more letter makes 81.
  const size_t room = FileNameLimit - dir.Path().size();
  ASSERT_GT(room, 8u) << "the temp dir is too deep for this test";
  // The host has its own limit on one part of a name, commonly 255 bytes. Staying below 250 lets
  // it create the longer file too.
  ASSERT_LT(room, 250u);
  const std::string atLimit = dir.Path() + std::string(room - 4, 'N') + ".DAT";
  const std::string pastLimit = dir.Path() + std::string(room - 3, 'N') + ".DAT";
  ASSERT_EQ(atLimit.size(), FileNameLimit);
  // Both exist on the host, so only the limit can refuse the longer one.
  WriteBytes(atLimit, "at");
  WriteBytes(pastLimit, "past");

  EXPECT_EQ(ReadThrough(atLimit), "at");
  EXPECT_TRUE(FileExists(atLimit));
  // This empties the file, so it has to come after the read that expects "at".
  const THandle created = OsCreate(atLimit);
  EXPECT_NE(created, BadHandle);
  OsClose(created);

  const int32_t code = PerBuild(3, 206);
  EXPECT_EQ(ReadThrough(pastLimit), "<refused>");
  EXPECT_EQ(TakeOsError(), code);
  EXPECT_EQ(OsCreate(pastLimit), BadHandle);
  EXPECT_EQ(TakeOsError(), code);
  EXPECT_EQ(OsAttributes(pastLimit), -1);
  EXPECT_FALSE(FileExists(pastLimit));
  EXPECT_EQ(ReadBytes(pastLimit), "past") << "OsCreate refused it before touching it";
  // Cut to the limit, the name ends in ".DA". It is short enough to pass the length check, so
  // finding it would mean that OsCreate had shortened the name instead of refusing it.
  const std::string truncated = pastLimit.substr(0, FileNameLimit);
  EXPECT_FALSE(FileExists(truncated)) << "nothing was created under a cut name";
}

// ---- ExpandName ----------------------------------------------------------------------------

class ExpandNameTest : public PlatformTest {
 protected:
  // The current directory belongs to the whole process, so it is saved here and put back in
  // TearDown. The expected names start from what getcwd reports after the change, since the path
  // of the temporary directory may be spelled differently, for instance through a link.
  void SetUp() override {
    PlatformTest::SetUp();
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    saved_ = saved;
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    cwd_ = current;
  }
  void TearDown() override {
    // Going back comes first, so the temporary directory is no longer the current one when the
    // base fixture finishes.
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    PlatformTest::TearDown();
  }
  std::string saved_;
  std::string cwd_;
};

TEST_F(ExpandNameTest, StepsAreResolvedOnTheText) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  ASSERT_EQ(mkdir("Sub/Deep", 0755), 0);
  // L makes the two ways of reading ".." differ. The kernel would follow the link and take L/.. as
  // Sub, while resolving on the text removes L and stays in the current directory.
  ASSERT_EQ(symlink((cwd_ + "/Sub/Deep").c_str(), "L"), 0);
  // For a current directory directly under the root, such as /x, this is empty. The case for ".."
  // therefore expects "/" then, while "../X.DBF" still comes out right as /X.DBF.
  const std::string parent = cwd_.substr(0, cwd_.rfind('/'));
  struct TCase {
    std::string Name;
    std::string Full;
  };
  // A slash at the end survives and repeated slashes become one. Names such as /a/b need not
  // exist, because the steps are worked out without looking at the disk.
  const TCase cases[] = {
      {"DATA.DBF", cwd_ + "/DATA.DBF"},
      {"./DATA.DBF", cwd_ + "/DATA.DBF"},
      {"Sub/../DATA.DBF", cwd_ + "/DATA.DBF"},
      {"Sub/./Deep/X", cwd_ + "/Sub/Deep/X"},
      {".", cwd_},
      {"..", parent.empty() ? "/" : parent},
      {"../X.DBF", parent + "/X.DBF"},
      {"Sub/", cwd_ + "/Sub/"},
      {"L/../Y.DBF", cwd_ + "/Y.DBF"},  // the link is not followed
      {"/a/b/../c/./d", "/a/c/d"},
      {"/a//b///c", "/a/b/c"},
      {"/a/b/", "/a/b/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/", "/"},
      {"/A/B.DBF", "/A/B.DBF"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ExpandName(c.Name), c.Full) << c.Name;
  }
  // 64 steps up are meant to be more than the directory's depth, so the surplus ones have to be
  // dropped at the root.
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "../";
  EXPECT_EQ(ExpandName(deep + "x"), "/x") << "never above the root";
}

// ---- Locks ---------------------------------------------------------------------------------

class LockTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The file has ten bytes, yet the tests lock ranges near 1, 2 and 4 GiB: a locked range does
    // not have to lie inside the file.
    name_ = WriteBytes(dir.File("LOCK.DBF"), "0123456789");
  }
  std::string name_;
};

TEST_F(LockTest, RangesOfAnotherHandleAreRefusedUpToTheTopOfTheOffsets) {
  const THandle holder = OsOpen(name_, 0x42);
  const THandle other = OsOpen(name_, 0x42);
  ASSERT_NE(holder, BadHandle);
  ASSERT_NE(other, BadHandle);
  // The first range ends at 0xFFFFFFFF, so its end plus one is 0x100000000 and no longer fits in
  // 32 bits. The last one covers the two bytes just below 2 GiB.
  ASSERT_EQ(OsLock(holder, 0xFFFFFFF0, 16), 0);
  ASSERT_EQ(OsLock(holder, 0x40000000, 1), 0);
  ASSERT_EQ(OsLock(holder, 0x7FFFFFFE, 2), 0);
  struct TCase {
    uint32_t Offset;
    uint32_t Length;
    int32_t Code;
  };
  // The pairs differ by one byte around a held range. From 0x7FFFFFF0, 14 bytes end at 0x7FFFFFFD
  // and are free, while 15 reach the held 0x7FFFFFFE and give 33. In the same way 0x40000001 +
  // 0x3FFFFFFD stops just short of it.
  const TCase cases[] = {
      {0xFFFFFFFF, 1, 33},          {0xFFFFFFEF, 1, 0},
      {0x7FFFFFF0, 14, 0},  // no wrap of the offsets past 2 GiB
      {0x7FFFFFF0, 15, 33},         {0x3FFFFFFF, 1, 0},
      {0x3FFFFFFF, 2, 33},          {0x40000001, 0x3FFFFFFD, 0},
      {0x40000001, 0x3FFFFFFE, 33}, {0, 0xFFFFFFFF, 33},
      {0, 0x3FFFFFFF, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Offset << "+" << c.Length);
    EXPECT_EQ(OsLock(other, c.Offset, c.Length), c.Code);
    // A lock that was granted is given back at once, so the next case meets only the ranges of the
    // holder.
    if (c.Code == 0) {
      EXPECT_EQ(OsUnlock(other, c.Offset, c.Length), 0);
    }
  }
  EXPECT_EQ(OsUnlock(holder, 0xFFFFFFF0, 16), 0);
  EXPECT_EQ(OsLock(other, 0xFFFFFFFF, 1), 0) << "released exactly";
  EXPECT_EQ(OsLock(other, 0x40000000, 1), 33) << "the other ranges stay held";
  OsClose(holder);
  EXPECT_EQ(OsLock(other, 0x40000000, 1), 0) << "closing the holder drops its locks";
  OsClose(other);
}

// Classic fcntl locks belong to the process and vanish when it closes any descriptor of the file.
// The locks here have to belong to the handle, so the extra open and close below must leave the
// holder's lock in place.
TEST_F(LockTest, ALockHeldInAnotherProcessIsRefusedWith33) {
  const THandle holder = OsOpen(name_, 0x42);
  ASSERT_NE(holder, BadHandle);
  ASSERT_EQ(OsLock(holder, 0x40000005, 1), 0);
  // Closing another descriptor of the same file does not drop the lock.
  OsClose(OsOpen(name_, 0x42));
  // The child opens the file itself, because a lock is tested between separate handles. Status 200
  // keeps a failed open apart from the lock codes 0 and 33. A lock the child obtains ends with it,
  // so it does not disturb later attempts.
  const auto tryInChild = [&](uint32_t offset) {
    return RunInChild([&] {
      const THandle mine = OsOpen(name_, 0x42);
      _exit(mine == BadHandle ? 200 : OsLock(mine, offset, 1));
    });
  };
  EXPECT_EQ(tryInChild(0x40000005).ExitStatus, 33);
  EXPECT_EQ(tryInChild(0x40000006).ExitStatus, 0);
  EXPECT_EQ(OsUnlock(holder, 0x40000005, 1), 0);
  EXPECT_EQ(tryInChild(0x40000005).ExitStatus, 0);
  OsClose(holder);
}

TEST_F(LockTest, LocksOfBadHandlesAndEmptyRanges) {
  EXPECT_EQ(OsLock(0, 0, 1), 6);
  EXPECT_EQ(OsUnlock(123456, 0, 1), 6);
  const THandle handle = OsOpen(name_, 0x42);
  // fcntl takes a length of 0 as everything from the offset on, so an empty range needs its own
  // handling. Locking and unlocking it both report success.
  EXPECT_EQ(OsLock(handle, 5, 0), 0);
  EXPECT_EQ(OsUnlock(handle, 5, 0), 0);
  OsClose(handle);
}

// ---- The program, the file guard -----------------------------------------------------------

TEST_F(PlatformTest, ProgramPathIsTheRunningExecutable) {
  const std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  struct stat program = {}, self = {};
  ASSERT_EQ(stat(path.c_str(), &program), 0);
  // Device and inode together identify a file, so the test holds even if the two paths are spelled
  // differently.
  ASSERT_EQ(stat("/proc/self/exe", &self), 0);
  EXPECT_EQ(program.st_ino, self.st_ino);
  EXPECT_EQ(program.st_dev, self.st_dev);
}

TEST_F(PlatformTest, FileGuardIsReEntrant) {
  // The guard has to exist before anyone enters it. Two enters and one leave then keep it with
  // this thread, which a lock without a count would have released or blocked on.
  FileGuardCreate();
  FileGuardEnter();
  FileGuardEnter();
  FileGuardLeave();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    FileGuardEnter();
    entered = true;
    FileGuardLeave();
  });
  // The check can fail only if the other thread got in while the guard was held; a thread that
  // starts late does not make it fail.
  EXPECT_FALSE(entered.load()) << "still held once by this thread";
  // The last leave must come before the join, because the other thread waits for the guard and the
  // join waits for that thread.
  FileGuardLeave();
  other.join();
  EXPECT_TRUE(entered.load());
}

// ---- Steps of the file calls that the seam fails -------------------------------------------

// A component that cannot be looked at as written stops the resolution: the rest of the name is
// asked as written, so only the exact spelling is found. One that is not there as written
// (ENOENT) sends the resolution to the directory's entries, where any spelling is found.
TEST_F(PlatformTest, AComponentThatCannotBeLookedAtLeavesTheNameAsWritten) {
  const std::string exact = WriteBytes(dir.File("ATS_DOM.DBF"), "upper");
  const std::string other = dir.File("ats_dom.dbf");
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::NameLookup}));
    EXPECT_EQ(ReadThrough(exact), "upper");
    EXPECT_EQ(ReadThrough(other), "<refused>");
    EXPECT_EQ(TakeOsError(), CodeFileNotFound);
    EXPECT_FALSE(FileExists(other));
    EXPECT_GT(FaultSeamFaults(), 0);
  }
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::NameLookup}, CodeFileNotFound));
    EXPECT_EQ(ReadThrough(exact), "upper");
    EXPECT_EQ(ReadThrough(other), "upper");
    EXPECT_TRUE(FileExists(other));
  }
  EXPECT_EQ(ReadThrough(other), "upper");
}

// A directory that cannot be opened or read gives no match: a name in another case is not found,
// the exact spelling still is. A read that fails after the match has the match.
TEST_F(PlatformTest, ADirectoryThatCannotBeListedGivesNoMatch) {
  const std::string exact = WriteBytes(dir.File("Data.dbf"), "mixed");
  const std::string other = dir.File("DATA.DBF");
  struct TCase {
    const char* What;
    THostCall Call;
    int64_t From;
    bool Found;
  };
  // The directory holds ".", ".." and the file: its fourth read is the one that ends it.
  const TCase cases[] = {{"open", THostCall::DirectoryOpen, 1, false},
                         {"first read", THostCall::DirectoryRead, 1, false},
                         {"last read, after the match", THostCall::DirectoryRead, 4, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFaultPlan plan = OnlyCallsFail({c.Call});
    plan.From = c.From;
    plan.Times = 1;
    const TFaultScope faults(plan);
    EXPECT_EQ(FileExists(other), c.Found);
    EXPECT_EQ(FaultSeamFaults(), 1);
    EXPECT_EQ(ReadThrough(exact), "mixed");
  }
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::DirectoryRead}));
    EXPECT_EQ(ReadThrough(other), "<refused>");
    EXPECT_EQ(TakeOsError(), CodeFileNotFound);
  }
  EXPECT_EQ(ReadThrough(other), "mixed");
}

// A missing file whose directory cannot be looked at is a missing path.
TEST_F(PlatformTest, AMissingFileWhoseDirectoryCannotBeLookedAtIsAMissingPath) {
  EXPECT_EQ(OsOpen(dir.File("NONE.DAT"), 0x40), BadHandle);
  EXPECT_EQ(TakeOsError(), CodeFileNotFound);
  const TFaultScope faults(OnlyCallsFail({THostCall::ParentLookup}));
  EXPECT_EQ(OsOpen(dir.File("NONE.DAT"), 0x40), BadHandle);
  EXPECT_EQ(TakeOsError(), CodePathNotFound);
  EXPECT_EQ(OsAttributes(dir.File("NONE.DAT")), -1);
  EXPECT_EQ(TakeOsError(), PerBuild(0, CodePathNotFound));
}

// A create that cannot look at the file it would empty is refused and leaves it, even where the
// host would let this user (root) write a read-only file; one that finds nothing there (ENOENT)
// creates the file.
TEST_F(PlatformTest, ACreateThatCannotCheckTheFileLeavesIt) {
  const std::string name = WriteBytes(dir.File("KEEP.DAT"), "keep");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::CreateCheck}));
    EXPECT_EQ(OsCreate(name), BadHandle);
    EXPECT_EQ(TakeOsError(), CodeAccessDenied);
    EXPECT_EQ(OsCreate(dir.File("NEW.DAT")), BadHandle);
    EXPECT_EQ(TakeOsError(), CodeAccessDenied);
  }
  EXPECT_EQ(ReadBytes(name), "keep");
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"KEEP.DAT"}));
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);
  const TFaultScope faults(OnlyCallsFail({THostCall::CreateCheck}, CodeFileNotFound));
  const THandle created = OsCreate(dir.File("NEW.DAT"));
  EXPECT_NE(created, BadHandle);
  OsClose(created);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"KEEP.DAT", "NEW.DAT"}));
}

// An opened file that cannot be looked at is refused as access denied, and its descriptor goes.
TEST_F(PlatformTest, AnOpenedFileThatCannotBeLookedAtIsRefused) {
  const std::string name = WriteBytes(dir.File("F.DAT"), "abc");
  const THandle before = OsOpen(name, 0x40);
  ASSERT_NE(before, BadHandle);
  OsClose(before);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::OpenedInfo}));
    EXPECT_EQ(OsOpen(name, 0x40), BadHandle);
    EXPECT_EQ(TakeOsError(), CodeAccessDenied);
    EXPECT_EQ(OsCreate(name), BadHandle);
    EXPECT_EQ(TakeOsError(), CodeAccessDenied);
  }
  const THandle after = OsOpen(name, 0x40);
  EXPECT_EQ(after, before) << "no descriptor was left open";
  OsClose(after);
}

// A handle that came out as a standard stream and cannot be raised above them is refused with
// the host's code, and the stream stays closed.
TEST_F(PlatformTest, AHandleThatCannotBeRaisedAboveTheStandardStreamsIsRefused) {
  const std::string name = WriteBytes(dir.File("H.DAT"), "x");
  const TRunResult run = RunInChild([&] {
    close(0);
    SetFaultPlan(OnlyCallsFail({THostCall::HandleRaise}));
    if (OsOpen(name, 0x40) != BadHandle) _exit(1);
    const int32_t code = TakeOsError();
    if (fcntl(0, F_GETFD) != -1) _exit(2);
    if (OsCreate(name + "2") != BadHandle) _exit(3);
    if (TakeOsError() != code) _exit(4);
    _exit(code);
  });
  EXPECT_EQ(run.ExitStatus, CodeTooManyOpen);
}

// A handle whose access cannot be had is not truncated or locked: the code is the host's.
TEST_F(PlatformTest, AHandleWhoseAccessCannotBeHadIsNeitherTruncatedNorLocked) {
  const std::string name = WriteBytes(dir.File("F.DAT"), "0123456789");
  const THandle handle = OsOpen(name, 0x42);
  ASSERT_NE(handle, BadHandle);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::HandleFlags}));
    EXPECT_FALSE(OsTruncate(handle, 2));
    EXPECT_EQ(TakeOsError(), CodeBadHandle);
    PutOsError(77);
    EXPECT_EQ(OsLock(handle, 0, 1), CodeBadHandle);
    EXPECT_EQ(OsUnlock(handle, 0, 1), CodeBadHandle);
    EXPECT_EQ(TakeOsError(), PerBuild(77, CodeBadHandle)) << "the locks answer their code";
    EXPECT_EQ(FaultSeamFaults(), 3);
  }
  EXPECT_EQ(OsLock(handle, 0, 1), 0);
  EXPECT_EQ(OsUnlock(handle, 0, 1), 0);
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "0123456789");
}

// A transfer that the host refuses as on a bad handle is against the handle's access when the
// handle is open; one whose handle cannot be looked at stays a bad handle.
TEST_F(PlatformTest, ARefusedTransferWhoseHandleCannotBeLookedAtIsABadHandle) {
  const std::string name = WriteBytes(dir.File("R.DAT"), "abc");
  const THandle readOnly = OsOpen(name, 0x40);
  ASSERT_NE(readOnly, BadHandle);
  EXPECT_EQ(OsWrite(readOnly, "x", 1), -1);
  EXPECT_EQ(TakeOsError(), CodeAccessDenied);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::HandleProbe}));
    EXPECT_EQ(OsWrite(readOnly, "x", 1), -1);
    EXPECT_EQ(TakeOsError(), CodeBadHandle);
    EXPECT_EQ(FaultSeamFaults(), 1);
  }
  OsClose(readOnly);
  EXPECT_EQ(ReadBytes(name), "abc");
}

// The move to where the last seek left a handle, which a write and a seek from the current
// position make first: when it fails, they fail with its code, write nothing, and the position
// stays where the seek left it.
TEST_F(PlatformTest, AWriteOrMoveWhoseSeekCannotBeAppliedFails) {
  const std::string name = WriteBytes(dir.File("P.DAT"), "0123456789");
  const THandle handle = OsOpen(name, 0x42);
  ASSERT_NE(handle, BadHandle);
  EXPECT_EQ(OsSeek(handle, 4, SeekFromStart), 4);
  {
    const TFaultScope faults(OnlyCallsFail({THostCall::PendingSeek}));
    EXPECT_EQ(OsWrite(handle, "ab", 2), -1);
    EXPECT_EQ(TakeOsError(), CodeBadArgument);
    EXPECT_EQ(OsSeek(handle, 1, SeekFromCurrent), -1);
    EXPECT_EQ(TakeOsError(), CodeBadArgument);
    EXPECT_EQ(FaultSeamFaults(), 2);
  }
  EXPECT_EQ(OsWrite(handle, "ab", 2), 2) << "at the position of the seek";
  OsClose(handle);
  EXPECT_EQ(ReadBytes(name), "0123ab6789");
}

// A file that this user may write is read-only when the check of its access says so, and only
// then.
TEST_F(PlatformTest, TheAccessCheckDecidesTheReadOnlyAttribute) {
  const std::string name = WriteBytes(dir.File("A.DAT"), "x");
  EXPECT_EQ(OsAttributes(name) & AttributeReadOnly, 0);
  struct TCase {
    int32_t Code;
    int32_t ReadOnly;
  };
  for (const TCase c : {TCase{CodeAccessDenied, AttributeReadOnly}, TCase{CodeGeneralFailure, 0}}) {
    SCOPED_TRACE(c.Code);
    const TFaultScope faults(OnlyCallsFail({THostCall::AccessCheck}, c.Code));
    EXPECT_EQ(OsAttributes(name) & AttributeReadOnly, c.ReadOnly);
    EXPECT_EQ(FaultSeamFaults(), 1);
  }
}

}  // namespace
}  // namespace telq
