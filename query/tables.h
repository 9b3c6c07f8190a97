// Which table a look-up reads: the classic table files of each mode, and the rules that choose
// the directory that holds them for a front end of our own: the directory given, the one of the
// environment, the current directory where it holds the mode's table, then the directory
// installed with the program.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error_codes.h"
#include "query/table_names.h"

namespace telq {

// The name of the mode's table file in dir (empty: the current directory), found case-blind as
// the classic programs find theirs, through the platform layer: the spelling asked for first,
// else the first entry in byte order whose letters are the same in any case; empty when dir
// holds none of them or cannot be read.
std::string FindTableFile(const std::string& dir, bool orgMode);

// Where the directory of a look-up comes from, in the order the rules try them.
enum class TDirectorySource { Option, Environment, Current, Installed };

struct TDirectoryRules {
  // The directory given on the command line, as given.
  std::optional<std::string> Option;
  // The directory of the environment (TELQ_DIR), as set; an empty one counts as none.
  std::optional<std::string> Environment;
  // The directories installed with the program, in the order they are tried.
  std::vector<std::string> Installed;
};

enum class TTableProblem {
  None,
  // The directory given does not exist (or cannot be looked at: Error says why).
  NoDirectory,
  // The directory given is something else, a file say.
  NotADirectory,
  // No directory the rules tried holds the mode's table.
  NoTable,
};

struct TTableChoice {
  TTableProblem Problem = TTableProblem::None;
  TDirectorySource Source = TDirectorySource::Current;
  // The directory as the user gave it or the rules found it; empty for the current directory.
  std::string Directory;
  // The table file's name as the directory holds it.
  std::string FileName;
  // The engine's code of the failure to look at a directory given (NoDirectory); 0 where the
  // build's attribute query gives none (the DOS program's).
  TCode Error = 0;
  // The directories looked in, as the user would name them ("." for the current one), for a
  // choice that found no table.
  std::vector<std::string> LookedIn;

  // The table's path, as the user would name it: the file alone in the current directory.
  std::string Path() const;
};

// The table of the mode by the rules, or the problem that stopped them.
TTableChoice ChooseTable(const TDirectoryRules& rules, bool orgMode);

// The directories installed with a program whose own directory is programDir (with its trailing
// separator): where an installation puts the sample directory (a folder lib/telq beside the
// program's bin folder), then the program's own directory, as in a build.
std::vector<std::string> InstalledDirectories(const std::string& programDir);

}  // namespace telq
