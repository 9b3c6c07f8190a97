// The general walk of the record search: every field type compared by its type, with every
// option. It is built once per call from the text, the field range and the options.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/memo_format.h"
#include "engine/support/dates.h"
#include "engine/support/numbers.h"
#include "engine/table/search/search_walk.h"

namespace telq {

namespace {

// A position in a memo is 16 bits wide; a sum past that stays at the largest position instead
// of wrapping into a false one (or into 0, which would read as no match).
constexpr int32_t MemoPositionLimit = 0xFFFF;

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

// The general walk of one call: the fields of the range with the offsets the table computed when
// it was built (the running sum of widths does not fit 16 bits once character fields are wide),
// the pattern, and the typed forms of the text, worked out only for a range that holds a typed
// field.
class TGeneralWalk {
 public:
  TGeneralWalk(TDbfTable& table, const std::string& text, uint16_t fieldNo)
      : table_(table), options_(table.SearchOptions), allFields_(fieldNo == 0) {
    const TFieldNo firstField = allFields_ ? 1 : static_cast<TFieldNo>(fieldNo);
    const TFieldNo lastField = allFields_ ? table.FieldCount : static_cast<TFieldNo>(fieldNo);
    // One field, the common case, needs no list of its own.
    std::size_t widest = SearchPatternLimit;
    for (TFieldNo f = firstField; f >= 1 && f <= lastField; ++f) {
      const TSearchField field{f, table.FieldTypeOf(f), table.FieldOffset(f), table.FieldLength(f)};
      if (allFields_) {
        several_.push_back(field);
      } else {
        single_ = field;
      }
      if (field.Type == TypeCharacter) widest = std::max<std::size_t>(widest, field.Width);
    }
    fields_ = allFields_ ? std::span<const TSearchField>(several_)
                         : std::span<const TSearchField>(&single_, 1);

    pattern_ = MakeSearchPattern(text, options_);
    if (pattern_.IgnoreCase || pattern_.QuestionMarks || pattern_.FoldYo) {
      pattern_.Scratch.reserve(widest);
    }

    const bool typed = std::any_of(fields_.begin(), fields_.end(), [](const TSearchField& field) {
      return field.Type != TypeCharacter;
    });
    if (typed) {
      textDate_ = TextToDate(text);
      if constexpr (IsW32) {
        textIsNumber_ = TextToReal(text, textNumber_);
        textExact_ = textNumber_;
      } else {
        textIsNumber_ = TextToReal(text, textExact_);
        textNumber_ = BuildReal(textExact_);
      }
      if (!textIsNumber_) textNumber_ = 0, textExact_ = 0;
    }
    textTruth_ = IsTruthText(std::string_view(text).substr(0, 1));

    // With the default options (as this system searches) a character field is only looked
    // through for the pattern.
    findOnly_ = !pattern_.IgnoreCase && !pattern_.QuestionMarks && !pattern_.WholeField &&
                !pattern_.FoldYo && pattern_.AnyStart && pattern_.AnyEnd;
    finder_.emplace(pattern_.Pattern);
  }
  TGeneralWalk(const TGeneralWalk&) = delete;
  TGeneralWalk& operator=(const TGeneralWalk&) = delete;

  uint16_t Run(uint16_t& fieldNo, int32_t& recNo, int32_t lastRec) {
    TDbfTable& table = table_;
    return SearchFrame(
        table, options_, recNo, lastRec, 0, false, [&](int32_t& progress, int32_t&, bool) {
          if (fields_.size() == 1 && fields_.front().Type == TypeCharacter && findOnly_) {
            const TFieldFinder field(*finder_, fields_.front(), table.RecordLength,
                                     table.Record.size());
            const TFieldFinderCompare compare{
                table, fieldNo, field, fields_.front(), table.Record.size(), table.RecordLength};
            return Walk(table, lastRec, progress, compare);
          }
          return Walk(table, lastRec, progress, [&] { return CompareRecord(fieldNo); });
        });
  }

 private:
  // The typed comparisons; character fields are compared in CompareRecord itself.
  int32_t CompareTyped(const TSearchField& field) {
    switch (field.Type) {
      case TypeDate:
        return table_.DateNumber(field.No) == textDate_ ? 1 : 0;
      case TypeFloat:
      case TypeNumeric:
        return textIsNumber_ && SameBuildReal(table_.Number(field.No), textNumber_, textExact_) ? 1
                                                                                                : 0;
      case TypeLogical:
        return !allFields_ && table_.Logical(field.No) == textTruth_ ? 1 : 0;
      case TypeMemo: {
        table_.LoadMemo(field.No);
        const int32_t lines = table_.MemoLineCount(field.No);
        int32_t sum = 0;
        for (int32_t i = 1; i <= lines; ++i) {
          const std::string line = table_.MemoLine(field.No, i);
          const std::string_view cut(line.data(), std::min(line.size(), SearchPatternLimit));
          const int32_t r = MatchText(pattern_, cut);
          if (r > 0) return std::min(sum + r, MemoPositionLimit);
          // Every line end counts as a hard break, whatever the memo holds; the whole line
          // counts, so that positions stay true after a line longer than the compared part.
          sum = static_cast<int32_t>(std::min<std::size_t>(
              static_cast<std::size_t>(sum) + line.size() + MemoHardBreak.size(),
              MemoPositionLimit));
        }
        return 0;
      }
      default:
        return 0;
    }
  }

  // The current record against the fields of the range: the first field that matches wins.
  int32_t CompareRecord(uint16_t& fieldNo) {
    const std::vector<uint8_t>& record = table_.Record;
    // A character value is the field's bytes in the record buffer, never past its end.
    const std::size_t size = std::min(record.size(), static_cast<std::size_t>(table_.RecordLength));
    const char* const data = reinterpret_cast<const char*>(record.data());
    const char* const end = data + record.size();
    for (const TSearchField& field : fields_) {
      fieldNo = static_cast<uint16_t>(field.No);
      int32_t r = 0;
      if (field.Type == TypeCharacter) {
        const std::string_view value =
            field.Offset < size
                ? std::string_view(data + field.Offset,
                                   std::min<std::size_t>(field.Width, size - field.Offset))
                : std::string_view();
        r = findOnly_ ? finder_->FindWithin(value, end) : MatchText(pattern_, value);
      } else {
        r = CompareTyped(field);
      }
      if (r != 0) return r;
    }
    return 0;
  }

  TDbfTable& table_;
  const uint16_t options_;
  const bool allFields_;
  TSearchField single_;
  std::vector<TSearchField> several_;
  std::span<const TSearchField> fields_;
  TSearchPattern pattern_;
  int32_t textDate_ = 0;
  long double textExact_ = 0;
  TSearchReal textNumber_ = 0;
  bool textIsNumber_ = false;
  bool textTruth_ = false;
  bool findOnly_ = false;
  std::optional<TTextFinder> finder_;
};

}  // namespace

uint16_t RunGeneralWalk(TDbfTable& table, const std::string& text, uint16_t& fieldNo,
                        int32_t& recNo, int32_t lastRec) {
  if (fieldNo > table.FieldCount || text.empty()) return 0;
  TGeneralWalk walk(table, text, fieldNo);
  return walk.Run(fieldNo, recNo, lastRec);
}

}  // namespace telq
