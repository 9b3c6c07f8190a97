// The telq command run for real: its formats byte for byte, the directory rules, its statuses
// and messages, the C-locale coercion, deleted records, the limit's word on standard error, the
// warning of a damaged number, damaged tables, and a reader that went away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::TDbfBuilder;
using test::TProgramDir;
using test::TRunOptions;
using test::TRunResult;
using test::TTempDir;
using test::Utf8ToCp866;

using TRow = std::vector<std::string>;

// A subscriber table of UTF-8 rows, stored in CP866.
TDbfBuilder Subscribers(const std::vector<TRow>& rows, const std::vector<bool>& deleted = {}) {
  // The flags may be fewer than the rows: SetUp gives four for five people, and the fifth is a
  // live record. Rows may likewise give fewer values than there are fields.
  return test::TableOfUtf8(test::SubscriberFields, rows, deleted);
}

// Records are numbered from 1 in this order. The value иванов matches the start of a surname, so
// it finds records 1, 3 and 4 but not ПЕТРОВ-ИВАНОВ. SetUp marks record 4 deleted, which leaves
// the two matches that many tests count on.
const std::vector<TRow> People = {
    {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "2-09-08", "УЛ.ГОРЬКОГО", "60", "67"},
    {"ПЕТРОВ-ИВАНОВ", "ПЕТР", "ИЛЬИЧ", "4-75-25", "УЛ.СОВЕТСКАЯ", "10", "29"},
    {"ИВАНОВА", "ИРИНА", "ИГОРЕВНА", "6-20-49", "УЛ.ЗАВОДСКАЯ", "56", "158"},
    {"ИВАНОВСКИЙ", "ИГОРЬ", "ПЕТРОВИЧ", "6-02-13", "УЛ.ГАГАРИНА", "88", "54"},
    {"СИДОРОВ", "ОЛЕГ", "", "1-11-11", "", "", ""},
};

// GoogleTest builds a new fixture for each test, so a test may overwrite ats_dom.dbf or add files
// without touching the others.
class TelqTest : public testing::Test {
 protected:
  void SetUp() override {
    Subscribers(People, {false, false, false, true}).WriteTo(tables, "ats_dom.dbf");
  }

  // telq with these arguments, in a directory of its own that holds nothing, in the C locale.
  TRunResult Run(const std::vector<std::string>& arguments, TRunOptions options = {}) {
    std::vector<std::string> all = {TELQ_COMMAND};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // A caller's own directory is kept. Otherwise the run starts in an empty one, so no table can
    // be found by way of the current directory unless a test puts it there.
    if (options.WorkingDirectory.empty()) options.WorkingDirectory = elsewhere.Path();
    return test::RunProgram(all, options);
  }
  // The same with the tables' directory given.
  TRunResult RunOnTables(std::vector<std::string> arguments, TRunOptions options = {}) {
    // The option goes in front, so a classic spelling such as /n1 in the arguments still stands
    // before the first field and keeps its meaning.
    arguments.insert(arguments.begin(), {"--dir", tables.Path()});
    return Run(arguments, options);
  }

  // Path() ends in a slash, so the expected messages append the file name to it directly.
  TTempDir tables;
  TTempDir elsewhere;
};

TEST_F(TelqTest, TheTableFormatIsColumnsTwoBlanksApartWithoutTheirPadding) {
  const TRunResult run = RunOnTables({"фам", "иванов"});
  EXPECT_EQ(run.Errors, "");
  EXPECT_EQ(run.ExitStatus, 0);
  // Padding counts characters, not UTF-8 bytes: ИВАНОВ is followed by one blank more than ИВАНОВА,
  // and the next column starts at the same place. The last value has no blanks after it, and there
  // is no header line because the output is not a terminal.
  EXPECT_EQ(run.Output,
            "ИВАНОВ                ИВАН             ИВАНОВИЧ         2-09-08   УЛ.ГОРЬКОГО        "
            "        60     67\n"
            "ИВАНОВА               ИРИНА            ИГОРЕВНА         6-20-49   УЛ.ЗАВОДСКАЯ       "
            "        56     158\n");
}

