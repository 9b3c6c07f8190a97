// The file calls of both programs on a POSIX host: names resolved case-blind, the handles and
// the positions their seeks note, reads and writes, locks, attributes, full names, the file
// guard and the program's own path. What the two programs do differently is asked of the build
// constants here, and of the last-error cell (posix_last_error.cc).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/case_table.h"
#include "engine/base/error_codes.h"
#include "engine/build.h"
#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"
#include "engine/platform/posix_host.h"

namespace telq {

namespace {

using posix::CallBegins;
using posix::CallFails;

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

// Records the failure of a file call and answers -1, the failure answer of the handle calls.
template <THostCall Call>
int32_t Refuse(int32_t code) {
  CallFails<Call>(code);
  return -1;
}

// A read or write refused with EBADF on a descriptor that is open was a transfer against its
// access: both programs call that access denied.
template <THostCall Call>
int32_t RefuseTransfer(THandle handle, int err) {
  if (err == EBADF && SeamFault<THostCall::HandleProbe>(handle) == 0 &&
      fcntl(handle, F_GETFD) != -1) {
    return Refuse<Call>(CodeAccessDenied);
  }
  return Refuse<Call>(CodeOf(err));
}

// The code of a host call that failed: the seam's, or the host's for errno.
int32_t FailureCode(int32_t seamCode) {
  return seamCode != 0 ? seamCode : CodeOf(errno);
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
// A directory that cannot be opened gives none; one whose reading fails gives the best of the
// entries read until then.
std::string FindCaseBlind(const std::string& directory, const std::string& component) {
  if (SeamFault<THostCall::DirectoryOpen>() != 0) [[unlikely]]
    return {};
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string key = component;
  UpperName(key);
  std::string best;
  std::string upper;
  for (;;) {
    const dirent* entry = SeamFault<THostCall::DirectoryRead>() != 0 ? nullptr : readdir(dir);
    if (entry == nullptr) break;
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

// 0 when the host has name as written (a link counts as itself), else the code of the failure.
int32_t LookUp(const std::string& name) {
  if (const int32_t code = SeamFault<THostCall::NameLookup>()) [[unlikely]]
    return code;
  struct stat info;
  return fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : CodeOf(errno);
}

// The host's spelling of name. Each component that does not exist as written is replaced by
// its case-blind match; from the first component that has none the rest stays as written.
std::string ResolveCaseBlind(const std::string& name) {
  std::string resolved;
  resolved.reserve(name.size());
  // After the first component that exists as written, the rest of the directory part is asked
  // in one call: when it exists, so does each of its components as written.
  const size_t lastSlash = name.find_last_of('/');
  bool directoryTried = false;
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
    const int32_t code = LookUp(resolved);
    if (code == 0) {
      pos = end;
      if (!directoryTried && lastSlash != std::string::npos && end < lastSlash) {
        directoryTried = true;
        std::string whole = resolved;
        whole.append(name, end, lastSlash - end);
        if (LookUp(whole) == 0) {
          resolved = std::move(whole);
          pos = lastSlash;
        }
      }
      continue;
    }
    resolved.resize(directory.size());
    if (code != CodeFileNotFound) break;
    const std::string match = FindCaseBlind(directory, component);
    if (match.empty()) break;
    resolved += match;
    pos = end;
  }
  if (pos < name.size()) resolved.append(name, pos, std::string::npos);
  return resolved;
}

// The code for a call on the host's name that failed with code. POSIX says ENOENT also when a
// directory on the way is missing, where DOS and Win32 say "path not found".
int32_t NameFailure(const std::string& host, int32_t code) {
  if (code != CodeFileNotFound) return code;
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return CodeFileNotFound;
  const std::string parent = slash == 0 ? std::string("/") : host.substr(0, slash);
  struct stat info;
  if (SeamFault<THostCall::ParentLookup>() != 0 || stat(parent.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return CodePathNotFound;
  }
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
    if (SeamFault<THostCall::FullPath>() != 0) [[unlikely]]
      return {};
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

// Puts the host's pointer where the last seek said; 0, or the code of the host's refusal.
int32_t ApplyPending(THandle handle) {
  THandlePosition* entry = KnownHandle(handle);
  if (entry == nullptr || entry->Pending < 0) return 0;
  if (const int32_t code = SeamFault<THostCall::PendingSeek>(handle)) [[unlikely]]
    return code;
  if (lseek(handle, entry->Pending, SEEK_SET) < 0) return CodeOf(errno);
  entry->Pending = -1;
  return 0;
}

// The host's pointer has been moved by a call of its own: nothing is pending any more.
void DropPending(THandle handle) {
  if (THandlePosition* entry = KnownHandle(handle)) entry->Pending = -1;
}

// Opens name with flags; only regular files are handed out, never descriptors 0 to 2.
template <THostCall Call>
THandle OpenHandle(const std::string& name, int flags) {
  CallBegins<Call>();
  const auto refuse = [](int32_t code) {
    CallFails<Call>(code);
    return BadHandle;
  };
  std::string host;
  if (const int32_t code = HostName(name, host)) return refuse(code);
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  struct stat info;
  // Checked before the open, which would already empty the file; a file that cannot be looked
  // at is not emptied either.
  if ((flags & O_TRUNC) != 0) {
    const int32_t seamCode = SeamFault<THostCall::CreateCheck>();
    if (seamCode != 0 || stat(host.c_str(), &info) != 0) {
      const int32_t code = FailureCode(seamCode);
      if (code != CodeFileNotFound) return refuse(code);
    } else if (S_ISREG(info.st_mode) && MarkedReadOnly(info)) {
      return refuse(CodeAccessDenied);
    }
  }
  // Non-blocking while opening, so that a FIFO under the name cannot hang the program.
  int fd = -1;
  const int32_t seamCode = SeamFault<Call>();
  if (seamCode == 0) [[likely]] {
    do {
      fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return refuse(NameFailure(host, FailureCode(seamCode)));
  if (SeamFault<THostCall::OpenedInfo>(fd) != 0 || fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || (writes && MarkedReadOnly(info))) {
    close(fd);
    return refuse(CodeAccessDenied);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 3) {
    // 0 is the disk file's "closed", and the standard streams stay what they are.
    const int32_t raiseCode = SeamFault<THostCall::HandleRaise>(fd);
    const int raised = raiseCode != 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int32_t code = raised < 0 ? FailureCode(raiseCode) : 0;
    close(fd);
    if (raised < 0) return refuse(code);
    fd = raised;
  }
  NoteOpened(fd);
  return fd;
}

bool IsBadHandle(THandle handle) {
  return handle <= 0;
}

template <THostCall Call>
int32_t RangeLock(THandle handle, uint32_t offset, uint32_t length) {
  CallBegins<Call>();
  NoteObservableMoment();
  if (IsBadHandle(handle)) return CallFails<Call>(CodeBadHandle);
  const int32_t flagsCode = SeamFault<THostCall::HandleFlags>(handle);
  const int flags = flagsCode != 0 ? -1 : fcntl(handle, F_GETFL);
  if (flags == -1) return CallFails<Call>(FailureCode(flagsCode));
  if (length == 0) return 0;
  struct flock lock = {};
  if constexpr (Call == THostCall::Unlock) {
    lock.l_type = F_UNLCK;
  } else {
    // POSIX refuses a write lock on a descriptor that cannot write.
    lock.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  }
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (const int32_t code = SeamFault<Call>(handle)) [[unlikely]] {
    return CallFails<Call>(code);
  }
  int result;
  do {
    result = fcntl(handle, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  switch (errno) {
    case EAGAIN:
    case EACCES:
      return CallFails<Call>(CodeLockViolation);
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
      return CallFails<Call>(CodeNoLocks);
    default:
      return CallFails<Call>(CodeOf(errno));
  }
}

}  // namespace

// ---- File calls ----------------------------------------------------------------------------

THandle OsOpen(const std::string& name, uint8_t mode) {
  // The DOS program hands the mode byte to DOS as it is; Win32 looks at bits 0 and 1 only.
  const int access = mode & (IsDos ? ModeAccessBits : ModeWin32AccessBits);
  int flags;
  switch (access) {
    case ModeRead:
      flags = O_RDONLY;
      break;
    case ModeWrite:
      flags = O_WRONLY;
      break;
    case ModeReadWrite:
      flags = O_RDWR;
      break;
    default:
      CallBegins<THostCall::Open>();
      CallFails<THostCall::Open>(CodeBadAccess);
      return BadHandle;
  }
  return OpenHandle<THostCall::Open>(name, flags);
}

THandle OsCreate(const std::string& name) {
  NoteObservableMoment();
  return OpenHandle<THostCall::Create>(name, O_RDWR | O_CREAT | O_TRUNC);
}

int32_t OsRead(THandle handle, void* buffer, int32_t count) {
  constexpr THostCall Call = THostCall::Read;
  CallBegins<Call>();
  if (IsBadHandle(handle)) return Refuse<Call>(CodeBadHandle);
  if (count < 0 || (buffer == nullptr && count > 0)) return Refuse<Call>(CodeBadArgument);
  if (const int32_t code = SeamFault<Call>(handle, count)) [[unlikely]] {
    return Refuse<Call>(code);
  }
  size_t wanted = static_cast<size_t>(count);
  if constexpr (IsDos) wanted = std::min<size_t>(wanted, DosTransferLimit);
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
        return RefuseTransfer<Call>(handle, errno);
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
      return RefuseTransfer<Call>(handle, errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t OsWrite(THandle handle, const void* buffer, int32_t count) {
  constexpr THostCall Call = THostCall::Write;
  CallBegins<Call>();
  NoteObservableMoment();
  if (IsBadHandle(handle)) return Refuse<Call>(CodeBadHandle);
  if (count < 0 || (buffer == nullptr && count > 0)) return Refuse<Call>(CodeBadArgument);
  if (const int32_t code = ApplyPending(handle)) return Refuse<Call>(code);
  if (const int32_t code = SeamFault<Call>(handle, count)) [[unlikely]] {
    return Refuse<Call>(code);
  }
  size_t wanted = static_cast<size_t>(count);
  if constexpr (IsDos) wanted = std::min<size_t>(wanted, DosTransferLimit);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < wanted) {
    const ssize_t put = write(handle, bytes + done, wanted - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A write that stopped half way (a full disk) is a failed write.
      return RefuseTransfer<Call>(handle, errno);
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int32_t>(done);
}

int32_t OsSeek(THandle handle, int32_t offset, int origin) {
  constexpr THostCall Call = THostCall::Seek;
  CallBegins<Call>();
  if (IsBadHandle(handle)) return Refuse<Call>(CodeBadHandle);
  int whence;
  switch (origin) {
    case SeekFromStart:
      whence = SEEK_SET;
      break;
    case SeekFromCurrent:
      whence = SEEK_CUR;
      break;
    case SeekFromEnd:
      whence = SEEK_END;
      break;
    default:
      return Refuse<Call>(CodeBadArgument);
  }
  if (whence == SEEK_SET && offset >= 0) {
    if (THandlePosition* known = KnownHandle(handle)) {
      // Only noted, and so asked of the seam as the seek it stands for.
      if (const int32_t code = SeamFault<Call>(handle)) [[unlikely]] {
        return Refuse<Call>(code);
      }
      known->Pending = offset;
      return offset;
    }
  }
  // A move from the current position starts where the last seek left it.
  if (whence == SEEK_CUR) {
    if (const int32_t code = ApplyPending(handle)) return Refuse<Call>(code);
  }
  const int32_t seamCode =
      whence == SEEK_END ? SeamFault<THostCall::Size>(handle) : SeamFault<Call>(handle);
  const off_t position = seamCode != 0 ? -1 : lseek(handle, offset, whence);
  if (position < 0) return Refuse<Call>(FailureCode(seamCode));
  DropPending(handle);
  // Positions are 32-bit and -1 is the failure answer.
  if (position > INT32_MAX) return Refuse<Call>(CodeBadArgument);
  return static_cast<int32_t>(position);
}

void OsClose(THandle handle) {
  constexpr THostCall Call = THostCall::Close;
  CallBegins<Call>();
  if (IsBadHandle(handle)) {
    CallFails<Call>(CodeBadHandle);
    return;
  }
  // A close that the seam fails lets the descriptor go all the same, as a failed close on
  // Linux does, so that a test leaves none behind.
  const int32_t seamCode = SeamFault<Call>(handle);
  NoteClosed(handle);
  // Linux frees the descriptor even when close is interrupted, so EINTR is no failure.
  if (close(handle) != 0 && errno != EINTR) {
    CallFails<Call>(CodeOf(errno));
  } else if (seamCode != 0) [[unlikely]] {
    CallFails<Call>(seamCode);
  }
}

bool OsTruncate(THandle handle, int32_t position) {
  constexpr THostCall Call = THostCall::Truncate;
  CallBegins<Call>();
  NoteObservableMoment();
  const auto refuse = [](int32_t code) {
    CallFails<Call>(code);
    return false;
  };
  if (IsBadHandle(handle)) return refuse(CodeBadHandle);
  if (position < 0) return refuse(CodeBadArgument);
  const int32_t flagsCode = SeamFault<THostCall::HandleFlags>(handle);
  const int flags = flagsCode != 0 ? -1 : fcntl(handle, F_GETFL);
  if (flags == -1) return refuse(FailureCode(flagsCode));
  if ((flags & O_ACCMODE) == O_RDONLY) return refuse(CodeAccessDenied);
  const int32_t seekCode = SeamFault<THostCall::TruncateSeek>(handle);
  if (seekCode != 0 || lseek(handle, position, SEEK_SET) < 0) {
    return refuse(FailureCode(seekCode));
  }
  DropPending(handle);
  if (const int32_t code = SeamFault<Call>(handle)) [[unlikely]] {
    return refuse(code);
  }
  int result;
  do {
    result = ftruncate(handle, position);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return refuse(CodeOf(errno));
  return true;
}

int32_t OsCommit(THandle handle) {
  constexpr THostCall Call = THostCall::Commit;
  CallBegins<Call>();
  if (IsBadHandle(handle)) return CallFails<Call>(CodeBadHandle);
  if (const int32_t code = SeamFault<Call>(handle)) [[unlikely]] {
    return CallFails<Call>(code);
  }
  int result;
  do {
    result = fsync(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : CallFails<Call>(CodeOf(errno));
}

int32_t OsLock(THandle handle, uint32_t offset, uint32_t length) {
  return RangeLock<THostCall::Lock>(handle, offset, length);
}

int32_t OsUnlock(THandle handle, uint32_t offset, uint32_t length) {
  return RangeLock<THostCall::Unlock>(handle, offset, length);
}

int32_t OsAttributes(const std::string& name) {
  constexpr THostCall Call = THostCall::Attributes;
  CallBegins<Call>();
  std::string host;
  if (const int32_t code = HostName(name, host)) return Refuse<Call>(code);
  struct stat info;
  const int32_t seamCode = SeamFault<Call>();
  if (seamCode != 0 || stat(host.c_str(), &info) != 0) {
    return Refuse<Call>(NameFailure(host, FailureCode(seamCode)));
  }
  int32_t attributes = S_ISDIR(info.st_mode) ? AttributeDirectory : AttributeArchive;
  // Read-only: marked so, or this user cannot write it for another reason.
  bool denied = MarkedReadOnly(info);
  if (!denied) {
    if (const int32_t code = SeamFault<THostCall::AccessCheck>()) [[unlikely]] {
      denied = code == CodeAccessDenied;
    } else if (faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0) {
      denied = errno == EACCES || errno == EROFS || errno == EPERM;
    }
  }
  if (denied) attributes |= AttributeReadOnly;
  return attributes;
}

bool FileExists(const std::string& name) {
  return OsAttributes(name) != -1;
}

std::string HostSpelling(const std::string& name) {
  std::string host;
  return HostName(name, host) == 0 ? host : name;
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

// ---- Program path --------------------------------------------------------------------------

std::string ProgramPath() {
  std::string buffer(256, '\0');
  for (;;) {
    if (SeamFault<THostCall::ProgramPath>() != 0) [[unlikely]]
      return {};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace telq
