// Finds a pattern of bytes in short values such as the fields of a record. Several start
// positions are looked at together (sixteen with SSE2, else eight in a word): the byte at each
// start against the pattern's first byte and the byte where its last one would stand against
// that, so that the full comparison runs only where both agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace telq {

// How FindInSteps looks through a value of Width bytes: Count steps of sixteen starts, the last
// of them taking only the starts of LastMask. Reach is how many bytes from the value's start the
// steps read, which may be more than the value holds. Count 0: no steps, the value is looked
// through as Find does (a value shorter than the pattern, an empty pattern, a host without SSE2).
struct TFinderSteps {
  std::size_t Width = 0;
  uint32_t Count = 0;
  uint32_t LastMask = 0;
  std::size_t Reach = 0;
};

class TTextFinder {
 public:
  // The finder reads the pattern where it lies: its bytes must outlive the finder.
  explicit TTextFinder(std::string_view pattern);

  // The first occurrence in value, 1-based; 0 for none and for an empty pattern.
  int32_t Find(std::string_view value) const;

  // As Find, where the bytes after value up to end may be read too (the rest of a record
  // buffer): then sixteen starts are looked at in one step.
  int32_t FindWithin(std::string_view value, const char* end) const;

  // The steps for values of width bytes.
  TFinderSteps StepsFor(std::size_t width) const;

  // Find for the value of steps.Width bytes at v, where steps.Reach bytes from v may be read.
  int32_t FindInSteps(const char* v, const TFinderSteps& steps) const {
#if defined(__SSE2__)
    if (steps.Count == 0) return Find({v, steps.Width});
    std::size_t at = 0;
    for (uint32_t s = 1; s < steps.Count; ++s, at += StepStarts) {
      if (const uint32_t hits = Step(v + at)) {
        if (const int32_t found = FindInStep(v, at, hits)) return found;
      }
    }
    const uint32_t hits = Step(v + at) & steps.LastMask;
    return hits == 0 ? 0 : FindInStep(v, at, hits);
#else
    return Find({v, steps.Width});
#endif
  }

  // The first of count values laid stride bytes apart from v on that holds the pattern, each
  // of steps.Width bytes with steps.Reach bytes readable: its index, with the position of the
  // pattern in it in at; count when none holds it. A negative stride goes from v backwards.
  std::size_t FindInStrides(const char* v, std::ptrdiff_t stride, std::size_t count,
                            const TFinderSteps& steps, int32_t& at) const;

  std::string_view Pattern() const {
    return pattern_;
  }

 private:
  static constexpr std::size_t StepStarts = 16;

#if defined(__SSE2__)
  // One bit for each of the sixteen starts from v on where the first and the last byte agree.
  uint32_t Step(const char* v) const {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i tails =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + pattern_.size() - 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(heads, firsts_), _mm_cmpeq_epi8(tails, lasts_))));
  }

  // The first of the starts from at on marked in hits where the whole pattern stands, 1-based,
  // or 0.
  int32_t FindInStep(const char* v, std::size_t at, uint32_t hits) const;
#endif

  // The first occurrence among the eight starts from i on, 1-based, or 0. The value holds
  // the pattern's length + 7 bytes from i on.
  int32_t FindInGroup(const char* v, std::size_t i) const;

  std::string_view pattern_;
  uint64_t first_;
  uint64_t last_;
#if defined(__SSE2__)
  __m128i firsts_;
  __m128i lasts_;
#endif
};

}  // namespace telq
