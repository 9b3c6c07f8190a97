// The POSIX platform layer's console (posix_console.cc): CP866 and the locale's character set,
// output, the arguments' conversion, upper-casing, the terminal's rows and key reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/cp866.h"
#include "engine/platform/platform.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/platform_fixture.h"
#include "tests/helpers/program_run.h"

namespace telq {
namespace {

using test::InLocale;
using test::PlatformTest;
using test::RunInChild;
using test::TRunOptions;
using test::TRunResult;
using test::WriteRaw;

// ---- Console -------------------------------------------------------------------------------

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// CP866 to UTF-8 by the host's own converter, as an independent reference.
std::string IconvCp866ToUtf8(const std::string& cp866) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = cp866;
  std::string out(in.size() * 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return inLeft == 0 ? out : std::string();
}

TEST_F(PlatformTest, AnAsciiLocaleWritesTheBytesAsTheyAre) {
  const TRunResult run = InLocale("C", [] { ConsoleWrite(AllBytes()); });
  EXPECT_EQ(run.ExitStatus, test::BodyReturnedStatus);
  EXPECT_EQ(run.Output, AllBytes());
}

TEST_F(PlatformTest, AUtf8LocaleGetsTheOutputInUtf8) {
  const TRunResult run = InLocale("C.UTF-8", [] {
    // Привет, мир!
    ConsoleWrite("\x8f\xe0\xa8\xa2\xa5\xe2, \xac\xa8\xe0!\r\n");
    ConsoleWrite(AllBytes());
  });
  const std::string reference = IconvCp866ToUtf8(AllBytes());
  ASSERT_FALSE(reference.empty()) << "the host has no CP866 converter";
  EXPECT_EQ(run.Output,
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!\r\n" +
                reference);
}

// Texts written together give the bytes of their concatenation, in every way of converting:
// pieces of every length around the eight bytes that a run of ASCII bytes is copied in.
TEST_F(PlatformTest, TextsWrittenTogetherGiveTheBytesOfTheirConcatenation) {
  const std::string bytes = AllBytes() + " 12 AB " + AllBytes();
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const TRunResult run = InLocale(locale, [&] {
      std::vector<std::string_view> pieces;
      std::size_t at = 0;
      for (std::size_t size = 0; at < bytes.size(); size = (size + 1) % 19) {
        pieces.push_back(std::string_view(bytes).substr(at, size));
        at += size;
      }
      ConsoleWriteJoined(pieces);
      ConsoleWriteEach(pieces);
      ConsoleWrite(bytes);
    });
    const std::string once = std::string(locale) == "C" ? bytes : IconvCp866ToUtf8(bytes);
    ASSERT_FALSE(once.empty()) << "the host has no CP866 converter";
    EXPECT_EQ(run.Output, once + once + once);
  }
}

// Output leaves the program once ConsoleFlushSize bytes of it are pending after a write, and not
// before: each time is an observable moment. Texts written each in turn are so many writes,
// texts joined one.
TEST_F(PlatformTest, OutputLeavesOnceTheFlushSizeIsPending) {
  const TRunResult run = InLocale("C", [] {
    const std::string_view texts[] = {"y", "z"};
    const uint64_t before = ObservableMoments();
    ConsoleWrite(std::string(ConsoleFlushSize - 2, 'x'));
    ConsoleWriteJoined(std::span<const std::string_view>(texts, 1));
    if (ObservableMoments() != before) _exit(3);
    ConsoleWriteJoined(std::span<const std::string_view>(texts + 1, 1));
    if (ObservableMoments() != before + 1) _exit(4);
    // Joined, the texts reach the size together and leave at once.
    ConsoleWrite(std::string(ConsoleFlushSize - 2, 'x'));
    ConsoleWriteJoined(texts);
    if (ObservableMoments() != before + 2) _exit(5);
    // Each in turn, the first reaches it and the second stays behind.
    ConsoleWrite(std::string(ConsoleFlushSize - 1, 'x'));
    ConsoleWriteEach(texts);
    _exit(ObservableMoments() == before + 3 ? 6 : 7);
  });
  // What was pending when the program ended without its exit procedures is lost.
  EXPECT_EQ(run.ExitStatus, 6);
  EXPECT_EQ(run.Output, std::string(ConsoleFlushSize - 2, 'x') + "yz" +
                            std::string(ConsoleFlushSize - 2, 'x') + "yz" +
                            std::string(ConsoleFlushSize - 1, 'x') + "y");
}

TEST_F(PlatformTest, OutputIsNotLostWhenTheProgramEnds) {
  const TRunResult run = InLocale("C", [] {
    ConsoleWrite("bye\r\n");
    std::exit(5);
  });
  EXPECT_EQ(run.ExitStatus, 5);
  EXPECT_EQ(run.Output, "bye\r\n");
}

TEST_F(PlatformTest, ArgumentsBecomeCp866) {
  struct TCase {
    const char* Locale;
    std::string Host;
    std::string Oem;
  };
  const TCase cases[] = {
      {"C", AllBytes(), AllBytes()},
      // фам
      {"C.UTF-8", "\xd1\x84\xd0\xb0\xd0\xbc", "\xe4\xa0\xac"},
      // ИВАНОВ ёЁ №
      {"C.UTF-8", "\xd0\x98\xd0\x92\xd0\x90\xd0\x9d\xd0\x9e\xd0\x92 \xd1\x91\xd0\x81 \xe2\x84\x96",
       "\x88\x82\x80\x8d\x8e\x82 \xf1\xf0 \xfc"},
      // Bytes that are no UTF-8 stay the CP866 bytes they are (Пр, and a cut sequence).
      {"C.UTF-8", "\x8f\xe0", "\x8f\xe0"},
      {"C.UTF-8",
       "a\xff"
       "b\xd0",
       "a\xff"
       "b\xd0"},
      // € and ß are not in CP866.
      {"C.UTF-8", "\xe2\x82\xac\xc3\x9f/x",
       "?"
       "?/x"},
      {"C.UTF-8", "/n10", "/n10"},
      // What the host's converter does not take as UTF-8 stays bytes: a long form, a
      // surrogate, a code point above U+10FFFF, a five-byte form, a sequence cut by ASCII.
      {"C.UTF-8", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0\x80\xaf"},
      {"C.UTF-8", "\xed\xa0\x80", "\xed\xa0\x80"},
      {"C.UTF-8", "\xf4\x90\x80\x80\xf8\x88\x80\x80\x80", "\xf4\x90\x80\x80\xf8\x88\x80\x80\x80"},
      {"C.UTF-8", "\xe2\x84x\xd0\x90", "\xe2\x84x\x80"},
      // The largest ones it takes: U+10FFFF and U+FFFF, not in CP866.
      {"C.UTF-8", "\xf4\x8f\xbf\xbf\xef\xbf\xbf", "??"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    const TRunResult run = InLocale(c.Locale, [&] { WriteRaw(1, HostToOem(c.Host)); });
    EXPECT_EQ(run.Output, c.Oem);
  }
}

// UTF-8 to CP866 as the arguments take it, decoded by the host's own converter: what it does
// not take stays the CP866 byte it is.
std::string IconvUtf8Argument(iconv_t cd, const std::string& text) {
  std::string result;
  std::string in = text;
  char* inPtr = in.data();
  size_t inLeft = in.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    char decoded[64];
    char* outPtr = decoded;
    size_t outLeft = sizeof decoded;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    for (const char* p = decoded; p + 4 <= outPtr; p += 4) {
      char32_t c = 0;
      std::memcpy(&c, p, 4);
      result.push_back(OemOf(c));
    }
    if (done == static_cast<size_t>(-1) && err != E2BIG) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      result.push_back(*inPtr++);
      --inLeft;
    }
  }
  return result;
}

// Every sequence of one and two bytes, and of three and four bytes from every lead byte with
// trail bytes of every kind, becomes what the host's converter makes of it.
TEST_F(PlatformTest, ArgumentsDecodeAsTheHostsConverterDoes) {
  const TRunResult run = InLocale("C.UTF-8", [] {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) _exit(2);
    int differ = 0;
    const auto check = [&](const std::string& text) {
      if (HostToOem(text) != IconvUtf8Argument(cd, text)) ++differ;
    };
    const int kinds[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xf4, 0xff};
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const std::string two{static_cast<char>(a), static_cast<char>(b)};
        check(two);
        if (a < 0xc0) continue;
        for (int c : kinds) {
          check(two + static_cast<char>(c));
          for (int d : kinds) check(two + static_cast<char>(c) + static_cast<char>(d) + 'x');
        }
      }
    }
    iconv_close(cd);
    _exit(differ == 0 ? 0 : 1);
  });
  EXPECT_EQ(run.ExitStatus, 0);
}

