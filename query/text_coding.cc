#include "query/text_coding.h"

#include <cstring>

#include "engine/base/case_table.h"
#include "engine/base/cp866.h"

namespace telq {

bool IsUtf8Text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    const std::size_t size = DecodeUtf8At(text, at, c);
    if (size == 0) return false;
    at += size;
  }
  return true;
}

uint8_t QueryUpperByte(uint8_t b) {
  // є, ї and ў follow their capitals in CP866; the DOS rule leaves them as they are.
  constexpr uint8_t SmallUkrainianYe = 0xF3;
  constexpr uint8_t SmallYi = 0xF5;
  constexpr uint8_t SmallShortU = 0xF7;
  if (b == SmallUkrainianYe || b == SmallYi || b == SmallShortU) return static_cast<uint8_t>(b - 1);
  return OemUpperByte(b);
}

bool CodePointsToOemUpper(const std::u32string& text, std::string& oem, char32_t& lacking) {
  oem.clear();
  oem.reserve(text.size());
  for (const char32_t c : text) {
    const int b = Cp866ByteOf(c);
    if (b < 0) {
      lacking = c;
      return false;
    }
    oem.push_back(static_cast<char>(QueryUpperByte(static_cast<uint8_t>(b))));
  }
  return true;
}

TTextCoder::TTextCoder() : TTextCoder(Utf8Of) {
  utf8_ = true;
}

TTextCoder::TTextCoder(const std::function<std::string(char32_t)>& encode) {
  utf8_ = false;
  for (int b = 0; b < 256; ++b) {
    const std::string encoded = encode(Cp866CodePoint(static_cast<uint8_t>(b)));
    const bool fits = !encoded.empty() && encoded.size() <= Widest;
    const std::string_view bytes = fits ? std::string_view(encoded) : std::string_view("?");
    std::memcpy(bytes_[b].data(), bytes.data(), bytes.size());
    sizes_[b] = static_cast<uint8_t>(bytes.size());
    if (b < 0x80 && (bytes.size() != 1 || bytes[0] != static_cast<char>(b))) asciiStays_ = false;
  }
}

TTextCoder TTextCoder::WithBlankControls() const {
  TTextCoder coder = *this;
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == 0x7F) {
      coder.bytes_[b] = {' '};
      coder.sizes_[b] = 1;
    }
  }
  coder.controlsMapped_ = true;
  coder.markedBytes_ = 0x7F7F7F7F7F7F7F7Fu;
  return coder;
}

TTextCoder TTextCoder::WithTsvEscapes() const {
  TTextCoder coder = *this;
  const auto escape = [&coder](char b, char letter) {
    coder.bytes_[static_cast<uint8_t>(b)] = {'\\', letter};
    coder.sizes_[static_cast<uint8_t>(b)] = 2;
  };
  escape('\t', 't');
  escape('\n', 'n');
  escape('\r', 'r');
  escape('\\', '\\');
  coder.controlsMapped_ = true;
  coder.markedBytes_ = 0x5C5C5C5C5C5C5C5Cu;
  return coder;
}

bool TTextCoder::Plain(uint64_t word) const {
  constexpr uint64_t Highs = 0x8080808080808080u;
  if ((word & Highs) != 0) return false;
  if (!controlsMapped_) return true;
  // A byte below 0x20 borrows, which sets its high bit (a borrow into the next byte may set that
  // one's too: such a word only takes the slow way). The marked byte is a zero byte of the other.
  if (((word - 0x2020202020202020u) & Highs) != 0) return false;
  const uint64_t marked = word ^ markedBytes_;
  return ((marked - 0x0101010101010101u) & ~marked & Highs) == 0;
}

char* TTextCoder::Put(char* out, std::string_view cp866) const {
  const char* in = cp866.data();
  const char* const end = in + cp866.size();
  const auto put = [this, &out](uint8_t b) {
    std::memcpy(out, bytes_[b].data(), Widest);
    out += sizes_[b];
  };
  if (asciiStays_) {
    // Eight bytes at a time where none has its high bit: blanks, digits and Latin letters,
    // much of a padded value.
    for (; end - in >= 8; in += 8) {
      uint64_t word;
      std::memcpy(&word, in, sizeof word);
      if (Plain(word)) {
        std::memcpy(out, in, sizeof word);
        out += 8;
      } else {
        for (int i = 0; i < 8; ++i) put(static_cast<uint8_t>(in[i]));
      }
    }
  }
  for (; in != end; ++in) put(static_cast<uint8_t>(*in));
  return out;
}

void TTextCoder::Append(TOutputBuffer& out, std::string_view cp866) const {
  // A word a byte, so that each byte's bytes are stored at once.
  char* const room = out.Room(cp866.size() * Widest);
  out.Advance(static_cast<std::size_t>(Put(room, cp866) - room));
}

void TTextCoder::Append(std::string& out, std::string_view cp866) const {
  constexpr std::size_t Part = 256;
  char converted[Part * Widest];
  while (!cp866.empty()) {
    const std::string_view part = cp866.substr(0, Part);
    out.append(converted, static_cast<std::size_t>(Put(converted, part) - converted));
    cp866.remove_prefix(part.size());
  }
}

std::string TTextCoder::Text(std::string_view cp866) const {
  std::string text;
  Append(text, cp866);
  return text;
}

}  // namespace telq
