// The record search: walks the records and compares a text with one field or with every field,
// by the field's type. The pattern and the typed forms of the text are worked out once per
// call; comparing a character field works on the record buffer itself and never allocates.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/support/char_tables.h"
#include "engine/support/dates.h"
#include "engine/support/numbers.h"
#include "engine/table/dbf_table.h"

namespace telq {

namespace {

// The search's operation code in its progress reports.
constexpr int32_t SearchOperation = 21;

// What the read cache may take of the memory the program has left. The Win32 run time answers
// a constant; the DOS program's free heap is stood for by a figure well above the cache's size,
// so both programs take the full 32 KiB.
constexpr int32_t CacheMemoryAvailable = IsW32 ? 0x100000 : 0x40000;
constexpr int32_t CacheSizeLimit = 32768;
constexpr int32_t CacheHeadroom = 16384;

// A position in a memo is 16 bits wide; a sum past that stays at the largest position instead
// of wrapping into a false one (or into 0, which would read as no match).
constexpr int32_t PositionLimit = 0xFFFF;

bool IsTrueLetter(char c) {
  return std::string_view("TtYyJj").find(c) != std::string_view::npos;
}

// A value as the DOS program's 48-bit real holds it: a significand of 40 bits, and nothing
// smaller than 2^-128. Values beyond its largest keep their size at that precision, so that two
// different huge values never become equal.
[[maybe_unused]] long double Real48(long double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int exponent = 0;
  const long double significand = std::frexp(x, &exponent);
  if (exponent < -127) return 0;
  return std::ldexp(std::nearbyint(std::ldexp(significand, 40)), exponent - 40);
}

// The text's number in the build's real type.
using TSearchReal = std::conditional_t<IsW32, double, long double>;

TSearchReal BuildReal(long double x) {
  if constexpr (IsW32) {
    return static_cast<double>(x);
  } else {
    return Real48(x);
  }
}

bool SameBuildReal(long double stored, TSearchReal textValue, long double textExact) {
  const TSearchReal value = BuildReal(stored);
  if (std::isfinite(value) && std::isfinite(textValue)) return value == textValue;
  // Past the range of the build's real both sides keep their full precision.
  return stored == textExact;
}

// One field of the search's range, as the table laid it out.
struct TSearchField {
  TFieldNo No = 0;
  char Type = 0;
  uint32_t Offset = 0;
  uint32_t Width = 0;
};

// First occurrence of pattern in value, 1-based; 0 for none and for an empty pattern.
int32_t Position(std::string_view value, std::string_view pattern) {
  if (pattern.empty()) return 0;
  const std::size_t at = value.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

}  // namespace

TSearchPattern MakeSearchPattern(std::string_view text, uint16_t options) {
  TSearchPattern p;
  text = text.substr(0, std::min(text.size(), SearchPatternLimit));
  p.IgnoreCase = (options & SearchIgnoreCase) != 0;
  p.Pattern = p.IgnoreCase ? UpperText(text) : std::string(text);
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
  if (p.IgnoreCase || p.QuestionMarks) {
    // Scratch was sized for the widest value of the call, so this copy does not allocate.
    p.Scratch.assign(value);
    if (p.IgnoreCase) UpperBuffer(p.Scratch.data(), p.Scratch.size());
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

void TDbfTable::SetReadCache(bool on) {
  // A table without a record length has nothing to cache (and would divide by zero).
  if (!CacheAllowed || RecordLength <= 0) on = false;
  if (on && CacheOn) return;
  CacheOn = on;
  if (!on) {
    std::vector<uint8_t>().swap(CacheBuffer);
    CacheSize = 0;
    return;
  }
  const int32_t available = CacheMemoryAvailable;
  CacheSize = available > CacheSizeLimit ? CacheSizeLimit : available - CacheHeadroom;
  CacheSize -= CacheSize % RecordLength;
  if (CacheSize < RecordLength) CacheSize = RecordLength;
  CacheBuffer.assign(static_cast<std::size_t>(CacheSize), 0);
  CacheStart = -1;
  CacheRecords = CacheSize / RecordLength;
}

uint16_t TDbfTable::Search(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                           int32_t lastRec) {
  int32_t progress = 1;
  int32_t result = 0;
  if (fieldNo > FieldCount || text.empty()) return 0;

  const uint16_t options = SearchOptions;
  const bool allFields = fieldNo == 0;
  const TFieldNo firstField = allFields ? 1 : static_cast<TFieldNo>(fieldNo);
  const TFieldNo lastField = allFields ? FieldCount : static_cast<TFieldNo>(fieldNo);

  // The fields of the range with the offsets the table computed when it was built (the running
  // sum of widths does not fit 16 bits once character fields are wide).
  std::vector<TSearchField> fields;
  std::size_t widest = SearchPatternLimit;
  for (TFieldNo f = firstField; f >= 1 && f <= lastField; ++f) {
    const TSearchField field{f, FieldTypeOf(f), FieldOffset(f), FieldLength(f)};
    fields.push_back(field);
    if (field.Type == 'C') widest = std::max<std::size_t>(widest, field.Width);
  }

  TSearchPattern pattern = MakeSearchPattern(text, options);
  if (pattern.IgnoreCase || pattern.QuestionMarks) pattern.Scratch.reserve(widest);

  const int32_t textDate = TextToDate(text);
  long double textExact = 0;
  TSearchReal textNumber = 0;
  bool textIsNumber = false;
  if constexpr (IsW32) {
    textIsNumber = TextToReal(text, textNumber);
    textExact = textNumber;
  } else {
    textIsNumber = TextToReal(text, textExact);
    textNumber = BuildReal(textExact);
  }
  if (!textIsNumber) textNumber = 0, textExact = 0;
  const bool textTruth = IsTrueLetter(text.front());

  NotifyStatus(-1, SearchOperation, RecordCount);

  const int32_t savedRecord = RecNo;
  TBaseObject* const savedOrder = ActiveOrder;
  if ((options & SearchKeepFilter) == 0) RecordState = RecordStateSearching;
  if ((options & SearchKeepOrder) == 0) ActiveOrder = nullptr;
  const bool savedCache = CacheOn;
  if (ActiveOrder == nullptr) SetReadCache(true);

  // The bytes of a field in the record buffer, never past the record's end.
  const auto fieldBytes = [this](const TSearchField& field) -> std::string_view {
    const std::size_t size = std::min(Record.size(), static_cast<std::size_t>(RecordLength));
    if (field.Offset >= size) return {};
    const std::size_t width = std::min<std::size_t>(field.Width, size - field.Offset);
    return {reinterpret_cast<const char*>(Record.data()) + field.Offset, width};
  };

  const auto compare = [&](const TSearchField& field) -> int32_t {
    switch (field.Type) {
      case 'C':
        return MatchText(pattern, fieldBytes(field));
      case 'D':
        return DateNumber(field.No) == textDate ? 1 : 0;
      case 'F':
      case 'N':
        return textIsNumber && SameBuildReal(Number(field.No), textNumber, textExact) ? 1 : 0;
      case 'L':
        return !allFields && Logical(field.No) == textTruth ? 1 : 0;
      case 'M': {
        LoadMemo(field.No);
        const int32_t lines = MemoLineCount(field.No);
        int32_t sum = 0;
        for (int32_t i = 1; i <= lines; ++i) {
          const std::string line = MemoLine(field.No, i);
          const std::string_view cut(line.data(), std::min(line.size(), SearchPatternLimit));
          const int32_t r = MatchText(pattern, cut);
          if (r > 0) return std::min(sum + r, PositionLimit);
          // Every line end counts two bytes, whatever the memo holds; the whole line counts,
          // so that positions stay true after a line longer than the compared part.
          sum = static_cast<int32_t>(std::min<std::size_t>(
              static_cast<std::size_t>(sum) + line.size() + 2, PositionLimit));
        }
        return 0;
      }
      default:
        return 0;
    }
  };

  // The walk moves forward only: a move that fails without reaching the end (a read error
  // whose report came back) ends it instead of trying the same record for ever.
  const auto moved = [this](int32_t from) {
    return Eof || (ActiveOrder == nullptr ? RecNo > from : RecNo != from);
  };

  std::exception_ptr escaped;
  try {
    bool started = false;
    if (recNo <= 0) {
      started = GoTo(GoFirst) || Eof;
    } else {
      const int32_t from = recNo;
      GoTo(recNo);
      Skip(1);
      started = moved(from);
    }
    while (started && !Eof && (RecNo <= lastRec || lastRec == 0) && result == 0) {
      for (const TSearchField& field : fields) {
        fieldNo = static_cast<uint16_t>(field.No);
        result = compare(field);
        if (result != 0) break;
      }
      if (result == 0) {
        ++progress;
        NotifyStatus(SearchOperation, progress, 0);
        const int32_t from = RecNo;
        GoTo(GoNext);
        if (!moved(from)) break;
      }
    }
  } catch (...) {
    escaped = std::current_exception();
  }

  RecordState = RecordStateRead;
  SetReadCache(savedCache);
  ActiveOrder = savedOrder;
  try {
    if (result != 0) {
      recNo = RecNo;
      GoTo(recNo);
    } else if (savedRecord > 0) {
      GoTo(savedRecord);
    }
  } catch (...) {
    // The first error is the one that goes on; a second one on the way back is dropped.
    if (!escaped) escaped = std::current_exception();
  }
  NotifyStatus(0, progress, 0);
  if (escaped) std::rethrow_exception(escaped);
  return static_cast<uint16_t>(result);
}

}  // namespace telq
