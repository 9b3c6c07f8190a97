/*
 * Joins the table engine to the request that uses it: engine errors become C++ exceptions, and
 * exceptions become text for a person. The hook has to be set before OpenTable, or a failure there
 * is not thrown as a TEngineFailure. CloseTables shares the closing flag with the hook, which
 * keeps silent while the flag is set.
 */
#include "web/engine_access.h"

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "engine/base/error_codes.h"
#include "engine/support/error_hook.h"
#include "query/tables.h"

namespace telq::web {

namespace {

// While the tables close: a read-only table has nothing to lose there, and a failure thrown out
// of a destructor would end the process.
bool closing = false;

void ServerErrorHook(TCode code, TCode subcode, const char* text) {
  if (code == 0 || subcode == SubWarning || closing) return;
  // A null text becomes an empty one, since a std::string cannot be built from a null pointer.
  throw TEngineFailure{code, subcode, text != nullptr ? text : ""};
}

// The subcode tells which operation failed and is looked at first; the code only narrows the
// reason where one operation can fail in several ways.
std::string Reason(const TEngineFailure& failure) {
  switch (failure.Subcode) {
    case SubBuild:
      if (failure.Code == CodeReadPastEnd) return "not a table: shorter than a table's header";
      if (failure.Code == CodeBadVersion) return "not a table: no dBASE version";
      if (failure.Code == CodeNoRoom) return "the table's header is damaged";
      return "the table cannot be opened";
    case SubOpen:
      return failure.Code == CodeFileNotFound ? "the table is gone" : "the table cannot be opened";
    case SubRead:
      return "the table cannot be read";
    case SubFileSize:
      return "the table's size cannot be taken";
    case SubLock:
    case SubUnlock:
    case SubHeaderLock:
      return "the table cannot be locked";
    case SubGoTo:
      return "the table is damaged: a record beyond its end";
    case SubMemoMissing:
      return "the table's memo file is missing";
    case SubMemoBadBlock:
    case SubMemoBadHeader:
    case SubMemoBadLine:
      return "the memo file is damaged";
    case SubMemoTooLarge:
      return "a memo is too large";
    default:
      return "the table engine failed";
  }
}

}  // namespace

void UseServerErrorHook() {
  ErrorHook = ServerErrorHook;
}

std::string EngineFailureMessage(const TEngineFailure& failure, const std::string& table) {
  return table + ": " + Reason(failure) + " (error " + std::to_string(failure.Code) + ", " +
         std::to_string(failure.Subcode) + ")";
}

std::string TablePathIn(const std::string& dir, bool orgMode) {
  const std::string name = FindTableFile(dir, orgMode);
  if (name.empty()) return {};
  // With no directory the bare name stays relative to the current one; a "/" put before it would
  // point at the root instead.
  if (dir.empty()) return name;
  // Both "data" and "data/" give "data/NAME", with a single slash.
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool OpenTable(const std::string& path) {
  SelectArea(1);
  return UseTable(path, false, true) && CurrentTable() != nullptr;
}

void CloseTables() {
  // Set before the first table closes and cleared after the last, so that later failures are
  // thrown again.
  closing = true;
  CloseAllAreas();
  closing = false;
}

}  // namespace telq::web
