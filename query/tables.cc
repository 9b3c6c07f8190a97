/*
 * Finds the directory and the table file that a look-up reads. ChooseTable takes a directory given
 * by option or environment as final and lets GivenDirectory report what is wrong with it; only
 * without one does it try the current directory, then the installed ones. A failed probe is
 * followed by TakeOsError, so that its error is not left pending for later work.
 */
#include "query/tables.h"

#include <filesystem>

#include "engine/platform/platform.h"

namespace telq {

namespace {

// An empty dir gives the bare name, which keeps it relative to the current directory.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return IsNameDelimiter(dir.back()) ? dir + name : dir + "/" + name;
}

bool IsDirectory(const std::string& dir) {
  const int32_t attributes = OsAttributes(dir);
  // Tested before the mask: -1 has all bits set and would pass for a directory.
  if (attributes == -1) {
    TakeOsError();
    return false;
  }
  return (attributes & AttributeDirectory) != 0;
}

// What the directory given is, and its table: the choice with its problem, if any. Everything
// is asked of the platform layer, which finds names as the engine opens them.
TTableChoice GivenDirectory(const std::string& dir, TDirectorySource source, bool orgMode) {
  TTableChoice choice;
  choice.Source = source;
  choice.Directory = dir;
  const int32_t attributes = OsAttributes(dir);
  if (attributes == -1) {
    choice.Problem = TTableProblem::NoDirectory;
    choice.Error = TakeOsError();
    return choice;
  }
  if ((attributes & AttributeDirectory) == 0) {
    choice.Problem = TTableProblem::NotADirectory;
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
  for (const std::string_view wanted : TableFileNames(orgMode)) {
    const std::string path = Join(dir, std::string(wanted));
    if (!FileExists(path)) {
      // Not there is no failure of the run.
      TakeOsError();
      continue;
    }
    // Takes the name as the disk spells it, without its directory, since Path joins the two again.
    const std::string host = HostSpelling(path);
    const std::size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
  }
  return {};
}

std::string TTableChoice::Path() const {
  return Join(Directory, FileName);
}

TTableChoice ChooseTable(const TDirectoryRules& rules, bool orgMode) {
  // No fallback from here: a wrong directory is reported, not replaced by another table.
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
      // Drops the ".", as the list serves only a failed choice.
      choice.LookedIn.clear();
      return choice;
    }
  }
  // The installed directories that are there, as a reader would write them.
  for (const std::string& dir : rules.Installed) {
    // Turns "/usr/bin/../lib/telq/" into "/usr/lib/telq/".
    if (IsDirectory(dir)) {
      choice.LookedIn.push_back(std::filesystem::path(dir).lexically_normal().string());
    }
  }
  choice.Problem = TTableProblem::NoTable;
  return choice;
}

std::vector<std::string> InstalledDirectories(const std::string& programDir) {
  // Without this, "../lib/telq/" would be sought from the current directory.
  if (programDir.empty()) return {};
  return {programDir + "../lib/telq/", programDir};
}

}  // namespace telq
