/*
 * Runs test bodies and whole programs in forked children and gathers what they write and how they
 * end. StartProgram wraps execve in a body for TChildProcess, whose Wait feeds the input, drains
 * both outputs, keeps the deadline and reaps the child. TLockHolder uses the same class to hold a
 * file lock until told to let go. The parent's pipe ends stand in one shared list, which each new
 * child closes for itself. Around this are a pseudo-terminal, a directory holding a copy of a
 * program, and conversions between CP866 and UTF-8.
 */
#include "tests/helpers/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/platform/platform.h"

namespace telq::test {

namespace {

// A child whose terminal or output file cannot be opened ends with this status too, so it does not
// by itself prove that execve failed.
constexpr int ExecFailedStatus = 127;

// Unicode of the CP866 bytes 0x80 to 0xFF. Kept apart from the platform layer's own table on
// purpose: the tests' expectations of the console conversion must not come from the code they
// check.
constexpr std::array<uint16_t, 128> Cp866High = {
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

// Writes one to three bytes, enough for codes below 0x10000 and so for the whole table above. For
// 0x0444 the two bytes are 0xC0 | 0x11 = 0xD1 and 0x80 | 0x04 = 0x84.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A write lock on a byte range, as fcntl takes it.
struct flock WriteLockOn(uint64_t offset, uint64_t length) {
  // The braces zero l_pid as well, which the F_OFD commands used below require.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return lock;
}

// Leaves -1 behind, so closing the same field again does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Going out of scope closes nothing: the constructors below close some ends and keep others in
// their own fields.
struct TPipe {
  int Read = -1;
  int Write = -1;
  void Open() {
    int fds[2];
    // With close-on-exec these ends vanish at execve, while the copies that dup2 makes at 0 to 2
    // do not carry the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Read = fds[0];
    Write = fds[1];
  }
  void Close() {
    CloseFd(Read);
    CloseFd(Write);
  }
};

// The parent's ends of the pipes of every child not yet waited for. A child started later
// closes them, so that no child holds another one's input open or its output alive.
std::vector<int>& ParentEnds() {
  static std::vector<int> ends;
  return ends;
}

// The erase comes first because CloseFd overwrites fd. A number left in the list could be given
// out again by the system, and a later child would then close an unrelated descriptor.
void Forget(int& fd) {
  std::erase(ParentEnds(), fd);
  CloseFd(fd);
}

}  // namespace

// The deadline runs from here and not from Wait, so whatever the test does in between uses up
// TimeoutSeconds. The body works on a copy of the test's memory: variables it changes stay
// unchanged in the parent, which learns of the child by its output and its exit status.
TChildProcess::TChildProcess(const std::function<int()>& body, const TRunOptions& options)
    : options_(options),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds)) {
  TPipe out, err, in;
  out.Open();
  err.Open();
  const bool feedInput = options.Input.has_value();
  if (feedInput) in.Open();
  // Standard output somewhere else than to the test: the test's end of its pipe goes at once,
  // before the child can write.
  const bool outputElsewhere = !options.OutputFile.empty() || options.OutputReaderGone;
  if (outputElsewhere) CloseFd(out.Read);

  // Nothing buffered in this process may be written twice.
  ConsoleFlush();
  std::fflush(nullptr);

  pid_ = fork();
  if (pid_ < 0) {
    out.Close();
    err.Close();
    in.Close();
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // An ignored signal stays ignored across fork and execve, so the disposition is set outright
    // and not left as the test program had it. With OutputReaderGone it decides whether the child
    // is killed at its first write or sees the write fail with EPIPE.
    signal(SIGPIPE, options.IgnorePipeSignal ? SIG_IGN : SIG_DFL);
    for (const int ignored : options.IgnoredSignals) signal(ignored, SIG_IGN);
    setsid();  // no controlling terminal unless asked for: a key wait reads standard input
    if (!options.ControllingTerminal.empty()) {
      // After setsid the child leads a session without a terminal, as TIOCSCTTY requires. O_NOCTTY
      // leaves the taking to the ioctl, whose failure can be checked; closing the descriptor
      // afterwards does not give the terminal up.
      const int terminal = open(options.ControllingTerminal.c_str(), O_RDWR | O_NOCTTY);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(ExecFailedStatus);
      close(terminal);
    }
    // This child's own pipe ends are not in the list yet, since the parent adds them after the
    // fork; they are closed further down.
    for (int fd : ParentEnds()) close(fd);
    // Without Input the child meets the end of its input at once and does not read from the test
    // program's own standard input.
    int input = feedInput ? in.Read : open("/dev/null", O_RDONLY);
    dup2(input, 0);
    if (!options.OutputFile.empty()) {
      const int file = open(options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(ExecFailedStatus);
      dup2(file, 1);
      close(file);
    } else {
      dup2(out.Write, 1);
    }
    dup2(err.Write, 2);
    // The child must drop its copy of in.Write, or it would hold its own input open and never see
    // the end of it. Numbers up to 2 are skipped because they are now the standard streams, or -1
    // for a pipe end that is not open.
    for (int fd : {in.Read, in.Write, out.Read, out.Write, err.Read, err.Write, input}) {
      if (fd > 2) close(fd);
    }
    // Holds if the body throws. No exception may leave this block, or the copied test runner would
    // carry on in the child.
    int status = BodyThrewStatus;
    try {
      status = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "uncaught exception: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "uncaught exception\n");
    }
    ConsoleFlush();
    std::fflush(nullptr);
    // Skips the exit handlers and static destructors copied from the test program, which is why
    // both kinds of buffer are flushed just before.
    _exit(status);
  }

  // As long as the parent held a write end itself, reading would never come to an end of file and
  // Wait would run into the deadline.
  CloseFd(out.Write);
  CloseFd(err.Write);
  CloseFd(in.Read);
  output_ = out.Read;
  errors_ = err.Read;
  input_ = in.Write;
  for (int fd : {output_, errors_, input_}) {
    if (fd >= 0) ParentEnds().push_back(fd);
  }
}

// A child nobody waited for is killed and reaped, so it does not outlive the test. After Wait
// there is nothing left to do here.
TChildProcess::~TChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  Forget(output_);
  Forget(errors_);
  Forget(input_);
}

