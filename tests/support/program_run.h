// Runs code in a child process and built programs from a fresh directory, and sees exactly what
// they write to standard output and the exit status the shell would see.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telq::test {

struct TRunOptions {
  // LC_ALL of the program ("C" shows the CP866 bytes as they are; "C.UTF-8" converts).
  std::string Locale = "C";
  // Bytes on standard input; none: /dev/null. The child never has a controlling terminal.
  std::optional<std::string> Input;
  // When not empty, Input is written only once standard output holds this text, so a test
  // can tell that the text came before the program waited for its input.
  std::string InputAfterOutput;
  // More NAME=value entries for the program's environment.
  std::vector<std::string> Environment;
  // Empty: the program's own directory.
  std::string WorkingDirectory;
  // The path that is run and passed as argument 0; empty: the program's copy.
  std::string ExecPath;
  int TimeoutSeconds = 60;
};

struct TRunResult {
  std::string Output;     // standard output, byte for byte
  std::string Errors;     // standard error
  int ExitStatus = -1;    // as the shell sees it: the low 8 bits of the exit code, 128 + signal
  bool TimedOut = false;  // killed at the timeout; ExitStatus is then 128 + 9
};

// The status of a RunInChild body that returned instead of ending the process.
inline constexpr int BodyReturnedStatus = 99;

// Runs body in a forked copy of this process, its standard output and error going to pipes.
// A body that returns ends the child with BodyReturnedStatus after the console is flushed.
// Locale and WorkingDirectory are not used here.
TRunResult RunInChild(const std::function<void()>& body, const TRunOptions& options = {});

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
  int child_ = 0;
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
  ~TProgramDir();
  TProgramDir(const TProgramDir&) = delete;
  TProgramDir& operator=(const TProgramDir&) = delete;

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

 private:
  std::string path_;
  std::string program_;
};

// Code-page helpers for expectations: CP866 to UTF-8 and back (characters CP866 lacks give "?").
std::string Cp866ToUtf8(std::string_view cp866);
std::string Utf8ToCp866(std::string_view utf8);

// The form of a CP866 text in this process's host character set, as arguments arrive and as
// the console writes: the bytes as they are under an ASCII locale, UTF-8 under a UTF-8 locale.
std::string HostForm(std::string_view cp866);

}  // namespace telq::test
