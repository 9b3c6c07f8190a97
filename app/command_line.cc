#include "app/command_line.h"

#include <cstdint>
#include <utility>

#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/numbers.h"

namespace telq {

namespace {

constexpr uint8_t CyrillicEn = 0x8D;  // Н
constexpr uint8_t CyrillicO = 0x8E;   // О

}  // namespace

std::string OemUpper(std::string_view argument) {
  if constexpr (IsDos) {
    std::string text = HostToOem(argument);
    for (char& c : text) c = static_cast<char>(OemUpperByte(static_cast<uint8_t>(c)));
    return BuildText(std::move(text));
  } else {
    std::string text = HostUpperToOem(argument);
    // The OEM conversion stops at the first zero byte and its buffer holds 260 bytes and the
    // zero: a longer argument keeps its first 260 bytes.
    std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    if (text.size() > ArgumentLimit) text.resize(ArgumentLimit);
    return text;
  }
}

TQuery InitSettings() {
  TQuery query;
  if constexpr (IsDos) {
    query.PageLimit = 23;
  } else {
    // Output that goes to a pipe or a file has no rows and is never cut.
    int32_t rows = ConsoleRows();
    query.PageLimit = rows > 1 ? rows - 3 : 0;
  }
  return query;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, TQuery& query) {
  bool optionsOver = false;
  bool expectingValue = false;
  std::vector<TField>& criteria = query.Criteria;

  for (const std::string& argument : arguments) {
    std::string text = OemUpper(argument);
    if (!optionsOver) {
      // An empty argument is no option: it ends the options and stands for an empty name or
      // value, so the pairs after it keep their places.
      if (!text.empty() && (text[0] == '-' || text[0] == '/')) {
        if (text.size() == 1) continue;
        uint8_t letter = static_cast<uint8_t>(text[1]);
        if (letter == 'N' || letter == CyrillicEn) {
          int32_t limit = 0;
          if (text.size() > 2 && !RunTimeInteger(std::string_view(text).substr(2), limit)) {
            limit = 0;
          }
          // The DOS program keeps the low 16 bits.
          query.PageLimit = static_cast<TPageLimit>(limit);
        } else if (letter == 'O' || letter == CyrillicO) {
          query.OrgMode = true;
        }
        continue;
      }
      optionsOver = true;
    }
    if (expectingValue) {
      criteria.back().Value = std::move(text);
      expectingValue = false;
    } else {
      criteria.push_back({std::move(text), {}});
      expectingValue = true;
    }
  }
  return !criteria.empty() && (criteria.size() > 1 || !criteria.front().Value.empty());
}

}  // namespace telq
