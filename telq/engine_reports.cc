/*
 * Turns the engine's error codes into messages for the user. The engine calls CommandErrorHook: a
 * warning about a stored value is said once a field and the run goes on, while another nonzero
 * code is worded by FailureMessage and ends the run in Fail. ReportTableAs has to be called before
 * the table is opened, because the messages take the table's name and directory from the variables
 * it sets. Fail and OsReason also serve trouble that the command finds by itself.
 */
#include "telq/engine_reports.h"

#include <algorithm>
#include <set>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "engine/base/error_codes.h"
#include "engine/platform/platform.h"
#include "engine/support/char_tables.h"
#include "engine/support/runtime.h"
#include "telq/host.h"
#include "telq/messages.h"

namespace telq::command {

namespace {

// This and the directory are empty until ReportTableAs sets them.
std::string shownTable;
std::string tableDirectory;
// The fields warned about, by number: each once.
std::set<int32_t> warnedFields;

// Changes A to Z only. Bytes from 0x80 up stay as they are, so a UTF-8 character in a file name is
// not torn.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The name the user would give a file the engine names by its upper-cased full path: the table
// itself, or a file beside it (its memo) as the directory holds it, found as the engine finds
// it; in lower case where the directory holds none.
std::string UserName(const std::string& engineName) {
  const std::size_t slash = engineName.rfind('/');
  if (slash == std::string::npos) return engineName;
  std::string directory = tableDirectory;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  const std::string path = directory + engineName.substr(slash + 1);
  std::string found;
  // Only the last part of the engine's path is looked up, in the user's directory: for
  // "/DATA/BASE.DBT" and the directory "data" the path tried is "data/BASE.DBT". If the host
  // spells that file "base.dbt", the message says "data/base.dbt".
  if (FileExists(path)) {
    const std::string host = HostSpelling(path);
    // Without a slash rfind answers npos, and npos + 1 is 0, so the whole spelling is kept.
    found = host.substr(host.rfind('/') + 1);
  } else {
    // The failed check's error is taken and dropped here, since a missing file only changes how
    // the name is spelled.
    TakeOsError();
    found = engineName.substr(slash + 1);
    std::transform(found.begin(), found.end(), found.begin(), LowerAscii);
  }
  return directory + found;
}

}  // namespace

std::string OsReason(TCode code) {
  switch (code) {
    case CodeFileNotFound:
      return Translated("no such file");
    case CodePathNotFound:
      return Translated("no such directory");
    case CodeTooManyOpen:
      return Translated("too many open files");
    case CodeAccessDenied:
      return Translated("permission denied");
    case CodeBadHandle:
      return Translated("bad file handle");
    case CodeNoMemory:
      return Translated("out of memory");
    case CodeLockViolation:
      return Translated("locked by another program");
    case CodeDiskFull:
      return Translated("the disk is full");
    case CodeBadArgument:
      return Translated("invalid argument");
    case CodeNameTooLong:
      return Translated("the name is too long");
    case CodeBadName:
      return Translated("the name is not valid");
    default:
      return Translated("input/output error");
  }
}

void ReportTableAs(const std::string& shownPath, const std::string& directory) {
  shownTable = shownPath;
  tableDirectory = directory;
}

std::string FailureMessage(TCode code, TCode subcode, const char* text) {
  // A text with a slash is taken for a file's path. Any other text, such as a field's name, or no
  // text at all leaves the message with the table's own name.
  const std::string file =
      text != nullptr && std::string_view(text).find('/') != std::string_view::npos ? UserName(text)
                                                                                    : shownTable;
  std::string why;
  switch (subcode) {
    case SubBuild:
      // While a table is being opened these codes tell what is wrong with the file's contents, so
      // they get their own wording instead of the general reason.
      if (code == CodeReadPastEnd) {
        why = Translated("not a table: the file is shorter than a table's header");
      } else if (code == CodeBadVersion) {
        why = Translated("not a table: its first byte names no dBASE version");
      } else if (code == CodeNoRoom) {
        why = Translated("the table's header is damaged");
      } else {
        why = Format(Translated("cannot open the table: {0}"), {OsReason(code)});
      }
      break;
    case SubOpen:
      why = Format(Translated("cannot open: {0}"), {OsReason(code)});
      break;
    case SubRead:
      why = Format(Translated("cannot read: {0}"), {OsReason(code)});
      break;
    case SubFileSize:
      why = Format(Translated("cannot take the file's size: {0}"), {OsReason(code)});
      break;
    case SubLock:
      why = Format(Translated("cannot lock: {0}"), {OsReason(code)});
      break;
    case SubUnlock:
      why = Format(Translated("cannot unlock: {0}"), {OsReason(code)});
      break;
    case SubGoTo:
      why = Translated("the table is damaged: a record beyond its end");
      break;
    case SubMemoMissing:
      why = Translated("the table's memo file is missing");
      break;
    case SubMemoBadBlock:
    case SubMemoBadHeader:
      why = Translated("the memo file is damaged");
      break;
    case SubMemoTooLarge:
      why = Translated("a memo is too large");
      break;
    case SubNoSuchField:
      // Here the text is the field's name in CP866; a null one is quoted as empty.
      why = Format(Translated("no field {0}"), {QuotedOem(text != nullptr ? text : "")});
      break;
    default:
      why = Translated("the table engine failed");
      break;
  }
  // The two numbers stand beside the translated reason, so codes that share one wording can still
  // be told apart.
  return Format("{0}: {1} (error {2}, {3})",
                {file, why, std::to_string(code), std::to_string(subcode)});
}

// The output is finished first: with a pager running this waits until the user quits it, and the
// message then lands on a free terminal. Without a pager Finish does nothing.
void Fail(const std::string& message) {
  Output().Finish();
  Say(message);
  Halt(2);
}

void CommandErrorHook(TCode code, TCode subcode, const char* text) {
  if (code == 0) return;
  if (subcode == SubWarning) {
    // A stored value of a criterion's field that is no number (or no date): it counts as 0, as
    // the DOS program counts it, once said.
    TAreaTable* table = CurrentTable();
    // Without a current table or a last field there is nothing to name, and the warning is passed
    // over in silence.
    if (table == nullptr || table->LastField == nullptr) return;
    const TFieldDesc& field = *table->LastField;
    // insert answers false in second for a number already in the set, so a hundred bad values in
    // one field give one message, about the first of them.
    if (!warnedFields.insert(field.FieldNo).second) return;
    // Blanks are cut on the right here and on the left below, so a stored "  1x  " is quoted as
    // '1x'.
    std::string_view stored = TrimRightBlanksView(table->FieldBytes(field));
    while (!stored.empty() && stored.front() == ' ') stored.remove_prefix(1);
    // Each wording is a complete message, because the catalogue is searched by the whole text.
    const char* message =
        field.FieldType == 'D'
            ? Translated(
                  "{0}: record {1}: field {2} holds '{3}', which is not a date; it counts "
                  "as empty")
            : Translated(
                  "{0}: record {1}: field {2} holds '{3}', which is not a number; it "
                  "counts as 0");
    Say(Format(message, {shownTable, std::to_string(table->RecNo), QuotedOem(field.NameText()),
                         QuotedOem(stored)}));
    return;
  }
  Fail(FailureMessage(code, subcode, text));
}

}  // namespace telq::command
