// The texts of the tables (CP866) in the character set of a front end's output: UTF-8, or a set
// given character by character. Every CP866 byte is one character of one column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/utf8.h"
#include "query/output_buffer.h"

namespace telq {

class TTextCoder {
 public:
  // UTF-8.
  TTextCoder();
  // The set whose bytes for a character encode answers; a character it answers none for (an
  // empty text) is written "?".
  explicit TTextCoder(const std::function<std::string(char32_t)>& encode);

  // The CP866 text in the set, behind what out holds.
  void Append(TOutputBuffer& out, std::string_view cp866) const;
  void Append(std::string& out, std::string_view cp866) const;
  std::string Text(std::string_view cp866) const;
  bool IsUtf8() const { return utf8_; }
  // The same coding with every control byte (below 0x20, and 0x7F) written as a blank: for a
  // listing on a terminal, where a line stays a line and a value cannot steer the terminal.
  TTextCoder WithBlankControls() const;
  // The same coding with a tab, a line end and a backslash written as \t, \n, \r and \\: the
  // values of a TSV line.
  TTextCoder WithTsvEscapes() const;

  // The most bytes a CP866 byte takes in the set.
  static constexpr std::size_t Widest = 4;

 private:
  // Whether the eight bytes of word are each written as themselves.
  bool Plain(uint64_t word) const;
  // Writes the text at out, which has room for Widest bytes a byte; answers the end.
  char* Put(char* out, std::string_view cp866) const;

  std::array<std::array<char, Widest>, 256> bytes_{};
  std::array<uint8_t, 256> sizes_{};
  bool utf8_ = true;
  // Whether every byte below 0x80 stands for itself, so that runs of them are copied.
  bool asciiStays_ = true;
  // Whether some control bytes and the marked byte (0x7F, or the backslash) are written as
  // something else, so that a word holding one takes the slow way.
  bool controlsMapped_ = false;
  uint64_t markedBytes_ = 0;
};

// Whether text is UTF-8 throughout.
bool IsUtf8Text(std::string_view text);

// A CP866 byte upper-cased as the Win32 program upper-cases its arguments in a UTF-8 locale:
// the Latin and Cyrillic small letters (ё, є, ї and ў among them) to their capitals.
uint8_t QueryUpperByte(uint8_t b);

// Code points as the criteria of a query: in CP866, upper-cased by QueryUpperByte. False, with
// the first code point that CP866 lacks in lacking, when there is one.
bool CodePointsToOemUpper(const std::u32string& text, std::string& oem, char32_t& lacking);

}  // namespace telq