// Works once: it takes the pid over, so a second call answers an empty result, and Signal and the
// destructor do nothing from then on.
TRunResult TChildProcess::Wait() {
  TRunResult result;
  if (pid_ <= 0) return result;
  const pid_t pid = pid_;
  pid_ = -1;

  // A child that ends before reading all its input must not kill the test with SIGPIPE.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);

  // input_ is open only if options_.Input holds a value, which the dereference relies on. The view
  // shrinks as bytes are written; the text itself stays as it is.
  std::string_view pending = input_ >= 0 ? std::string_view(*options_.Input) : std::string_view();
  // Closing at once gives the child an empty input. With InputAfterOutput set, even this close has
  // to wait for the awaited text.
  if (input_ >= 0 && pending.empty() && options_.InputAfterOutput.empty()) Forget(input_);

  auto remainingMs = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  // TimedOut also marks that the kill was sent, so it is sent once at most. The pid cannot belong
  // to another process yet, as the child has not been reaped.
  auto kill9 = [&] {
    if (!result.TimedOut) kill(pid, SIGKILL);
    result.TimedOut = true;
  };

  bool beforeInputCalled = false;
  // Output and errors are drained side by side, since a child blocked on one full pipe would never
  // finish the other. The loop ends when both reach end of file, which needs every process holding
  // a write end to close it, the child's own children included.
  while (output_ >= 0 || errors_ >= 0) {
    // The whole output so far is searched, not the latest piece, so a prompt that arrives in two
    // reads is still found.
    bool inputReady =
        input_ >= 0 && (options_.InputAfterOutput.empty() ||
                        result.Output.find(options_.InputAfterOutput) != std::string::npos);
    if (inputReady && !beforeInputCalled) {
      beforeInputCalled = true;
      if (options_.BeforeInput) options_.BeforeInput();
    }
    // poll passes over entries with a negative descriptor and clears their revents, so closed ends
    // and an input that must still wait drop out by themselves.
    pollfd fds[3] = {
        {output_, POLLIN, 0}, {errors_, POLLIN, 0}, {inputReady ? input_ : -1, POLLOUT, 0}};
    int left = remainingMs();
    if (left == 0) {
      kill9();
      break;
    }
    int n = poll(fds, 3, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      kill9();
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // Every event leads to a read, a bare hang-up too: the read then gives 0, and that is how
      // the end is noticed.
      if (fds[i].revents == 0) continue;
      int& fd = i == 0 ? output_ : errors_;
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.Output : result.Errors).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        Forget(fd);
      }
    }
    if (fds[2].revents != 0) {
      ssize_t put = pending.empty() ? 0 : write(input_, pending.data(), pending.size());
      if (put > 0) pending.remove_prefix(static_cast<std::size_t>(put));
      // Closing tells the child that its input is complete. If the child has stopped reading, the
      // write fails with EPIPE and the rest of the input is dropped.
      if (pending.empty() || (put < 0 && errno != EINTR && errno != EAGAIN)) Forget(input_);
    }
  }
  Forget(output_);
  Forget(errors_);
  // The input may still be open here if the child closed both outputs early; closing it lets a
  // child that reads to the end of its input finish.
  Forget(input_);

  int status = 0;
  // A child may run on after closing its outputs, so this asks every 5 ms instead of blocking, and
  // the deadline still holds. After the kill a blocking wait is enough, since SIGKILL cannot be
  // caught or ignored.
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (remainingMs() == 0) {
      kill9();
      waitpid(pid, &status, 0);
      break;
    }
    poll(nullptr, 0, 5);
  }
  sigaction(SIGPIPE, &saved, nullptr);

  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  // As shells report it: a child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) result.ExitStatus = 128 + WTERMSIG(status);
  return result;
}

void TChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// The first argument is the path given to execve, which does not search PATH. A relative path is
// resolved after the chdir, so from WorkingDirectory.
std::unique_ptr<TChildProcess> StartProgram(const std::vector<std::string>& arguments,
                                            const TRunOptions& options) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argvText = arguments;
  // The environment starts from these two and not from the test program's own, so the settings of
  // whoever runs the tests do not leak in. Only the sanitizer options are carried over.
  std::vector<std::string> envText = {"LC_ALL=" + options.Locale, "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) envText.push_back(std::string(name) + "=" + value);
  }
  envText.insert(envText.end(), options.Environment.begin(), options.Environment.end());
  // These point into the strings above, so both lists of strings must be complete before the first
  // pointer is taken: growing a list later could move its strings.
  std::vector<char*> argv, envp;
  for (std::string& s : argvText) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string& cwd = options.WorkingDirectory;

  // Capturing by reference works because the child calls the body inside the constructor, while
  // this frame still exists in its copy of the memory.
  return std::make_unique<TChildProcess>(
      [&] {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) return ExecFailedStatus;
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed, as it does not return otherwise.
        return ExecFailedStatus;
      },
      options);
}

TRunResult RunProgram(const std::vector<std::string>& arguments, const TRunOptions& options) {
  return StartProgram(arguments, options)->Wait();
}

