// The record search's public types: its option bits, the pattern of one call, and what a caller
// takes of a hit. The front end reaches the search through the work areas with these alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telq {

// SearchOptions bits.
inline constexpr uint16_t SearchIgnoreCase = 1;
inline constexpr uint16_t SearchWholeField = 2;
inline constexpr uint16_t SearchWildcards = 4;
inline constexpr uint16_t SearchKeepFilter = 8;
inline constexpr uint16_t SearchKeepOrder = 16;
inline constexpr uint16_t SearchStartOnly = 32;
// Not one of the classic bits, which leave 6 to 15 unused: Ё and Е (ё and е) count as one letter
// in the text and in the values, for an owner that asks for it.
inline constexpr uint16_t SearchFoldYo = 64;
// The options of this system: every bit clear.
inline constexpr uint16_t SearchDefaultOptions = 0;

// What a caller of SearchAccepted takes of a hit besides the search's own match: the position
// at which the text stands, and texts that other fields' stored texts must begin with.
struct TSearchAcceptance {
  struct TPrefix {
    std::string FieldName;
    // An empty value never matches.
    std::string Value;
    bool operator==(const TPrefix&) const = default;
  };
  // Any position counts; otherwise only a hit at the start of the value (result 1).
  bool AnyPosition = false;
  std::vector<TPrefix> Prefixes;
  bool operator==(const TSearchAcceptance&) const = default;
};

// The pattern of one search call, worked out once from the text and the options; MatchText
// compares one character value with it.
struct TSearchPattern {
  std::string Pattern;
  bool IgnoreCase = false;
  bool AnyStart = true;
  bool AnyEnd = true;
  bool QuestionMarks = false;
  bool WholeField = false;
  bool FoldYo = false;
  // Working copy of a value that has to be upper-cased or masked; sized once per call.
  std::string Scratch;
};

// The longest pattern; a longer text is cut.
inline constexpr std::size_t SearchPatternLimit = 255;

TSearchPattern MakeSearchPattern(std::string_view text, uint16_t options);
// Ё and ё in CP866, and the Е and е they fold to.
inline constexpr char YoCapital = '\xF0';
inline constexpr char YoSmall = '\xF1';
inline constexpr char YeCapital = '\x85';
inline constexpr char YeSmall = '\xA5';
// Ё as Е and ё as е, in place.
void FoldYo(char* buffer, std::size_t length);
// The 1-based position at which the pattern matches value, or 0.
int32_t MatchText(TSearchPattern& pattern, std::string_view value);

}  // namespace telq
