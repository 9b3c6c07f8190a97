// The parts of a file name: its base name and its extension, by each program's rule. The
// directory part ends at the host's last name delimiter (IsNameDelimiter).
#pragma once

#include <string>
#include <string_view>

namespace telq {

// The extension of name: from its last "." to the end, unless a delimiter follows that dot;
// empty when there is none. The DOS program keeps at most four characters of it (the dot and
// three more), the Win32 program the whole of it.
std::string_view NameExtension(std::string_view name);

// Name without its directory part and without its extension. In the DOS program a name whose
// extension is longer than four characters keeps it (FILE.LONG stays FILE.LONG).
std::string BaseName(std::string_view name);

// Name with its whole extension (whatever its length) replaced by ext, which holds its dot.
std::string ChangeExt(std::string_view name, std::string_view ext);

// Name with ext added when it has no extension, else name unchanged. A name that ends with a
// dot has the extension "." and stays as it is.
std::string DefaultExt(std::string_view name, std::string_view ext);

}  // namespace telq