TEST_F(TelqTest, EveryFormatOfTheSameRecords) {
  struct {
    const char* Format;
    // The _record values are the places in the table, 1 and 3, not a running count of the matches.
    std::string Output;
  } const cases[] = {
      {"tsv",
       "FAM\tIMA\tOTH\tTEL\tADR\tDOM\tKWT\n"
       "ИВАНОВ\tИВАН\tИВАНОВИЧ\t2-09-08\tУЛ.ГОРЬКОГО\t60\t67\n"
       "ИВАНОВА\tИРИНА\tИГОРЕВНА\t6-20-49\tУЛ.ЗАВОДСКАЯ\t56\t158\n"},
      {"csv",
       "FAM,IMA,OTH,TEL,ADR,DOM,KWT\n"
       "ИВАНОВ,ИВАН,ИВАНОВИЧ,2-09-08,УЛ.ГОРЬКОГО,60,67\n"
       "ИВАНОВА,ИРИНА,ИГОРЕВНА,6-20-49,УЛ.ЗАВОДСКАЯ,56,158\n"},
      {"jsonl",
       "{\"FAM\":\"ИВАНОВ\",\"IMA\":\"ИВАН\",\"OTH\":\"ИВАНОВИЧ\",\"TEL\":\"2-09-08\","
       "\"ADR\":\"УЛ.ГОРЬКОГО\",\"DOM\":\"60\",\"KWT\":\"67\",\"_record\":1}\n"
       "{\"FAM\":\"ИВАНОВА\",\"IMA\":\"ИРИНА\",\"OTH\":\"ИГОРЕВНА\",\"TEL\":\"6-20-49\","
       "\"ADR\":\"УЛ.ЗАВОДСКАЯ\",\"DOM\":\"56\",\"KWT\":\"158\",\"_record\":3}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    // The output must be the same UTF-8 bytes in both locales, so a script gets one result
    // wherever it runs.
    for (const char* locale : {"C", "C.UTF-8"}) {
      TRunOptions options;
      options.Locale = locale;
      const TRunResult run = RunOnTables({"-f", c.Format, "фам", "иванов"}, options);
      EXPECT_EQ(run.Output, c.Output);
      EXPECT_EQ(run.ExitStatus, 0);
    }
  }
  // Two live records match and the limit is 1, so count gives the one written and truncated is
  // true. The options stand after the criteria here, which must work as well.
  const TRunResult json = RunOnTables({"фам", "иванов", "--format=json", "--limit=1"});
  EXPECT_EQ(json.Output,
            "{\"table\":\"" + tables.Path() +
                "ats_dom.dbf\",\"fields\":[\"FAM\",\"IMA\",\"OTH\","
                "\"TEL\",\"ADR\",\"DOM\",\"KWT\"],\"records\":[\n"
                "{\"FAM\":\"ИВАНОВ\",\"IMA\":\"ИВАН\",\"OTH\":\"ИВАНОВИЧ\",\"TEL\":\"2-09-08\","
                "\"ADR\":\"УЛ.ГОРЬКОГО\",\"DOM\":\"60\",\"KWT\":\"67\",\"_record\":1}\n"
                "],\"count\":1,\"truncated\":true}\n");
}

TEST_F(TelqTest, DeletedRecordsOnlyWithDeletedAndMarkedSo) {
  // Both criteria must hold for a record. Record 4, ИВАНОВСКИЙ ИГОРЬ, satisfies them too but is
  // left out as deleted.
  TRunResult run = RunOnTables({"-f", "csv", "фам", "иванов", "имя", "и"});
  EXPECT_EQ(run.Output,
            "FAM,IMA,OTH,TEL,ADR,DOM,KWT\n"
            "ИВАНОВ,ИВАН,ИВАНОВИЧ,2-09-08,УЛ.ГОРЬКОГО,60,67\n"
            "ИВАНОВА,ИРИНА,ИГОРЕВНА,6-20-49,УЛ.ЗАВОДСКАЯ,56,158\n");
  // With --deleted a last column _deleted is added to the chosen fields, empty for a live record
  // and * for a deleted one. The short names ф and и appear in the header as FAM and IMA.
  run = RunOnTables({"-f", "csv", "--deleted", "--fields", "ф,и", "фам", "иванов", "имя", "и"});
  EXPECT_EQ(run.Output, "FAM,IMA,_deleted\nИВАНОВ,ИВАН,\nИВАНОВА,ИРИНА,\nИВАНОВСКИЙ,ИГОРЬ,*\n");
  run = RunOnTables({"-f", "jsonl", "--deleted", "--fields", "фам", "ф", "ивановс"});
  EXPECT_EQ(run.Output, "{\"FAM\":\"ИВАНОВСКИЙ\",\"_record\":4,\"_deleted\":true}\n");
  // The value ивановс fits record 4 alone, so without --deleted nothing is found and the status is
  // 1.
  run = RunOnTables({"ф", "ивановс"});
  EXPECT_EQ(run.ExitStatus, 1) << "the only one is deleted";
  EXPECT_EQ(run.Output, "");
}

TEST_F(TelqTest, TheStatusSaysFoundNoneOrTrouble) {
  EXPECT_EQ(RunOnTables({"ф", "иванов"}).ExitStatus, 0);
  EXPECT_EQ(RunOnTables({"ф", "жжж"}).ExitStatus, 1);
  // A count of zero is still printed, although the status says that nothing was found.
  EXPECT_EQ(RunOnTables({"-c", "ф", "жжж"}).Output, "0\n");
  EXPECT_EQ(RunOnTables({"-c", "ф", "жжж"}).ExitStatus, 1);
  EXPECT_EQ(RunOnTables({"--count", "ф", "иванов"}).Output, "2\n");

  const TRunResult unknown = RunOnTables({"фамилия", "иванов"});
  EXPECT_EQ(unknown.ExitStatus, 2);
  EXPECT_EQ(unknown.Output, "");
  // An unknown field is reported with the table's path and the names it could have been, without
  // the hint about --help that a wrong option gets below.
  EXPECT_EQ(unknown.Errors, "telq: " + tables.Path() +
                                "ats_dom.dbf: no field ФАМИЛИЯ (its fields: FAM, IMA, OTH, TEL, "
                                "ADR, DOM, KWT)\n");

  const TRunResult usage = RunOnTables({"--frobnicate", "ф", "а"});
  EXPECT_EQ(usage.ExitStatus, 2);
  EXPECT_EQ(usage.Output, "");
  EXPECT_EQ(usage.Errors,
            "telq: unrecognized or ambiguous option '--frobnicate'\n"
            "Try 'telq --help' for more information.\n");
  // Run and not RunOnTables, so the command line is entirely empty.
  EXPECT_EQ(Run({}).ExitStatus, 2);
}

TEST_F(TelqTest, ALimitThatStopsTheListingSaysSoOnStandardError) {
  // Records 1 and 3 match, so a limit of 1 leaves one out. The note goes to standard error, the
  // listing itself stays clean for a reader, and the status remains 0.
  TRunResult run = RunOnTables({"-l", "1", "-f", "tsv", "--fields", "fam", "ф", "иванов"});
  EXPECT_EQ(run.Output, "FAM\nИВАНОВ\n");
  EXPECT_EQ(run.Errors, "telq: 1 record shown; --limit 1 left out the others\n");
  EXPECT_EQ(run.ExitStatus, 0);
  // A limit the listing does not reach, or only just, says nothing.
  for (const char* limit : {"2", "5"}) {
    // With exactly two matches a limit of 2 is reached but hides nothing. The note therefore
    // depends on a further match, not on the number shown being equal to the limit.
    run = RunOnTables({"-l", limit, "ф", "иванов"});
    EXPECT_EQ(run.Errors, "");
  }
  // The classic spelling sets the same limit and so brings the same kind of note.
  run = RunOnTables({"/n1", "ф", "иванов"});
  EXPECT_NE(run.Errors, "");
}

TEST_F(TelqTest, TheCLocaleReadsUtf8ArgumentsAndWritesUtf8) {
  TRunOptions options;
  options.Locale = "C";
  // The C locale by itself promises only ASCII, yet the Cyrillic arguments must be understood and
  // the answer written in UTF-8.
  const TRunResult run = RunOnTables({"--fields=ф", "-f", "tsv", "ф", "сидоров"}, options);
  EXPECT_EQ(run.Output, "FAM\nСИДОРОВ\n");
  // Bytes that are no UTF-8 are no text there.
  const TRunResult cp866 = RunOnTables({"ф", Utf8ToCp866("сидоров")}, options);
  // Wrong bytes are trouble, status 2, and not a search that finds nothing, status 1.
  EXPECT_EQ(cp866.ExitStatus, 2);
  EXPECT_NE(cp866.Errors.find("not text in the locale's character set"), std::string::npos)
      << cp866.Errors;
}

TEST_F(TelqTest, TheDirectoryRules) {
  // The current directory, where it holds the table in any case.
  TTempDir current;
  // The name is in capitals, while the messages speak of ats_dom.dbf; on a case-sensitive file
  // system the lookup has to compare without regard to case.
  Subscribers({{"КУЗНЕЦОВ"}}).WriteTo(current, "ATS_DOM.DBF");
  TRunOptions here;
  here.WorkingDirectory = current.Path();
  TRunResult run = Run({"-f", "tsv", "--fields", "fam", "ф", "к"}, here);
  EXPECT_EQ(run.Output, "FAM\nКУЗНЕЦОВ\n");

  // TELQ_DIR over the current directory, --dir over both.
  here.Environment = {"TELQ_DIR=" + tables.Path()};
  // The two directories hold different people, so the count tells which was read: two ИВАНОВ in
  // tables, none in current.
  run = Run({"-c", "ф", "иванов"}, here);
  EXPECT_EQ(run.Output, "2\n");
  // No one in tables has a surname beginning with К, so 1 can come only from current.
  run = Run({"-c", "--dir", current.Path(), "ф", "к"}, here);
  EXPECT_EQ(run.Output, "1\n");

  // A directory given that will not do is never left for another.
  const std::string file = test::WriteBytes(current.File("plain"), "x");
  // TELQ_DIR and the current directory still offer good tables in these three runs. Falling back
  // to either would hide the mistake in --dir, so status 2 is required.
  run = Run({"--dir", file, "ф", "к"}, here);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Errors, "telq: " + file +
                            ": not a directory; --dir and TELQ_DIR name the directory that holds "
                            "the tables\n");
  // The directory exists but is empty, which gets another message than a path that does not exist.
  run = Run({"--dir", elsewhere.Path(), "ф", "к"}, here);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Errors, "telq: no table ats_dom.dbf or adres.dbf in " + elsewhere.Path() +
                            ": name the directory that holds it with --dir DIR or TELQ_DIR=DIR\n");
  run = Run({"--dir", "/nonexistent/telq", "ф", "к"}, here);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Errors, "telq: /nonexistent/telq: no such directory\n");
}

