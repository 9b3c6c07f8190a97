// What the telq command asks of its host beyond the engine's platform layer, all of it POSIX:
// the locale's character set for its arguments and output (with the C-locale coercion to
// UTF-8), the message catalogue, the environment, the terminal and the pager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "query/text_coding.h"

namespace telq::command {

// The locale's character set as the command reads and writes text.
struct TLocaleText {
  // The C or POSIX locale (or any of plain ASCII): arguments that are UTF-8 are read as UTF-8,
  // and output is UTF-8.
  bool Ascii = false;
  bool Utf8 = false;
  std::string Codeset;
};
TLocaleText LocaleText();

// An argument in the tables' code page, upper-cased as the Win32 program does. False when its
// bytes are no text in the locale's character set (notText) or it holds a character that CP866
// lacks (lacking, in the output's character set).
bool ArgumentToOem(std::string_view argument, std::string& oem, bool& notText,
                   std::string& lacking);

// The coder of everything the command writes: the locale's character set where that is neither
// ASCII nor UTF-8 and holds every Cyrillic letter of the tables, else UTF-8.
const TTextCoder& OutputCoder();
// A text in the host's own bytes (a path, the system's words) made fit for the output: bytes
// that are no text in the locale pass as they are.
std::string HostText(std::string_view text);

// The message catalogue of the program installed in programDir (with its trailing "/"): an
// installation's share/locale beside its bin folder, else a build's own locale folder.
void SetUpMessages(const std::string& programDir);
// A message in the user's language.
const char* Translated(const char* message);
// The form of a message for count things in the user's language.
const char* TranslatedCount(const char* one, const char* many, unsigned long count);

std::optional<std::string> EnvironmentValue(const char* name);

bool StandardOutputIsTerminal();

// Standard output, or the pager on a terminal. Every write goes through here.
class TOutput {
 public:
  // Starts pager (a shell command line) with standard output as its own, when it can be run;
  // output goes straight to standard output otherwise.
  void Start(const std::optional<std::string>& pager);
  // Writes bytes. A reader that went away ends the program (status 141, as SIGPIPE would); an
  // output that refuses the bytes is reported and ends it with status 2.
  void Write(std::string_view bytes);
  // Waits for the pager, whose output the user may still be reading.
  void Finish();

 private:
  int fd_ = 1;
  int pager_ = -1;
};

// The output of the run, which the error hook finishes before it reports.
TOutput& Output();

// The pager a terminal's output goes through: TELQ_PAGER, else PAGER, else "less -FRX"; none
// when that is empty or "cat".
std::optional<std::string> ChosenPager();

}  // namespace telq::command
