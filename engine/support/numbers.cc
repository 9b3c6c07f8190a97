#include "engine/support/numbers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/build.h"

namespace telq {

namespace {

// Powers of ten that a long double holds exactly (5^27 still fits its 64-bit mantissa).
constexpr int ExactPowers = 27;
constexpr std::array<long double, ExactPowers + 1> PowersOfTen = [] {
  std::array<long double, ExactPowers + 1> powers{};
  long double p = 1;
  for (long double& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

// A text checked against the rule, with what the conversions need of it.
struct TNumberText {
  bool Negative = false;
  // Where the digits begin, after the blanks and the sign.
  std::size_t Body = 0;
  // The first 19 significant digits as an integer, how many significant digits there are,
  // and the power of ten that the integer is to be scaled by.
  uint64_t Mantissa = 0;
  int Significant = 0;
  int64_t Power = 0;
};

bool ScanNumber(std::string_view text, TNumberText& number) {
  const auto isDigit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.Negative = text[i++] == '-';
  number.Body = i;

  int64_t scale = 0;
  std::size_t digits = 0;
  const auto take = [&](char c, bool fraction) {
    ++digits;
    if (fraction) --scale;
    if (number.Mantissa == 0 && c == '0') return;
    if (number.Significant < 19) {
      number.Mantissa = number.Mantissa * 10 + static_cast<uint64_t>(c - '0');
    }
    ++number.Significant;
  };
  for (; isDigit(i); ++i) take(text[i], false);
  if (i < text.size() && text[i] == '.') {
    for (++i; isDigit(i); ++i) take(text[i], true);
  }
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    if (!isDigit(i)) return false;
    for (; isDigit(i); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  number.Power = scale + exponent;
  return true;
}

// The library's conversion of the checked text after its blanks and sign (which hold no sign
// any more and no letters but the exponent's). Doubles go through from_chars, which rounds
// correctly on every host; long doubles through strtold, because some hosts' from_chars reads
// a long double with the precision of a double only. The numeric locale is always "C".
bool LibraryReal(std::string_view text, const TNumberText& number, double& value) {
  double parsed = 0;
  const char* last = text.data() + text.size();
  const auto result =
      std::from_chars(text.data() + number.Body, last, parsed, std::chars_format::general);
  if (result.ec != std::errc{} || result.ptr != last) return false;
  value = number.Negative ? -parsed : parsed;
  return true;
}

bool LibraryReal(std::string_view text, const TNumberText& number, long double& value) {
  const std::string body(text.substr(number.Body));
  char* end = nullptr;
  errno = 0;
  const long double parsed = std::strtold(body.c_str(), &end);
  if (end != body.c_str() + body.size() || errno == ERANGE) return false;
  value = number.Negative ? -parsed : parsed;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool TextToReal(std::string_view text, long double& value) {
  TNumberText number;
  if (!ScanNumber(text, number)) return false;
  long double parsed = 0;
  if (number.Mantissa == 0) {
    parsed = 0;
  } else if (number.Significant <= 19 && number.Power >= -ExactPowers &&
             number.Power <= ExactPowers) {
    parsed = static_cast<long double>(number.Mantissa);
    parsed = number.Power >= 0 ? parsed * PowersOfTen[static_cast<std::size_t>(number.Power)]
                               : parsed / PowersOfTen[static_cast<std::size_t>(-number.Power)];
  } else {
    return LibraryReal(text, number, value);
  }
  value = number.Negative ? -parsed : parsed;
  return true;
}

bool TextToReal(std::string_view text, double& value) {
  TNumberText number;
  return ScanNumber(text, number) && LibraryReal(text, number, value);
}

bool RunTimeInteger(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if constexpr (IsW32) {
    if (i < text.size() && (text[i] == 'X' || text[i] == 'x')) {
      hex = true;
      ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'X' || text[i + 1] == 'x')) {
      hex = true;
      i += 2;
    }
  }
  if (i == text.size()) return false;

  // Accumulated unsigned; the checks stop it long before it could overflow.
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (hex ? magnitude > 0xFFFFFFFFu : magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
      return false;
    }
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

std::string FormatFixed(long double value, unsigned decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed form of a long double: about 4950 digits of the smallest subnormal.
  char buffer[5120];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  if (result.ec != std::errc{}) return "?";
  const std::string_view shortest(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t point = std::min(shortest.find('.'), shortest.size());
  const std::string_view whole = shortest.substr(0, point);
  std::string_view fraction =
      point < shortest.size() ? shortest.substr(point + 1) : std::string_view{};

  std::string digits(whole);
  bool roundUp = false;
  if (fraction.size() > decimals) {
    roundUp = fraction[decimals] >= '5';
    fraction = fraction.substr(0, decimals);
  }
  digits.append(fraction);
  digits.append(decimals - fraction.size(), '0');
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  const std::size_t wholeDigits = digits.size() - decimals;
  std::string text;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) text.push_back('-');
  text.append(digits, 0, wholeDigits);
  if (decimals > 0) {
    text.push_back('.');
    text.append(digits, wholeDigits, decimals);
  }
  return text;
}

}  // namespace telq
