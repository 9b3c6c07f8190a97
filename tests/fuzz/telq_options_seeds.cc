// Writes the seed corpus of the telq command's command-line fuzzer: command lines of every
// option and the classic spellings, their arguments NUL-separated.
#include <string>
#include <vector>

#include "tests/fuzz/seed_corpus.h"

namespace {

std::string Line(const std::vector<std::string>& arguments) {
  std::string bytes;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) bytes.push_back('\0');
    bytes += arguments[i];
  }
  return bytes;
}

telq::fuzz::TSeeds Seeds() {
  return {
      {"plain", Line({"фам", "иванов"})},
      {"pairs", Line({"ф", "ив", "имя", "и", "дом", "12"})},
      {"options", Line({"-f", "json", "фам", "--limit=2", "и", "--deleted", "--fields", "ф,т"})},
      {"classic", Line({"/n3", "/o", "наз", "связь"})},
      {"dashes", Line({"-c", "--", "-l", "x"})},
      {"formats", Line({"--format", "tsv", "--format=csv", "-fjsonl", "ф", "и"})},
      {"bad", Line({"--nope", "-x", "\xff", "ф"})},
      {"help", Line({"--help", "-V"})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  return telq::fuzz::WriteCorpus(argc, argv, ".args", Seeds());
}