TEST_F(TelqTest, TheInstalledSampleServesWhereNothingElseDoes) {
  // An installation: bin/telq and the sample in lib/telq.
  TTempDir prefix;
  std::filesystem::create_directories(prefix.File("bin"));
  std::filesystem::create_directories(prefix.File("lib/telq"));
  // The program is copied because it looks for the sample from its own place: from bin/telq to
  // lib/telq beside bin.
  std::filesystem::copy_file(TELQ_COMMAND, prefix.File("bin/telq"));
  Subscribers({{"ОБРАЗЦОВ"}}).WriteTo(prefix, "lib/telq/ATS_DOM.DBF");
  TRunOptions options;
  options.WorkingDirectory = elsewhere.Path();
  // RunProgram is called directly, since Run would start TELQ_COMMAND and not the copy. The
  // working directory is empty, so the count of 1 comes from the sample.
  TRunResult run = test::RunProgram({prefix.File("bin/telq"), "-c", "ф", "о"}, options);
  EXPECT_EQ(run.Output, "1\n");
  EXPECT_EQ(run.ExitStatus, 0);

  // Without it, the message names the places looked in.
  const TProgramDir alone(TELQ_COMMAND);
  run = alone.Run({"ф", "о"}, options);
  EXPECT_EQ(run.ExitStatus, 2);
  // Path() of this directory has no closing slash, unlike that of TTempDir, so the slash is added
  // here.
  EXPECT_EQ(run.Errors, "telq: no table ats_dom.dbf or adres.dbf in the current directory, " +
                            alone.Path() +
                            "/: name the directory that holds it with --dir DIR or "
                            "TELQ_DIR=DIR\n");
}

