#include "web/query_string.h"

namespace telq::web {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

bool ParseQueryString(std::string_view raw, std::vector<TParam>& params, std::string& bad) {
  params.clear();
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    const std::string_view piece = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    TParam param;
    if (!Decode(piece.substr(0, eq), param.Name) ||
        (eq != std::string_view::npos && !Decode(piece.substr(eq + 1), param.Value))) {
      bad = std::string(piece);
      return false;
    }
    params.push_back(std::move(param));
  }
  return true;
}

std::string EncodeQueryComponent(std::string_view text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '_' || b == '.' || b == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(Digits[b >> 4]);
      out.push_back(Digits[b & 15]);
    }
  }
  return out;
}

std::string QueryStringOf(const std::vector<TParam>& params) {
  std::string out;
  for (const TParam& param : params) {
    if (!out.empty()) out.push_back('&');
    out += EncodeQueryComponent(param.Name);
    out.push_back('=');
    out += EncodeQueryComponent(param.Value);
  }
  return out;
}

}  // namespace telq::web