// A code point in UTF-8, for every one up to U+10FFFF.
std::string Utf8Of(char32_t c) {
  std::string bytes;
  const auto put = [&](uint32_t value) { bytes.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return bytes;
}

// The code points at both ends of every run that CP866 lacks, up to U+10FFFF (the table's own
// test holds the runs; here they are what an argument may bring).
std::vector<char32_t> Cp866GapEnds() {
  std::vector<char32_t> covered;
  for (int b = 0; b < 256; ++b) covered.push_back(Cp866CodePoint(static_cast<uint8_t>(b)));
  std::sort(covered.begin(), covered.end());
  covered.push_back(0x110000);
  std::vector<char32_t> ends;
  char32_t next = 0;
  for (const char32_t c : covered) {
    if (c > next) {
      ends.push_back(next);
      if (c - 1 > next) ends.push_back(c - 1);
    }
    next = c + 1;
  }
  return ends;
}

// Between letters, so that each stands alone: both builds' argument steps, in a UTF-8 locale,
// make a "?" of each.
TEST_F(PlatformTest, ArgumentsTakeAQuestionMarkForEveryEndOfWhatCp866Lacks) {
  const std::vector<char32_t> ends = Cp866GapEnds();
  ASSERT_EQ(ends.size(), 65u);  // 34 runs, three of them one code point long
  std::string text;
  std::string oem;
  std::string upper;
  for (const char32_t c : ends) {
    text += "a" + Utf8Of(c);
    oem += "a?";
    upper += "A?";
  }
  text += "\xd1\x8f";
  oem += "\xef";
  upper += "\x9f";
  const TRunResult run = InLocale("C.UTF-8", [&] {
    WriteRaw(1, HostToOem(text));
    WriteRaw(1, HostUpperToOem(text));
  });
  EXPECT_EQ(run.Output, oem + upper);
}

TEST_F(PlatformTest, HostUpperCasingFollowsTheLocale) {
  struct TCase {
    const char* Locale;
    std::string Text;
    std::string Upper;
  };
  const TCase cases[] = {
      // The DOS argument rule: a..z, а..п, р..я and ё; other bytes stay.
      {"C", "az\xa0\xaf\xe0\xef\xf1\x82\xb0\xf0", "AZ\x80\x8f\x90\x9f\xf0\x82\xb0\xf0"},
      // UTF-8 "abc абв ёж", and bytes that do not decode stay.
      {"C.UTF-8", "abc \xd0\xb0\xd0\xb1\xd0\xb2 \xd1\x91\xd0\xb6",
       "ABC \xd0\x90\xd0\x91\xd0\x92 \xd0\x81\xd0\x96"},
      {"C.UTF-8", "\xa0z\xff", "\xa0Z\xff"},
      // ı's capital I is shorter: the buffer keeps its length, so the letter stays.
      {"C.UTF-8", "\xc4\xb1x", "\xc4\xb1X"},
      // A sequence cut by an ASCII byte, and letters on both sides of bytes that do not decode.
      {"C.UTF-8", "\xd0z\xd0\xb0\xe2\x84q", "\xd0Z\xd0\x90\xe2\x84Q"},
      {"C.UTF-8",
       "\xd1\x91\xff"
       "a\x80\xd0\xb6",
       "\xd0\x81\xff"
       "A\x80\xd0\x96"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Twice: the second time the bytes have been met before.
    const TRunResult run = InLocale(c.Locale, [&] {
      for (int round = 0; round < 2; ++round) {
        std::string text = c.Text;
        HostUpperBuffer(text.data(), text.size());
        WriteRaw(1, text);
      }
    });
    EXPECT_EQ(run.Output, c.Upper + c.Upper);
  }
}

TEST_F(PlatformTest, HostUpperToOemTakesBytesThatDoNotDecodeAsCp866) {
  struct TCase {
    const char* Locale;
    std::string Text;
    std::string Oem;
  };
  const TCase cases[] = {
      // The host's set is CP866: the DOS argument rule.
      {"C", "az\xa0\xaf\xe0\xef\xf1\xb0", "AZ\x80\x8f\x90\x9f\xf0\xb0"},
      // UTF-8 "фам ё" and CP866 "ф", "иванов" that does not decode: ФАМ Ё, Ф, ИВАНОВ.
      {"C.UTF-8", "\xd1\x84\xd0\xb0\xd0\xbc \xd1\x91", "\x94\x80\x8c \xf0"},
      {"C.UTF-8", "\xe4", "\x94"},
      {"C.UTF-8", "\xa8\xa2\xa0\xad\xae\xa2", "\x88\x82\x80\x8d\x8e\x82"},
      // CP866 "Ёрра": upper-cased byte by byte in the host's bytes it would read as one
      // character of four bytes.
      {"C.UTF-8", "\xf0\xe0\xe0\xa0", "\xf0\x90\x90\x80"},
      // Upper-cased UTF-8 beside CP866; € is not in CP866.
      {"C.UTF-8", "\xd0\xb0\xe4x\xe2\x82\xac", "\x80\x94X?"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    const TRunResult run = InLocale(c.Locale, [&] { WriteRaw(1, HostUpperToOem(c.Text)); });
    EXPECT_EQ(run.Output, c.Oem);
  }
}

TEST_F(PlatformTest, ConsoleRowsOfATerminalOrNone) {
  EXPECT_EQ(InLocale("C", [] { _exit(ConsoleRows()); }).ExitStatus, 0) << "a pipe has no rows";
  const TRunResult run = InLocale("C", [] {
    if (!test::StandardOutputOnTerminal(37)) _exit(200);
    _exit(ConsoleRows());
  });
  EXPECT_EQ(run.ExitStatus, 37);
}

TEST_F(PlatformTest, ReadKeyWithoutATerminalReadsStandardInput) {
  struct TCase {
    const char* What;
    std::optional<std::string> Input;
    int Key;
  };
  const TCase cases[] = {
      {"no input at all", std::nullopt, 0},
      {"an empty input", std::string(), 0},
      {"one key", std::string("xy"), 'x'},
      {"an extended key", std::string("\0K", 2), 'K'},
      {"a cut extended key", std::string("\0", 1), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRunOptions options;
    options.Input = c.Input;
    const TRunResult run = RunInChild([] { _exit(ReadKey()); }, options);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, c.Key);
  }
}

// With a controlling terminal the key comes from it, without echo and without waiting for
// Enter, and the terminal is left as it was.
TEST_F(PlatformTest, ReadKeyReadsTheTerminalWithoutEchoOrEnter) {
  TRunOptions options;
  options.Input = "s";
  options.TimeoutSeconds = 20;
  const TRunResult run = RunInChild(
      [] {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(200);
        // The child has no terminal yet, so this one becomes its controlling terminal.
        const int slave = open(ptsname(master), O_RDWR);
        termios before = {};
        if (slave < 0 || tcgetattr(slave, &before) != 0) _exit(201);
        // The terminal echoes a key when it arrives, so it is typed once ReadKey has set the
        // terminal up.
        std::thread typist([&] {
          termios now = {};
          while (tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0) sched_yield();
          if (write(master, "k", 1) != 1) _exit(202);
        });
        const uint8_t key = ReadKey();
        typist.join();
        termios after = {};
        tcgetattr(slave, &after);
        if (after.c_lflag != before.c_lflag) _exit(203);
        fcntl(master, F_SETFL, O_NONBLOCK);
        char echoed[8];
        if (read(master, echoed, sizeof echoed) > 0) _exit(204);
        _exit(key);
      },
      options);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitStatus, 'k');
}

// ---- Host calls of the console that the seam fails -----------------------------------------

// A terminal whose size cannot be had has no rows: the Win32 program's page is then unlimited.
TEST_F(PlatformTest, ATerminalWhoseSizeCannotBeHadHasNoRows) {
  const TRunResult run = InLocale("C", [] {
    if (!test::StandardOutputOnTerminal(37)) _exit(200);
    SetFaultPlan(OnlyCallsFail({THostCall::TerminalSize}));
    _exit(ConsoleRows());
  });
  EXPECT_EQ(run.ExitStatus, 0);
}

// Standard output that refuses the bytes is told on standard error; when that write fails too,
// nothing is told, and the program still ends with status 1.
TEST_F(PlatformTest, AReasonThatCannotBeWrittenIsLostButTheStatusStays) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "standard error fails" : "standard error takes it");
    TRunOptions options;
    options.OutputFile = "/dev/full";
    const TRunResult run = RunInChild(
        [fails] {
          if (fails) SetFaultPlan(OnlyCallsFail({THostCall::ErrorWrite}));
          ConsoleWrite("line\r\n");
          ConsoleFlush();
          _exit(ConsoleRefused() ? 1 : 0);
        },
        options);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, fails ? std::string()
                                : std::string(ProgramName) +
                                      ": standard output: " + std::strerror(ENOSPC) + "\n");
  }
}

