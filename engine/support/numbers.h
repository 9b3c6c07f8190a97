// The run time's conversions between numbers and texts: a text to a real (shared by the field
// values and the record search), a text to an integer (the page limit), a real to fixed-point
// text (the display of numeric fields). Independent of the host's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telq {

// A text to a real: leading blanks, an optional sign, digits with an optional point and
// fraction, an optional exponent, and nothing after it. True and the text's value when the
// whole text is a number by that rule; false, and value unchanged, otherwise. A number of at
// most 19 significant digits and a small exponent is worked out with one rounding, so that it
// comes out the same on every host whatever its library does with long doubles; any other goes
// to the library's conversion.
bool TextToReal(std::string_view text, long double& value);

// The same rule straight to a double (one rounding from the text, never through a long
// double), as the Win32 program compares numbers.
bool TextToReal(std::string_view text, double& value);

// The run time's conversion of a text to a signed 32-bit integer: leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$" (the Win32 run time also takes "X"
// or "0X"). False unless the whole text is such a number and it fits 32 bits; hexadecimal
// digits give the 32-bit pattern, so "$FFFFFFFF" is -1.
bool RunTimeInteger(std::string_view text, int32_t& value);

// Fixed-point text with exactly decimals digits after a point (none when 0), rounded half away
// from zero on the value's shortest decimal form, '-' before a negative value that does not
// round to zero.
std::string FormatFixed(long double value, unsigned decimals);

}  // namespace telq
