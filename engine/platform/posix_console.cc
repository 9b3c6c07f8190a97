// The console of both programs on a POSIX host: CP866 to and from the locale's character set,
// the system's upper-casing in that set, the output gathered for standard output and written
// when flushed, the rows of the terminal and the key reads. PlatformStartup sets it up for the
// user's locale (posix_locale.cc).
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/case_table.h"
#include "engine/base/cp866.h"
#include "engine/base/error_codes.h"
#include "engine/base/utf8.h"
#include "engine/build.h"
#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"
#include "engine/platform/posix_host.h"

namespace telq {

namespace {

// ---- Console state, set by PlatformStartup -------------------------------------------------

struct TConsole {
  // True in an ASCII locale: the console is taken to be CP866 and bytes pass unchanged.
  bool IsOem = true;
  std::string Codeset;
  // The host's set is UTF-8, which is decoded and encoded here rather than by a converter.
  bool IsUtf8 = false;
  // The host's bytes for every CP866 byte (only when not IsOem).
  std::array<std::string, 256> HostBytes;
  // The same in words of HostWidth bytes, when no byte takes more: a conversion then stores
  // one word a byte.
  static constexpr std::size_t HostWidth = 4;
  bool HostFitsWords = false;
  std::array<std::array<char, HostWidth>, 256> HostWords{};
  std::array<uint8_t, 256> HostSizes{};
  // The most bytes that one CP866 byte takes in the host's set.
  std::size_t HostMost = 1;
  // Whether the bytes below 0x80 stay themselves in the host's set: a run of them is copied.
  bool AsciiStays = false;
  // The bytes below UpperAloneBelow are a character of their own wherever they stand (every
  // byte of a single-byte set, the ASCII bytes of UTF-8), so each has one upper-cased form in
  // the locale: UpperOfByte keeps it once worked out, -1 before.
  unsigned UpperAloneBelow = 0;
  std::array<int16_t, 256> UpperOfByte{};
  // Output not yet written: the first PendingSize bytes of Pending, which keeps its room from
  // one write to the next, so that a write only stores bytes.
  // Its bytes are only read where a write stored them, so its room is never cleared.
  std::unique_ptr<char[]> Pending;
  std::size_t PendingRoom = 0;
  std::size_t PendingSize = 0;
  // Standard output takes nothing more: it refused bytes (Refused), or its pipe was closed.
  bool Stopped = false;
  bool Refused = false;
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

}  // namespace

namespace posix {

void SetUpConsole() {
  TConsole& console = Console();
  console.PendingSize = 0;
  console.HostMost = 1;
  console.AsciiStays = false;
  const char* codeset = nl_langinfo(CODESET);
  console.Codeset = codeset != nullptr ? codeset : "";
  console.IsOem = IsAsciiCodeset(console.Codeset.c_str());
  console.IsUtf8 = console.Codeset == "UTF-8";
  console.UpperOfByte.fill(-1);
  console.UpperAloneBelow = MB_CUR_MAX == 1 ? 256 : console.IsUtf8 ? 0x80 : 0;
  if (console.IsOem) return;
  if (console.IsUtf8) {
    for (int b = 0; b < 256; ++b) {
      console.HostBytes[b] = Utf8Of(Cp866CodePoint(static_cast<uint8_t>(b)));
    }
  } else {
    iconv_t cd = SeamFault<THostCall::Converter>() != 0
                     ? reinterpret_cast<iconv_t>(-1)
                     : iconv_open(console.Codeset.c_str(), "UTF-32LE");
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
  }
  console.HostFitsWords = true;
  for (int b = 0; b < 256; ++b) {
    const std::string& bytes = console.HostBytes[b];
    if (bytes.size() > TConsole::HostWidth) console.HostFitsWords = false;
    std::copy_n(bytes.begin(), std::min(bytes.size(), TConsole::HostWidth),
                console.HostWords[b].begin());
    console.HostSizes[b] = static_cast<uint8_t>(bytes.size());
    console.HostMost = std::max(console.HostMost, bytes.size());
  }
  console.AsciiStays = true;
  for (int b = 0; b < 0x80; ++b) {
    if (console.HostBytes[b] != std::string(1, static_cast<char>(b))) console.AsciiStays = false;
  }
}

}  // namespace posix

// ---- Character sets ------------------------------------------------------------------------

std::string HostToOem(std::string_view text) {
  const TConsole& console = Console();
  if (console.IsOem) return std::string(text);
  // A byte that is not valid in the host's set is taken as the CP866 byte it is; an
  // incomplete sequence at the end, byte by byte the same.
  if (console.IsUtf8) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      char32_t c;
      const std::size_t size = DecodeUtf8At(text, at, c);
      result.push_back(size == 0 ? text[at] : OemOf(c));
      at += size == 0 ? 1 : size;
    }
    return result;
  }
  iconv_t cd = SeamFault<THostCall::Converter>() != 0
                   ? reinterpret_cast<iconv_t>(-1)
                   : iconv_open("UTF-32LE", console.Codeset.c_str());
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

namespace {

// Upper-cases a text in the locale character by character; bytes that do not decode stay.
void UpperHostText(char* buffer, std::size_t length) {
  WalkHostText(buffer, length, [buffer](std::size_t at, std::size_t size, wchar_t wide) {
    if (size > 0) UpperHostCharacter(buffer + at, size, wide);
  });
}

}  // namespace

void HostUpperBuffer(char* buffer, std::size_t length) {
  TConsole& console = Console();
  if (console.IsOem) {
    // The host's set is CP866 itself.
    OemUpperBytes(buffer, length);
    return;
  }
  const unsigned aloneBelow = console.UpperAloneBelow;
  std::size_t i = 0;
  while (i < length) {
    // A run of the other bytes is walked on its own: a byte that stands alone ends whatever
    // character comes before it, so the run decodes as it does within the whole text.
    const std::size_t start = i;
    while (i < length && static_cast<uint8_t>(buffer[i]) >= aloneBelow) ++i;
    if (i > start) UpperHostText(buffer + start, i - start);
    for (; i < length && static_cast<uint8_t>(buffer[i]) < aloneBelow; ++i) {
      int16_t& upper = console.UpperOfByte[static_cast<uint8_t>(buffer[i])];
      if (upper < 0) {
        char alone = buffer[i];
        UpperHostText(&alone, 1);
        upper = static_cast<uint8_t>(alone);
      }
      buffer[i] = static_cast<char>(upper);
    }
  }
}

void HostUpperName(char* buffer, std::size_t length) {
  // Names and texts are upper-cased alike here.
  HostUpperBuffer(buffer, length);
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

// ---- Output --------------------------------------------------------------------------------

namespace {

// The host's error for a console write that the seam fails with code.
int ErrnoOfSeamCode(int32_t code) {
  if (code == CodeDiskFull) return ENOSPC;
  if (code == CodeBadHandle) return EBADF;
  return EIO;
}

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    int32_t count = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    // Nowhere is left to tell that this write failed.
    if (SeamFault<THostCall::ErrorWrite>(STDERR_FILENO, count) != 0) [[unlikely]]
      return;
    const ssize_t written = write(STDERR_FILENO, text.data(), static_cast<std::size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Standard output failed with err: the output stops, and unless its pipe was closed (the reader
// went away, which is no failure of the program) the program says why, once, on standard error.
void StopOutput(TConsole& console, int err) {
  console.Stopped = true;
  if (err == EPIPE) return;
  console.Refused = true;
  // The system's reason comes in the locale's language and character set.
  WriteToStandardError(std::string(ProgramName) + ": standard output: " + std::strerror(err) +
                       "\n");
}

void WriteOut(TConsole& console, const char* data, std::size_t size) {
  while (size > 0 && !console.Stopped) {
    int32_t count = static_cast<int32_t>(std::min<std::size_t>(size, INT32_MAX));
    ssize_t written;
    if (const int32_t code = SeamFault<THostCall::ConsoleWrite>(STDOUT_FILENO, count))
        [[unlikely]] {
      errno = ErrnoOfSeamCode(code);
      written = -1;
    } else {
      written = write(STDOUT_FILENO, data, static_cast<std::size_t>(count));
    }
    if (written < 0 && errno == EINTR) continue;
    // A write that moves nothing would never end.
    if (written == 0) errno = EIO;
    if (written <= 0) {
      StopOutput(console, errno);
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

namespace {

// Converts text into the pending output, which has room for it.
[[gnu::always_inline]] inline void PutConverted(TConsole& console, std::string_view text) {
  char* out = console.Pending.get() + console.PendingSize;
  const char* in = text.data();
  const char* const end = in + text.size();
  if (console.IsOem) {
    if (!text.empty()) std::memcpy(out, in, text.size());
    out += text.size();
  } else if (console.HostFitsWords) {
    const auto put = [&](uint8_t b) {
      std::memcpy(out, console.HostWords[b].data(), TConsole::HostWidth);
      out += console.HostSizes[b];
    };
    if (console.AsciiStays) {
      // Four bytes at a time: blanks, digits and Latin letters, much of a listing line (the
      // blanks after a name), are copied as they are.
      const auto putFour = [&](const char* four) {
        uint32_t word = 0;
        std::memcpy(&word, four, 4);
        if ((word & 0x80808080u) == 0) {
          std::memcpy(out, four, 4);
          out += 4;
        } else {
          for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(four[i]));
        }
      };
      for (; end - in >= 8; in += 8) {
        uint64_t word = 0;
        std::memcpy(&word, in, 8);
        if ((word & 0x8080808080808080u) == 0) {
          std::memcpy(out, in, 8);
          out += 8;
        } else {
          putFour(in);
          putFour(in + 4);
        }
      }
      if (end - in >= 4) {
        putFour(in);
        in += 4;
      }
    }
    for (; in != end; ++in) put(static_cast<uint8_t>(*in));
  } else {
    for (; in != end; ++in) {
      const std::string& bytes = console.HostBytes[static_cast<uint8_t>(*in)];
      std::memcpy(out, bytes.data(), bytes.size());
      out += bytes.size();
    }
  }
  console.PendingSize = static_cast<std::size_t>(out - console.Pending.get());
}

// Makes room in the pending output for texts of size bytes; a word a byte where bytes are
// stored as words.
void MakeRoom(TConsole& console, std::size_t size) {
  const std::size_t most = size * (console.IsOem           ? 1
                                   : console.HostFitsWords ? TConsole::HostWidth
                                                           : console.HostMost);
  const std::size_t wanted = console.PendingSize + most;
  if (wanted > console.PendingRoom) {
    const std::size_t room =
        std::max(wanted, std::max<std::size_t>(2 * console.PendingRoom, ConsoleFlushSize + 4096));
    auto pending = std::make_unique_for_overwrite<char[]>(room);
    if (console.PendingSize != 0) {
      std::memcpy(pending.get(), console.Pending.get(), console.PendingSize);
    }
    console.Pending = std::move(pending);
    console.PendingRoom = room;
  }
}

}  // namespace

void ConsoleWrite(std::string_view text) {
  TConsole& console = Console();
  MakeRoom(console, text.size());
  PutConverted(console, text);
  if (console.PendingSize >= ConsoleFlushSize) ConsoleFlush();
}

void ConsoleWriteEach(std::span<const std::string_view> texts) {
  // Room for all of them at once; the output is still flushed after the very text that fills
  // it, as ConsoleWrite of each in turn flushes it.
  TConsole& console = Console();
  std::size_t size = 0;
  for (const std::string_view text : texts) size += text.size();
  MakeRoom(console, size);
  for (const std::string_view text : texts) {
    PutConverted(console, text);
    if (console.PendingSize >= ConsoleFlushSize) ConsoleFlush();
  }
}

void ConsoleWriteJoined(std::span<const std::string_view> texts) {
  TConsole& console = Console();
  std::size_t size = 0;
  for (const std::string_view text : texts) size += text.size();
  MakeRoom(console, size);
  for (const std::string_view text : texts) PutConverted(console, text);
  if (console.PendingSize >= ConsoleFlushSize) ConsoleFlush();
}

void ConsoleFlush() {
  TConsole& console = Console();
  if (console.PendingSize != 0) NoteObservableMoment();
  WriteOut(console, console.Pending.get(), console.PendingSize);
  console.PendingSize = 0;
}

bool ConsoleRefused() {
  return Console().Refused;
}

void TSeamHook::ForgetConsoleRefusal() {
  Console().Stopped = false;
  Console().Refused = false;
}

int32_t ConsoleRows() {
  winsize size = {};
  if (SeamFault<THostCall::TerminalSize>(STDOUT_FILENO) != 0 ||
      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_row;
}

// ---- Keyboard ------------------------------------------------------------------------------

namespace {

// One byte from fd; 0 at the end of the input or on a failure.
uint8_t ReadOneByte(int fd, bool& ended) {
  unsigned char byte = 0;
  for (;;) {
    if (SeamFault<THostCall::KeyRead>(fd) != 0) [[unlikely]] {
      ended = true;
      return 0;
    }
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

// The terminal while a key wait has it in its own mode, and the settings it found there, for a
// signal that ends the program meanwhile.
int keyWaitTerminal = -1;
termios keyWaitSaved = {};

// The signals whose default action ends the program and that a program may catch: a key wait
// catches them to give the terminal back first. Those of a fault (SIGSEGV and its kind) can
// only come from another program while the wait does nothing but read; the real-time signals
// follow at run time (SIGRTMIN is not a constant). SIGKILL cannot be caught; the stop signals
// and those ignored by default do not end the program.
constexpr int EndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,  // SIGPOLL is the same signal
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

// Every ending signal of this system: the named ones, then the real-time ones.
std::vector<int> EndingSignalsHere() {
  std::vector<int> signals(std::begin(EndingSignals), std::end(EndingSignals));
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}

extern "C" void EndDuringKeyWait(int signal) {
  tcsetattr(keyWaitTerminal, TCSANOW, &keyWaitSaved);
  // Then the signal ends the program as it would have: it is raised again, with the default
  // action, and arrives once the handler returns.
  struct sigaction fallBack = {};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  sigaction(signal, &fallBack, nullptr);
  raise(signal);
}

bool IsIgnored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Catches the ending signals for the time of a key wait on terminal, whose settings are saved;
// one that the program was started to ignore stays ignored.
class TKeyWaitSignals {
 public:
  TKeyWaitSignals(int terminal, const termios& saved) {
    keyWaitTerminal = terminal;
    keyWaitSaved = saved;
    struct sigaction catcher = {};
    catcher.sa_handler = EndDuringKeyWait;
    // A second signal waits until the first has given the terminal back and ended the program.
    sigfillset(&catcher.sa_mask);
    for (const int signal : EndingSignalsHere()) {
      TDisplaced displaced = {signal, {}};
      if (SeamFault<THostCall::SignalCatch>() != 0 ||
          sigaction(signal, nullptr, &displaced.Action) != 0 || IsIgnored(displaced.Action)) {
        continue;
      }
      if (SeamFault<THostCall::SignalCatch>() == 0 && sigaction(signal, &catcher, nullptr) == 0) {
        displaced_.push_back(displaced);
      }
    }
  }
  ~TKeyWaitSignals() {
    for (const TDisplaced& displaced : displaced_) {
      sigaction(displaced.Signal, &displaced.Action, nullptr);
    }
    keyWaitTerminal = -1;
  }
  TKeyWaitSignals(const TKeyWaitSignals&) = delete;
  TKeyWaitSignals& operator=(const TKeyWaitSignals&) = delete;

 private:
  struct TDisplaced {
    int Signal = 0;
    struct sigaction Action = {};
  };
  std::vector<TDisplaced> displaced_;
};

// A key from the terminal, in a mode without echo, line editing and, as with DOS's key call,
// Ctrl+C handling; the terminal gets its settings back however the wait ends.
uint8_t ReadKeyFromTerminal(int tty) {
  termios saved = {};
  if (SeamFault<THostCall::ConsoleModes>(tty) != 0 || tcgetattr(tty, &saved) != 0) {
    return ReadKeyFrom(tty);
  }
  const TKeyWaitSignals signals(tty, saved);
  termios keys = saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(tty, TCSANOW, &keys);
  const uint8_t key = ReadKeyFrom(tty);
  tcsetattr(tty, TCSANOW, &saved);
  return key;
}

}  // namespace

uint8_t ReadKey() {
  NoteObservableMoment();
  const int tty = SeamFault<THostCall::TerminalOpen>() != 0
                      ? -1
                      : open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return ReadKeyFrom(STDIN_FILENO);
  const uint8_t key = ReadKeyFromTerminal(tty);
  close(tty);
  return key;
}

}  // namespace telq
