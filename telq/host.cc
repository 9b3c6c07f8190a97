/*
 * Ties the command to its host: the locale's character set decides how arguments are decoded and
 * output is coded, and one TOutput holds the descriptor that the listing goes to. ArgumentToOem
 * and OutputCoder look at the locale once and keep the answer, so the locale has to be set before
 * their first use. TOutput::Start replaces standard output with a pipe to the pager, and Finish
 * closes the pipe, waits for the pager and goes back to standard output.
 */
#include "telq/host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "engine/base/cp866.h"
#include "engine/platform/platform.h"
#include "engine/support/runtime.h"
#include "telq/messages.h"

// POSIX leaves the declaration of this variable to the program; Start copies the pager's
// environment from it.
extern char** environ;

namespace telq::command {

namespace {

// The C locale is reported under different names, "ANSI_X3.4-1968" by glibc. An empty name counts
// as ASCII too; LocaleText stores one when the system gives none.
bool IsAsciiCodeset(std::string_view codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
         codeset == "646" || codeset.empty();
}

// The code points of a text in the locale's multibyte set; false at a byte that does not decode.
bool DecodeInLocale(std::string_view text, std::u32string& points) {
  std::mbstate_t state = {};
  for (std::size_t at = 0; at < text.size();) {
    wchar_t wide = 0;
    const std::size_t size = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    // mbrtowc answers -1 for bytes that are invalid and -2 for a character cut off by the end of
    // the text; neither is text.
    if (size == static_cast<std::size_t>(-1) || size == static_cast<std::size_t>(-2)) return false;
    points.push_back(static_cast<char32_t>(wide));
    // A zero character is reported with size 0 although it takes one byte; without the step of 1
    // the loop would never end.
    at += size == 0 ? 1 : size;
  }
  return true;
}

bool DecodeUtf8(std::string_view text, std::u32string& points) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t size = DecodeUtf8At(text, at, c);
    if (size == 0) return false;
    points.push_back(c);
    at += size;
  }
  return true;
}

// The locale's bytes of a code point; empty when its set lacks it.
std::string EncodeInLocale(char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state = {};
  const std::size_t size = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  // The empty text is what TTextCoder takes as a character it must write as "?".
  if (size == static_cast<std::size_t>(-1)) return {};
  return std::string(bytes, size);
}

// Whether the locale's set holds every Cyrillic letter that CP866 has.
bool HoldsCyrillic() {
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t c = Cp866CodePoint(static_cast<uint8_t>(b));
    // Covers А to я with Ё and ё. Other letters of CP866, such as Є or Ў, are not required of the
    // locale's set.
    const bool letter = (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
    if (letter && EncodeInLocale(c).empty()) return false;
  }
  return true;
}

const char* const TextDomain = "telq";

// write may take only part of the bytes, so the loop goes on with the rest and repeats a call that
// a signal interrupted. On failure some bytes may already be out.
bool WriteAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in for it.
      error = written == 0 ? EIO : errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether the first word of a shell command line names a program that can be run.
