// The platform services of both programs on a POSIX host. What the two programs do differently
// is asked of the build constants here, and of the last-error cell (posix_last_error.cc).
#include "engine/file/platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "engine/build.h"
#include "engine/file/platform/fault_seam.h"
#include "engine/file/platform/platform.h"
#include "engine/file/platform/program_start.h"
#include "engine/support/byte_order.h"
#include "engine/support/case_table.h"
#include "engine/support/error_codes.h"

namespace telq {

namespace {

using posix::CallBegins;
using posix::CallFails;
using posix::TCall;

// The program's own error code for what the host reports.
int32_t CodeOf(int err) {
  switch (err) {
    case ENOENT:
      return CodeFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return CodePathNotFound;
    case ENAMETOOLONG:
      return CodeNameTooLong;
    case EMFILE:
    case ENFILE:
      return CodeTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return CodeAccessDenied;
    case EBADF:
      return CodeBadHandle;
    case ENOMEM:
      return CodeNoMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return CodeDiskFull;
    case EINVAL:
      return CodeBadArgument;
    default:
      return CodeGeneralFailure;
  }
}

int32_t Fail(TCall call, int err) {
  return CallFails(call, CodeOf(err));
}

// Records the failure of call and answers -1, the failure answer of the handle calls.
int32_t Refuse(TCall call, int32_t code) {
  CallFails(call, code);
  return -1;
}

// A read or write refused with EBADF on a descriptor that is open was a transfer against its
// access: both programs call that access denied.
int32_t RefuseTransfer(TCall call, THandle handle, int err) {
  if (err == EBADF && fcntl(handle, F_GETFD) != -1) return Refuse(call, CodeAccessDenied);
  return Refuse(call, CodeOf(err));
}

// ---- Console state, set by PlatformStartup -------------------------------------------------

// CP866 bytes 0x80 to 0xFF as Unicode code points; below 0x80 the code point is the byte.
constexpr std::array<char32_t, 128> Cp866High = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

constexpr char32_t Cp866CodePoint(uint8_t b) {
  return b < 0x80 ? b : Cp866High[b - 0x80];
}

// The CP866 byte of a code point; "?" for one that CP866 lacks.
char OemOf(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  const auto* found = std::find(Cp866High.begin(), Cp866High.end(), c);
  return found != Cp866High.end() ? static_cast<char>(0x80 + (found - Cp866High.begin())) : '?';
}

struct TConsole {
  // True in an ASCII locale: the console is taken to be CP866 and bytes pass unchanged.
  bool IsOem = true;
  std::string Codeset;
  // The host's bytes for every CP866 byte (only when not IsOem).
  std::array<std::string, 256> HostBytes;
  // The same in words of HostWidth bytes, when no byte takes more: a conversion then stores
  // one word a byte.
  static constexpr std::size_t HostWidth = 4;
  bool HostFitsWords = false;
  std::array<std::array<char, HostWidth>, 256> HostWords{};
  std::array<uint8_t, 256> HostSizes{};
  std::string Pending;
};

TConsole& Console() {
  static auto* console = new TConsole;
  return *console;
}

bool IsAsciiCodeset(const char* codeset) {
  static constexpr const char* names[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646", ""};
  for (const char* name : names) {
    if (std::strcmp(codeset, name) == 0) return true;
  }
  return false;
}

// Little-endian UTF-32 keeps the byte order out of the conversion.
void PutUtf32(std::string& out, char32_t c) {
  char bytes[4];
  StoreLe32(bytes, static_cast<uint32_t>(c));
  out.append(bytes, sizeof bytes);
}

char32_t GetUtf32(const char* p) {
  return LoadLe32(p);
}

// One character's bytes in the host's set; empty when the set lacks it.
std::string EncodeInHost(iconv_t cd, char32_t c) {
  std::string in;
  PutUtf32(in, c);
  char out[32];
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out;
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  return std::string(out, static_cast<size_t>(outPtr - out));
}

void SetUpConsole() {
  TConsole& console = Console();
  console.Pending.clear();
  const char* codeset = nl_langinfo(CODESET);
  console.Codeset = codeset != nullptr ? codeset : "";
  console.IsOem = IsAsciiCodeset(console.Codeset.c_str());
  if (console.IsOem) return;
  iconv_t cd = iconv_open(console.Codeset.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // A set the host cannot convert to: write the bytes as they are.
    console.IsOem = true;
    return;
  }
  for (int b = 0; b < 256; ++b) {
    std::string bytes = EncodeInHost(cd, Cp866CodePoint(static_cast<uint8_t>(b)));
    console.HostBytes[b] = bytes.empty() ? std::string("?") : bytes;
  }
  iconv_close(cd);
  console.HostFitsWords = true;
  for (int b = 0; b < 256; ++b) {
    const std::string& bytes = console.HostBytes[b];
    if (bytes.size() > TConsole::HostWidth) console.HostFitsWords = false;
    std::copy_n(bytes.begin(), std::min(bytes.size(), TConsole::HostWidth),
                console.HostWords[b].begin());
    console.HostSizes[b] = static_cast<uint8_t>(bytes.size());
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to write to
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// ---- Names ---------------------------------------------------------------------------------

// The build's upper-casing of file names, in place.
void UpperName(std::string& name) {
  if constexpr (IsDos) {
    UpperBufferByTable(name.data(), name.size());
  } else {
    HostUpperBuffer(name.data(), name.size());
  }
}

// The entry of directory whose upper-cased form is that of component, the first in byte order
// when there are several; empty when there is none.
std::string FindCaseBlind(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string key = component;
  UpperName(key);
  std::string best;
  std::string upper;
  while (const dirent* entry = readdir(dir)) {
    const size_t length = std::strlen(entry->d_name);
    if (length != component.size()) continue;
    upper.assign(entry->d_name, length);
    UpperName(upper);
    if (upper != key) continue;
    // std::string compares as unsigned bytes.
    if (best.empty() || std::string_view(entry->d_name, length) < best) {
      best.assign(entry->d_name, length);
    }
  }
  closedir(dir);
  return best;
}

// The host's spelling of name. Each component that does not exist as written is replaced by
// its case-blind match; from the first component that has none the rest stays as written.
std::string ResolveCaseBlind(const std::string& name) {
  std::string resolved;
  resolved.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    if (name[pos] == '/') {
      resolved.push_back('/');
      ++pos;
      continue;
    }
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(pos, end - pos);
    if (component == "." || component == "..") {
      resolved += component;
      pos = end;
      continue;
    }
    const std::string directory = resolved;
    resolved += component;
    struct stat info;
    if (fstatat(AT_FDCWD, resolved.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      pos = end;
      continue;
    }
    const int err = errno;
    resolved.resize(directory.size());
    if (err != ENOENT) break;
    const std::string match = FindCaseBlind(directory, component);
    if (match.empty()) break;
    resolved += match;
    pos = end;
  }
  if (pos < name.size()) resolved.append(name, pos, std::string::npos);
  return resolved;
}

// The code for a call on the host's name that failed with err. POSIX says ENOENT also when a
// directory on the way is missing, where DOS and Win32 say "path not found".
int32_t NameFailure(const std::string& host, int err) {
  if (err != ENOENT) return CodeOf(err);
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return CodeFileNotFound;
  const std::string parent = slash == 0 ? std::string("/") : host.substr(0, slash);
  struct stat info;
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return CodePathNotFound;
  return CodeFileNotFound;
}

// 0 and the host's name, or the code for a name the build refuses.
int32_t HostName(const std::string& name, std::string& host) {
  if (name.size() > FileNameLimit) return CodeNameTooLong;
  if (name.find('\0') != std::string::npos) return CodeBadName;
  host = ResolveCaseBlind(name);
  return 0;
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// ---- Handles -------------------------------------------------------------------------------

// A file without any write permission carries the read-only attribute: like DOS and Win32,
// the programs then refuse to write it even where the host would let this user (root) do so.
bool MarkedReadOnly(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The file position of each handle this layer opened and has not closed. Every transfer of the
// engine is a seek from the start followed by one read or write, so a seek of an open handle
// only notes the position, and a read then reads there in one call (pread). Whatever else
// depends on the host's own file pointer moves it there first. Only these handles are known:
// any other one goes to the host's calls as it is, and the host tells whether it is open.
struct THandlePosition {
  bool Open = false;
  // The position a seek noted and the host's pointer does not stand on yet; -1 for none.
  off_t Pending = -1;
};

std::vector<THandlePosition>& HandlePositions() {
  static auto* positions = new std::vector<THandlePosition>;
  return *positions;
}

THandlePosition* KnownHandle(THandle handle) {
  std::vector<THandlePosition>& positions = HandlePositions();
  if (handle <= 0 || static_cast<size_t>(handle) >= positions.size()) return nullptr;
  THandlePosition& entry = positions[static_cast<size_t>(handle)];
  return entry.Open ? &entry : nullptr;
}

void NoteOpened(THandle handle) {
  std::vector<THandlePosition>& positions = HandlePositions();
  if (handle <= 0) return;
  if (static_cast<size_t>(handle) >= positions.size()) {
    positions.resize(static_cast<size_t>(handle) + 1);
  }
  positions[static_cast<size_t>(handle)] = {true, -1};
}

void NoteClosed(THandle handle) {
  if (THandlePosition* entry = KnownHandle(handle)) *entry = {};
}

// Puts the host's pointer where the last seek said; false (with errno) when the host refuses.
bool ApplyPending(THandle handle) {
  THandlePosition* entry = KnownHandle(handle);
  if (entry == nullptr || entry->Pending < 0) return true;
  if (lseek(handle, entry->Pending, SEEK_SET) < 0) return false;
  entry->Pending = -1;
  return true;
}

// The host's pointer has been moved by a call of its own: nothing is pending any more.
void DropPending(THandle handle) {
  if (THandlePosition* entry = KnownHandle(handle)) entry->Pending = -1;
}

// Opens name with flags; only regular files are handed out, never descriptors 0 to 2.
THandle OpenHandle(TCall call, const std::string& name, int flags) {
  CallBegins(call);
  std::string host;
  if (const int32_t code = HostName(name, host)) {
    CallFails(call, code);
    return BadHandle;
  }
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  struct stat info;
  // Checked before the open, which would already empty the file.
  if ((flags & O_TRUNC) != 0 && stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      MarkedReadOnly(info)) {
    CallFails(call, CodeAccessDenied);
    return BadHandle;
  }
  // Non-blocking while opening, so that a FIFO under the name cannot hang the program.
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    CallFails(call, NameFailure(host, errno));
    return BadHandle;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writes && MarkedReadOnly(info))) {
    close(fd);
    CallFails(call, CodeAccessDenied);
    return BadHandle;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 3) {
    // 0 is the disk file's "closed", and the standard streams stay what they are.
    const int raised = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    close(fd);
    if (raised < 0) {
      Fail(call, err);
      return BadHandle;
    }
    fd = raised;
  }
  NoteOpened(fd);
  return fd;
}

bool IsBadHandle(THandle handle) {
  return handle <= 0;
}

int32_t RangeLock(TCall call, THandle handle, uint32_t offset, uint32_t length) {
  CallBegins(call);
  NoteObservableMoment();
  if (IsBadHandle(handle)) return CallFails(call, CodeBadHandle);
  const int flags = fcntl(handle, F_GETFL);
  if (flags == -1) return Fail(call, errno);
  if (length == 0) return 0;
  struct flock lock = {};
  if (call == TCall::Unlock) {
    lock.l_type = F_UNLCK;
  } else {
    // POSIX refuses a write lock on a descriptor that cannot write.
    lock.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  }
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  int result;
  do {
    result = fcntl(handle, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  switch (errno) {
    case EAGAIN:
    case EACCES:
      return CallFails(call, CodeLockViolation);
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
      return CallFails(call, CodeNoLocks);
    default:
      return Fail(call, errno);
  }
}

// ---- Date format ---------------------------------------------------------------------------

// Flags, widths and the E and O modifiers between a "%" and its conversion letter.
bool IsConversionFlag(char c) {
  return c == '_' || c == '-' || c == '^' || c == '#' || c == 'E' || c == 'O' ||
         (c >= '0' && c <= '9');
}

// The end of the conversion that starts at format[i] (a "%").
size_t SkipConversion(const std::string& format, size_t i) {
  ++i;
  while (i < format.size() && IsConversionFlag(format[i])) ++i;
  return i < format.size() ? i + 1 : i;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

void PlatformStartup() {
  std::setlocale(LC_ALL, "");
  // Numbers keep the "." of the tables and of the run time whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  SetUpConsole();
  FlushConsoleAtExit();
}

// ---- File calls ----------------------------------------------------------------------------

THandle OsOpen(const std::string& name, uint8_t mode) {
  // The DOS program hands the mode byte to DOS as it is; Win32 looks at bits 0 and 1 only.
  const int access = IsDos ? (mode & 7) : (mode & 3);
  int flags;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      CallBegins(TCall::Open);
      CallFails(TCall::Open, CodeBadAccess);
      return BadHandle;
  }
  return OpenHandle(TCall::Open, name, flags);
}

THandle OsCreate(const std::string& name) {
  NoteObservableMoment();
  return OpenHandle(TCall::Create, name, O_RDWR | O_CREAT | O_TRUNC);
}

int32_t OsRead(THandle handle, void* buffer, int32_t count) {
  CallBegins(TCall::Read);
  if (IsBadHandle(handle)) return Refuse(TCall::Read, CodeBadHandle);
  if (count < 0 || (buffer == nullptr && count > 0)) {
    return Refuse(TCall::Read, CodeBadArgument);
  }
  if (FaultPlanSet && !FaultSeamPass(TSeamCall::Read, handle, count)) [[unlikely]] {
    return Refuse(TCall::Read, CodeGeneralFailure);
  }
  // The DOS program moves at most 65535 bytes in one call.
  size_t wanted = static_cast<size_t>(count);
  if constexpr (IsDos) wanted = std::min<size_t>(wanted, 0xFFFF);
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  THandlePosition* const known = KnownHandle(handle);
  if (known != nullptr && known->Pending >= 0) {
    // Read at the position the last seek noted; the position then stands behind the bytes.
    const off_t start = known->Pending;
    while (done < wanted) {
      const ssize_t got =
          pread(handle, bytes + done, wanted - done, start + static_cast<off_t>(done));
      if (got < 0) {
        if (errno == EINTR) continue;
        known->Pending = start + static_cast<off_t>(done);
        return RefuseTransfer(TCall::Read, handle, errno);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    known->Pending = start + static_cast<off_t>(done);
    return static_cast<int32_t>(done);
  }
  while (done < wanted) {
    const ssize_t got = read(handle, bytes + done, wanted - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return RefuseTransfer(TCall::Read, handle, errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t OsWrite(THandle handle, const void* buffer, int32_t count) {
  CallBegins(TCall::Write);
  NoteObservableMoment();
  if (IsBadHandle(handle)) return Refuse(TCall::Write, CodeBadHandle);
  if (count < 0 || (buffer == nullptr && count > 0)) {
    return Refuse(TCall::Write, CodeBadArgument);
  }
  if (FaultPlanSet && !FaultSeamPass(TSeamCall::Write, handle, count)) [[unlikely]] {
    return Refuse(TCall::Write, CodeDiskFull);
  }
  size_t wanted = static_cast<size_t>(count);
  if constexpr (IsDos) wanted = std::min<size_t>(wanted, 0xFFFF);
  if (!ApplyPending(handle)) return Refuse(TCall::Write, CodeOf(errno));
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < wanted) {
    const ssize_t put = write(handle, bytes + done, wanted - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A write that stopped half way (a full disk) is a failed write.
      return RefuseTransfer(TCall::Write, handle, errno);
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int32_t>(done);
}

int32_t OsSeek(THandle handle, int32_t offset, int origin) {
  CallBegins(TCall::Seek);
  if (IsBadHandle(handle)) return Refuse(TCall::Seek, CodeBadHandle);
  int whence;
  switch (origin) {
    case SeekFromStart:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case SeekFromEnd:
      whence = SEEK_END;
      break;
    default:
      return Refuse(TCall::Seek, CodeBadArgument);
  }
  if (whence == SEEK_SET && offset >= 0) {
    if (THandlePosition* known = KnownHandle(handle)) {
      known->Pending = offset;
      return offset;
    }
  }
  // A move from the current position starts where the last seek left it.
  if (whence == SEEK_CUR && !ApplyPending(handle)) return Refuse(TCall::Seek, CodeOf(errno));
  const off_t position = lseek(handle, offset, whence);
  if (position < 0) return Refuse(TCall::Seek, CodeOf(errno));
  DropPending(handle);
  // Positions are 32-bit and -1 is the failure answer.
  if (position > INT32_MAX) return Refuse(TCall::Seek, CodeBadArgument);
  return static_cast<int32_t>(position);
}

void OsClose(THandle handle) {
  CallBegins(TCall::Close);
  if (IsBadHandle(handle)) {
    CallFails(TCall::Close, CodeBadHandle);
    return;
  }
  NoteClosed(handle);
  // Linux frees the descriptor even when close is interrupted, so EINTR is no failure.
  if (close(handle) != 0 && errno != EINTR) Fail(TCall::Close, errno);
}

bool OsTruncate(THandle handle, int32_t position) {
  CallBegins(TCall::Truncate);
  NoteObservableMoment();
  const auto refuse = [](int32_t code) {
    CallFails(TCall::Truncate, code);
    return false;
  };
  if (IsBadHandle(handle)) return refuse(CodeBadHandle);
  if (position < 0) return refuse(CodeBadArgument);
  const int flags = fcntl(handle, F_GETFL);
  if (flags == -1) return refuse(CodeOf(errno));
  if ((flags & O_ACCMODE) == O_RDONLY) return refuse(CodeAccessDenied);
  if (lseek(handle, position, SEEK_SET) < 0) return refuse(CodeOf(errno));
  DropPending(handle);
  int result;
  do {
    result = ftruncate(handle, position);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return refuse(CodeOf(errno));
  return true;
}

int32_t OsCommit(THandle handle) {
  CallBegins(TCall::Commit);
  if (IsBadHandle(handle)) return CallFails(TCall::Commit, CodeBadHandle);
  int result;
  do {
    result = fsync(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : Fail(TCall::Commit, errno);
}

int32_t OsLock(THandle handle, uint32_t offset, uint32_t length) {
  return RangeLock(TCall::Lock, handle, offset, length);
}

int32_t OsUnlock(THandle handle, uint32_t offset, uint32_t length) {
  return RangeLock(TCall::Unlock, handle, offset, length);
}

int32_t OsAttributes(const std::string& name) {
  CallBegins(TCall::Attributes);
  std::string host;
  if (const int32_t code = HostName(name, host)) return Refuse(TCall::Attributes, code);
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return Refuse(TCall::Attributes, NameFailure(host, errno));
  int32_t attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x20;
  // Read-only: marked so, or this user cannot write it for another reason.
  if (MarkedReadOnly(info) || (faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0 &&
                               (errno == EACCES || errno == EROFS || errno == EPERM))) {
    attributes |= AttributeReadOnly;
  }
  return attributes;
}

bool FileExists(const std::string& name) {
  return OsAttributes(name) != -1;
}

// ---- File names ----------------------------------------------------------------------------

std::string ExpandName(const std::string& name) {
  std::string full;
  if (!name.empty() && name[0] == '/') {
    full = name;
  } else {
    const std::string current = CurrentDirectory();
    // Without a current directory there is nothing to put in front.
    if (current.empty()) return name;
    full = current + "/" + name;
  }
  // "." and ".." are resolved on the text, as the Win32 full-path routine does: no link is
  // followed, and ".." never climbs above the root.
  std::vector<std::string_view> steps;
  const std::string_view text = full;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view step = text.substr(pos, end - pos);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    pos = end + 1;
  }
  std::string result;
  for (const std::string_view step : steps) {
    result += '/';
    result += step;
  }
  if (result.empty() || (!name.empty() && name.back() == '/')) result += '/';
  return result;
}

bool IsNameDelimiter(char c) {
  return c == '/';
}

// ---- Clock, waiting, keyboard --------------------------------------------------------------

namespace {

void LocalNow(std::tm& local, long& nanoseconds) {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  nanoseconds = now.tv_nsec;
}

}  // namespace

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) {
  std::tm local = {};
  long nanoseconds = 0;
  LocalNow(local, nanoseconds);
  year = static_cast<uint16_t>(local.tm_year + 1900);
  month = static_cast<uint16_t>(local.tm_mon + 1);
  day = static_cast<uint16_t>(local.tm_mday);
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& fraction) {
  if (FaultPlanSet && FaultSeamTime(hour, minute, second, fraction)) [[unlikely]]
    return;
  std::tm local = {};
  long nanoseconds = 0;
  LocalNow(local, nanoseconds);
  hour = static_cast<uint16_t>(local.tm_hour);
  minute = static_cast<uint16_t>(local.tm_min);
  // A leap second counts as the last one of its minute.
  second = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  fraction = static_cast<uint16_t>(nanoseconds / (IsDos ? 10000000 : 1000000));
}

void YieldWhileWaiting() {
  const timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}

namespace {

// One byte from fd; 0 at the end of the input or on a failure.
uint8_t ReadOneByte(int fd, bool& ended) {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    ended = true;
    return 0;
  }
}

// A key as DOS gives it: an extended key comes as 0 and a second byte, which is the answer.
uint8_t ReadKeyFrom(int fd) {
  bool ended = false;
  uint8_t key = ReadOneByte(fd, ended);
  if (key == 0 && !ended) key = ReadOneByte(fd, ended);
  return key;
}

}  // namespace

uint8_t ReadKey() {
  NoteObservableMoment();
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return ReadKeyFrom(STDIN_FILENO);
  termios saved = {};
  const bool raw = tcgetattr(tty, &saved) == 0;
  if (raw) {
    // No echo, no line editing and, as with DOS's key call, no Ctrl+C handling.
    termios keys = saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(tty, TCSANOW, &keys);
  }
  const uint8_t key = ReadKeyFrom(tty);
  if (raw) tcsetattr(tty, TCSANOW, &saved);
  close(tty);
  return key;
}

// ---- File guard ----------------------------------------------------------------------------

namespace {

// Never destroyed: a way out of the program may pass while it is held.
std::recursive_mutex& FileGuard() {
  static auto* guard = new std::recursive_mutex;
  return *guard;
}

}  // namespace

void FileGuardCreate() {
  FileGuard();
}
void FileGuardEnter() {
  FileGuard().lock();
}
void FileGuardLeave() {
  FileGuard().unlock();
}
void FileGuardDestroy() {}

// ---- Program and console -------------------------------------------------------------------

std::string ProgramPath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostToOem(std::string_view text) {
  const TConsole& console = Console();
  if (console.IsOem) return std::string(text);
  iconv_t cd = iconv_open("UTF-32LE", console.Codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::string input(text);
  char* inPtr = input.data();
  size_t inLeft = input.size();
  char decoded[256];
  while (inLeft > 0) {
    char* outPtr = decoded;
    size_t outLeft = sizeof decoded;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    for (const char* p = decoded; p + 4 <= outPtr; p += 4) result.push_back(OemOf(GetUtf32(p)));
    if (done != static_cast<size_t>(-1) || err == E2BIG) continue;
    // A byte that is not valid in the host's set is taken as the CP866 byte it is; an
    // incomplete sequence at the end, byte by byte the same.
    if (err == EILSEQ || err == EINVAL) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      result.push_back(*inPtr);
      ++inPtr;
      --inLeft;
      continue;
    }
    break;
  }
  iconv_close(cd);
  return result;
}

namespace {

// Walks a text in the locale's multibyte set: visit(at, size, character) for each character,
// visit(at, 0, 0) for each byte that does not decode.
template <typename TVisit>
void WalkHostText(const char* text, std::size_t length, TVisit visit) {
  std::mbstate_t state = {};
  std::size_t i = 0;
  while (i < length) {
    wchar_t wide = 0;
    const std::size_t size = std::mbrtowc(&wide, text + i, length - i, &state);
    if (size == static_cast<std::size_t>(-1) || size == static_cast<std::size_t>(-2)) {
      state = {};
      visit(i, std::size_t{0}, wchar_t{0});
      ++i;
      continue;
    }
    // A zero byte is a character of its own.
    const std::size_t taken = size == 0 ? 1 : size;
    visit(i, taken, wide);
    i += taken;
  }
}

// Upper-cases the character of size bytes at p in place and answers the character it is now.
// The text keeps its length: a capital of another length leaves the letter alone.
wchar_t UpperHostCharacter(char* p, std::size_t size, wchar_t wide) {
  const wchar_t upper = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wide)));
  if (upper == wide) return wide;
  char encoded[MB_LEN_MAX];
  std::mbstate_t out = {};
  if (std::wcrtomb(encoded, upper, &out) != size) return wide;
  std::memcpy(p, encoded, size);
  return upper;
}

void OemUpperBytes(char* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>(OemUpperByte(static_cast<uint8_t>(buffer[i])));
  }
}

}  // namespace

void HostUpperBuffer(char* buffer, std::size_t length) {
  if (Console().IsOem) {
    // The host's set is CP866 itself.
    OemUpperBytes(buffer, length);
    return;
  }
  // Bytes that do not decode stay as they are.
  WalkHostText(buffer, length, [buffer](std::size_t at, std::size_t size, wchar_t wide) {
    if (size > 0) UpperHostCharacter(buffer + at, size, wide);
  });
}

std::string HostUpperToOem(std::string_view text) {
  std::string host(text);
  if (Console().IsOem) {
    OemUpperBytes(host.data(), host.size());
    return host;
  }
  // One pass, so that a byte upper-cased as CP866 never joins its neighbours into a character
  // of the host's set. The locale's wide characters are Unicode code points.
  std::string oem;
  oem.reserve(host.size());
  WalkHostText(host.data(), host.size(), [&](std::size_t at, std::size_t size, wchar_t wide) {
    if (size == 0) {
      oem.push_back(static_cast<char>(OemUpperByte(static_cast<uint8_t>(host[at]))));
    } else {
      oem.push_back(OemOf(static_cast<char32_t>(UpperHostCharacter(&host[at], size, wide))));
    }
  });
  return oem;
}

void ConsoleWrite(std::string_view text) {
  TConsole& console = Console();
  std::string& pending = console.Pending;
  if (console.IsOem) {
    pending.append(text);
  } else if (console.HostFitsWords) {
    const std::size_t start = pending.size();
    pending.resize(start + text.size() * TConsole::HostWidth);
    char* out = pending.data() + start;
    for (const char c : text) {
      const auto b = static_cast<uint8_t>(c);
      std::memcpy(out, console.HostWords[b].data(), TConsole::HostWidth);
      out += console.HostSizes[b];
    }
    pending.resize(static_cast<std::size_t>(out - pending.data()));
  } else {
    for (const char c : text) pending += console.HostBytes[static_cast<uint8_t>(c)];
  }
  if (console.Pending.size() >= size_t{1} << 16) ConsoleFlush();
}

void ConsoleFlush() {
  TConsole& console = Console();
  if (!console.Pending.empty()) NoteObservableMoment();
  WriteAll(STDOUT_FILENO, console.Pending.data(), console.Pending.size());
  console.Pending.clear();
}

int32_t ConsoleRows() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

TRegionalDate RegionalDateFormat() {
  const char* raw = nl_langinfo(D_FMT);
  std::string format = raw != nullptr ? raw : "";
  // The two composite conversions that locales use in their date format.
  for (const auto& [composite, spelled] :
       {std::pair<std::string_view, std::string_view>{"%D", "%m/%d/%y"}, {"%F", "%Y-%m-%d"}}) {
    for (size_t at = format.find(composite); at != std::string::npos;
         at = format.find(composite, at + spelled.size())) {
      format.replace(at, composite.size(), spelled);
    }
  }
  TRegionalDate date;
  size_t i = format.find('%');
  while (i != std::string::npos && i + 1 < format.size() && format[i + 1] == '%') {
    i = format.find('%', i + 2);
  }
  if (i == std::string::npos) return date;
  const size_t end = SkipConversion(format, i);
  switch (format[end - 1]) {
    case 'd':
    case 'e':
      date.FirstField = 'D';
      break;
    case 'm':
      date.FirstField = 'M';
      break;
    case 'y':
    case 'Y':
      date.FirstField = 'Y';
      break;
    default:
      break;
  }
  for (size_t j = end; j < format.size();) {
    if (format[j] == '%' && !(j + 1 < format.size() && format[j + 1] == '%')) {
      j = SkipConversion(format, j);
      continue;
    }
    date.Separator = format[j];
    break;
  }
  return date;
}

}  // namespace telq
