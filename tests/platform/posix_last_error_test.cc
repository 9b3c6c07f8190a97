// The POSIX platform layer's last-error cell of each program (posix_last_error.cc).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "engine/base/error_codes.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/platform_fixture.h"

namespace telq {
namespace {

using test::PlatformTest;
using test::WriteBytes;

// DOS keeps its own cell that the handle calls clear and set; the commit and the locks answer
// their code and leave it, and the attribute query leaves it too. Win32 keeps the last failure
// of any call.
TEST_F(PlatformTest, WhichCallsKeepTheirCodeInTheCell) {
  const std::string name = WriteBytes(dir.File("C.DAT"), "abc");
  const THandle handle = OsOpen(name, 0x42);
  ASSERT_NE(handle, BadHandle);
  char byte;
  struct TCase {
    const char* What;
    std::function<void()> Call;
    int32_t Dos;
    int32_t W32;
  };
  const TCase cases[] = {
      {"failed attribute query", [&] { EXPECT_EQ(OsAttributes(dir.File("NONE")), -1); }, 77, 2},
      {"failed commit", [&] { EXPECT_EQ(OsCommit(-5), 6); }, 77, 6},
      {"failed lock", [&] { EXPECT_EQ(OsLock(-5, 0, 1), 6); }, 77, 6},
      {"failed unlock", [&] { EXPECT_EQ(OsUnlock(-5, 0, 1), 6); }, 77, 6},
      {"read that succeeds", [&] { EXPECT_EQ(OsRead(handle, &byte, 1), 1); }, 0, 77},
      {"seek that succeeds", [&] { EXPECT_EQ(OsSeek(handle, 0, SeekFromStart), 0); }, 0, 77},
      {"open that succeeds", [&] { OsClose(OsOpen(name, 0x40)); }, 0, 77},
      {"attribute query that succeeds", [&] { EXPECT_NE(OsAttributes(name), -1); }, 77, 77},
      {"lock that succeeds", [&] { EXPECT_EQ(OsLock(handle, 0, 1), 0); }, 77, 77},
      {"unlock that succeeds", [&] { EXPECT_EQ(OsUnlock(handle, 0, 1), 0); }, 77, 77},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    PutOsError(77);
    c.Call();
    EXPECT_EQ(TakeOsError(), PerBuild(c.Dos, c.W32));
  }
  OsClose(handle);
}

}  // namespace
}  // namespace telq
