// The platform services: everything the engine and the front end need from the operating
// system, and nothing more. Each build and host has its own implementation beside this header.
// Past these, the rest of the tree reaches the host only through the C++ run time: the heap, the
// end of the program (engine/support/runtime.cc, the exit procedures of the start-up) and the
// steady clock that bounds a disk file's retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telq {

// An OS file handle; -1 is the failure value of OsOpen and OsCreate. A handle is never 0, so
// that a disk file object can keep 0 for "closed".
using THandle = int32_t;
inline constexpr THandle BadHandle = -1;

// The open-mode byte that OsOpen takes: bits 0-2 the access, bits 4-6 the sharing.
inline constexpr uint8_t ModeRead = 0x00;
inline constexpr uint8_t ModeWrite = 0x01;
inline constexpr uint8_t ModeReadWrite = 0x02;
// The bits DOS takes as the access; Win32 looks at the lower two alone.
inline constexpr uint8_t ModeAccessBits = 0x07;
inline constexpr uint8_t ModeWin32AccessBits = 0x03;
// The sharing, as the upper half of the byte holds it.
inline constexpr uint8_t ModeSharingShift = 4;
inline constexpr uint8_t ShareCompatible = 0;
inline constexpr uint8_t ShareDenyAll = 1;
inline constexpr uint8_t ShareDenyWrite = 2;
inline constexpr uint8_t ShareDenyRead = 3;
inline constexpr uint8_t ShareDenyNone = 4;
inline constexpr uint8_t ModeDenyNone = ShareDenyNone << ModeSharingShift;
// Bit 3, between the access and the sharing, which DOS keeps reserved.
inline constexpr uint8_t ModeReservedBit = 0x08;

// Whether a byte asks for a shared file, with the byte-range locks: any sharing bits do. The
// rule is the byte above the reserved bit alone, so a byte of bit 3 and an access (9-15) counts
// as shared as well.
constexpr bool ModeAsksSharing(uint8_t mode) {
  return mode > ModeReservedBit;
}

// The origins of OsSeek.
inline constexpr int SeekFromStart = 0;
inline constexpr int SeekFromCurrent = 1;
inline constexpr int SeekFromEnd = 2;

// The bits of OsAttributes' answer that the engine and the POSIX hosts use.
inline constexpr int32_t AttributeReadOnly = 0x01;
inline constexpr int32_t AttributeDirectory = 0x10;
inline constexpr int32_t AttributeArchive = 0x20;

// Sets up the host side once, before anything else of the engine runs (locale, character
// sets, the console).
void PlatformStartup();

// File calls. Names are the engine's bytes; every name is resolved case-blind on a host whose
// names are case-sensitive. A name longer than the build's limit is refused.
THandle OsOpen(const std::string& name, uint8_t mode);
THandle OsCreate(const std::string& name);
int32_t OsRead(THandle handle, void* buffer, int32_t count);
int32_t OsWrite(THandle handle, const void* buffer, int32_t count);
int32_t OsSeek(THandle handle, int32_t offset, int origin);
void OsClose(THandle handle);
bool OsTruncate(THandle handle, int32_t position);
int32_t OsCommit(THandle handle);
// 0 when taken or released; CodeLockViolation (33) when another holder refuses; CodeNoLocks (1)
// when the host has no locks.
int32_t OsLock(THandle handle, uint32_t offset, uint32_t length);
int32_t OsUnlock(THandle handle, uint32_t offset, uint32_t length);
int32_t OsAttributes(const std::string& name);
bool FileExists(const std::string& name);
// The name as the host holds it, as the file calls find a file: on a POSIX host each component
// that does not exist as written becomes its case-blind match (the first in byte order), and
// from the first that has none the rest stays as written; the name itself on a host whose names
// are case-blind. It says nothing of whether the file is there (FileExists does).
std::string HostSpelling(const std::string& name);

// The last-error cell, holding the build's own error codes.
int32_t TakeOsError();
void PutOsError(int32_t code);

// File names. ExpandName gives the full path; IsNameDelimiter tells the host's separators, on
// which the name-part rules of the engine are built.
std::string ExpandName(const std::string& name);
bool IsNameDelimiter(char c);

// Clock, waiting, keyboard.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction);
void YieldWhileWaiting();
uint8_t ReadKey();

// The moments at which the program made something observable to the user or to other programs:
// output that left it, a wait for a key, a lock taken or given back, a file written, created or
// truncated. Each platform layer counts them where it makes those calls; bytes of a file read
// before the last such moment may be stale, and no cache serves them after it.
inline uint64_t ObservableMomentCount = 0;
inline uint64_t ObservableMoments() {
  return ObservableMomentCount;
}
inline void NoteObservableMoment() {
  ++ObservableMomentCount;
}

// The process-wide re-entrant lock around every use of a file handle and of the list of open
// files (taken by the Win32 program; the DOS program has none).
void FileGuardCreate();
void FileGuardEnter();
void FileGuardLeave();
void FileGuardDestroy();

// The program and its console.
std::string ProgramPath();
// The command-line arguments after the program name, as the host gives them. A Windows whose
// code pages are not the Russian ones gives them as CP866, taken from the wide command line.
std::vector<std::string> HostArguments(int argc, char** argv);
// The arguments' character set to CP866; characters CP866 lacks become "?".
std::string HostToOem(std::string_view text);
// The system's upper-casing of a text of the tables, in place: in the host character set (bytes
// that do not decode stay), or of the CP866 characters where the arguments come as CP866.
void HostUpperBuffer(char* buffer, std::size_t length);
// The system's upper-casing of a file name, in place: always in the host character set, the
// one that names are in.
void HostUpperName(char* buffer, std::size_t length);
// The system's upper-casing in the host character set, then the conversion to CP866, in one
// pass: bytes that do not decode are taken as CP866 and upper-cased as CP866 text, so the result
// is upper-cased CP866 whichever way the text came in.
std::string HostUpperToOem(std::string_view text);
// Writes CP866 bytes to standard output, converted to the host's character set. Output is held
// until ConsoleFlushSize bytes of it are pending after a write, or until ConsoleFlush.
inline constexpr std::size_t ConsoleFlushSize = std::size_t{1} << 16;
void ConsoleWrite(std::string_view text);
// ConsoleWrite of each text in turn.
void ConsoleWriteEach(std::span<const std::string_view> texts);
// ConsoleWrite of the texts joined one after the other: a single write.
void ConsoleWriteJoined(std::span<const std::string_view> texts);
void ConsoleFlush();
// Whether standard output refused the program's bytes (a full disk, an I/O error). The console
// has then said so once on standard error and writes nothing more, and the program ends with
// exit status 1 whatever its exit code. A closed pipe is no such refusal: the output only stops
// there, quietly (a POSIX host's SIGPIPE ends the program first, unless it is ignored).
bool ConsoleRefused();
// Rows of the terminal on standard output, or 0 when it is no terminal or its size is unknown.
int32_t ConsoleRows();

// The regional short date format: the letter of its first field (D, M or Y, or 0 when unknown)
// and the separator that follows it.
struct TRegionalDate {
  char FirstField = 0;
  char Separator = 0;
};
TRegionalDate RegionalDateFormat();

}  // namespace telq
