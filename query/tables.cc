#include "query/tables.h"

#include <algorithm>
#include <filesystem>

namespace telq {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// What the directory given is, and its table: the choice with its problem, if any.
TTableChoice GivenDirectory(const std::string& dir, TDirectorySource source, bool orgMode) {
  namespace fs = std::filesystem;
  TTableChoice choice;
  choice.Source = source;
  choice.Directory = dir;
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (error || !fs::exists(status)) {
    choice.Problem = TTableProblem::NoDirectory;
    choice.Error = error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
    return choice;
  }
  if (!fs::is_directory(status)) {
    choice.Problem = TTableProblem::NotADirectory;
    choice.Error = std::make_error_code(std::errc::not_a_directory);
    return choice;
  }
  choice.FileName = FindTableFile(dir, orgMode);
  if (choice.FileName.empty()) {
    choice.Problem = TTableProblem::NoTable;
    choice.LookedIn = {dir};
  }
  return choice;
}

}  // namespace

std::string FindTableFile(const std::string& dir, bool orgMode) {
  namespace fs = std::filesystem;
  // The entries, listed once; a directory that cannot be listed holds nothing we can use.
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::directory_iterator it(dir.empty() ? "." : dir, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(it->path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string_view wanted : TableFileNames(orgMode)) {
    if (std::binary_search(entries.begin(), entries.end(), wanted)) return std::string(wanted);
    for (const std::string& entry : entries) {
      if (SameInAnyCase(entry, wanted)) return entry;
    }
  }
  return {};
}

std::string TTableChoice::Path() const {
  return Join(Directory, FileName);
}

TTableChoice ChooseTable(const TDirectoryRules& rules, bool orgMode) {
  if (rules.Option) return GivenDirectory(*rules.Option, TDirectorySource::Option, orgMode);
  if (rules.Environment && !rules.Environment->empty()) {
    return GivenDirectory(*rules.Environment, TDirectorySource::Environment, orgMode);
  }
  TTableChoice choice;
  choice.FileName = FindTableFile({}, orgMode);
  if (!choice.FileName.empty()) return choice;
  choice.LookedIn.push_back(".");
  for (const std::string& dir : rules.Installed) {
    choice.FileName = FindTableFile(dir, orgMode);
    if (!choice.FileName.empty()) {
      choice.Source = TDirectorySource::Installed;
      choice.Directory = dir;
      choice.LookedIn.clear();
      return choice;
    }
  }
  // The installed directories that are there, as a reader would write them.
  for (const std::string& dir : rules.Installed) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
      choice.LookedIn.push_back(std::filesystem::path(dir).lexically_normal().string());
    }
  }
  choice.Problem = TTableProblem::NoTable;
  return choice;
}

std::vector<std::string> InstalledDirectories(const std::string& programDir) {
  if (programDir.empty()) return {};
  return {programDir + "../lib/telq/", programDir};
}

}  // namespace telq
