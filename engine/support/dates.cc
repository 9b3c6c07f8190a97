#include "engine/support/dates.h"

#include <array>
#include <optional>

#include "engine/base/dbf_format.h"
#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq {

uint8_t DateStyle = 0;

namespace {

struct TStyleInfo {
  TDateOrder Order;
  std::string_view Template;
};

constexpr std::array<TStyleInfo, DateStyleCount> Styles = {{
    {TDateOrder::MonthDayYear, "  /  /    "},
    {TDateOrder::YearMonthDay, "    .  .  "},
    {TDateOrder::DayMonthYear, "  /  /    "},
    {TDateOrder::DayMonthYear, "  /  /    "},
    {TDateOrder::DayMonthYear, "  .  .    "},
    {TDateOrder::DayMonthYear, "  -  -    "},
    {TDateOrder::YearMonthDay, "    /  /  "},
    {TDateOrder::MonthDayYear, "  -  -    "},
    {TDateOrder::MonthDayYear, "  /  /    "},
    {TDateOrder::DayMonthYear, "  /  /    "},
    {TDateOrder::YearMonthDay, "    /  /  "},
}};

// Two-digit years: the two places a four-digit year would take more are dropped from the
// template (the last two where the year ends the date, the first two where it leads).
constexpr std::array<std::array<char, 8>, DateStyleCount> MakeMasks() {
  std::array<std::array<char, 8>, DateStyleCount> masks{};
  for (std::size_t s = 0; s < DateStyleCount; ++s) {
    const std::size_t from = Styles[s].Order == TDateOrder::YearMonthDay ? 2 : 0;
    for (std::size_t i = 0; i < 8; ++i) masks[s][i] = Styles[s].Template[from + i];
  }
  return masks;
}

constexpr auto Masks = MakeMasks();

constexpr uint8_t KnownStyle(uint8_t style) {
  return style < DateStyleCount ? style : 0;
}

// Where month, day and year stand among the three parts of a date text.
struct TPartPlaces {
  std::size_t Month;
  std::size_t Day;
  std::size_t Year;
};

constexpr TPartPlaces PartPlaces(TDateOrder order) {
  switch (order) {
    case TDateOrder::DayMonthYear:
      return {1, 0, 2};
    case TDateOrder::YearMonthDay:
      return {1, 2, 0};
    case TDateOrder::MonthDayYear:
      break;
  }
  return {0, 1, 2};
}

// Where each of the three parts begins in a mask: two places each, a separator between them.
constexpr std::size_t MaskPartAt[3] = {0, 3, 6};

constexpr int32_t DaysOf4000Years = 1460969;
constexpr int32_t DaysOf400Years = 146097;
constexpr int32_t DaysOf4Years = 1461;
constexpr int32_t DayBeforeFirst = 1721119;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A part of a date text as a decimal number: leading blanks, an optional sign, at least one
// digit and nothing after the digits; kept in 16 bits.
std::optional<uint16_t> ReadDatePart(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
    negative = part[i] == '-';
    ++i;
  }
  if (i == part.size()) return std::nullopt;
  uint16_t value = 0;
  for (; i < part.size(); ++i) {
    if (!IsDigit(part[i])) return std::nullopt;
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(part[i] - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return value;
}

// The bytes from a 0-based position on, at most count of them; empty past the end.
std::string_view Slice(std::string_view text, std::size_t from, std::size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

// Writes value right-aligned in width places at out; a value wider than width keeps its
// leading digits (as a wider text cut to width would).
void PutRightAligned(char* out, std::size_t width, uint32_t value) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t pad = n < width ? width - n : 0;
  for (std::size_t i = 0; i < pad; ++i) out[i] = ' ';
  for (std::size_t i = pad; i < width; ++i) out[i] = digits[n - 1 - (i - pad)];
}

int32_t DateOfParts(std::string_view month, std::string_view day, std::string_view year) {
  const auto m = ReadDatePart(month);
  const auto d = ReadDatePart(day);
  const auto y = ReadDatePart(year);
  if (!m || !d || !y || !IsValidDate(*m, *d, *y)) return InvalidDate;
  return DateToNumber(*m, *d, *y);
}

int32_t StorageFormDate(std::string_view text) {
  return DateOfParts(Slice(text, DateMonthAt, DatePartSize), Slice(text, DateDayAt, DatePartSize),
                     Slice(text, DateYearAt, DateYearSize));
}

}  // namespace

TDateOrder DateStyleOrder(uint8_t style) {
  return Styles[KnownStyle(style)].Order;
}

std::string_view DateStyleTemplate(uint8_t style) {
  return Styles[KnownStyle(style)].Template;
}

std::string_view DateStyleMask(uint8_t style) {
  const auto& mask = Masks[KnownStyle(style)];
  return std::string_view(mask.data(), mask.size());
}

bool IsLeapYear(uint16_t year) {
  // The 4000-year rule leaves year 0 alone: it is a leap year, like every year divisible by 400.
  if (year % 4 != 0) return false;
  if (year != 0 && year % 4000 == 0) return false;
  return year % 100 != 0 || year % 400 == 0;
}

bool IsValidDate(uint16_t month, uint16_t day, uint16_t year) {
  if (day == 0 || month == 0 || month >= 13) return false;
  if (year == 0 && month <= 2) return false;
  uint16_t length = 31;
  if (month == 2) {
    length = IsLeapYear(year) ? 29 : 28;
  } else if (month == 4 || month == 6 || month == 9 || month == 11) {
    length = 30;
  }
  return day <= length;
}

int32_t DateToNumber(uint16_t month, uint16_t day, uint16_t year) {
  // Wide arithmetic: month and day are not checked here and may be anything up to 65535.
  int64_t m = month;
  int64_t y = year;
  if (month >= 3) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  const int64_t number = (y / 4000) * DaysOf4000Years + (((y % 4000) / 100) * DaysOf400Years) / 4 +
                         (((y % 4000) % 100) * DaysOf4Years) / 4 + (153 * m + 2) / 5 + day +
                         DayBeforeFirst;
  if (number < FirstDateNumber || number > LastDateNumber) return InvalidDate;
  return static_cast<int32_t>(number);
}

void NumberToDate(int32_t number, uint16_t& month, uint16_t& day, uint16_t& year) {
  if (number < FirstDateNumber || number > LastDateNumber) {
    month = day = year = 0;
    return;
  }
  const int32_t t = number - FirstDateNumber;
  int32_t y = (t / DaysOf4000Years) * 4000;
  const int32_t r = (t % DaysOf4000Years) * 4 + 3;
  y += (r / DaysOf400Years) * 100;
  const int32_t d = (r % DaysOf400Years) / 4;
  const int32_t e = d * 4 + 3;
  y += e / DaysOf4Years;
  const int32_t f = ((e % DaysOf4Years) + 4) / 4;
  const int32_t g = f * 5 - 3;
  int32_t m = g / 153;
  day = static_cast<uint16_t>(((g % 153) + 5) / 5);
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  month = static_cast<uint16_t>(m);
  year = static_cast<uint16_t>(y);
}

std::string DateToStorage(int32_t number) {
  if (number <= 0) return std::string(DateTextSize, FieldBlank);
  uint16_t month, day, year;
  NumberToDate(number, month, day, year);
  std::string text(DateTextSize, ' ');
  PutRightAligned(&text[DateYearAt], DateYearSize, year);
  PutRightAligned(&text[DateMonthAt], DatePartSize, month);
  PutRightAligned(&text[DateDayAt], DatePartSize, day);
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return text;
}

std::string DateToText(int32_t number) {
  uint16_t month = 0, day = 0, year = 0;
  if (number >= 0) NumberToDate(number, month, day, year);
  std::string text(DateStyleMask(DateStyle));
  if (month == 0) return text;
  const TPartPlaces places = PartPlaces(DateStyleOrder(DateStyle));
  PutRightAligned(&text[MaskPartAt[places.Month]], 2, month);
  PutRightAligned(&text[MaskPartAt[places.Day]], 2, day);
  // Two-digit years: the last two characters of the year's text.
  PutRightAligned(&text[MaskPartAt[places.Year]], 2, year % 100u);
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return text;
}

int32_t StorageToDate(std::string_view text) {
  return StorageFormDate(text.substr(0, 10));
}

std::string_view TakeDigitRun(std::string_view& text) {
  std::size_t run = 0;
  while (run < text.size() && IsDigit(text[run])) ++run;
  const std::string_view digits = text.substr(0, run < 4 ? run : 4);
  text.remove_prefix(run < text.size() ? run + 1 : run);
  return digits;
}

int32_t TextToDate(std::string_view text) {
  // Runs for every date field a search reads, so it works on views and small buffers.
  text = text.substr(0, 10);
  bool onlySeparators = true;
  bool storageForm = true;
  for (char c : text) {
    if (c != ' ' && c != '-' && c != '.' && c != '/') onlySeparators = false;
    if (static_cast<uint8_t>(c) < '0') storageForm = false;
  }
  if (onlySeparators) return EmptyDate;
  if (storageForm) return StorageFormDate(text);

  std::string_view rest = text;
  std::string_view parts[3];
  for (std::string_view& part : parts) part = TakeDigitRun(rest);
  const TPartPlaces places = PartPlaces(DateStyleOrder(DateStyle));
  const std::string_view month = parts[places.Month];
  const std::string_view day = parts[places.Day];
  std::string_view year = parts[places.Year];
  // A short year takes the century of the clock in front: "24" is 2024, "7" is 207.
  char fullYear[4];
  if (year.size() < 3 && ReadDatePart(year)) {
    const std::string century = CenturyText();
    std::size_t n = 0;
    for (std::size_t i = 0; i < century.size() && n < 4; ++i) fullYear[n++] = century[i];
    for (std::size_t i = 0; i < year.size() && n < 4; ++i) fullYear[n++] = year[i];
    year = std::string_view(fullYear, n);
  }
  return DateOfParts(month, day, year);
}

std::string CenturyText() {
  uint16_t year = 0, month = 0, day = 0;
  GetDate(year, month, day);
  char digits[5];
  const uint32_t century = year / 100u;
  const std::size_t width = century >= 100 ? 3 : 2;
  PutRightAligned(digits, width, century);
  return std::string(digits, width);
}

uint8_t DateStyleFor(char firstField, char separator) {
  if (firstField >= 'a' && firstField <= 'z') firstField = static_cast<char>(firstField - 0x20);
  switch (firstField) {
    case 'D':
      if (separator == '-') return 5;
      if (separator == '.') return 4;
      if (separator == '/') return 9;
      return 8;
    case 'M':
      return separator == '-' ? 7 : 8;
    case 'Y':
      if (separator == '.') return 1;
      if (separator == '/') return 10;
      return 8;
    default:
      return 8;
  }
}

void DatesStartup() {
  if constexpr (IsW32) {
    const TRegionalDate regional = RegionalDateFormat();
    DateStyle = DateStyleFor(regional.FirstField, regional.Separator);
  }
}

}  // namespace telq
