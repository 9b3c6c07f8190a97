// The front end's way out with a message of its own.
#pragma once

#include <string_view>

namespace telq {

// Writes the text and a line end, closes all work areas and ends the program with exit code 0.
[[noreturn]] void FatalMessage(std::string_view text);

}  // namespace telq
