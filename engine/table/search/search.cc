// The record search: Search and SearchAccepted choose the walk (the walk over the read cache
// where nothing of the table can tell it from the general one, else the general walk, each in a
// file of its own), and the pattern of a call with its comparison, MatchText.
#include <algorithm>
#include <string_view>
#include <typeinfo>

#include "engine/support/char_tables.h"
#include "engine/table/search/search_walk.h"

namespace telq {

namespace {

// First occurrence of pattern in value, 1-based; 0 for none and for an empty pattern.
int32_t Position(std::string_view value, std::string_view pattern) {
  return TTextFinder(pattern).Find(value);
}

}  // namespace

void FoldYo(char* buffer, std::size_t length) {
  // Without a branch, so that the compiler takes many bytes a step.
  for (std::size_t i = 0; i < length; ++i) {
    const char c = buffer[i];
    buffer[i] = c == YoCapital ? YeCapital : c == YoSmall ? YeSmall : c;
  }
}

TSearchPattern MakeSearchPattern(std::string_view text, uint16_t options) {
  TSearchPattern p;
  text = text.substr(0, std::min(text.size(), SearchPatternLimit));
  p.IgnoreCase = (options & SearchIgnoreCase) != 0;
  p.Pattern = p.IgnoreCase ? UpperText(text) : std::string(text);
  p.FoldYo = (options & SearchFoldYo) != 0;
  if (p.FoldYo) FoldYo(p.Pattern.data(), p.Pattern.size());
  const bool wholeField = (options & SearchWholeField) != 0;
  if ((options & SearchWildcards) != 0) {
    const std::string& t = p.Pattern;
    p.AnyStart = !t.empty() && t.front() == '*';
    p.AnyEnd = !t.empty() && t.back() == '*';
    if (p.AnyStart) p.Pattern.erase(0, 1);
    if (p.AnyEnd && !p.Pattern.empty()) p.Pattern.pop_back();
    // A leading "*" makes "?" an ordinary byte: the masking counts from the value's start.
    p.QuestionMarks = !p.AnyStart && p.Pattern.find('?') != std::string::npos;
    p.WholeField = wholeField && !p.AnyStart && !p.AnyEnd && !p.QuestionMarks;
  } else {
    p.AnyStart = (options & SearchStartOnly) == 0;
    p.AnyEnd = !wholeField;
    p.QuestionMarks = false;
    p.WholeField = wholeField;
  }
  return p;
}

int32_t MatchText(TSearchPattern& p, std::string_view value) {
  const std::string_view pattern = p.Pattern;
  if (value.size() < pattern.size()) return 0;
  if (p.IgnoreCase || p.QuestionMarks || p.FoldYo) {
    // Scratch was sized for the widest value of the call, so this copy does not allocate.
    p.Scratch.assign(value);
    if (p.IgnoreCase) UpperBuffer(p.Scratch.data(), p.Scratch.size());
    if (p.FoldYo) FoldYo(p.Scratch.data(), p.Scratch.size());
    if (p.QuestionMarks) {
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '?') p.Scratch[i] = '?';
      }
    }
    value = p.Scratch;
  }
  if (p.WholeField) {
    std::size_t end = value.size();
    while (end > pattern.size() && value[end - 1] == ' ') --end;
    return value.substr(0, end) == pattern ? 1 : 0;
  }
  const int32_t r = Position(value, pattern);
  if (r == 0 || (r > 1 && !p.AnyStart)) return 0;
  if (p.AnyEnd) return r;
  const std::string_view trimmed = TrimRightBlanksView(value);
  if (static_cast<std::size_t>(r) + pattern.size() - 1 < trimmed.size()) return 0;
  return r;
}

uint16_t TDbfTable::Search(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                           int32_t lastRec) {
  // Only this class itself is known to replace no slot that the walk passes through.
  if (typeid(*this) == typeid(TDbfTable)) {
    if (const TCacheWalk* walk = CacheWalkFor(text, fieldNo, nullptr)) {
      return RunCacheWalk(*this, *walk, fieldNo, recNo, lastRec);
    }
  }
  return RunGeneralWalk(*this, text, fieldNo, recNo, lastRec);
}

bool TDbfTable::Accepts(const TSearchAcceptance& acceptance, uint16_t result) {
  if (!acceptance.AnyPosition && result != 1) return false;
  for (const TSearchAcceptance::TPrefix& prefix : acceptance.Prefixes) {
    std::string value = RawTextByName(prefix.FieldName);
    if ((SearchOptions & SearchFoldYo) != 0 && value.size() >= prefix.Value.size()) {
      std::string folded = prefix.Value;
      FoldYo(folded.data(), folded.size());
      FoldYo(value.data(), folded.size());
      if (folded.empty() || !std::string_view(value).starts_with(folded)) return false;
      continue;
    }
    if (prefix.Value.empty() || !std::string_view(value).starts_with(prefix.Value)) return false;
  }
  return true;
}

uint16_t TDbfTable::SearchAccepted(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                                   int32_t lastRec, const TSearchAcceptance& acceptance,
                                   bool ownSlots) {
  if (ownSlots) {
    if (const TCacheWalk* walk = CacheWalkFor(text, fieldNo, &acceptance)) {
      return RunCacheWalk(*this, *walk, fieldNo, recNo, lastRec);
    }
  }
  const uint16_t asked = fieldNo;
  for (;;) {
    fieldNo = asked;
    const uint16_t result = Search(text, fieldNo, recNo, lastRec);
    if (result == 0 || Accepts(acceptance, result)) return result;
  }
}

}  // namespace telq
