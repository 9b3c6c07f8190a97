// Byte-level text tools: the case-blind comparison of names, upper-casing by the build's rule
// and trimming. Texts are CP866 bytes; the upper-case table (case_table.h) is that of CP437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/case_table.h"

namespace telq {

// Compares two NUL-terminated texts through table; -1, 0 or 1, and the position one past the
// last compared byte.
int CompareNames(const char* a, const char* b, const TCaseTable& table, int& position);

// Upper-casing of whole texts: through UpperCaseTable in the DOS program, by the system's rule
// in the Win32 program. In the DOS program UpperText ends at the first NUL of the text.
std::string UpperText(std::string_view text);
void UpperBuffer(char* buffer, std::size_t length);
// The same for file names, which the Win32 program upper-cases by the system's rule for names:
// on Windows that of the ANSI code page, even where texts are upper-cased as CP866.
std::string UpperNameText(std::string_view text);
void UpperNameBuffer(char* buffer, std::size_t length);

// The set of bytes that TrimSetUpper removes, as 256 flags.
using TByteSet = std::array<bool, 256>;
TByteSet MakeByteSet(std::string_view bytes);

// Trims the bytes of set from both ends of a file name and upper-cases the rest as a name.
std::string TrimSetUpper(std::string_view text, const TByteSet& set);
std::string TrimLeftBlanks(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
std::string_view TrimRightBlanksView(std::string_view text);

}  // namespace telq
