#include "telq/messages.h"

#include <unistd.h>

#include <cerrno>

#include "telq/host.h"

namespace telq::command {

namespace {

// The most bytes of a text of the user's that a message quotes.
constexpr std::size_t QuotedLimit = 80;

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The length of the longest start of text, at most limit bytes, that ends between two UTF-8
// characters (or anywhere, where it is no UTF-8).
std::size_t CutAt(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut == 0 ? limit : cut;
}

}  // namespace

std::string Format(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string text;
  for (std::size_t at = 0; at < message.size();) {
    if (message[at] == '{' && at + 2 < message.size() && message[at + 2] == '}' &&
        message[at + 1] >= '0' && message[at + 1] <= '9') {
      const auto n = static_cast<std::size_t>(message[at + 1] - '0');
      if (n < args.size()) text += *(args.begin() + n);
      at += 3;
      continue;
    }
    text += message[at++];
  }
  return text;
}

void Say(std::string_view message) {
  WriteToStandardError(std::string(CommandName) + ": " + std::string(message) + "\n");
}

std::string Quoted(std::string_view text) {
  if (text.size() <= QuotedLimit) return std::string(text);
  return std::string(text.substr(0, CutAt(text, QuotedLimit))) + "...";
}

std::string QuotedOem(std::string_view cp866) {
  if (cp866.size() <= QuotedLimit) return OutputCoder().Text(cp866);
  return OutputCoder().Text(cp866.substr(0, QuotedLimit)) + "...";
}

void SayTryHelp() {
  WriteToStandardError(Format(Translated("Try '{0} --help' for more information."), {CommandName}) +
                       "\n");
}

}  // namespace telq::command