TEST_F(TelqTest, OrganisationsShowTheirTelephone) {
  TDbfBuilder b =
      test::TableOf({{"NAZ", 'C', 20}, {"ADR", 'C', 10}, {"DOM", 'C', 3}, {"TEL", 'C', 8}});
  b.Record({Utf8ToCp866("УЗЕЛ СВЯЗИ"), Utf8ToCp866("САДОВАЯ"), "90", "7-61-88"});
  b.Record({Utf8ToCp866("АПТЕКА"), Utf8ToCp866("МИРА"), "1", "1-23-45"});
  // SetUp's ats_dom.dbf remains beside this table; -o or /o makes telq read ats_org.dbf instead.
  b.WriteTo(tables, "ats_org.dbf");
  // An organisation's name is searched anywhere within it, not just at its start: связ is found in
  // УЗЕЛ СВЯЗИ, and т below is found in АПТЕКА alone.
  const TRunResult run = RunOnTables({"-o", "-f", "csv", "наз", "связ"});
  EXPECT_EQ(run.Output, "NAZ,ADR,DOM,TEL\nУЗЕЛ СВЯЗИ,САДОВАЯ,90,7-61-88\n");
  EXPECT_EQ(RunOnTables({"/o", "-c", "наз", "т"}).Output, "1\n");
}

TEST_F(TelqTest, ADamagedNumberInTheCriterionsFieldIsWarnedOfOnceAndCountsAsZero) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("DOM", 'N', 4);
  // Records 2 and 4 hold text that is no number in DOM, while record 5 holds a real zero to
  // compare them with.
  b.Record({"A", "   5"}).Record({"B", " 12X"}).Record({"C", "   5"}).Record({"D", "  Y1"});
  b.Record({"E", "   0"});
  b.WriteTo(tables, "ats_dom.dbf");
  TRunResult run = RunOnTables({"-f", "tsv", "--fields", "fam", "дом", "5"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output, "FAM\nA\nC\n");
  // Record 4 is damaged as well, but the warning names the first such record and is not repeated.
  // The run still succeeds with status 0.
  EXPECT_EQ(run.Errors, "telq: " + tables.Path() +
                            "ats_dom.dbf: record 2: field DOM holds '12X', which is not a number; "
                            "it counts as 0\n");
  // Counted as 0, as the DOS program counts it.
  run = RunOnTables({"-f", "tsv", "--fields", "fam", "дом", "0"});
  // B and D count as 0 and are listed with E, whose value really is 0.
  EXPECT_EQ(run.Output, "FAM\nB\nD\nE\n");
}

