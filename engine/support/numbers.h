// The run time's conversion of a text to a real, shared by the field values and the record
// search: leading blanks, an optional sign, digits with an optional point and fraction, an
// optional exponent, and nothing after it. Independent of the host's locale.
#pragma once

#include <string_view>

namespace telq {

// True and the text's value when the whole text is a number by that rule; false, and value
// unchanged, otherwise. A number of at most 19 significant digits and a small exponent is
// worked out with one rounding, so that it comes out the same on every host whatever its
// library does with long doubles; any other goes to the library's conversion.
bool TextToReal(std::string_view text, long double& value);

// The same rule straight to a double (one rounding from the text, never through a long
// double), as the Win32 program compares numbers.
bool TextToReal(std::string_view text, double& value);

}  // namespace telq