// The key of a program with a terminal that cannot be opened comes from standard input.
TEST_F(PlatformTest, AKeyComesFromStandardInputWhenTheTerminalCannotBeOpened) {
  test::TTerminal terminal;
  TRunOptions options;
  options.ControllingTerminal = terminal.Device();
  options.Input = "s";
  const TRunResult run = RunInChild(
      [] {
        SetFaultPlan(OnlyCallsFail({THostCall::TerminalOpen}));
        return ReadKey();
      },
      options);
  EXPECT_EQ(run.ExitStatus, 's');
}

// A terminal whose settings cannot be had is read as it is, in its line mode, and left so.
TEST_F(PlatformTest, AKeyIsReadInTheTerminalsOwnModeWhenItsSettingsCannotBeHad) {
  test::TTerminal terminal;
  const uint32_t before = terminal.LocalModes();
  ASSERT_NE(before & ICANON, 0u);
  TRunOptions options;
  options.ControllingTerminal = terminal.Device();
  options.TimeoutSeconds = 20;
  test::TChildProcess child(
      [] {
        SetFaultPlan(OnlyCallsFail({THostCall::ConsoleModes}));
        return static_cast<int>(ReadKey());
      },
      options);
  terminal.Type("k\n");
  const TRunResult run = child.Wait();
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitStatus, 'k');
  EXPECT_EQ(terminal.LocalModes(), before);
}

