// The parts of a file name by each program's rule: the base name and the extension, and an
// extension changed or given where there is none.
#include "engine/file/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq {
namespace {

// The cases are written with "/" between directories; this is the host's delimiter instead.
std::string OnHost(std::string name) {
  // A host that takes '/' as a delimiter gets the name back unchanged; on another host "/a.b/FILE"
  // becomes "\a.b\FILE".
  const char delimiter = IsNameDelimiter('/') ? '/' : '\\';
  for (char& c : name) {
    if (c == '/') c = delimiter;
  }
  return name;
}

struct TPartsCase {
  const char* Name;
  const char* DosExtension;
  const char* W32Extension;
  const char* DosBase;
  const char* W32Base;
};

TEST(FileNamesTest, ExtensionAndBaseNameByTheBuildsRule) {
  // The DOS answers keep the dot and at most three characters, and the base name loses the
  // extension only if nothing was cut from it: "X.DBFF" gives ".DBF" but keeps "X.DBFF" as its
  // base.
  const TPartsCase cases[] = {
      {"/tel/ATS_DOM.DBF", ".DBF", ".DBF", "ATS_DOM", "ATS_DOM"},
      {"/tel/README", "", "", "README", "README"},
      {"FILE.LONG", ".LON", ".LONG", "FILE.LONG", "FILE"},
      {"/tel/X.DBFF", ".DBF", ".DBFF", "X.DBFF", "X"},
      {"FILE.", ".", ".", "FILE", "FILE"},
      {"X.DB", ".DB", ".DB", "X", "X"},
      {"A.B.C", ".C", ".C", "A.B", "A.B"},
      {"/a.b/FILE", "", "", "FILE", "FILE"},  // a dot before the last delimiter is no extension
      {"/a.b/", "", "", "", ""},
      {".profile", ".pro", ".profile", ".profile", ""},
      {"", "", "", "", ""},
  };
  for (const TPartsCase& c : cases) {
    const std::string name = OnHost(c.Name);
    SCOPED_TRACE(name);
    EXPECT_EQ(NameExtension(name), IsDos ? c.DosExtension : c.W32Extension);
    EXPECT_EQ(BaseName(name), IsDos ? c.DosBase : c.W32Base);
  }
}

struct TExtCase {
  const char* Name;
  const char* Ext;
  const char* Changed;
  const char* Defaulted;
};

// Both builds cut the whole extension when they change it, whatever its length.
TEST(FileNamesTest, ChangeExtAndDefaultExt) {
  const TExtCase cases[] = {
      {"/tel/ATS_DOM.DBF", ".DBT", "/tel/ATS_DOM.DBT", "/tel/ATS_DOM.DBF"},
      {"ADRES", ".DBF", "ADRES.DBF", "ADRES.DBF"},
      {"ADRES.TXT", ".DBF", "ADRES.DBF", "ADRES.TXT"},
      {"FILE.LONG", ".DBT", "FILE.DBT", "FILE.LONG"},
      {"FILE.", ".FPT", "FILE.FPT", "FILE."},  // a trailing dot is an extension
      {"A.B.C", ".X", "A.B.X", "A.B.C"},
      {"/a.b/ADRES", ".DBF", "/a.b/ADRES.DBF", "/a.b/ADRES.DBF"},
      {"/tel/ATS_DOM.DBF", "", "/tel/ATS_DOM", "/tel/ATS_DOM.DBF"},
      {"", ".DBF", ".DBF", ".DBF"},
  };
  for (const TExtCase& c : cases) {
    const std::string name = OnHost(c.Name);
    SCOPED_TRACE(name);
    // Expected names need OnHost too, since the directory part stays in the result.
    EXPECT_EQ(ChangeExt(name, c.Ext), OnHost(c.Changed));
    EXPECT_EQ(DefaultExt(name, c.Ext), OnHost(c.Defaulted));
  }
}

}  // namespace
}  // namespace telq
