/*
 * Runs one look-up from the arguments to the exit status. The command line is parsed, the rules
 * choose a table, the table is opened in work area 1, and the criteria and shown fields are
 * resolved against it; records then pass from the run through a writer into a buffer that is
 * handed on in blocks. The messages and the error hook are set up first, because the later steps
 * report through them. Trouble leaves through UsageError or Fail with status 2, while the normal
 * end closes the areas and halts with 0 or 1.
 */
#include "telq/command.h"

#include <limits>
#include <memory>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "engine/base/error_codes.h"
#include "engine/platform/platform.h"
#include "engine/platform/program_start.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"
#include "query/encodings.h"
#include "query/lookup_run.h"
#include "query/output_buffer.h"
#include "query/record_values.h"
#include "query/tables.h"
#include "telq/engine_reports.h"
#include "telq/host.h"
#include "telq/messages.h"
#include "telq/options.h"

#ifndef TELQ_VERSION
// A build that defines no version prints 0 in VersionText.
#define TELQ_VERSION "0"
#endif

namespace telq::command {

namespace {

// Output is handed on in blocks of this size.
constexpr std::size_t OutputBlock = std::size_t{1} << 16;

// Keeps the trailing slash, so that names can be appended directly: "/usr/bin/telq" gives
// "/usr/bin/". A path without a slash gives an empty text, which makes the appended names relative
// to the current directory.
std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Unlike Fail this does not finish the output: it is called before anything is written or a pager
// started.
[[noreturn]] void UsageError(const std::string& message) {
  Say(message);
  SayTryHelp();
  Halt(2);
}

std::string TableNames(bool orgMode) {
  std::string names;
  for (const std::string_view name : TableFileNames(orgMode)) {
    if (!names.empty()) names += Translated(" or ");
    names += name;
  }
  return names;
}

// The message of a choice that found no table.
std::string ChoiceProblem(const TTableChoice& choice, bool orgMode) {
  const std::string dir = Quoted(choice.Directory);
  switch (choice.Problem) {
    case TTableProblem::NoDirectory:
      // Either code means that nothing is there under that name; other codes are put into words by
      // OsReason.
      if (choice.Error == CodeFileNotFound || choice.Error == CodePathNotFound) {
        return Format(Translated("{0}: no such directory"), {dir});
      }
      return Format(Translated("{0}: cannot look at the directory: {1}"),
                    {dir, OsReason(choice.Error)});
    case TTableProblem::NotADirectory:
      return Format(Translated("{0}: not a directory; --dir and TELQ_DIR name the directory "
                               "that holds the tables"),
                    {dir});
    // Both leave the switch for the list of searched places below. RunCommand does not ask for a
    // message when the problem is None.
    case TTableProblem::NoTable:
    case TTableProblem::None:
      break;
  }
  std::string places;
  for (const std::string& place : choice.LookedIn) {
    if (!places.empty()) places += Translated(", ");
    places += place == "." ? std::string(Translated("the current directory")) : Quoted(place);
  }
  return Format(Translated("no table {0} in {1}: name the directory that holds it with --dir "
                           "DIR or TELQ_DIR=DIR"),
                {TableNames(orgMode), places});
}

// The names of a table's fields, for a message.
std::string FieldList(TDbfTable& table) {
  std::string list;
  for (const TFieldDesc& field : table.Fields) {
    if (!list.empty()) list += ", ";
    // Field names are CP866 bytes from the table's header, so they go through the output's coder
    // before they reach a message.
    list += OutputCoder().Text(field.NameText());
  }
  return list;
}

}  // namespace

// Format replaces each {0} with the command's name. A translation may repeat or move {0}, but a
// number without an argument, such as {1}, would vanish from the text.
std::string HelpText() {
  return Format(
      Translated("Usage: {0} [OPTION]... FIELD VALUE [FIELD VALUE]...\n"
                 "Look people or organisations up in the telephone directory.\n"
                 "\n"
                 "The first FIELD must begin with its VALUE (contain it, with --org), every\n"
                 "further one begin with its own. Fields are the table's field names or\n"
                 "фам, имя, отч, тел, адр, дом, квт, наз (or their first letters), in any\n"
                 "case.\n"
                 "\n"
                 "  -o, --org            search the organisations table\n"
                 "  -d, --dir=DIR        the directory that holds the tables\n"
                 "  -l, --limit=N        at most N records (default: all of them)\n"
                 "  -f, --format=FORMAT  table (default), tsv, csv, json or jsonl\n"
                 "      --fields=LIST    the fields to show, by name or alias, with commas\n"
                 "  -c, --count          print only the number of records found\n"
                 "      --deleted        also records marked deleted, shown as such\n"
                 "      --no-pager       never page\n"
                 "  -h, --help           show this help and exit\n"
                 "  -V, --version        show the version and exit\n"
                 "\n"
                 "The classic /n, /nN and /o are understood in front of the first field.\n"
                 "The directory is --dir, else TELQ_DIR, else the current directory where it\n"
                 "holds the table, else the sample directory installed with {0}.\n"
                 "\n"
                 "Exit status: 0 if a record was found, 1 if none, 2 on trouble.\n"),
      {CommandName});
}

std::string VersionText() {
  return Format(Translated("{0} {1}\nLicence MIT: free software, without any warranty.\n"),
                {CommandName, TELQ_VERSION});
}

void RunCommand(int argc, char** argv) {
  const std::string programDir = ProgramDirectory();
  SetUpMessages(programDir);
  ErrorHook = CommandErrorHook;

  TCommand command;
  std::string error;
  if (!ParseCommandLine(RunTimeArguments(argc, argv), command, error)) UsageError(error);
  // Answered before a table is looked for, so both work where there is none. No pager runs yet, so
  // Halt needs no Finish before it.
  if (command.Help || command.Version) {
    Output().Write(command.Help ? HelpText() : VersionText());
    Halt(0);
  }

  TDirectoryRules rules;
  rules.Option = command.Dir;
  rules.Environment = EnvironmentValue("TELQ_DIR");
  rules.Installed = InstalledDirectories(programDir);
  const TTableChoice choice = ChooseTable(rules, command.Query.OrgMode);
  if (choice.Problem != TTableProblem::None) Fail(ChoiceProblem(choice, command.Query.OrgMode));
  // Has to come before UseTable, since a failure while opening already takes its file name from
  // here.
  ReportTableAs(choice.Path(), choice.Directory);

  SelectArea(1);
  // The hook ends the run on failures the engine reports; this test covers one that shows only in
  // the answer or in a missing current table.
  if (!UseTable(choice.Path(), false, true) || CurrentTable() == nullptr) {
    Fail(Format(Translated("{0}: cannot open the table"), {choice.Path()}));
  }
  TAreaTable& table = *CurrentTable();

  std::string unknown;
  // Criteria and fields are checked before the pager starts and the listing begins, so a wrong
  // name leaves no half-written output.
  if (!ResolveCriteria(command.Query, unknown)) {
    Fail(Format(Translated("{0}: no field {1} (its fields: {2})"),
                {choice.Path(), QuotedOem(unknown), FieldList(table)}));
  }
  std::vector<TShownField> fields;
  if (command.Fields) {
    // No fields found is an error only for a list the user gave; the default names fall back on
    // the table's own fields instead.
    fields = ShownFields(table, *command.Fields, false, unknown);
    if (fields.empty()) {
      Fail(Format(Translated("--fields: {0} has no field {1} (its fields: {2})"),
                  {choice.Path(), QuotedOem(unknown), FieldList(table)}));
    }
  } else {
    fields = ShownFields(table, DefaultFieldNames(command.Query.OrgMode), true, unknown);
    // A table of one's own without the classic fields shows all of its own.
    if (fields.empty()) {
      std::vector<std::string> all;
      for (const TFieldDesc& field : table.Fields) all.emplace_back(field.NameText());
      fields = ShownFields(table, all, true, unknown);
    }
  }

  const bool terminal = StandardOutputIsTerminal();
  TListingHead head;
  head.Table = choice.Path();
  // Copied, not moved: the same list is moved into the record values further down, after the
  // writer has been made.
  head.Fields = fields;
  head.WithDeleted = command.Deleted;
  head.HeaderLine = terminal && command.Format == TFormat::Table;
  const std::unique_ptr<TRecordWriter> writer =
      MakeRecordWriter(command.Format, head, OutputCoder());
  TRecordValues values(table, std::move(fields));
  TLookupRun run(command.Query, command.Deleted, true);
  // A limit of 0 or less means no limit: the count is compared with the largest int64_t, which it
  // does not reach in practice.
  const int64_t limit = command.Limit > 0 ? command.Limit : std::numeric_limits<int64_t>::max();

  TOutput& output = Output();
  if (terminal && !command.NoPager && !command.Count) output.Start(ChosenPager());
  TOutputBuffer out;
  int64_t count = 0;
  bool truncated = false;
  if (!command.Count) writer->Begin(out);
  while (run.Next()) {
    // Tested only after Next has found one more record, so truncated means that something was
    // really left out. With --limit 2 and three matches the third Next succeeds while count is 2;
    // with exactly two matches Next ends the loop and truncated stays false.
    if (count == limit) {
      truncated = true;
      break;
    }
    ++count;
    // Counting needs no field values, so the record is neither read into them nor written.
    if (command.Count) continue;
    values.Read();
    writer->Write(out, values);
    // Checked after a whole record, so the buffer may pass 65536 bytes by up to the length of that
    // record's text.
    if (out.Size() >= OutputBlock) {
      output.Write(out.View());
      out.Clear();
    }
  }
  if (command.Count) {
    out.Append(std::to_string(count));
    out.Push('\n');
  } else {
    writer->End(out, count, truncated);
  }
  output.Write(out.View());
  // Waits until the user has left the pager, so that the note about the limit appears after the
  // listing and not across the pager's screen.
  output.Finish();
  if (truncated) {
    Say(Format(TranslatedCount("{0} record shown; --limit {0} left out the others",
                               "{0} records shown; --limit {0} left out the others",
                               static_cast<unsigned long>(count)),
               {std::to_string(count)}));
  }
  CloseAllAreas();
  // The status follows the count with --count too: no match prints 0 and ends with 1.
  Halt(count > 0 ? 0 : 1);
}

}  // namespace telq::command
