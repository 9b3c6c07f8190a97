// The line view of the memo held: a carriage return (with the one line feed after it) or a soft
// return ends a line. ReadMemo has the long lines of a memo wrapped here by soft returns, and
// WriteMemo has them taken out again, so that the file keeps the memo as it was written.
//
// The text held is always zero-terminated inside Buffer, and every walk here stops at that zero:
// a soft return's second byte is looked at only behind a first byte that is not the zero.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/build.h"
#include "engine/table/memo_file.h"

namespace telq {

namespace {

// Where a line that starts at p ends: its first zero byte, carriage return or soft return.
std::size_t LineStop(const uint8_t* b, std::size_t p) {
  while (b[p] != 0 && b[p] != MemoCarriageReturn &&
         !(b[p] == MemoSoftReturn && b[p + 1] == MemoLineFeed)) {
    ++p;
  }
  return p;
}

// The byte after the separator that starts at p (p itself at the end of the text).
std::size_t PastSeparator(const uint8_t* b, std::size_t p) {
  if (b[p] == MemoCarriageReturn) {
    ++p;
    if (b[p] == MemoLineFeed) ++p;
  } else if (b[p] == MemoSoftReturn) {
    p += MemoSoftBreak.size();
  }
  return p;
}

}  // namespace

void TMemoFile::Wrap() {
  const std::size_t width = static_cast<std::size_t>(LineWidth);
  // A width of one could never move a wrapped line on.
  if (width < 2) return;
  std::size_t length = Text + TextLength();
  std::size_t start = Text;
  bool continued = false;
  while (Buffer[start] != 0) {
    const std::size_t end = LineStop(Buffer.data(), start);
    // A continuation's scan starts at the line feed of the soft return before it.
    const std::size_t scan = continued ? start - 1 : start;
    if (end - scan <= width) {
      if (Buffer[end] == 0) break;
      start = PastSeparator(Buffer.data(), end);
      continued = false;
      continue;
    }
    std::size_t k = width - 1;
    while (k > 0 && Buffer[scan + k] != ' ' && Buffer[scan + k] != '-') --k;
    if (k == 0) k = width - 1;
    const std::size_t at = scan + k + 1;
    // A memo at the limit keeps its long lines: reading it must not fail.
    constexpr std::size_t soft = MemoSoftBreak.size();
    if (static_cast<int64_t>(length + soft) + 1 > MemoLimit ||
        !EnsureCapacity(static_cast<int32_t>(soft))) {
      break;
    }
    std::memmove(&Buffer[at + soft], &Buffer[at], length - at + 1);
    std::copy(MemoSoftBreak.begin(), MemoSoftBreak.end(), &Buffer[at]);
    length += soft;
    start = at + soft;
    continued = true;
  }
  ForgetLines();
}

int32_t TMemoFile::FindLine(int32_t n, std::size_t& start, std::size_t& next) {
  start = next = std::string_view::npos;
  if (Capacity <= 0 || n < 1) return 0;
  const uint8_t* b = Buffer.data();
  int32_t count = 0;
  std::size_t p = Text;
  if (cursorLine_ > 0 && cursorLine_ <= n) {
    count = cursorLine_ - 1;
    p = cursorStart_;
  }
  std::size_t lineStart = 0;
  while (b[p] != 0 && count < n) {
    ++count;
    lineStart = p;
    p = PastSeparator(b, LineStop(b, p));
  }
  if (count != n) return count;
  start = lineStart;
  next = p;
  cursorLine_ = n;
  cursorStart_ = lineStart;
  return count;
}

int32_t TMemoFile::LineCount() {
  std::size_t start = 0, next = 0;
  return FindLine(std::numeric_limits<int32_t>::max(), start, next);
}

std::string TMemoFile::LineText(int32_t n) {
  std::size_t start = 0, next = 0;
  if (Capacity <= 0 || n < 1 || FindLine(n, start, next) != n) return {};
  const uint8_t* b = Buffer.data();
  std::size_t end = next;
  // Line ends come off the end; a 0x8D stays unless it is a soft return's first byte.
  while (end > start) {
    const uint8_t c = b[end - 1];
    if (c == MemoCarriageReturn || c == MemoLineFeed) {
      --end;
    } else if (c == MemoSoftReturn && b[end] == MemoLineFeed) {
      --end;
    } else {
      break;
    }
  }
  return BuildText(std::string(reinterpret_cast<const char*>(b + start), end - start));
}

void TMemoFile::InsertLine(int32_t n, std::string_view text, int ending) {
  std::string s(text);
  // A zero byte would end the memo text there; it reads as a tilde, as in a memo read.
  std::replace(s.begin(), s.end(), '\0', '~');
  if (ending == MemoEndingHard) s += MemoHardBreak;
  if (ending == MemoEndingSoft) s += MemoSoftBreak;
  if (!EnsureCapacity(static_cast<int32_t>(
          std::min<std::size_t>(s.size(), std::numeric_limits<int32_t>::max())))) {
    return;
  }
  if (n < -1) {
    Error(CodeMemoRefused, SubMemoBadLine, nullptr);
    return;
  }
  const std::size_t end = Text + TextLength();
  std::size_t at = end;
  if (n > 0) {
    std::size_t start = 0, next = 0;
    if (FindLine(n, start, next) == n) at = start;
  }
  std::memmove(&Buffer[at + s.size()], &Buffer[at], end - at + 1);
  std::memcpy(&Buffer[at], s.data(), s.size());
  ForgetLines();
}

void TMemoFile::RemoveSoftReturns() {
  if (Capacity <= 0) return;
  uint8_t* b = Buffer.data();
  const std::size_t end = Text + TextLength();
  std::size_t from = Text, to = Text;
  bool dropped = false;
  while (from < end) {
    // The byte right after a dropped soft return always stays.
    if (!dropped && b[from] == MemoSoftReturn && b[from + 1] == MemoLineFeed) {
      from += MemoSoftBreak.size();
      dropped = true;
      continue;
    }
    b[to++] = b[from++];
    dropped = false;
  }
  std::fill(b + to, b + end, uint8_t{0});
  ForgetLines();
}

}  // namespace telq