// A key wait that can catch no signal still takes the terminal into its mode, reads the key and
// gives the terminal back.
TEST_F(PlatformTest, AKeyWaitThatCatchesNoSignalStillGivesTheTerminalBack) {
  test::TTerminal terminal;
  const uint32_t before = terminal.LocalModes();
  TRunOptions options;
  options.ControllingTerminal = terminal.Device();
  options.TimeoutSeconds = 20;
  test::TChildProcess child(
      [] {
        TFaultPlan plan = OnlyCallsFail({THostCall::SignalCatch});
        SetFaultPlan(plan);
        const uint8_t key = ReadKey();
        return FaultSeamFaults() > 0 ? static_cast<int>(key) : 200;
      },
      options);
  ASSERT_TRUE(terminal.WaitUntilModesOff(ECHO | ICANON | ISIG, 20000));
  terminal.Type("k");
  const TRunResult run = child.Wait();
  EXPECT_EQ(run.ExitStatus, 'k');
  EXPECT_EQ(terminal.LocalModes(), before);
}

// In a locale of another single-byte set, a console without a converter writes the bytes as
// they are, and arguments stay as they came.
TEST_F(PlatformTest, WithoutAConverterTheBytesPassAsTheyAre) {
  const char* locale = nullptr;
  for (const char* name :
       {"ru_RU.KOI8-R", "ru_RU.CP1251", "en_US.ISO-8859-1", "de_DE.ISO-8859-1"}) {
    if (test::LocaleInstalled(name)) {
      locale = name;
      break;
    }
  }
  if (locale == nullptr) {
    std::printf("no locale of a single-byte set other than ASCII is installed; skipped\n");
    return;
  }
  const std::string text = "\x8f\xe0 abc";
  const TRunResult run = RunInChild([&] {
    setenv("LC_ALL", locale, 1);
    SetFaultPlan(OnlyCallsFail({THostCall::Converter}));
    PlatformStartup();
    ConsoleWrite(text);
    ConsoleFlush();
    WriteRaw(1, HostToOem(text));
  });
  EXPECT_EQ(run.Output, text + text);
}

}  // namespace
}  // namespace telq
