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
#include "engine/table/search_walk.h"

namespace telq {

namespace {

// A position in a memo is 16 bits wide; a sum past that stays at the largest position instead
// of wrapping into a false one (or into 0, which would read as no match).
constexpr int32_t PositionLimit = 0xFFFF;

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
      : Table(table), Options(table.SearchOptions), AllFields(fieldNo == 0) {
    const TFieldNo firstField = AllFields ? 1 : static_cast<TFieldNo>(fieldNo);
    const TFieldNo lastField = AllFields ? table.FieldCount : static_cast<TFieldNo>(fieldNo);
    // One field, the common case, needs no list of its own.
    std::size_t widest = SearchPatternLimit;
    for (TFieldNo f = firstField; f >= 1 && f <= lastField; ++f) {
      const TSearchField field{f, table.FieldTypeOf(f), table.FieldOffset(f), table.FieldLength(f)};
      if (AllFields) {
        Several.push_back(field);
      } else {
        Single = field;
      }
      if (field.Type == TypeCharacter) widest = std::max<std::size_t>(widest, field.Width);
    }
    Fields = AllFields ? std::span<const TSearchField>(Several)
                       : std::span<const TSearchField>(&Single, 1);

    Pattern = MakeSearchPattern(text, Options);
    if (Pattern.IgnoreCase || Pattern.QuestionMarks) Pattern.Scratch.reserve(widest);

    const bool typed = std::any_of(Fields.begin(), Fields.end(), [](const TSearchField& field) {
      return field.Type != TypeCharacter;
    });
    if (typed) {
      TextDate = TextToDate(text);
      if constexpr (IsW32) {
        TextIsNumber = TextToReal(text, TextNumber);
        TextExact = TextNumber;
      } else {
        TextIsNumber = TextToReal(text, TextExact);
        TextNumber = BuildReal(TextExact);
      }
      if (!TextIsNumber) TextNumber = 0, TextExact = 0;
    }
    TextTruth = IsTruthText(std::string_view(text).substr(0, 1));

    // With the default options (as this system searches) a character field is only looked
    // through for the pattern.
    FindOnly = !Pattern.IgnoreCase && !Pattern.QuestionMarks && !Pattern.WholeField &&
               Pattern.AnyStart && Pattern.AnyEnd;
    Finder.emplace(Pattern.Pattern);
  }
  TGeneralWalk(const TGeneralWalk&) = delete;
  TGeneralWalk& operator=(const TGeneralWalk&) = delete;

  uint16_t Run(uint16_t& fieldNo, int32_t& recNo, int32_t lastRec) {
    TDbfTable& table = Table;
    return SearchFrame(
        table, Options, recNo, lastRec, 0, false, [&](int32_t& progress, int32_t&, bool) {
          if (Fields.size() == 1 && Fields.front().Type == TypeCharacter && FindOnly) {
            const TFieldFinder field(*Finder, Fields.front(), table.RecordLength,
                                     table.Record.size());
            const TFieldFinderCompare compare{
                table, fieldNo, field, Fields.front(), table.Record.size(), table.RecordLength};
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
        return Table.DateNumber(field.No) == TextDate ? 1 : 0;
      case TypeFloat:
      case TypeNumeric:
        return TextIsNumber && SameBuildReal(Table.Number(field.No), TextNumber, TextExact) ? 1 : 0;
      case TypeLogical:
        return !AllFields && Table.Logical(field.No) == TextTruth ? 1 : 0;
      case TypeMemo: {
        Table.LoadMemo(field.No);
        const int32_t lines = Table.MemoLineCount(field.No);
        int32_t sum = 0;
        for (int32_t i = 1; i <= lines; ++i) {
          const std::string line = Table.MemoLine(field.No, i);
          const std::string_view cut(line.data(), std::min(line.size(), SearchPatternLimit));
          const int32_t r = MatchText(Pattern, cut);
          if (r > 0) return std::min(sum + r, PositionLimit);
          // Every line end counts as a hard break, whatever the memo holds; the whole line
          // counts, so that positions stay true after a line longer than the compared part.
          sum = static_cast<int32_t>(std::min<std::size_t>(
              static_cast<std::size_t>(sum) + line.size() + MemoHardBreak.size(), PositionLimit));
        }
        return 0;
      }
      default:
        return 0;
    }
  }

  // The current record against the fields of the range: the first field that matches wins.
  int32_t CompareRecord(uint16_t& fieldNo) {
    const std::vector<uint8_t>& record = Table.Record;
    // A character value is the field's bytes in the record buffer, never past its end.
    const std::size_t size = std::min(record.size(), static_cast<std::size_t>(Table.RecordLength));
    const char* const data = reinterpret_cast<const char*>(record.data());
    const char* const end = data + record.size();
    for (const TSearchField& field : Fields) {
      fieldNo = static_cast<uint16_t>(field.No);
      int32_t r = 0;
      if (field.Type == TypeCharacter) {
        const std::string_view value =
            field.Offset < size
                ? std::string_view(data + field.Offset,
                                   std::min<std::size_t>(field.Width, size - field.Offset))
                : std::string_view();
        r = FindOnly ? Finder->FindWithin(value, end) : MatchText(Pattern, value);
      } else {
        r = CompareTyped(field);
      }
      if (r != 0) return r;
    }
    return 0;
  }

  TDbfTable& Table;
  const uint16_t Options;
  const bool AllFields;
  TSearchField Single;
  std::vector<TSearchField> Several;
  std::span<const TSearchField> Fields;
  TSearchPattern Pattern;
  int32_t TextDate = 0;
  long double TextExact = 0;
  TSearchReal TextNumber = 0;
  bool TextIsNumber = false;
  bool TextTruth = false;
  bool FindOnly = false;
  std::optional<TTextFinder> Finder;
};

}  // namespace

uint16_t RunGeneralWalk(TDbfTable& table, const std::string& text, uint16_t& fieldNo,
                        int32_t& recNo, int32_t lastRec) {
  if (fieldNo > table.FieldCount || text.empty()) return 0;
  TGeneralWalk walk(table, text, fieldNo);
  return walk.Run(fieldNo, recNo, lastRec);
}

}  // namespace telq
