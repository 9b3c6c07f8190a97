#include "engine/support/text_finder.h"

#include <bit>
#include <cstring>

namespace telq {

namespace {

constexpr uint64_t Ones = 0x0101010101010101u;
constexpr uint64_t Highs = 0x8080808080808080u;

// The high bit of every zero byte of x, and perhaps of bytes above one (the full comparison
// sorts those out); never a zero byte missed.
uint64_t ZeroBytes(uint64_t x) {
  return (x - Ones) & ~x & Highs;
}

#if defined(__SSE2__)
// Whether the pattern stands at v, whose first and last bytes are known to agree with it: only
// the bytes between are compared, the few of a short pattern one by one.
bool MiddleAgrees(const char* v, std::string_view pattern) {
  const std::size_t size = pattern.size();
  if (size <= 2) return true;
  if (size > 10) return std::memcmp(v + 1, pattern.data() + 1, size - 2) == 0;
  for (std::size_t i = 1; i + 1 < size; ++i) {
    if (v[i] != pattern[i]) return false;
  }
  return true;
}
#endif

}  // namespace

TTextFinder::TTextFinder(std::string_view pattern)
    : pattern_(pattern),
      first_(pattern.empty() ? 0 : Ones * static_cast<uint8_t>(pattern.front())),
      last_(pattern.empty() ? 0 : Ones * static_cast<uint8_t>(pattern.back())) {
#if defined(__SSE2__)
  firsts_ = _mm_set1_epi8(pattern.empty() ? 0 : pattern.front());
  lasts_ = _mm_set1_epi8(pattern.empty() ? 0 : pattern.back());
#endif
}

TFinderSteps TTextFinder::StepsFor(std::size_t width) const {
  TFinderSteps steps;
  steps.Width = width;
#if defined(__SSE2__)
  const std::size_t size = pattern_.size();
  if (size == 0 || width < size) return steps;
  const std::size_t starts = width - size + 1;
  steps.Count = static_cast<uint32_t>((starts + StepStarts - 1) / StepStarts);
  const std::size_t lastStarts = starts - (steps.Count - 1) * StepStarts;
  steps.LastMask = lastStarts == StepStarts ? 0xFFFFu : (1u << lastStarts) - 1;
  // Each step reads sixteen bytes from its first start and from that start's last byte on.
  steps.Reach = steps.Count * StepStarts + size - 1;
#endif
  return steps;
}

std::size_t TTextFinder::FindInStrides(const char* v, std::ptrdiff_t stride, std::size_t count,
                                       const TFinderSteps& steps, int32_t& at) const {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Values of up to 32 starts, the common case, take their steps without a loop of steps, and
  // with the pattern's bytes held where the compiler keeps them for the whole scan.
  if (steps.Count == 1 || steps.Count == 2) {
    const __m128i firsts = firsts_;
    const __m128i lasts = lasts_;
    const std::size_t tail = pattern_.size() - 1;
    const auto hitsAt = [&](const char* p, uint32_t mask) {
      const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + tail));
      return static_cast<uint32_t>(_mm_movemask_epi8(
                 _mm_and_si128(_mm_cmpeq_epi8(heads, firsts), _mm_cmpeq_epi8(tails, lasts)))) &
             mask;
    };
    const bool two = steps.Count == 2;
    const uint32_t firstMask = two ? 0xFFFFu : steps.LastMask;
    for (; i < count; ++i, v += stride) {
      const uint32_t hits = hitsAt(v, firstMask);
      if (hits != 0 && (at = FindInStep(v, 0, hits)) != 0) return i;
      if (two) {
        const uint32_t more = hitsAt(v + StepStarts, steps.LastMask);
        if (more != 0 && (at = FindInStep(v, StepStarts, more)) != 0) return i;
      }
    }
    return count;
  }
#endif
  for (; i < count; ++i, v += stride) {
    if ((at = FindInSteps(v, steps)) != 0) return i;
  }
  return count;
}

int32_t TTextFinder::FindWithin(std::string_view value, const char* end) const {
  const char* const v = value.data();
  if (end >= v) {
    const TFinderSteps steps = StepsFor(value.size());
    if (steps.Count != 0 && static_cast<std::size_t>(end - v) >= steps.Reach) {
      return FindInSteps(v, steps);
    }
  }
  return Find(value);
}

int32_t TTextFinder::Find(std::string_view value) const {
  const std::size_t size = pattern_.size();
  if (size == 0 || value.size() < size) return 0;
  const char* v = value.data();
  const std::size_t starts = value.size() - size + 1;
  if constexpr (std::endian::native == std::endian::little) {
    if (starts >= 8) {
      // Groups of eight starts; the last one ends at the last start and may overlap the
      // one before, whose starts then fail a second time.
      const std::size_t final = starts - 8;
      for (std::size_t i = 0; i < final; i += 8) {
        if (const int32_t at = FindInGroup(v, i)) return at;
      }
      return FindInGroup(v, final);
    }
  }
  const std::size_t at = value.find(pattern_);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

#if defined(__SSE2__)
int32_t TTextFinder::FindInStep(const char* v, std::size_t at, uint32_t hits) const {
  for (; hits != 0; hits &= hits - 1) {
    const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(hits));
    if (MiddleAgrees(v + start, pattern_)) return static_cast<int32_t>(start + 1);
  }
  return 0;
}
#endif

int32_t TTextFinder::FindInGroup(const char* v, std::size_t i) const {
  const std::size_t size = pattern_.size();
  uint64_t heads = 0;
  uint64_t tails = 0;
  std::memcpy(&heads, v + i, 8);
  std::memcpy(&tails, v + i + size - 1, 8);
  // A zero byte where the first and the last byte both agree.
  for (uint64_t hits = ZeroBytes((heads ^ first_) | (tails ^ last_)); hits != 0; hits &= hits - 1) {
    const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
    if (std::memcmp(v + at, pattern_.data(), size) == 0) return static_cast<int32_t>(at + 1);
  }
  return 0;
}

}  // namespace telq
