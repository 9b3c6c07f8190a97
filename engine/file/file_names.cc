/*
 * Takes names apart by scanning back from the end, stopping at a delimiter so that a dot in a
 * directory never starts an extension. Only ChangeExt cuts by the untruncated extension.
 */
#include "engine/file/file_names.h"

#include <algorithm>

#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq {

namespace {

// The whole extension, whatever its length.
std::string_view WholeExtension(std::string_view name) {
  // i stands one past the character looked at, so the unsigned count ends at 0 without wrapping.
  for (std::size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (IsNameDelimiter(c)) break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

std::string_view AfterDirectory(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (IsNameDelimiter(name[i - 1])) return name.substr(i);
  }
  return name;
}

}  // namespace

std::string_view NameExtension(std::string_view name) {
  std::string_view ext = WholeExtension(name);
  if constexpr (IsDos) ext = ext.substr(0, std::min<std::size_t>(ext.size(), 4));
  return ext;
}

std::string BaseName(std::string_view name) {
  std::string_view base = AfterDirectory(name);
  const std::string_view ext = NameExtension(name);
  // The DOS build gets .LON from FILE.LONG, which is no suffix of the base, so nothing is cut.
  if (!ext.empty() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string ChangeExt(std::string_view name, std::string_view ext) {
  std::string result(name.substr(0, name.size() - WholeExtension(name).size()));
  result += ext;
  return result;
}

std::string DefaultExt(std::string_view name, std::string_view ext) {
  if (!NameExtension(name).empty()) return std::string(name);
  return ChangeExt(name, ext);
}

}  // namespace telq
