// The platform services of the Win32 program on Windows itself: kernel32, user32 and shell32
// calls, the thread's last-error value as the last-error cell, "\" and ":" as the name
// delimiters.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, on which it rests.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/cp866.h"
#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"
#include "engine/platform/program_start.h"

static_assert(telq::IsW32, "the Windows platform layer serves the Win32 program only");

namespace telq {

namespace {

// Win32 handles are sign-extended 32-bit values, so they survive the trip through THandle.
HANDLE ToHandle(THandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

THandle FromHandle(HANDLE handle) {
  return static_cast<THandle>(reinterpret_cast<intptr_t>(handle));
}

// Stands for the failed call: sets the last error and answers -1.
int32_t Refuse(DWORD code) {
  SetLastError(code);
  return -1;
}

// A handle the engine never hands out (0 is its "closed"): refused before it reaches the system.
bool IsBadHandle(THandle handle) {
  return handle == 0 || handle == BadHandle;
}

// 0 for a name the file calls may take, else the code that refuses it. The engine's names pass
// through a 260-byte buffer, and a zero byte would cut the name short.
DWORD CheckName(const std::string& name) {
  if (name.size() > FileNameLimit) return ERROR_FILENAME_EXCED_RANGE;
  if (name.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  return 0;
}

template <THostCall Call>
THandle OpenFile(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
  if (const DWORD code = CheckName(name)) return Refuse(code);
  if (const int32_t code = SeamFault<Call>()) [[unlikely]] {
    return Refuse(static_cast<DWORD>(code));
  }
  const DWORD before = GetLastError();
  HANDLE handle = CreateFileA(name.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return BadHandle;
  // CREATE_ALWAYS says ERROR_ALREADY_EXISTS on success; a call that succeeds leaves the cell.
  SetLastError(before);
  return FromHandle(handle);
}

// The code of a call that answers it, which the seam fails with code: the thread's last error
// holds it too, as after a failed system call.
int32_t RefuseWithCode(int32_t code) {
  SetLastError(static_cast<DWORD>(code));
  return code;
}

// The host's pointer moved: by a seek, or by a truncation on its way.
template <THostCall Call>
int32_t SeekHandle(THandle handle, int32_t offset, DWORD method) {
  if (const int32_t code = SeamFault<Call>(handle)) [[unlikely]] {
    return Refuse(static_cast<DWORD>(code));
  }
  const DWORD position = SetFilePointer(ToHandle(handle), offset, nullptr, method);
  if (position == INVALID_SET_FILE_POINTER) return -1;
  // Positions are 32-bit signed and -1 is the failure answer: a file past 2 GiB is refused
  // rather than read as a negative position.
  if (position > static_cast<DWORD>(INT32_MAX)) return Refuse(ERROR_INVALID_PARAMETER);
  return static_cast<int32_t>(position);
}

// Locks that the file's system does not keep are "not supported", code 1.
int32_t LockOutcome(BOOL done) {
  if (done) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
    code = CodeNoLocks;
    SetLastError(code);
  }
  return static_cast<int32_t>(code);
}

// ---- Code pages ----------------------------------------------------------------------------

constexpr UINT RussianOemCodePage = 866;
constexpr UINT RussianAnsiCodePage = 1251;

// On a Russian system the bytes pass as they are: the arguments arrive in 1251, the system turns
// them into 866, and the console shows 866. Elsewhere the program meets each boundary itself.
bool IsRussianSetting() {
  static const bool russian = GetOEMCP() == RussianOemCodePage && GetACP() == RussianAnsiCodePage;
  return russian;
}

// A wide text in CP866; a character that CP866 lacks, a surrogate pair among them, is "?".
std::string WideToOem(const wchar_t* text) {
  std::string oem;
  for (const wchar_t* p = text; *p != 0; ++p) {
    const char32_t unit = static_cast<char16_t>(*p);
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000;
    if (pair) ++p;
    oem.push_back(pair ? '?' : OemOf(unit));
  }
  return oem;
}

// The arguments after the program's own path, from the wide command line; none when the system
// cannot split it.
std::optional<std::vector<std::string>> WideArguments() {
  int count = 0;
  if (const int32_t code = SeamFault<THostCall::WideArguments>()) [[unlikely]] {
    SetLastError(static_cast<DWORD>(code));
    return std::nullopt;
  }
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::nullopt;
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToOem(wide[i]));
  LocalFree(wide);
  return arguments;
}

// The system's upper-casing of CP866 text, one byte to one. Each CP866 character upper-cases to
// one character, so CharUpperBuffW of all 256 of them, once, gives a table for every text; a
// capital that CP866 lacks leaves the byte as it was.
const std::array<uint8_t, 256>& OemUpperTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<wchar_t, 256> wide{};
    for (int b = 0; b < 256; ++b) {
      wide[b] = static_cast<wchar_t>(Cp866CodePoint(static_cast<uint8_t>(b)));
    }
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    std::array<uint8_t, 256> upper{};
    for (int b = 0; b < 256; ++b) {
      const int capital = Cp866ByteOf(static_cast<char16_t>(wide[b]));
      upper[b] = static_cast<uint8_t>(capital < 0 ? b : capital);
    }
    return upper;
  }();
  return table;
}

void UpperOemBuffer(char* buffer, std::size_t length) {
  const std::array<uint8_t, 256>& upper = OemUpperTable();
  for (std::size_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>(upper[static_cast<uint8_t>(buffer[i])]);
  }
}

// ---- Console -------------------------------------------------------------------------------

std::string& PendingOutput() {
  static auto* pending = new std::string;
  return *pending;
}

// Standard output takes nothing more: it refused bytes (outputRefused), or its pipe was closed.
bool outputStopped = false;
bool outputRefused = false;

constexpr DWORD SystemMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The system's text for code in the ANSI code page, made OEM by the system's own conversion:
// the Russian system's way.
std::optional<std::string> AnsiSystemText(DWORD code) {
  char* text = nullptr;
  if (SeamFault<THostCall::SystemText>() != 0) [[unlikely]]
    return std::nullopt;
  const DWORD length = FormatMessageA(SystemMessageFlags, nullptr, code, 0,
                                      reinterpret_cast<char*>(&text), 0, nullptr);
  std::optional<std::string> reason;
  if (length > 0 && text != nullptr) reason = HostToOem(std::string(text, length));
  if (text != nullptr) LocalFree(text);
  return reason;
}

// The system's text for code had as Unicode and written in the OEM code page: the ANSI text
// of another system is not in the OEM one, whose characters its console shows.
std::optional<std::string> WideSystemText(DWORD code) {
  wchar_t* text = nullptr;
  if (SeamFault<THostCall::SystemText>() != 0) [[unlikely]]
    return std::nullopt;
  const DWORD length = FormatMessageW(SystemMessageFlags, nullptr, code, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::optional<std::string> reason;
  if (length > 0 && text != nullptr) {
    const int size = WideCharToMultiByte(CP_OEMCP, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size > 0) {
      std::string oem(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_OEMCP, 0, text, static_cast<int>(length), oem.data(), size, nullptr,
                          nullptr);
      reason = std::move(oem);
    }
  }
  if (text != nullptr) LocalFree(text);
  return reason;
}

// The system's text for code in the OEM code page, the console's, without its line end.
std::string SystemReason(DWORD code) {
  std::string reason = (IsRussianSetting() ? AnsiSystemText(code) : WideSystemText(code))
                           .value_or("error " + std::to_string(code));
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

// A standard handle of the process; INVALID_HANDLE_VALUE when the system gives none.
HANDLE StandardHandle(DWORD which) {
  if (const int32_t code = SeamFault<THostCall::StandardHandle>()) [[unlikely]] {
    SetLastError(static_cast<DWORD>(code));
    return INVALID_HANDLE_VALUE;
  }
  return GetStdHandle(which);
}

// Standard output failed with code: the output stops, and unless its pipe was closed (the
// reader went away, which is no failure of the program) the program says why, once, on
// standard error.
void StopOutput(DWORD code) {
  outputStopped = true;
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) return;
  outputRefused = true;
  const std::string line =
      std::string(ProgramName) + ": standard output: " + SystemReason(code) + LineEnd;
  HANDLE errors = StandardHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  // Nowhere is left to tell that this write failed.
  if (errors != INVALID_HANDLE_VALUE && errors != nullptr &&
      SeamFault<THostCall::ErrorWrite>(FromHandle(errors)) == 0) {
    WriteFile(errors, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

// Moves size units to standard output out, at most most in one call of writeChunk(at, count,
// written), which answers whether the system took them; the first failure stops the output.
template <class TWriteChunk>
void WriteOutput(HANDLE out, std::size_t size, std::size_t most, TWriteChunk writeChunk) {
  std::size_t done = 0;
  while (done < size && !outputStopped) {
    auto chunk = static_cast<int32_t>(std::min(size - done, most));
    DWORD written = 0;
    if (const int32_t code = SeamFault<THostCall::ConsoleWrite>(FromHandle(out), chunk))
        [[unlikely]] {
      SetLastError(static_cast<DWORD>(code));
    } else if (writeChunk(done, static_cast<DWORD>(chunk), written) && written == 0) {
      // A write that moves nothing would never end.
      SetLastError(ERROR_WRITE_FAULT);
    }
    if (written == 0) {
      StopOutput(GetLastError());
      return;
    }
    done += written;
  }
}

void WriteAll(HANDLE out, const char* data, std::size_t size) {
  WriteOutput(out, size, std::size_t{1} << 20, [&](std::size_t at, DWORD count, DWORD& written) {
    return WriteFile(out, data + at, count, &written, nullptr) != FALSE;
  });
}

// The modes of a console handle; false for a handle that is no console.
bool ConsoleModes(HANDLE handle, DWORD& mode) {
  if (const int32_t code = SeamFault<THostCall::ConsoleModes>(FromHandle(handle))) [[unlikely]] {
    SetLastError(static_cast<DWORD>(code));
    return false;
  }
  return GetConsoleMode(handle, &mode) != FALSE;
}

bool IsConsole(HANDLE out) {
  DWORD mode = 0;
  TSeamConsole seam;
  if (SeamConsole(seam)) [[unlikely]]
    return SeamFault<THostCall::ConsoleModes>(FromHandle(out)) == 0;
  return ConsoleModes(out, mode);
}

// WriteConsoleW, or the same units to the console that a test's seam stands in.
bool WriteConsoleUnits(HANDLE out, const wchar_t* units, DWORD count, DWORD& written) {
  TSeamConsole seam;
  if (SeamConsole(seam)) [[unlikely]] {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    written = static_cast<DWORD>(TSeamHook::Installed()->Shown(
        reinterpret_cast<const char16_t*>(units), static_cast<int32_t>(count)));
    return true;
  }
  return WriteConsoleW(out, units, count, &written, nullptr) != FALSE;
}

// The screen buffer of the console on standard output: the host's, or the one that a test's
// seam stands in, its window at the buffer's top.
bool ScreenBufferInfo(HANDLE out, CONSOLE_SCREEN_BUFFER_INFO& info) {
  if (const int32_t code = SeamFault<THostCall::TerminalSize>(FromHandle(out))) [[unlikely]] {
    SetLastError(static_cast<DWORD>(code));
    return false;
  }
  TSeamConsole seam;
  if (SeamConsole(seam)) [[unlikely]] {
    info = {};
    info.dwSize.X = 80;
    info.dwSize.Y = seam.BufferRows;
    info.srWindow.Right = 79;
    info.srWindow.Bottom = static_cast<SHORT>(seam.WindowRows - 1);
    return true;
  }
  return GetConsoleScreenBufferInfo(out, &info) != FALSE;
}

// CP866 bytes to a console as the characters they stand for, whatever its code page.
void WriteConsoleOem(HANDLE out, const char* data, std::size_t size) {
  constexpr std::size_t Piece = 8192;
  std::wstring wide;
  while (size > 0 && !outputStopped) {
    const std::size_t count = std::min(size, Piece);
    wide.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      wide[i] = static_cast<wchar_t>(Cp866CodePoint(static_cast<uint8_t>(data[i])));
    }
    WriteOutput(out, count, count, [&](std::size_t at, DWORD units, DWORD& written) {
      return WriteConsoleUnits(out, wide.data() + at, units, written);
    });
    data += count;
    size -= count;
  }
}

// ---- File guard ----------------------------------------------------------------------------

HANDLE fileGuard = nullptr;

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

void PlatformStartup() {
  FlushConsoleAtExit();
}

// ---- File calls ----------------------------------------------------------------------------

THandle OsOpen(const std::string& name, uint8_t mode) {
  DWORD access;
  switch (mode & ModeWin32AccessBits) {
    case ModeRead:
      access = GENERIC_READ;
      break;
    case ModeWrite:
      access = GENERIC_WRITE;
      break;
    case ModeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      return Refuse(ERROR_INVALID_PARAMETER);
  }
  DWORD share;
  switch (mode >> ModeSharingShift) {
    case ShareCompatible:
    case ShareDenyAll:
      share = 0;
      break;
    case ShareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case ShareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case ShareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      // No sharing mode of DOS's has these bits.
      return Refuse(ERROR_INVALID_PARAMETER);
  }
  return OpenFile<THostCall::Open>(name, access, share, OPEN_EXISTING);
}

THandle OsCreate(const std::string& name) {
  NoteObservableMoment();
  return OpenFile<THostCall::Create>(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

int32_t OsRead(THandle handle, void* buffer, int32_t count) {
  if (IsBadHandle(handle)) return Refuse(ERROR_INVALID_HANDLE);
  if (count < 0 || (buffer == nullptr && count > 0)) return Refuse(ERROR_INVALID_PARAMETER);
  if (const int32_t code = SeamFault<THostCall::Read>(handle, count)) [[unlikely]] {
    return Refuse(static_cast<DWORD>(code));
  }
  DWORD done = 0;
  if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t OsWrite(THandle handle, const void* buffer, int32_t count) {
  NoteObservableMoment();
  if (IsBadHandle(handle)) return Refuse(ERROR_INVALID_HANDLE);
  if (count < 0 || (buffer == nullptr && count > 0)) return Refuse(ERROR_INVALID_PARAMETER);
  if (const int32_t code = SeamFault<THostCall::Write>(handle, count)) [[unlikely]] {
    return Refuse(static_cast<DWORD>(code));
  }
  DWORD done = 0;
  if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t OsSeek(THandle handle, int32_t offset, int origin) {
  if (IsBadHandle(handle)) return Refuse(ERROR_INVALID_HANDLE);
  DWORD method;
  switch (origin) {
    case SeekFromStart:
      method = FILE_BEGIN;
      break;
    case SeekFromCurrent:
      method = FILE_CURRENT;
      break;
    case SeekFromEnd:
      method = FILE_END;
      break;
    default:
      return Refuse(ERROR_INVALID_PARAMETER);
  }
  if (method == FILE_END) return SeekHandle<THostCall::Size>(handle, offset, method);
  return SeekHandle<THostCall::Seek>(handle, offset, method);
}

void OsClose(THandle handle) {
  if (IsBadHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  // A close that the seam fails lets the handle go all the same, so that a test leaves none
  // behind.
  const int32_t seamCode = SeamFault<THostCall::Close>(handle);
  if (CloseHandle(ToHandle(handle)) && seamCode != 0) [[unlikely]] {
    SetLastError(static_cast<DWORD>(seamCode));
  }
}

bool OsTruncate(THandle handle, int32_t position) {
  NoteObservableMoment();
  if (IsBadHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (SeekHandle<THostCall::TruncateSeek>(handle, position, FILE_BEGIN) == -1) return false;
  if (const int32_t code = SeamFault<THostCall::Truncate>(handle)) [[unlikely]] {
    SetLastError(static_cast<DWORD>(code));
    return false;
  }
  return SetEndOfFile(ToHandle(handle)) != FALSE;
}

int32_t OsCommit(THandle handle) {
  if (IsBadHandle(handle)) return static_cast<int32_t>(ERROR_INVALID_HANDLE);
  if (const int32_t code = SeamFault<THostCall::Commit>(handle)) [[unlikely]] {
    return RefuseWithCode(code);
  }
  if (FlushFileBuffers(ToHandle(handle))) return 0;
  return static_cast<int32_t>(GetLastError());
}

int32_t OsLock(THandle handle, uint32_t offset, uint32_t length) {
  NoteObservableMoment();
  if (IsBadHandle(handle)) return static_cast<int32_t>(ERROR_INVALID_HANDLE);
  if (const int32_t code = SeamFault<THostCall::Lock>(handle)) [[unlikely]] {
    return RefuseWithCode(code);
  }
  return LockOutcome(LockFile(ToHandle(handle), offset, 0, length, 0));
}

int32_t OsUnlock(THandle handle, uint32_t offset, uint32_t length) {
  NoteObservableMoment();
  if (IsBadHandle(handle)) return static_cast<int32_t>(ERROR_INVALID_HANDLE);
  if (const int32_t code = SeamFault<THostCall::Unlock>(handle)) [[unlikely]] {
    return RefuseWithCode(code);
  }
  return LockOutcome(UnlockFile(ToHandle(handle), offset, 0, length, 0));
}

int32_t OsAttributes(const std::string& name) {
  if (const DWORD code = CheckName(name)) return Refuse(code);
  if (const int32_t code = SeamFault<THostCall::Attributes>()) [[unlikely]] {
    return Refuse(static_cast<DWORD>(code));
  }
  const DWORD attributes = GetFileAttributesA(name.c_str());
  // INVALID_FILE_ATTRIBUTES and every other answer with the top bit set.
  if ((attributes & 0x80000000u) != 0) return -1;
  return static_cast<int32_t>(attributes);
}

bool FileExists(const std::string& name) {
  return OsAttributes(name) != -1;
}

// Windows finds a name in any case by itself.
std::string HostSpelling(const std::string& name) {
  return name;
}

// ---- Last-error cell -----------------------------------------------------------------------

int32_t TakeOsError() {
  const DWORD code = GetLastError();
  SetLastError(0);
  return static_cast<int32_t>(code);
}

void PutOsError(int32_t code) {
  SetLastError(static_cast<DWORD>(code));
}

// ---- File names ----------------------------------------------------------------------------

std::string ExpandName(const std::string& name) {
  // A network name, or a colon past a drive letter (a device or stream name), stays unchanged.
  if (name.find("\\\\") != std::string::npos) return name;
  const std::size_t colon = name.find(':');
  if (colon != std::string::npos && colon >= 2) return name;
  if (name.empty() || name.find('\0') != std::string::npos) return name;
  std::string full(MAX_PATH, '\0');
  for (;;) {
    if (const int32_t code = SeamFault<THostCall::FullPath>()) [[unlikely]] {
      SetLastError(static_cast<DWORD>(code));
      return name;
    }
    const DWORD length =
        GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // Without a full path the name goes on as it is; the file calls judge it.
    if (length == 0) return name;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    // The answer is then the size needed, the zero included.
    full.assign(length, '\0');
  }
}

bool IsNameDelimiter(char c) {
  return c == '\\' || c == ':';
}

// ---- Clock, waiting, keyboard --------------------------------------------------------------

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  year = now.wYear;
  month = now.wMonth;
  day = now.wDay;
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) {
  if (SeamTime(hour, minute, second, fraction)) [[unlikely]]
    return;
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  hour = now.wHour;
  minute = now.wMinute;
  second = now.wSecond;
  fraction = now.wMilliseconds;
}

void YieldWhileWaiting() {
  MSG message;
  // A call that fails, by the seam, is taken as an empty queue.
  while (SeamFault<THostCall::Pause>() == 0 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A quit ends the program with the code it carries; the exit procedures still run.
    if (message.message == WM_QUIT) std::exit(static_cast<int>(message.wParam));
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The Win32 program asks for no key; this serves callers that share the interface. One key
// without echo from the console, else one byte of standard input; 0 at its end.
uint8_t ReadKey() {
  ConsoleFlush();
  NoteObservableMoment();
  HANDLE in = StandardHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return 0;
  DWORD mode = 0;
  const bool console = ConsoleModes(in, mode);
  if (console) SetConsoleMode(in, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  char key = 0;
  DWORD got = 0;
  // A read that fails answers as one at the end of the input.
  if (SeamFault<THostCall::KeyRead>(FromHandle(in)) != 0 || !ReadFile(in, &key, 1, &got, nullptr) ||
      got != 1) {
    key = 0;
  }
  if (console) SetConsoleMode(in, mode);
  return static_cast<uint8_t>(key);
}

// ---- File guard ----------------------------------------------------------------------------

void FileGuardCreate() {
  // Unnamed and not owned; a thread that holds a mutex may take it again.
  // Without one the program goes on unguarded: it has one thread.
  if (fileGuard == nullptr && SeamFault<THostCall::GuardCreate>() == 0) {
    fileGuard = CreateMutexA(nullptr, FALSE, nullptr);
  }
}

void FileGuardEnter() {
  if (fileGuard == nullptr) FileGuardCreate();
  if (fileGuard != nullptr) WaitForSingleObject(fileGuard, INFINITE);
}

void FileGuardLeave() {
  if (fileGuard != nullptr) ReleaseMutex(fileGuard);
}

void FileGuardDestroy() {
  if (fileGuard == nullptr) return;
  CloseHandle(fileGuard);
  fileGuard = nullptr;
}

// ---- Program and console -------------------------------------------------------------------

std::string ProgramPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    if (const int32_t code = SeamFault<THostCall::ProgramPath>()) [[unlikely]] {
      SetLastError(static_cast<DWORD>(code));
      return {};
    }
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that filled the buffer may have been cut.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.assign(path.size() * 2, '\0');
  }
}

std::vector<std::string> HostArguments(int argc, char** argv) {
  if (IsRussianSetting()) return RunTimeArguments(argc, argv);
  // The ANSI code page of another system has no Cyrillic.
  if (auto wide = WideArguments()) return *std::move(wide);
  return RunTimeArguments(argc, argv);
}

std::string HostToOem(std::string_view text) {
  // The arguments of another system arrive as CP866 already.
  if (!IsRussianSetting()) return std::string(text);
  std::string oem(text.size(), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    // The ANSI and OEM code pages of one system have the same width, so chunk bytes in give
    // chunk bytes out.
    CharToOemBuffA(text.data() + done, oem.data() + done, chunk);
    done += chunk;
  }
  return oem;
}

void HostUpperName(char* buffer, std::size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    CharUpperBuffA(buffer, chunk);
    buffer += chunk;
    length -= chunk;
  }
}

void HostUpperBuffer(char* buffer, std::size_t length) {
  // The ANSI rule of another system would take the CP866 bytes for its own letters.
  if (IsRussianSetting()) {
    HostUpperName(buffer, length);
  } else {
    UpperOemBuffer(buffer, length);
  }
}

std::string HostUpperToOem(std::string_view text) {
  // Every byte is a character of the arguments' code page.
  std::string upper(text);
  HostUpperBuffer(upper.data(), upper.size());
  return HostToOem(upper);
}

void ConsoleWrite(std::string_view text) {
  // The program's CP866 bytes go out as they are: the console of a Russian system shows them.
  std::string& pending = PendingOutput();
  pending.append(text);
  if (pending.size() >= ConsoleFlushSize) ConsoleFlush();
}

void ConsoleWriteEach(std::span<const std::string_view> texts) {
  for (const std::string_view text : texts) ConsoleWrite(text);
}

void ConsoleWriteJoined(std::span<const std::string_view> texts) {
  std::string& pending = PendingOutput();
  for (const std::string_view text : texts) pending.append(text);
  if (pending.size() >= ConsoleFlushSize) ConsoleFlush();
}

void ConsoleFlush() {
  std::string& pending = PendingOutput();
  if (pending.empty()) return;
  NoteObservableMoment();
  HANDLE out = StandardHandle(STD_OUTPUT_HANDLE);
  if (out != INVALID_HANDLE_VALUE && out != nullptr) {
    // A file or a pipe gets the CP866 bytes everywhere.
    if (!IsRussianSetting() && IsConsole(out)) {
      WriteConsoleOem(out, pending.data(), pending.size());
    } else {
      WriteAll(out, pending.data(), pending.size());
    }
  }
  pending.clear();
}

bool ConsoleRefused() {
  return outputRefused;
}

void TSeamHook::ForgetConsoleRefusal() {
  outputStopped = false;
  outputRefused = false;
}

int32_t ConsoleRows() {
  HANDLE out = StandardHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return 0;
  SetConsoleActiveScreenBuffer(out);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  // Output that goes to a pipe or a file has no screen buffer.
  if (!ScreenBufferInfo(out, info)) return 0;
  // The height of the whole buffer, not of the window.
  return info.dwSize.Y;
}

TRegionalDate RegionalDateFormat() {
  TRegionalDate date;
  char pattern[80] = {};
  // A setting the system cannot give leaves its part of the answer empty.
  if (SeamFault<THostCall::DateFormat>() == 0 &&
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern) > 0) {
    const char first = pattern[0];
    if (first == 'd' || first == 'D') date.FirstField = 'D';
    if (first == 'M' || first == 'm') date.FirstField = 'M';
    if (first == 'y' || first == 'Y') date.FirstField = 'Y';
  }
  char separator[8] = {};
  if (SeamFault<THostCall::DateFormat>() == 0 &&
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, separator, sizeof separator) > 0) {
    date.Separator = separator[0];
  }
  return date;
}

}  // namespace telq