TTerminal::TTerminal() {
  char name[256] = {};
  if (openpty(&master_, &terminal_, name, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  // A program started later must not inherit the pair: its copy of the master side would keep the
  // terminal from hanging up when the test closes its own. A child that only runs a body still has
  // both.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  device_ = name;
}

TTerminal::~TTerminal() {
  CloseFd(terminal_);
  CloseFd(master_);
}

// The modes belong to the terminal and not to the descriptor, so this shows what another process
// has set. If they cannot be read, the test fails and the answer is 0.
uint32_t TTerminal::LocalModes() const {
  termios settings = {};
  if (tcgetattr(terminal_, &settings) != 0) ADD_FAILURE() << "tcgetattr " << device_;
  return static_cast<uint32_t>(settings.c_lflag);
}

// Waits for every bit in modes to be off: with ICANON | ECHO, a terminal that still echoes keeps
// it waiting. The modes are read before the clock, so a timeout of 0 still gets one look.
bool TTerminal::WaitUntilModesOff(uint32_t modes, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((LocalModes() & modes) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
  return true;
}

// Bytes written to the master side pass through the terminal's input handling like real keys, so
// its current modes apply to them. A write may take only some of the keys, and the loop sends the
// rest.
void TTerminal::Type(std::string_view keys) const {
  while (!keys.empty()) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ADD_FAILURE() << "cannot type on " << device_;
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Changes the standard output of the calling process itself, so it belongs in a body run by
// TChildProcess; called in the test program, it would divert the test's own output.
bool StandardOutputOnTerminal(uint16_t rows) {
  winsize size = {};
  size.ws_row = rows;
  size.ws_col = 80;
  int master = -1, terminal = -1;
  // The master side is never closed: a terminal without it would hang up.
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return false;
  return dup2(terminal, STDOUT_FILENO) == STDOUT_FILENO;
}

// The child answers with one byte, L when it has the lock and F when not, and the constructor
// waits for it, so the lock stands by the time the constructor returns.
TLockHolder::TLockHolder(const std::string& path, uint64_t offset, uint64_t length,
                         int releaseAfterMs) {
  TPipe ready, go;
  ready.Open();
  go.Open();
  child_ = std::make_unique<TChildProcess>([&] {
    CloseFd(ready.Read);
    // With its own copy of this end open, the child would never see the end of file it waits for
    // below.
    CloseFd(go.Write);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock = WriteLockOn(offset, length);
    // The lock belongs to this open of the file and is never released by a call: it goes when the
    // child ends and the descriptor closes with it.
    const char status = (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) ? 'L' : 'F';
    if (write(ready.Write, &status, 1) != 1) return 3;
    if (releaseAfterMs >= 0) {
      usleep(static_cast<useconds_t>(releaseAfterMs) * 1000);
    } else {
      char c;
      // No byte is ever sent. The read gives 0 once the parent's end is closed, by Release or by
      // the end of the test program.
      while (read(go.Read, &c, 1) < 0 && errno == EINTR) {
      }
    }
    return 0;
  });
  // If the child died before answering, a write end left open here would keep the read below
  // waiting forever.
  CloseFd(ready.Write);
  CloseFd(go.Read);
  go_ = go.Write;
  // A child started later must not keep the lock held by holding this end open.
  ParentEnds().push_back(go_);
  char status = 0;
  held_ = read(ready.Read, &status, 1) == 1 && status == 'L';
  if (!held_) ADD_FAILURE() << "lock holder failed";
  CloseFd(ready.Read);
}

// Returns after the child has ended, so the lock is gone by then. If the child was given a time to
// hold the lock, this waits for what is left of it. A second call does nothing.
void TLockHolder::Release() {
  if (!child_) return;
  Forget(go_);
  child_->Wait();
  child_.reset();
}

// F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK if a write lock would fit, so a read lock
// held on the range counts as locked too. The file is opened anew, so a lock this process holds
// through another open of it also shows.
bool LockedElsewhere(const std::string& path, uint64_t offset, uint64_t length) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    ADD_FAILURE() << "open " << path;
    return false;
  }
  struct flock lock = WriteLockOn(offset, length);
  const bool asked = fcntl(fd, F_OFD_GETLK, &lock) == 0;
  close(fd);
  EXPECT_TRUE(asked);
  return asked && lock.l_type != F_UNLCK;
}

TProgramDir::TProgramDir(const std::string& program)
    : path_(dir_.Path().substr(0, dir_.Path().size() - 1)),
      program_(FilePath(std::filesystem::path(program).filename().string())) {
  std::filesystem::copy_file(program, program_);
  // Replaces the copied mode, so the copy can be run and written to whatever the source allowed.
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

void TProgramDir::WriteFile(const std::string& name, std::string_view bytes) const {
  WriteBytes(FilePath(name), std::string(bytes));
}

void TProgramDir::CopyFile(const std::string& name, const std::string& source) const {
  std::filesystem::copy_file(source, FilePath(name),
                             std::filesystem::copy_options::overwrite_existing);
}

std::string TProgramDir::ReadFile(const std::string& name) const {
  return ReadBytes(FilePath(name));
}

TRunResult TProgramDir::Run(const std::vector<std::string>& arguments,
                            const TRunOptions& options) const {
  return Start(arguments, options)->Wait();
}

// The arguments exclude the program's name, which is put in front: the copy in this directory, or
// ExecPath if given. The options are copied because only the working directory may need filling
// in.
std::unique_ptr<TChildProcess> TProgramDir::Start(const std::vector<std::string>& arguments,
                                                  const TRunOptions& options) const {
  std::vector<std::string> all = {options.ExecPath.empty() ? program_ : options.ExecPath};
  all.insert(all.end(), arguments.begin(), arguments.end());
  TRunOptions here = options;
  if (here.WorkingDirectory.empty()) here.WorkingDirectory = path_;
  return StartProgram(all, here);
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  for (char c : cp866) {
    // Where char is signed, bytes from 0x80 up are negative, and the index would fall outside the
    // table without this cast. 0xE4 gives index 0x64.
    auto b = static_cast<uint8_t>(c);
    AppendUtf8(out, b < 0x80 ? b : Cp866High[b - 0x80]);
  }
  return out;
}

// Reads sequences of up to three bytes: D1 84 gives (0x11 << 6) | 0x04 = 0x0444, found at index
// 0x64 and written as 0xE4. A lead byte cut off by the end of the text, or a byte that starts no
// such sequence, is looked up by its own value. What the table lacks becomes a question mark.
std::string Utf8ToCp866(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t code = b;
    std::size_t length = 1;
    if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
      code = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
      length = 2;
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < utf8.size()) {
      code = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu) << 6) |
             (static_cast<uint8_t>(utf8[i + 2]) & 0x3Fu);
      length = 3;
    }
    i += length;
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    char mapped = '?';
    for (std::size_t k = 0; k < Cp866High.size(); ++k) {
      if (Cp866High[k] == code) mapped = static_cast<char>(0x80 + k);
    }
    out += mapped;
  }
  return out;
}

// The host is asked once and the answer kept, so the platform must be set up before the first
// call. A later change of locale goes unnoticed, and a forked child inherits the answer.
std::string HostForm(std::string_view cp866) {
  // ф is 0xE4 in CP866 and D1 84 in UTF-8.
  static const bool utf8Host = HostToOem("\xd1\x84") == "\xe4";
  return utf8Host ? Cp866ToUtf8(cp866) : std::string(cp866);
}

// Values are converted before they reach the builder because dBase fields are measured in bytes,
// and a Cyrillic letter takes one in CP866 but two in UTF-8. Field names pass through unchanged. A
// row beyond the end of deleted is not marked, so an empty list marks none.
TDbfBuilder TableOfUtf8(const std::vector<TFieldSpec>& fields,
                        const std::vector<std::vector<std::string>>& rows,
                        const std::vector<bool>& deleted) {
  TDbfBuilder b;
  for (const TFieldSpec& field : fields)
    b.Field(field.Name, field.Type, field.Length, field.Decimals);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> cp866;
    for (const std::string& value : rows[i]) cp866.push_back(Utf8ToCp866(value));
    b.Record(cp866, i < deleted.size() && deleted[i]);
  }
  return b;
}

}  // namespace telq::test
