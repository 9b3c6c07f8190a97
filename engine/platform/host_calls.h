// The host calls of the platform layers, one table for both: each call's id, how its failure
// reaches the last-error cell, and the code it fails with when a test's seam fails it
// (fault_seam.h). Every call that a platform layer makes of the operating system and whose
// failure it handles goes through the seam by its id, at the call, so that a test can fail each
// one: the file calls themselves, their inner steps (name resolution, the checks and moves inside
// an open, the position a seek left pending), and the calls outside the files (the full path,
// the program's own path, the console, the key wait, the pause of a retry window, the locale).
// An id names a role: where both hosts have a call for it, the row names both.
//
// Left out, as they have no failure a layer could handle: the clock (clock_gettime of the
// real-time clock, GetLocalTime; a test's seam sets the time of day itself), the conversions of
// the C library and of user32 (mbrtowc, iconv on an open converter, CharUpperBuffA), and the calls
// whose outcome nothing looks at: a close on a failure's road, closedir, the terminal's and the
// console's settings given back, F_SETFL that lifts O_NONBLOCK from a regular file, the guard's
// wait and release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/base/error_codes.h"
#include "engine/build.h"

namespace telq {

enum class THostCall : uint8_t {
  // The file calls.
  Open,
  Create,
  Read,
  Write,
  Seek,
  // The seek to the end by which the size is had.
  Size,
  Close,
  Truncate,
  Commit,
  Lock,
  Unlock,
  Attributes,
  // Steps of the file calls.
  NameLookup,
  DirectoryOpen,
  DirectoryRead,
  ParentLookup,
  CreateCheck,
  OpenedInfo,
  HandleRaise,
  HandleFlags,
  HandleProbe,
  PendingSeek,
  TruncateSeek,
  AccessCheck,
  // Outside the file calls.
  FullPath,
  ProgramPath,
  Pause,
  // One write of the gathered output to standard output.
  ConsoleWrite,
  ErrorWrite,
  TerminalSize,
  ConsoleModes,
  TerminalOpen,
  KeyRead,
  SignalCatch,
  Locale,
  Converter,
  DateFormat,
  StandardHandle,
  WideArguments,
  SystemText,
  GuardCreate,
};

// How a failed call's code reaches the last-error cell.
enum class TErrorFamily : uint8_t {
  // The handle calls: the DOS program clears its cell before the call and keeps the code of a
  // failure there; the Win32 program's thread value holds it.
  CellKept,
  // The commit, the locks and the attribute query: the DOS program's cell is left as it was, the
  // call answers its code (the attribute query only -1); the Win32 program's value holds it.
  CellLeft,
  // A step of a file call: its failure becomes that call's, and reaches the cell as that call's.
  Step,
  // Outside the file calls: the failure shows in what the operation answers (an empty path, no
  // rows, output that stops), never in the cell of a POSIX host.
  Outside,
};

struct THostCallRow {
  THostCall Id;
  const char* Name;
  TErrorFamily Family;
  // The call's common failure in this build, as the last-error cell would hold it.
  TCode Failure;
  // The host's own call of each platform layer; none where that layer has no such step.
  const char* Posix;
  const char* Win32;
};

inline constexpr THostCallRow HostCalls[] = {
    // id, family, failure, POSIX, Win32
    {THostCall::Open, "Open", TErrorFamily::CellKept, CodeFileNotFound, "open", "CreateFileA"},
    {THostCall::Create, "Create", TErrorFamily::CellKept, CodeAccessDenied, "open", "CreateFileA"},
    {THostCall::Read, "Read", TErrorFamily::CellKept, CodeGeneralFailure, "pread", "ReadFile"},
    {THostCall::Write, "Write", TErrorFamily::CellKept, CodeDiskFull, "write", "WriteFile"},
    {THostCall::Seek, "Seek", TErrorFamily::CellKept, CodeBadArgument, "lseek", "SetFilePointer"},
    {THostCall::Size, "Size", TErrorFamily::CellKept, CodeBadArgument, "lseek", "SetFilePointer"},
    {THostCall::Close, "Close", TErrorFamily::CellKept, CodeBadHandle, "close", "CloseHandle"},
    {THostCall::Truncate, "Truncate", TErrorFamily::CellKept, CodeAccessDenied, "ftruncate",
     "SetEndOfFile"},
    {THostCall::Commit, "Commit", TErrorFamily::CellLeft, CodeGeneralFailure, "fsync",
     "FlushFileBuffers"},
    {THostCall::Lock, "Lock", TErrorFamily::CellLeft, CodeLockViolation, "fcntl", "LockFile"},
    {THostCall::Unlock, "Unlock", TErrorFamily::CellLeft, CodeNotLocked, "fcntl", "UnlockFile"},
    {THostCall::Attributes, "Attributes", TErrorFamily::CellLeft, CodeFileNotFound, "stat",
     "GetFileAttributesA"},
    // Each component of a name as written; ENOENT (CodeFileNotFound) sends the resolution to the
    // directory's entries, any other failure leaves the rest of the name as written.
    {THostCall::NameLookup, "NameLookup", TErrorFamily::Step, CodeAccessDenied, "fstatat", nullptr},
    {THostCall::DirectoryOpen, "DirectoryOpen", TErrorFamily::Step, CodeAccessDenied, "opendir",
     nullptr},
    {THostCall::DirectoryRead, "DirectoryRead", TErrorFamily::Step, CodeGeneralFailure, "readdir",
     nullptr},
    // The directory of a name that is not found: "path not found" when it cannot be had.
    {THostCall::ParentLookup, "ParentLookup", TErrorFamily::Step, CodeFileNotFound, "stat",
     nullptr},
    // Whether the file that a create would empty is read-only.
    {THostCall::CreateCheck, "CreateCheck", TErrorFamily::Step, CodeAccessDenied, "stat", nullptr},
    {THostCall::OpenedInfo, "OpenedInfo", TErrorFamily::Step, CodeGeneralFailure, "fstat", nullptr},
    // A new handle above the standard streams, for one that came out as 0, 1 or 2.
    {THostCall::HandleRaise, "HandleRaise", TErrorFamily::Step, CodeTooManyOpen, "fcntl", nullptr},
    // The access of a handle, which a truncation and a lock look at.
    {THostCall::HandleFlags, "HandleFlags", TErrorFamily::Step, CodeBadHandle, "fcntl", nullptr},
    // Whether a handle whose transfer the host refused as a bad handle is open at all.
    {THostCall::HandleProbe, "HandleProbe", TErrorFamily::Step, CodeBadHandle, "fcntl", nullptr},
    // The move of the host's pointer to where the last seek left the handle.
    {THostCall::PendingSeek, "PendingSeek", TErrorFamily::Step, CodeBadArgument, "lseek", nullptr},
    {THostCall::TruncateSeek, "TruncateSeek", TErrorFamily::Step, CodeBadArgument, "lseek",
     "SetFilePointer"},
    // Whether this user may write a file, for its read-only attribute.
    {THostCall::AccessCheck, "AccessCheck", TErrorFamily::Step, CodeAccessDenied, "faccessat",
     nullptr},
    {THostCall::FullPath, "FullPath", TErrorFamily::Outside, CodeGeneralFailure, "getcwd",
     "GetFullPathNameA"},
    {THostCall::ProgramPath, "ProgramPath", TErrorFamily::Outside, CodeFileNotFound, "readlink",
     "GetModuleFileNameA"},
    // The wait step of a retry window.
    {THostCall::Pause, "Pause", TErrorFamily::Outside, CodeGeneralFailure, "nanosleep",
     "PeekMessageA"},
    {THostCall::ConsoleWrite, "ConsoleWrite", TErrorFamily::Outside, CodeDiskFull, "write",
     "WriteFile, WriteConsoleW"},
    // The line that tells why standard output stopped.
    {THostCall::ErrorWrite, "ErrorWrite", TErrorFamily::Outside, CodeBadHandle, "write",
     "WriteFile"},
    {THostCall::TerminalSize, "TerminalSize", TErrorFamily::Outside, CodeBadHandle, "ioctl",
     "GetConsoleScreenBufferInfo"},
    // The settings of the terminal of a key wait; in the Win32 layer also whether standard
    // output is a console.
    {THostCall::ConsoleModes, "ConsoleModes", TErrorFamily::Outside, CodeBadHandle, "tcgetattr",
     "GetConsoleMode"},
    {THostCall::TerminalOpen, "TerminalOpen", TErrorFamily::Outside, CodeGeneralFailure, "open",
     nullptr},
    {THostCall::KeyRead, "KeyRead", TErrorFamily::Outside, CodeGeneralFailure, "read", "ReadFile"},
    // Each ending signal that a key wait catches, asked and set.
    {THostCall::SignalCatch, "SignalCatch", TErrorFamily::Outside, CodeBadArgument, "sigaction",
     nullptr},
    {THostCall::Locale, "Locale", TErrorFamily::Outside, CodeGeneralFailure, "setlocale", nullptr},
    // A converter between CP866 and a host character set other than UTF-8.
    {THostCall::Converter, "Converter", TErrorFamily::Outside, CodeBadArgument, "iconv_open",
     nullptr},
    {THostCall::DateFormat, "DateFormat", TErrorFamily::Outside, CodeGeneralFailure, "nl_langinfo",
     "GetLocaleInfoA"},
    {THostCall::StandardHandle, "StandardHandle", TErrorFamily::Outside, CodeBadHandle, nullptr,
     "GetStdHandle"},
    {THostCall::WideArguments, "WideArguments", TErrorFamily::Outside, CodeNoMemory, nullptr,
     "CommandLineToArgvW"},
    // The system's text for the code with which standard output stopped.
    {THostCall::SystemText, "SystemText", TErrorFamily::Outside, CodeGeneralFailure, nullptr,
     "FormatMessage"},
    {THostCall::GuardCreate, "GuardCreate", TErrorFamily::Outside, CodeGeneralFailure, nullptr,
     "CreateMutexA"},
};

// Whether call has a row; the seam asks this of each id a layer uses, so that an id without one
// fails the build.
constexpr bool HasHostCallRow(THostCall call) {
  for (const THostCallRow& row : HostCalls) {
    if (row.Id == call) return true;
  }
  return false;
}

// The row of call, found by its id: nothing depends on the order of the ids or of the rows.
constexpr const THostCallRow& HostCallRow(THostCall call) {
  for (const THostCallRow& row : HostCalls) {
    if (row.Id == call) return row;
  }
  // Only for an id no layer uses (HasHostCallRow).
  return HostCalls[0];
}

// Each id has one row at most.
constexpr bool EachHostCallOnce() {
  for (std::size_t i = 0; i < std::size(HostCalls); ++i) {
    for (std::size_t j = i + 1; j < std::size(HostCalls); ++j) {
      if (HostCalls[i].Id == HostCalls[j].Id) return false;
    }
  }
  return true;
}
static_assert(EachHostCallOnce(), "a host call with two rows");

}  // namespace telq
