// The locale of both programs on a POSIX host: the user's, taken once at start-up, with the
// console set up for its character set, and the regional short date format read from it.
#include <langinfo.h>

#include <clocale>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/fault_seam.h"
#include "engine/platform/platform.h"
#include "engine/platform/posix_host.h"
#include "engine/platform/program_start.h"

namespace telq {

namespace {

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
  // Without the user's locale the program stays in the C locale, whose console is CP866 itself.
  if (SeamFault<THostCall::Locale>() == 0) std::setlocale(LC_ALL, "");
  // Numbers keep the "." of the tables and of the run time whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  posix::SetUpConsole();
  FlushConsoleAtExit();
}

// The arguments are in the locale's character set; the front end converts them.
std::vector<std::string> HostArguments(int argc, char** argv) {
  return RunTimeArguments(argc, argv);
}

// ---- Date format ---------------------------------------------------------------------------

TRegionalDate RegionalDateFormat() {
  // A format the host cannot give is an empty one: no field, no separator.
  const char* raw = SeamFault<THostCall::DateFormat>() != 0 ? nullptr : nl_langinfo(D_FMT);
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