bool CanRun(const std::string& commandLine) {
  const std::size_t start = commandLine.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const std::size_t end = commandLine.find_first_of(" \t", start);
  // For "less -FRX" this is "less". With no blank after the word, end is npos and substr stops at
  // the end of the line.
  const std::string word = commandLine.substr(start, end - start);
  // Anything the shell makes of it (a variable, a quote, a redirection) is left to the shell.
  if (word.find_first_of("$`'\"\\|&;<>(){}=*?[]~") != std::string::npos) return true;
  // As in the shell, a name with a slash is not searched for along PATH.
  if (word.find('/') != std::string::npos) return access(word.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry in PATH means the current directory.
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + word).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

TLocaleText LocaleText() {
  TLocaleText locale;
  const char* codeset = nl_langinfo(CODESET);
  locale.Codeset = codeset != nullptr ? codeset : "";
  locale.Ascii = IsAsciiCodeset(locale.Codeset);
  locale.Utf8 = locale.Codeset == "UTF-8";
  return locale;
}

bool ArgumentToOem(std::string_view argument, std::string& oem, bool& notText,
                   std::string& lacking) {
  static const TLocaleText locale = LocaleText();
  notText = false;
  std::u32string points;
  // The C-locale coercion: an ASCII locale reads UTF-8.
  const bool decoded =
      locale.Ascii || locale.Utf8 ? DecodeUtf8(argument, points) : DecodeInLocale(argument, points);
  if (!decoded) {
    notText = true;
    return false;
  }
  char32_t missing = 0;
  if (!CodePointsToOemUpper(points, oem, missing)) {
    // The character goes into an error message, so it is coded as the output is. A set other than
    // UTF-8 is the one it was decoded from, so it can be encoded again.
    lacking = OutputCoder().IsUtf8() ? Utf8Of(missing) : EncodeInLocale(missing);
    return false;
  }
  return true;
}

const TTextCoder& OutputCoder() {
  static const TTextCoder coder = [] {
    const TLocaleText locale = LocaleText();
    // A locale that lacks the Cyrillic letters would turn most of a listing into "?", so UTF-8 is
    // written there instead.
    if (locale.Ascii || locale.Utf8 || !HoldsCyrillic()) return TTextCoder();
    return TTextCoder(EncodeInLocale);
  }();
  return coder;
}

std::string HostText(std::string_view text) {
  return std::string(text);
}

void SetUpMessages(const std::string& programDir) {
  std::string dir = programDir + "../share/locale";
  const int32_t attributes = OsAttributes(dir);
  if (attributes == -1) TakeOsError();
  // For a program in "/usr/bin/" the first choice is "/usr/bin/../share/locale"; if that is
  // missing or no directory, "/usr/bin/locale" is taken.
  if (attributes == -1 || (attributes & AttributeDirectory) == 0) dir = programDir + "locale";
  bindtextdomain(TextDomain, dir.c_str());
  // Messages come in the output's set: UTF-8 under the C-locale coercion.
  const TLocaleText locale = LocaleText();
  // gettext would otherwise convert messages to the locale's set, where ASCII has no Cyrillic.
  if (locale.Ascii || OutputCoder().IsUtf8()) bind_textdomain_codeset(TextDomain, "UTF-8");
}

const char* Translated(const char* message) {
  // Without a translation dgettext answers the message itself, so callers get a usable text that
  // they must not free.
  return dgettext(TextDomain, message);
}

const char* TranslatedCount(const char* one, const char* many, unsigned long count) {
  return dngettext(TextDomain, one, many, count);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

std::optional<std::string> ChosenPager() {
  std::optional<std::string> pager = EnvironmentValue("TELQ_PAGER");
  if (!pager) pager = EnvironmentValue("PAGER");
  if (!pager) pager = "less -FRX";
  // A variable that is set but empty still counts as a choice: an empty TELQ_PAGER turns paging
  // off even when PAGER names a program.
  if (pager->empty() || *pager == "cat") return std::nullopt;
  return pager;
}

void TOutput::Start(const std::optional<std::string>& pager) {
  if (!pager || !CanRun(*pager)) return;
  int ends[2];
  // With O_CLOEXEC the pager does not inherit the write end; if it did, it would never see the end
  // of its input. The copy that adddup2 makes on its standard input does not carry the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  // As git does: less quits at once on a screenful, keeps colours and leaves the screen alone,
  // unless the user set it up otherwise.
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
  if (std::getenv("LESS") == nullptr) settings.emplace_back("LESS=FRX");
  if (std::getenv("LV") == nullptr) settings.emplace_back("LV=-c");
  std::vector<char*> environment;
  // Pointers are taken only when the list is complete, since adding an entry could move the
  // strings.
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::string line = *pager;
  char* arguments[] = {shell.data(), flag.data(), line.data(), nullptr};
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, shell.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // Only the pager may hold the read end. Once it quits, a write then fails with EPIPE instead of
  // filling a pipe that nobody reads.
  close(ends[0]);
  if (failed != 0) {
    close(ends[1]);
    return;
  }
  fd_ = ends[1];
  pager_ = pid;
}

void TOutput::Write(std::string_view bytes) {
  // After a failed write the descriptor is -1 and further output is dropped.
  if (fd_ < 0) return;
  int error = 0;
  if (WriteAll(fd_, bytes, error)) return;
  // Has to come before the descriptor is set to -1, because Finish closes fd_ and then puts
  // standard output back into it.
  Finish();
  // Nothing more is written there.
  fd_ = -1;
  // The reader went away, with SIGPIPE ignored: the status SIGPIPE would have made.
  if (error == EPIPE) Halt(128 + SIGPIPE);
  Say(Format(Translated("standard output: {0}"), {HostText(std::strerror(error))}));
  Halt(2);
}

// Does nothing without a pager or when called again, so Fail may call it at any point of the run.
void TOutput::Finish() {
  if (pager_ < 0) return;
  // Closing comes before waiting: the pager sees the end of its input only then, and the two could
  // otherwise wait for each other.
  close(fd_);
  fd_ = STDOUT_FILENO;
  int status = 0;
  while (waitpid(pager_, &status, 0) < 0 && errno == EINTR) {
  }
  pager_ = -1;
}

TOutput& Output() {
  static TOutput output;
  return output;
}

}  // namespace telq::command
