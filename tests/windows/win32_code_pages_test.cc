// The Win32 program's code pages on Windows itself, run under Wine in the Russian setting (OEM
// 866, ANSI 1251) and in a Latin one (OEM 437, ANSI 1252). Each test names the setting it is
// about and is skipped in the other.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "tests/helpers/dbf_builder.h"

namespace telq {
namespace {

constexpr const char* OutputVariable = "TELQ_ARGUMENTS_OUTPUT";
// The child's arguments that the test looks at follow this one.
constexpr const char* ArgumentsMark = "--telq-arguments";

bool IsRussianSystem() {
  return GetOEMCP() == 866 && GetACP() == 1251;
}

class LatinSetting : public testing::Test {
 protected:
  void SetUp() override {
    if (IsRussianSystem()) GTEST_SKIP() << "the system's code pages are the Russian ones";
  }
};

class RussianSetting : public testing::Test {
 protected:
  void SetUp() override {
    if (!IsRussianSystem()) GTEST_SKIP() << "the system's code pages are not the Russian ones";
  }
};

// The child's side: writes the host's arguments after the mark, one a line, to the parent's file.
TEST(Win32CodePagesChild, DISABLED_Arguments) {
  const char* output = std::getenv(OutputVariable);
  if (output == nullptr) GTEST_SKIP();
  const std::vector<std::string> arguments = HostArguments(__argc, __argv);
  std::string lines;
  bool marked = false;
  for (const std::string& argument : arguments) {
    if (marked) lines += argument + "\n";
    marked = marked || argument == ArgumentsMark;
  }
  test::WriteBytes(output, lines);
}

// This test program started again with the wide command line's text after the mark; what the
// child's HostArguments answered, one a line.
std::string ArgumentsOfChild(const std::wstring& text) {
  test::TTempDir dir;
  const std::string output = dir.File("arguments.txt");
  SetEnvironmentVariableA(OutputVariable, output.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=Win32CodePagesChild.DISABLED_Arguments"
                         L" --gtest_also_run_disabled_tests " +
                         std::wstring(ArgumentsMark, ArgumentsMark + strlen(ArgumentsMark)) + L" " +
                         text;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, 120000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
  }
  CloseHandle(nul);
  SetEnvironmentVariableA(OutputVariable, nullptr);
  return test::ReadBytes(output);
}

// фам, "ив€н ов" (one argument, with a character that neither CP866 nor 1251 has as a letter),
// Ё, an empty argument and U+1F600 (a surrogate pair).
const std::wstring TypedArguments =
    L"\x0444\x0430\x043c \"\x0438\x0432\x20ac\x043d \x043e\x0432\" "
    L"\x0401 \"\" \xd83d\xde00";

TEST_F(LatinSetting, ArgumentsComeFromTheWideCommandLineAsCp866) {
  // Not upper-cased yet; what CP866 lacks is "?", a surrogate pair one "?".
  EXPECT_EQ(ArgumentsOfChild(TypedArguments), "\xe4\xa0\xac\n\xa8\xa2?\xad \xae\xa2\n\xf0\n\n?\n");
}

TEST_F(RussianSetting, ArgumentsComeFromTheRunTimeInTheAnsiCodePage) {
  // 1251 has the euro sign at 0x88; the run time makes each half of the surrogate pair a "?".
  EXPECT_EQ(ArgumentsOfChild(TypedArguments),
            "\xf4\xe0\xec\n\xe8\xe2\x88\xed \xee\xe2\n\xa8\n\n??\n");
}

// Texts of the tables, as CP866: the system's capital of each character where CP866 has it.
struct TUpperCase {
  const char* Text;
  const char* Upper;
};
const TUpperCase Cp866Cases[] = {
    // фам иванов
    {"\xe4\xa0\xac \xa8\xa2\xa0\xad\xae\xa2", "\x94\x80\x8c \x88\x82\x80\x8d\x8e\x82"},
    // ъ ь ю ё ў, small and capital: 1252 would take Ъ Ь Ю for š œ ž and make them Š Œ Ž.
    {"\xea\xec\xee\xf1\xf7", "\x9a\x9c\x9e\xf0\xf6"},
    {"\x9a\x9c\x9e\xf0\xf6", "\x9a\x9c\x9e\xf0\xf6"},
    // р..я, which 1252 reads as accented Latin letters.
    {"\xe0\xe5\xef", "\x90\x95\x9f"},
    // Box drawing, a block, №, the no-break space: no case.
    {"\xb0\xdb\xfc\xff", "\xb0\xdb\xfc\xff"},
    {"abc xyz 123", "ABC XYZ 123"},
};

TEST_F(LatinSetting, TextsAreUpperCasedAsCp866Characters) {
  for (const TUpperCase& c : Cp866Cases) {
    SCOPED_TRACE(c.Text);
    std::string text = c.Text;
    HostUpperBuffer(text.data(), text.size());
    EXPECT_EQ(text, c.Upper);
    EXPECT_EQ(UpperText(c.Text), c.Upper);
    // The arguments are CP866 already: only upper-cased.
    EXPECT_EQ(HostUpperToOem(c.Text), c.Upper);
    EXPECT_EQ(HostToOem(c.Text), c.Text);
  }
}

TEST_F(LatinSetting, FileNamesKeepTheAnsiRule) {
  // à š in 1252 become À Š; as CP866 the same bytes are р and Ъ.
  std::string name = "ats\xe0\x9a.dbf";
  HostUpperName(name.data(), name.size());
  EXPECT_EQ(name, "ATS\xc0\x8a.DBF");
  EXPECT_EQ(UpperNameText("ats\xe0\x9a.dbf"), "ATS\xc0\x8a.DBF");
  EXPECT_EQ(TrimSetUpper(" \"ats\xe0\" ", MakeByteSet(" \"")), "ATS\xc0");
  EXPECT_EQ(UpperText("ats\xe0\x9a.dbf"), "ATS\x90\x9a.DBF");
}

TEST_F(RussianSetting, TextsAndNamesAreUpperCasedByTheAnsiCodePage) {
  // The 1251 bytes of фам ёж and their capitals; texts and names alike.
  const std::string text = "\xf4\xe0\xec \xb8\xe6 abc";
  const std::string upper = "\xd4\xc0\xcc \xa8\xc6 ABC";
  EXPECT_EQ(UpperText(text), upper);
  EXPECT_EQ(UpperNameText(text), upper);
  EXPECT_EQ(HostUpperToOem(text), "\x94\x80\x8c \xf0\x86 ABC");
}

// The engine's text helpers go through the system's upper-casing, and the date style is the
// regional setting's (dd.MM.yyyy), chosen at start-up.
TEST_F(RussianSetting, TheEnginesTextsAndDatesFollowTheSetting) {
  EXPECT_EQ(UpperText("\xe0\xe1\xe2"), "\xc0\xc1\xc2");
  EXPECT_EQ(DateStyle, 4);
}

}  // namespace
}  // namespace telq
