// The console of the Win32 program on Windows itself: how standard output ends when the system
// refuses it, the long console listing, the page's rows and the system's reason for a failure.
// What Wine's console cannot show (a buffer taller than its window, a console that a test can
// read back) is reached through the seam, which stands a console in for standard output. Run in
// the Russian setting (OEM 866, ANSI 1251), a Latin one (OEM 437, ANSI 1252) and a German one
// (OEM 850, ANSI 1252, the system's texts in German).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/platform/platform.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/fault_plan.h"

namespace telq {
namespace {

bool IsRussianSystem() {
  return GetOEMCP() == 866 && GetACP() == 1251;
}

// Standard output and error sent to files of a fresh directory while the object lives: the
// program's console writes through the handles GetStdHandle gives.
class TStandardStreams {
 public:
  TStandardStreams()
      : output_(dir_.File("out.txt")),
        errors_(dir_.File("err.txt")),
        savedOutput_(GetStdHandle(STD_OUTPUT_HANDLE)),
        savedErrors_(GetStdHandle(STD_ERROR_HANDLE)) {
    ConsoleFlush();
    outputFile_ = Create(output_);
    errorsFile_ = Create(errors_);
    SetStdHandle(STD_OUTPUT_HANDLE, outputFile_);
    SetStdHandle(STD_ERROR_HANDLE, errorsFile_);
  }
  ~TStandardStreams() { Restore(); }
  TStandardStreams(const TStandardStreams&) = delete;
  TStandardStreams& operator=(const TStandardStreams&) = delete;

  // The program's pending output is flushed first; its failures stay with the test's seam.
  void Restore() {
    if (outputFile_ == nullptr) return;
    ConsoleFlush();
    SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
    SetStdHandle(STD_ERROR_HANDLE, savedErrors_);
    CloseHandle(outputFile_);
    CloseHandle(errorsFile_);
    outputFile_ = errorsFile_ = nullptr;
  }
  std::string Output() const { return test::ReadBytes(output_); }
  std::string Errors() const { return test::ReadBytes(errors_); }

 private:
  static HANDLE Create(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    return file;
  }

