// CP866, the code page of the tables, against Unicode: the one table that every conversion at a
// console boundary uses, on every host. It needs nothing else of the engine, so that the
// platform layer may use it as well as the layers above.
#pragma once

#include <cstdint>

namespace telq {

// The Unicode code point of a CP866 byte; every one lies in the Basic Multilingual Plane.
char32_t Cp866CodePoint(uint8_t b);

// The CP866 byte of a code point, or -1 when CP866 lacks it.
int Cp866ByteOf(char32_t c);

// The CP866 byte of a code point; "?" for one that CP866 lacks.
char OemOf(char32_t c);

}  // namespace telq