TEST_F(TelqTest, DamagedTablesEndWithTheEnginesCodes) {
  struct {
    const char* Title;
    // The whole file. Each case gets one step further than the one before: no header at all, then
    // 600 bytes that are long enough but begin wrongly, then a header of 33 bytes. A dBASE header
    // takes 32 bytes, each field descriptor 32 and the end mark 1, so 33 leaves no room for a
    // field.
    std::string Bytes;
    std::string Error;
  } const cases[] = {
      {"empty", "",
       "ats_dom.dbf: not a table: the file is shorter than a table's header (error "
       "221, 1204)\n"},
      {"not a table", std::string(600, 'x'),
       "ats_dom.dbf: not a table: its first byte names no dBASE version (error 1001, 1204)\n"},
      {"no descriptors", TDbfBuilder().HeaderLength(33).Bytes(),
       "ats_dom.dbf: the table's header is damaged (error 203, 1204)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTempDir dir;
    test::WriteBytes(dir.File("ats_dom.dbf"), c.Bytes);
    const TRunResult run = Run({"--dir", dir.Path(), "ф", "а"});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Output, "");
    // The whole text is compared, so the message must be one line that starts with the program's
    // name and the table's path.
    EXPECT_EQ(run.Errors, "telq: " + dir.Path() + c.Error);
  }
  // A table that cannot be read at all.
  TTempDir dir;
  // A directory bearing the table's name is found by the lookup but cannot be read as a file. The
  // checks cover the start of the message and the presence of an error code, not the wording
  // between them.
  std::filesystem::create_directory(dir.File("ats_dom.dbf"));
  const TRunResult run = Run({"--dir", dir.Path(), "ф", "а"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Errors.rfind("telq: " + dir.Path() + "ats_dom.dbf: ", 0), 0u) << run.Errors;
  EXPECT_NE(run.Errors.find("(error "), std::string::npos) << run.Errors;
}

TEST_F(TelqTest, ATableCutShortListsWhatItHolds) {
  // The header counts more records than the file holds.
  const std::string bytes = Subscribers(People).CountInHeader(1000).EndMark(false).Bytes();
  // Taking 30 bytes off the end leaves the fifth record incomplete, and the header's count of 1000
  // is far beyond the file.
  test::WriteBytes(tables.File("ats_dom.dbf"), bytes.substr(0, bytes.size() - 30));
  // No flags are passed this time, so ИВАНОВСКИЙ is live and the surnames beginning with И are
  // three, not two.
  TRunResult run = RunOnTables({"-c", "ф", "и"});
  EXPECT_EQ(run.Output, "3\n");
  EXPECT_EQ(run.ExitStatus, 0);
  // The last record, cut, is none.
  run = RunOnTables({"-c", "ф", "сидоров"});
  EXPECT_EQ(run.ExitStatus, 1);
}

TEST_F(TelqTest, BadInputGetsAClearMessageAndStatusTwo) {
  const std::string big(100 * 1024, 'a');
  // RunOnTables puts a good --dir in front of these, so the case with its own --dir must fail in
  // spite of it.
  const std::vector<std::vector<std::string>> cases = {
      {"--nope"},    {"ф", big}, {big, "a"}, {"--dir", big, "ф", "а"}, {"--fields", big, "ф", "а"},
      {"ф", "\xff"}, {"ф"},
  };
  for (const auto& arguments : cases) {
    const TRunResult run = RunOnTables(arguments);
    EXPECT_EQ(run.ExitStatus, 2) << run.Errors;
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors.rfind("telq: ", 0), 0u);
    // Arguments of 102400 characters are among the cases, so a message must shorten or leave out
    // what it complains of.
    EXPECT_LT(run.Errors.size(), 400u);
    EXPECT_FALSE(run.TimedOut);
  }
  // Fifty criteria are a query like any other.
  std::vector<std::string> many;
  // Surname and first name alternate, 25 criteria of each kind. All of them hold for ИВАНОВ ИВАН
  // and ИВАНОВА ИРИНА, so repeating a field does not spoil the search.
  for (int i = 0; i < 50; ++i) {
    many.push_back(i % 2 == 0 ? "ф" : "и");
    many.push_back(i % 2 == 0 ? "иванов" : "и");
  }
  const TRunResult run = RunOnTables(many);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Errors, "");
}

