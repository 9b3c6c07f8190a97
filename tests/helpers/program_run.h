// Every child process of the tests: code of this process run in a forked copy, other programs,
// and the built programs run from a fresh directory, with exactly what each writes and the exit
// status the shell would see.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tests/helpers/dbf_builder.h"

namespace telq::test {

struct TRunOptions {
  // LC_ALL of a program ("C" shows the CP866 bytes as they are; "C.UTF-8" converts).
  std::string Locale = "C";
  // Bytes on standard input; none: /dev/null. The child never has a controlling terminal.
  std::optional<std::string> Input;
  // When not empty, Input is written only once standard output holds this text, so a test
  // can tell that the text came before the child waited for its input.
  std::string InputAfterOutput;
  // Called once, just before the input is first written: what a test changes there happens
  // while the child waits for its input.
  std::function<void()> BeforeInput;
  // More NAME=value entries for a program's environment.
  std::vector<std::string> Environment;
  // Empty: the program's own directory (TProgramDir), or this process's (RunProgram).
  std::string WorkingDirectory;
  // The path that TProgramDir::Run runs and passes as argument 0; empty: the program's copy.
  std::string ExecPath;
  // Where standard output goes instead of a pipe to the test: a file opened for writing (such
  // as /dev/full), or, when ReaderGone, a pipe whose reader has gone before the child starts.
  // Output is then empty.
  std::string OutputFile;
  bool OutputReaderGone = false;
  // The child starts with SIGPIPE ignored instead of its default action.
  bool IgnorePipeSignal = false;
  // More signals that the child starts with ignored, as a program started by nohup.
  std::vector<int> IgnoredSignals;
  // A terminal device (TTerminal::Device) that the child takes as its controlling terminal.
  std::string ControllingTerminal;
  // Counted from the start of the child.
  int TimeoutSeconds = 60;
};

struct TRunResult {
  std::string Output;     // standard output, byte for byte
  std::string Errors;     // standard error
  int ExitStatus = -1;    // as the shell sees it: the low 8 bits of the exit code, 128 + signal
  bool TimedOut = false;  // killed at the timeout; ExitStatus is then 128 + 9
};

// The status of a child body that answered nothing, and of one that threw.
inline constexpr int BodyReturnedStatus = 99;
inline constexpr int BodyThrewStatus = 98;

// A forked copy of this process, started at construction, that runs body and ends with its
// answer as the exit status once the console is flushed. Its standard output and error go to
// pipes, its standard input is options.Input or /dev/null. Several may run at once; what one
// writes before Wait waits in its pipes. Locale, Environment and WorkingDirectory are not used.
class TChildProcess {
 public:
  explicit TChildProcess(const std::function<int()>& body, const TRunOptions& options = {});
  // A child that was not waited for is killed.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Writes the input, gathers both outputs until the child ends, and answers what it did; a
  // child still running at the timeout is killed. Called once.
  TRunResult Wait();
  // Sends signal to the child, which has not been waited for.
  void Signal(int signal);

 private:
  TRunOptions options_;
  std::chrono::steady_clock::time_point deadline_;
  int pid_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int input_ = -1;
};

// Runs body in a child process and waits for it. A body that answers a number ends the child
// with it; one that answers nothing, with BodyReturnedStatus.
template <class TBody>
TRunResult RunInChild(TBody&& body, const TRunOptions& options = {}) {
  if constexpr (std::is_void_v<std::invoke_result_t<TBody&>>) {
    return TChildProcess(
               [&body] {
                 body();
                 return BodyReturnedStatus;
               },
               options)
        .Wait();
  } else {
    return TChildProcess([&body] { return static_cast<int>(body()); }, options).Wait();
  }
}

// Runs the program arguments[0] with the other arguments, in an environment of its own:
// LC_ALL of the locale, PATH=/usr/bin:/bin, the sanitizers' options and options.Environment.
TRunResult RunProgram(const std::vector<std::string>& arguments, const TRunOptions& options = {});
// The same, started and not waited for.
std::unique_ptr<TChildProcess> StartProgram(const std::vector<std::string>& arguments,
                                            const TRunOptions& options = {});

// A new pseudo-terminal for a child's controlling terminal (TRunOptions::ControllingTerminal),
// whose settings the test can read while the child runs and after it ended.
class TTerminal {
 public:
  // A terminal that cannot be had is a test failure.
  TTerminal();
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  const std::string& Device() const { return device_; }
  // The local modes (c_lflag) of its settings now.
  uint32_t LocalModes() const;
  // Waits until the local modes lack every bit of modes; false when the timeout passed first.
  bool WaitUntilModesOff(uint32_t modes, int timeoutMs) const;
  // Types keys, as a user at the terminal would.
  void Type(std::string_view keys) const;

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string device_;
};

// Puts this process's standard output on a new pseudo-terminal of that many rows (80 columns),
// not as its controlling terminal; false when none can be had. Meant for a RunInChild body.
bool StandardOutputOnTerminal(uint16_t rows);

// Holds a write lock on a byte range of a file from a second process, from construction until
// Release (or destruction); a lock it cannot take is a test failure. With a delay the child
// gives the lock back by itself that many milliseconds after taking it.
class TLockHolder {
 public:
  TLockHolder(const std::string& path, uint64_t offset, uint64_t length, int releaseAfterMs = -1);
  ~TLockHolder() { Release(); }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

  // Whether the child took the lock.
  bool Held() const { return held_; }
  void Release();

 private:
  std::unique_ptr<TChildProcess> child_;
  int go_ = -1;
  bool held_ = false;
};

// Whether some other holder locks any byte of the range: asked through an open file of its
// own, whose locks conflict with those of every other open file. A file that cannot be asked
// is a test failure.
bool LockedElsewhere(const std::string& path, uint64_t offset, uint64_t length);

// A fresh directory under the test temp dir holding a copy of a program; removed with all it
// holds when the object goes.
class TProgramDir {
 public:
  explicit TProgramDir(const std::string& program = TELQ_PROGRAM);

  // The directory, without a trailing "/".
  const std::string& Path() const { return path_; }
  // The full path of the program's copy.
  const std::string& Program() const { return program_; }
  std::string FilePath(const std::string& name) const { return path_ + "/" + name; }

  void WriteFile(const std::string& name, std::string_view bytes) const;
  void CopyFile(const std::string& name, const std::string& source) const;
  std::string ReadFile(const std::string& name) const;

  // Runs the copy with these arguments (argument 0 is the path that is run).
  TRunResult Run(const std::vector<std::string>& arguments, const TRunOptions& options = {}) const;
  // The same, started and not waited for.
  std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& arguments,
                                       const TRunOptions& options = {}) const;

 private:
  TTempDir dir_;
  std::string path_;
  std::string program_;
};

// Code-page helpers for expectations: CP866 to UTF-8 and back (characters CP866 lacks give "?").
std::string Cp866ToUtf8(std::string_view cp866);
std::string Utf8ToCp866(std::string_view utf8);

// A table of these fields with a record for each row of UTF-8 values, stored in CP866; a row
// whose place in deleted is true is marked deleted.
TDbfBuilder TableOfUtf8(const std::vector<TFieldSpec>& fields,
                        const std::vector<std::vector<std::string>>& rows,
                        const std::vector<bool>& deleted = {});

// The form of a CP866 text in this process's host character set, as arguments arrive and as
// the console writes: the bytes as they are under an ASCII locale, UTF-8 under a UTF-8 locale.
std::string HostForm(std::string_view cp866);

}  // namespace telq::test