  test::TTempDir dir_;
  std::string output_;
  std::string errors_;
  HANDLE savedOutput_;
  HANDLE savedErrors_;
  HANDLE outputFile_ = nullptr;
  HANDLE errorsFile_ = nullptr;
};

class Win32ConsoleTest : public testing::Test {
 protected:
  void TearDown() override { ClearFaultPlan(); }
};

// A reader that went away is no failure of the program: the system says so as a broken pipe, or
// as a pipe that is being closed. The output stops there, quietly; nothing more is asked of the
// system, and the run's status stays its own.
TEST_F(Win32ConsoleTest, AClosedPipeEndsTheOutputQuietly) {
  for (const DWORD code : {DWORD{ERROR_BROKEN_PIPE}, DWORD{ERROR_NO_DATA}}) {
    SCOPED_TRACE(code);
    TStandardStreams streams;
    TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
    plan.Code = static_cast<int32_t>(code);
    SetFaultPlan(plan);
    ConsoleWrite("first line\r\n");
    ConsoleFlush();
    ConsoleWrite("second line\r\n");
    ConsoleFlush();
    EXPECT_EQ(FaultSeamCalls(), 1);
    EXPECT_FALSE(ConsoleRefused());
    streams.Restore();
    EXPECT_EQ(streams.Errors(), "");
    EXPECT_EQ(streams.Output(), "");
    ClearFaultPlan();
  }
}

// Any other failure is told, once.
TEST_F(Win32ConsoleTest, AnyOtherFailureOfTheOutputIsTold) {
  for (const DWORD code : {DWORD{ERROR_DISK_FULL}, DWORD{ERROR_WRITE_FAULT}}) {
    SCOPED_TRACE(code);
    TStandardStreams streams;
    TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
    plan.Code = static_cast<int32_t>(code);
    SetFaultPlan(plan);
    ConsoleWrite("line\r\n");
    ConsoleFlush();
    ConsoleWrite("line\r\n");
    ConsoleFlush();
    EXPECT_EQ(FaultSeamCalls(), 1);
    EXPECT_TRUE(ConsoleRefused());
    streams.Restore();
    const std::string said = std::string(ProgramName) + ": standard output: ";
    const std::string errors = streams.Errors();
    EXPECT_EQ(errors.substr(0, said.size()), said);
    EXPECT_EQ(errors.find("\r\n"), errors.size() - 2);
    ClearFaultPlan();
  }
}

// A wide text as the system writes it in a code page.
std::string InCodePage(UINT codePage, const std::wstring& text) {
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// A code page's text as the system reads it.
std::wstring FromCodePage(UINT codePage, const std::string& bytes) {
  const int size =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return text;
}

// The system's own text for a code, as Unicode, without its line end.
std::wstring SystemText(DWORD code) {
  wchar_t text[1024] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 1024, nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  return std::wstring(text, length);
}

// The reason for a refused output is the system's own text, in the OEM code page that the
// console shows: on a Russian system made so by the system from the ANSI text, elsewhere from
// the text as Unicode, so that a German system's umlauts are the console's, not 1252's.
TEST_F(Win32ConsoleTest, TheSystemsReasonIsWrittenInTheOemCodePage) {
  TStandardStreams streams;
  TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
  plan.Code = ERROR_DISK_FULL;
  SetFaultPlan(plan);
  ConsoleWrite("line\r\n");
  ConsoleFlush();
  streams.Restore();
  const std::wstring expected = SystemText(ERROR_DISK_FULL);
  ASSERT_FALSE(expected.empty());
  const LANGID language = PRIMARYLANGID(GetUserDefaultUILanguage());
  if (language == LANG_GERMAN || language == LANG_RUSSIAN) {
    // The case this is about: a text that is not ASCII.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](wchar_t c) { return c >= 0x80; }));
  }
  const std::string said = std::string(ProgramName) + ": standard output: ";
  const std::string errors = streams.Errors();
  ASSERT_GE(errors.size(), said.size() + 2);
  ASSERT_EQ(errors.substr(0, said.size()), said);
  ASSERT_EQ(errors.substr(errors.size() - 2), "\r\n");
  const std::string reason = errors.substr(said.size(), errors.size() - said.size() - 2);
  EXPECT_EQ(reason, InCodePage(CP_OEMCP, expected));
  EXPECT_EQ(FromCodePage(CP_OEMCP, reason), expected);
}

// The default page follows the console's buffer, which may be far taller than its window.
TEST_F(Win32ConsoleTest, TheRowsAreThoseOfTheConsolesBufferNotOfItsWindow) {
  TFaultPlan plan;
  plan.Reads = false;
  plan.Writes = false;
  plan.ConsoleBufferRows = 300;
  plan.ConsoleWindowRows = 25;
  SetFaultPlan(plan);
  EXPECT_EQ(ConsoleRows(), 300);
  plan.ConsoleBufferRows = 25;
  plan.ConsoleWindowRows = 25;
  SetFaultPlan(plan);
  EXPECT_EQ(ConsoleRows(), 25);
  ClearFaultPlan();
  // The tests' own standard output is no console.
  EXPECT_EQ(ConsoleRows(), 0);
}

// A listing of lines that each differ, in CP866: Cyrillic, box drawing and ASCII.
std::string LongListing(int lines) {
  std::string listing;
  for (int i = 0; i < lines; ++i) {
    std::string line = std::to_string(100000 + i) + " ";
    for (int k = 0; k < 60; ++k) line.push_back(static_cast<char>(0x80 + (i * 7 + k) % 0x80));
    listing += line + "\r\n";
  }
  return listing;
}

std::u16string Joined(const std::vector<std::u16string>& writes) {
  std::u16string all;
  for (const std::u16string& write : writes) all += write;
  return all;
}

// On a system whose code pages are not the Russian ones, a listing goes to the console as
// Unicode, converted piece by piece: every piece is written once, in order, also where the
// console takes only part of a write, and also past the output that is flushed by itself. The
// console of a Russian system gets the CP866 bytes themselves.
TEST_F(Win32ConsoleTest, ALongConsoleListingIsWrittenWholeAndInOrder) {
  const std::string listing = LongListing(1500);
  ASSERT_GT(listing.size(), ConsoleFlushSize + 8192);
  const std::wstring wide = FromCodePage(866, listing);
  const std::u16string expected(wide.begin(), wide.end());
  ASSERT_EQ(expected.size(), listing.size());
  for (const bool shortWrites : {false, true}) {
    SCOPED_TRACE(shortWrites ? "the console takes 1000 units of each write" : "whole writes");
    TStandardStreams streams;
    TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
    plan.From = shortWrites ? 1 : 0;
    plan.Short = true;
    plan.ShortCount = 1000;
    plan.ConsoleBufferRows = 25;
    plan.ConsoleWindowRows = 25;
    SetFaultPlan(plan);
    for (std::size_t at = 0; at < listing.size(); at += 68) ConsoleWrite(listing.substr(at, 68));
    ConsoleFlush();
    const std::vector<std::u16string> writes = FaultSeamConsoleWrites();
    ClearFaultPlan();
    streams.Restore();
    EXPECT_FALSE(ConsoleRefused());
    if (IsRussianSystem()) {
      EXPECT_TRUE(writes.empty());
      EXPECT_TRUE(streams.Output() == listing);
      continue;
    }
    EXPECT_EQ(streams.Output(), "");  // nothing went to the handle as bytes
    EXPECT_GE(writes.size(), (listing.size() + 8191) / 8192);
    const std::u16string shown = Joined(writes);
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected);
    for (const std::u16string& write : writes) EXPECT_LE(write.size(), 8192u);
  }
}

// ---- Host calls of the console that the seam fails -----------------------------------------

// The reason for a refused output is the system's text; without one it is the code's number, and
// when standard error takes nothing either, nothing is told. The output is refused all the same.
TEST_F(Win32ConsoleTest, TheReasonWithoutTheSystemsTextAndWithoutStandardError) {
  struct TCase {
    const char* What;
    THostCall Also;
    std::string Errors;
  };
  const TCase cases[] = {
      {"no system text", THostCall::SystemText,
       std::string(ProgramName) + ": standard output: error 112\r\n"},
      {"standard error fails", THostCall::ErrorWrite, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TStandardStreams streams;
    TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleWrite});
    plan.Code = ERROR_DISK_FULL;
    plan.AlwaysFailing = {c.Also};
    SetFaultPlan(plan);
    ConsoleWrite("line\r\n");
    ConsoleFlush();
    EXPECT_TRUE(ConsoleRefused());
    streams.Restore();
    EXPECT_EQ(streams.Errors(), c.Errors);
    ClearFaultPlan();
  }
}

// A console whose modes cannot be had is taken for a file: the CP866 bytes go to it as they are,
// whatever the code pages.
TEST_F(Win32ConsoleTest, AConsoleWhoseModesCannotBeHadTakesTheBytes) {
  TStandardStreams streams;
  TFaultPlan plan = OnlyCallsFail({THostCall::ConsoleModes});
  plan.ConsoleBufferRows = 25;
  plan.ConsoleWindowRows = 25;
  SetFaultPlan(plan);
  ConsoleWrite("\x8f\xe0\r\n");
  ConsoleFlush();
  const std::vector<std::u16string> writes = FaultSeamConsoleWrites();
  const int64_t faults = FaultSeamFaults();
  ClearFaultPlan();
  streams.Restore();
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(streams.Output(), "\x8f\xe0\r\n");
  // A Russian system writes the bytes without asking.
  EXPECT_EQ(faults, IsRussianSystem() ? 0 : 1);
}

}  // namespace
}  // namespace telq