TEST_F(TelqTest, AReaderThatWentAwayEndsItAsSigpipeDoes) {
  // Enough records that the output does not fit a pipe.
  std::vector<TRow> rows(20000, TRow{"ИВАНОВ", "ИВАН"});
  Subscribers(rows).WriteTo(tables, "ats_dom.dbf");
  // With the signal at its default, a write to the closed pipe kills the process. With the signal
  // ignored, the write fails with EPIPE, and telq has to reach the same end itself.
  for (const bool ignored : {false, true}) {
    TRunOptions options;
    options.OutputReaderGone = true;
    options.IgnorePipeSignal = ignored;
    const TRunResult run = RunOnTables({"ф", "иванов"}, options);
    // 141 is 128 + 13, the way a shell reports death by SIGPIPE, whose number is 13. No message
    // goes with it.
    EXPECT_EQ(run.ExitStatus, 141) << "ignored: " << ignored;
    EXPECT_EQ(run.Errors, "");
  }
}

TEST_F(TelqTest, AFullOutputIsTrouble) {
  TRunOptions options;
  // On Linux a write to /dev/full fails with ENOSPC. Two short lines may wait in a buffer until
  // the program ends, so the last flush must be checked too, and the failure outweighs the records
  // found.
  options.OutputFile = "/dev/full";
  const TRunResult run = RunOnTables({"ф", "иванов"}, options);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Errors, "telq: standard output: No space left on device\n");
}

TEST_F(TelqTest, NeverWaitsForAKey) {
  TDbfBuilder b;
  b.Field("FAM", 'C', 10).Field("DOM", 'N', 4).Record({"A", "  X1"});
  b.WriteTo(tables, "ats_dom.dbf");
  TRunOptions options;
  options.Input = "";
  // Should telq wait for a key, the run ends after 20 seconds and TimedOut shows it, instead of
  // the whole test hanging.
  options.TimeoutSeconds = 20;
  const TRunResult run = RunOnTables({"дом", "1"}, options);
  EXPECT_FALSE(run.TimedOut);
  // X1 counts as 0 and not as 1, so the search for 1 finds nothing.
  EXPECT_EQ(run.ExitStatus, 1);
}

TEST_F(TelqTest, YoAndYeAreOneLetterForTelqAlone) {
  Subscribers({{"СЕМЕНОВ", "ПЕТР"}, {"СЕМЁНОВ", "ПЁТР"}, {"СЕМЁНОВА", "ОЛЬГА"}})
      .WriteTo(tables, "ats_dom.dbf");
  // Either letter typed must find either letter stored, so each spelling gives all three records;
  // СЕМЁНОВА matches by its beginning.
  for (const char* name : {"семёнов", "семенов", "СЕМЁНОВ"}) {
    const TRunResult run = RunOnTables({"-c", "ф", name});
    EXPECT_EQ(run.Output, "3\n") << name;
  }
  // The letters are folded in every criterion, the first name included. ОЛЬГА drops out, which
  // leaves two.
  EXPECT_EQ(RunOnTables({"-c", "ф", "семенов", "и", "пётр"}).Output, "2\n");
  EXPECT_EQ(RunOnTables({"-c", "ф", "семёнов", "и", "петр"}).Output, "2\n");
  // telq-w32 tells them apart, as it always did.
  TProgramDir classic;
  // The table is written anew without СЕМЁНОВА, leaving one record of each spelling for the older
  // program to tell apart.
  Subscribers({{"СЕМЕНОВ", "ПЕТР"}, {"СЕМЁНОВ", "ПЁТР"}}).WriteTo(tables, "ats_dom.dbf");
  classic.CopyFile("ats_dom.dbf", tables.File("ats_dom.dbf"));
  // This program takes its arguments and writes its output in CP866, so both the words and the
  // searched text are converted.
  const TRunResult old = classic.Run({"/n", Utf8ToCp866("ф"), Utf8ToCp866("СЕМЁНОВ")});
  EXPECT_EQ(old.Output.find(Utf8ToCp866("СЕМЕНОВ")), std::string::npos) << old.Output;
  EXPECT_NE(old.Output.find(Utf8ToCp866("СЕМЁНОВ")), std::string::npos);
}

