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
    struct stat info;
    if (fstatat(AT_FDCWD, resolved.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      pos = end;
      if (!directoryTried && lastSlash != std::string::npos && end < lastSlash) {
        directoryTried = true;
        std::string whole = resolved;
        whole.append(name, end, lastSlash - end);
        if (fstatat(AT_FDCWD, whole.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
          resolved = std::move(whole);
          pos = lastSlash;
        }
      }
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
  if (const int32_t code = SeamFault(call == TCall::Create ? TSeamCall::Create : TSeamCall::Open))
      [[unlikely]] {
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
  if (const int32_t code = SeamFault(call == TCall::Unlock ? TSeamCall::Unlock : TSeamCall::Lock,
                                     handle)) [[unlikely]] {
    return CallFails(call, code);
  }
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
  if (const int32_t code = SeamFault(TSeamCall::Read, handle, count)) [[unlikely]] {
    return Refuse(TCall::Read, code);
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
  if (const int32_t code = SeamFault(TSeamCall::Write, handle, count)) [[unlikely]] {
    return Refuse(TCall::Write, code);
  }
  size_t wanted = static_cast<size_t>(count);
  if constexpr (IsDos) wanted = std::min<size_t>(wanted, DosTransferLimit);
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
    case SeekFromCurrent:
      whence = SEEK_CUR;
      break;
    case SeekFromEnd:
      whence = SEEK_END;
      break;
    default:
      return Refuse(TCall::Seek, CodeBadArgument);
  }
  if (const int32_t code =
          SeamFault(whence == SEEK_END ? TSeamCall::Size : TSeamCall::Seek, handle)) [[unlikely]] {
    return Refuse(TCall::Seek, code);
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
  // A close that the seam fails lets the descriptor go all the same, as a failed close on
  // Linux does, so that a test leaves none behind.
  const int32_t seamCode = SeamFault(TSeamCall::Close, handle);
  NoteClosed(handle);
  // Linux frees the descriptor even when close is interrupted, so EINTR is no failure.
  if (close(handle) != 0 && errno != EINTR) {
    Fail(TCall::Close, errno);
  } else if (seamCode != 0) [[unlikely]] {
    CallFails(TCall::Close, seamCode);
  }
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
  if (const int32_t code = SeamFault(TSeamCall::Truncate, handle)) [[unlikely]] {
    return refuse(code);
  }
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
  if (const int32_t code = SeamFault(TSeamCall::Commit, handle)) [[unlikely]] {
    return CallFails(TCall::Commit, code);
  }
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
  if (const int32_t code = SeamFault(TSeamCall::Attributes)) [[unlikely]] {
    return Refuse(TCall::Attributes, code);
  }
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return Refuse(TCall::Attributes, NameFailure(host, errno));
  int32_t attributes = S_ISDIR(info.st_mode) ? AttributeDirectory : AttributeArchive;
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