TEST_F(TelqTest, HelpAndVersionOnStandardOutput) {
  // Run gives no directory and the current one is empty, so help must be written before a table is
  // looked for.
  TRunResult run = Run({"--help"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Output.rfind("Usage: telq [OPTION]... FIELD VALUE [FIELD VALUE]...\n", 0), 0u);
  EXPECT_EQ(run.Errors, "");
  run = Run({"-V"});
  EXPECT_EQ(run.ExitStatus, 0);
  // telq <version>, then the licence.
  EXPECT_EQ(run.Output.rfind("telq ", 0), 0u) << run.Output;
  // The five characters of "telq " take places 0 to 4, so place 5 must be the first digit of the
  // version. The number itself is left open, and the size is checked before the access.
  EXPECT_TRUE(run.Output.size() > 5 && run.Output[5] >= '0' && run.Output[5] <= '9') << run.Output;
  EXPECT_NE(run.Output.find("\nLicence MIT: free software, without any warranty.\n"),
            std::string::npos)
      << run.Output;
}

// telq with its standard output on a terminal, and these settings of its environment; the
// pager's command lines write what they get into files of dir.
TRunResult RunOnTerminal(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
  // The function runs in a child process, because it changes standard output and then replaces the
  // process with telq. The statuses 97 and 96 differ from telq's own 0, 1 and 2, so a failed setup
  // is not mistaken for its answer.
  return test::RunInChild([&] {
    if (!test::StandardOutputOnTerminal(24)) return 97;
    std::vector<std::string> all = {TELQ_COMMAND};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // execve hands over exactly this list, so a PAGER or LESS in the tester's own environment has
    // no influence. PATH lets the pager's commands, such as cat, be found.
    std::vector<std::string> settings = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    settings.insert(settings.end(), environment.begin(), environment.end());
    // These pointers lead into the strings of all and settings, so both vectors must be complete
    // before the loops; growing one later could move its strings. Each list ends with a null
    // pointer, as execve requires.
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : settings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Returns only on failure, which leads to status 96 below.
    execve(argv[0], argv.data(), envp.data());
    return 96;
  });
}

TEST_F(TelqTest, OnATerminalTheListingGoesThroughThePagerWithItsHeaderLine) {
  const std::string paged = elsewhere.File("paged");
  const std::string listing =
      "FAM                   IMA\n"
      "ИВАНОВ                ИВАН\n"
      "ИВАНОВА               ИРИНА\n";
  const std::vector<std::string> arguments = {"--dir",   tables.Path(), "--fields",
                                              "фам,имя", "ф",           "иванов"};
  struct {
    const char* Title;
    std::vector<std::string> Environment;
    // Whether the file paged must exist afterwards. In the first case PAGER=false would write
    // nothing, so the file proves that TELQ_PAGER comes first. An empty TELQ_PAGER also counts as
    // set and keeps PAGER from being used.
    bool Paged;
  } const cases[] = {
      {"TELQ_PAGER", {"TELQ_PAGER=cat > " + paged, "PAGER=false"}, true},
      {"else PAGER", {"PAGER=cat > " + paged}, true},
      {"an empty pager is none", {"TELQ_PAGER=", "PAGER=cat > " + paged}, false},
      {"cat is none", {"TELQ_PAGER=cat"}, false},
      {"a pager that cannot be run is none", {"TELQ_PAGER=/nonexistent/pager"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    // A file left by the case before would make an unpaged run look paged. Removing one that does
    // not exist is no error.
    std::filesystem::remove(paged);
    // The column names are shown only on a terminal, through the pager or not.
    TRunResult run = RunOnTerminal(arguments, c.Environment);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(std::filesystem::exists(paged), c.Paged);
    if (c.Paged) {
      EXPECT_EQ(test::ReadBytes(paged), listing);
    }
  }
  // --no-pager, and --count, write to the terminal itself.
  for (const char* option : {"--no-pager", "--count"}) {
    std::filesystem::remove(paged);
    std::vector<std::string> withOption = arguments;
    // The option goes to the front, but any place would do since there is no "--" among the
    // arguments.
    withOption.insert(withOption.begin(), option);
    const TRunResult run = RunOnTerminal(withOption, {"TELQ_PAGER=cat > " + paged});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(paged)) << option;
  }
  // Output that is no terminal never goes through a pager, and has no header line.
  TRunOptions options;
  options.Environment = {"TELQ_PAGER=cat > " + paged};
  std::filesystem::remove(paged);
  // Run and not RunOnTables, because the arguments already carry --dir.
  const TRunResult run = Run(arguments, options);
  EXPECT_FALSE(std::filesystem::exists(paged));
  EXPECT_EQ(run.Output, "ИВАНОВ                ИВАН\nИВАНОВА               ИРИНА\n");
}

TEST_F(TelqTest, ThePagerGetsLessSetUpAsGitDoesUnlessTheUserDid) {
  const std::string seen = elsewhere.File("seen");
  // The shell that runs the pager expands LESS and LV, so the file shows what telq handed down.
  // The closing cat reads the listing to its end, so telq does not write into a closed pipe.
  const std::string pager = "TELQ_PAGER=echo \"$LESS|$LV\" > " + seen + "; cat > /dev/null";
  const std::vector<std::string> arguments = {"--dir", tables.Path(), "ф", "иванов"};
  RunOnTerminal(arguments, {pager});
  EXPECT_EQ(test::ReadBytes(seen), "FRX|-c\n");
  // Both variables are now set by the user, and neither may be replaced or added to.
  RunOnTerminal(arguments, {pager, "LESS=S", "LV=x"});
  EXPECT_EQ(test::ReadBytes(seen), "S|x\n");
}

TEST_F(TelqTest, HelpAndMessagesInTheUsersLanguage) {
  TRunOptions russian;
  russian.Locale = "ru_RU.UTF-8";
  TRunResult run = Run({"--help"}, russian);
  // Compares just the first line; rfind with position 0 tests whether the text begins with it.
  EXPECT_EQ(run.Output.rfind("Запуск: telq [ПАРАМЕТР]... ПОЛЕ ЗНАЧЕНИЕ [ПОЛЕ ЗНАЧЕНИЕ]...\n", 0),
            0u)
      << run.Output;
  run = RunOnTables({"-x", "ф", "а"}, russian);
  EXPECT_EQ(run.Errors, "telq: недопустимый параметр — «x»\nПодробнее: «telq --help».\n");
  EXPECT_EQ(run.ExitStatus, 2);
  // The C locale speaks English, whatever LANGUAGE says.
  TRunOptions plain;
  // LANGUAGE chooses among translations only when the locale is not C, so here it must have no
  // effect.
  plain.Environment = {"LANGUAGE=ru"};
  run = RunOnTables({"-x", "ф", "а"}, plain);
  EXPECT_EQ(run.Errors, "telq: invalid option -- 'x'\nTry 'telq --help' for more information.\n");
}

// Python's csv and json modules read back what telq wrote: the stored values, typed in JSON.
TEST_F(TelqTest, AnIndependentReaderGetsTheStoredValuesBack) {
  TDbfBuilder b;
  // KEY holds K in both records and serves as the criterion, so it can select the two without
  // being among the fields shown.
  b.Field("KEY", 'C', 1).Field("NAME", 'C', 12).Field("SUM", 'N', 7, 2).Field("DAY", 'D', 8);
  b.Field("OK", 'L', 1);
  b.Record({"K", Utf8ToCp866("ЁЛКА, \"ЛЕС\""), "  12.50", "20240115", "T"});
  // Blank number, blank date and ? have no value, and the tab and backslash in the name need
  // escaping in JSON.
  b.Record({"K", "a\tb\\c", "       ", "        ", "?"});
  b.WriteTo(tables, "ats_dom.dbf");
  // repr shows types as well as values: a number prints as 12.5 and a string as '12.50', None
  // differs from ''. A malformed output makes the parser fail, with a traceback on standard error.
  const std::string script = R"PY(
import csv, io, json, sys
fmt, text = sys.argv[1], sys.stdin.read()
if fmt == "csv":
    print(repr(list(csv.reader(io.StringIO(text)))))
elif fmt == "json":
    doc = json.loads(text)
    print(repr([doc["fields"], doc["count"], doc["truncated"], doc["records"]]))
else:
    print(repr([json.loads(line) for line in text.splitlines()]))
)PY";
  struct {
    const char* Format;
    // CSV keeps the stored text, so 12.50, 20240115 and ? come back as they are. JSON turns them
    // into 12.5, 2024-01-15 and null, and T into true. The doubled backslashes are for C++ on top
    // of Python's own escapes.
    std::string Read;
  } const cases[] = {
      {"csv",
       "[['NAME', 'SUM', 'DAY', 'OK'], ['ЁЛКА, \"ЛЕС\"', '12.50', '20240115', 'T'], "
       "['a\\tb\\\\c', '', '', '?']]\n"},
      {"json",
       "[['NAME', 'SUM', 'DAY', 'OK'], 2, False, [{'NAME': 'ЁЛКА, \"ЛЕС\"', 'SUM': 12.5, 'DAY': "
       "'2024-01-15', 'OK': True, '_record': 1}, {'NAME': 'a\\tb\\\\c', 'SUM': None, 'DAY': "
       "None, 'OK': None, '_record': 2}]]\n"},
      {"jsonl",
       "[{'NAME': 'ЁЛКА, \"ЛЕС\"', 'SUM': 12.5, 'DAY': '2024-01-15', 'OK': True, '_record': 1}, "
       "{'NAME': 'a\\tb\\\\c', 'SUM': None, 'DAY': None, 'OK': None, '_record': 2}]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const TRunResult run = RunOnTables({"-f", c.Format, "--fields", "name,sum,day,ok", "key", "k"});
    EXPECT_EQ(run.ExitStatus, 0);
    TRunOptions python;
    python.Input = run.Output;
    // Makes Python read its input and print its result as UTF-8; otherwise the Cyrillic letters
    // could be refused or escaped.
    python.Locale = "C.UTF-8";
    const TRunResult read = test::RunProgram({"/usr/bin/python3", "-c", script, c.Format}, python);
    EXPECT_EQ(read.Errors, "");
    EXPECT_EQ(read.Output, c.Read) << run.Output;
  }
}

}  // namespace
}  // namespace telq
