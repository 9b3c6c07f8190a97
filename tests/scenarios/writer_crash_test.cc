// Writers killed at any moment: processes append records, rewrite records and rewrite memos in
// three shared tables (a dBase III, a dBase IV and a FoxPro memo file), reporting on a pipe each
// operation that answered true, and are killed with SIGKILL. Every kill is followed by a reader
// that checks all that was reported is there byte for byte, that no whole record but the one
// being written in place at the kill differs from what its writer wrote, that a record's memo
// is the one it had until the record names another block, that the header counts no more than
// the whole records, that a live memo is apart from every other and from the blocks the next
// memo may be given, and (by the next round) that the next append lands after the last whole
// record.
//
// Two kinds of kill: a writer alone that stops itself through the platform seam right before
// its Kth write, or half way through it, for every K of its round (so that every moment of an
// append, a rewrite, a memo allocation and a header update is hit); and three writers side by
// side killed by the test at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/memo_file.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/fault_plan.h"
#include "tests/helpers/file_check.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeSharedWrite;
using test::TDbfBuilder;
using test::TMemoBuilder;
using test::TMemoKind;
using test::TPtr;
using test::TRawMemo;
using test::TRawTable;

// ---- the tables -------------------------------------------------------------------------------

struct TFormat {
  const char* Name;
  uint8_t Version;
  TMemoKind Kind;
  uint32_t BlockSize;
  const char* Table;
  const char* Memo;
};

constexpr int TableCount = 3;
const TFormat Formats[TableCount] = {
    {"dBase III", VersionDbase3Memo, TMemoKind::Dbase3, 512, "t3.dbf", "t3.dbt"},
    {"dBase IV", VersionDbase4Memo, TMemoKind::Dbase4, 64, "t4.dbf", "t4.dbt"},
    {"FoxPro", VersionFoxMemo, TMemoKind::Fox, 64, "tf.dbf", "tf.fpt"},
};

// WRITER N 2, SEQ N 6, VER N 6, MVER N 6, CHECK N 10, BODY C 120, NOTES M 10: a record names its
// writer, its place in that writer's appends and the versions of its fields and of its memo,
// which its other bytes are made from.
constexpr TFieldNo FieldWriter = 1, FieldSeq = 2, FieldVer = 3, FieldMver = 4, FieldCheck = 5,
                   FieldBody = 6, FieldNotes = 7;
constexpr int BodyWidth = 120;

void WriteTables(const test::TTempDir& dir) {
  for (const TFormat& format : Formats) {
    TMemoBuilder memo(format.Kind, format.BlockSize);
    memo.WriteTo(dir, format.Memo);
    TDbfBuilder b;
    b.Version(format.Version)
        .Field("WRITER", 'N', 2)
        .Field("SEQ", 'N', 6)
        .Field("VER", 'N', 6)
        .Field("MVER", 'N', 6)
        .Field("CHECK", 'N', 10)
        .Field("BODY", 'C', BodyWidth)
        .Field("NOTES", 'M', 10);
    b.WriteTo(dir, format.Table);
  }
}

uint64_t Mix(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint64_t v : {a, b, c, d}) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

struct TVersion {
  int64_t Ver = 1;
  int64_t Mver = 1;
  bool operator==(const TVersion&) const = default;
};

int64_t CheckOf(int writer, int64_t seq, const TVersion& v) {
  return static_cast<int64_t>(Mix(writer, seq, v.Ver, v.Mver) % 1000000000ull);
}

std::string BodyOf(int writer, int64_t seq, const TVersion& v) {
  std::string body;
  uint64_t h = Mix(seq, writer, v.Mver, v.Ver);
  for (int i = 0; i < BodyWidth; ++i, h = h * 6364136223846793005ull + 1442695040888963407ull) {
    body += static_cast<char>('A' + (h >> 59) % 26);
  }
  return body;
}

// The text of memo version mver: its own name, then lines of letters, 20 to 1500 bytes in all.
std::string MemoOf(int writer, int64_t seq, int64_t mver) {
  std::string text = "W" + std::to_string(writer) + " S" + std::to_string(seq) + " M" +
                     std::to_string(mver) + "\r\n";
  const std::size_t length = 20 + Mix(writer, seq, mver, 7) % 1480;
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += i % 50 == 49 ? '\r' : static_cast<char>('a' + (i + seq) % 26);
  }
  return text;
}

std::string Number(int64_t value, int width) {
  std::string digits = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

// The record's bytes as the engine stores them, but for the memo's block number, which the
// engine chooses: dots stand there.
std::string RecordOf(int writer, int64_t seq, const TVersion& v) {
  return " " + Number(writer, 2) + Number(seq, 6) + Number(v.Ver, 6) + Number(v.Mver, 6) +
         Number(CheckOf(writer, seq, v), 10) + BodyOf(writer, seq, v) + std::string(10, '.');
}

// ---- what a writer does and says --------------------------------------------------------------

enum TOp : int32_t { OpAppend = 1, OpRewriteRecord = 2, OpRewriteMemo = 3 };
const char* const OpNames[] = {"", "append", "record rewrite", "memo rewrite"};

enum TSay : int32_t { SayBegin = 1, SayDone, SayFailed, SayStop, SayFinished };

// The moments of an operation a writer can stop at, by the write it stops before or in.
enum TRole : int32_t {
  RoleRecord,      // the record, appended or rewritten
  RoleHeader,      // the table's header update
  RoleMemoPlace,   // a write of the memo allocation: next free block, free list
  RoleMemoText,    // the memo's blocks
  RoleGivingBack,  // a dBase IV run given back after the record's write
  RoleCount
};
const char* const RoleNames[] = {"record", "header update", "memo allocation", "memo blocks",
                                 "run given back"};

struct TMessage {
  int32_t Say = 0;
  int32_t Op = 0;
  int32_t Table = 0;
  int32_t RecNo = 0;
  int64_t Seq = 0;
  int64_t Ver = 0;
  int64_t Mver = 0;
  int32_t Role = 0;
  int32_t Torn = 0;
  int32_t Writes = 0;
  int32_t Code = 0;
  // The block the record's memo field names once the operation is done.
  int64_t Block = 0;
};

struct TOwned {
  int32_t RecNo;
  int64_t Seq;
  TVersion Version;
};

struct TWriterPlan {
  int Writer = 0;
  uint64_t Seed = 0;
  int Ops = 0;
  int64_t NextSeq = 0;
  std::vector<TOwned> Owned[TableCount];
  // Stop before write StopAt (in it, half written, when Tear); 0: run until killed or done.
  int64_t StopAt = 0;
  bool Tear = false;
  // Each table in turn gets an append, a record rewrite and a memo rewrite, instead of
  // operations drawn at random.
  bool InTurn = false;
};

// The writer's side: what its seam watch needs to name the moment it stops at.
struct TWriterState {
  int Fd = -1;
  int Writer = 0;
  int64_t StopAt = 0;
  bool Tear = false;
  // The operation running, and the role of the write that is torn.
  TMessage Current;
  bool InMemo = false;
  THandle TableHandle = 0;
};
TWriterState writerState;

void Say(const TMessage& message) {
  // One message is far below PIPE_BUF: it arrives whole or not at all.
  while (write(writerState.Fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

TRole RoleOf(THandle handle, int32_t count) {
  if (handle == writerState.TableHandle) return count == DbfHeaderSize ? RoleHeader : RoleRecord;
  if (!writerState.InMemo) return RoleGivingBack;
  return count > 32 ? RoleMemoText : RoleMemoPlace;
}

// Records and memo blocks are the writes a kill may cut between pages; every write may be
// stopped before.
bool Tearable(int32_t count) {
  return count > 32;
}

[[noreturn]] void StopHere(TRole role, int32_t count, bool torn) {
  TMessage message = writerState.Current;
  message.Say = SayStop;
  message.Role = role;
  message.Torn = torn;
  message.Writes = count;
  Say(message);
  raise(SIGKILL);
  _exit(9);
}

// Stops the writer right before its write number StopAt; or, when Tear, lets that write move
// half its bytes (the seam cuts it) and stops it at the next write, which is the retry of the
// cut one. A write too small to be cut between pages is stopped before instead.
void WatchWrites(THostCall, THandle handle, int32_t count, int64_t number) {
  if (number == writerState.StopAt) {
    const TRole role = RoleOf(handle, count);
    if (!writerState.Tear || !Tearable(count)) StopHere(role, count, false);
    writerState.Current.Role = role;
    writerState.Current.Writes = count;
  } else if (writerState.Tear && number == writerState.StopAt + 1) {
    StopHere(static_cast<TRole>(writerState.Current.Role), writerState.Current.Writes, true);
  }
}

bool SetFields(TDbfTable& t, int writer, int64_t seq, const TVersion& v) {
  return t.SetNumber(FieldWriter, writer) && t.SetNumber(FieldSeq, static_cast<long double>(seq)) &&
         t.SetNumber(FieldVer, static_cast<long double>(v.Ver)) &&
         t.SetNumber(FieldMver, static_cast<long double>(v.Mver)) &&
         t.SetNumber(FieldCheck, static_cast<long double>(CheckOf(writer, seq, v))) &&
         t.SetRawText(FieldBody, BodyOf(writer, seq, v));
}

bool SaveMemoText(TDbfTable& t, const std::string& text) {
  TMemoFile* memo = t.MemoOf(FieldNotes);
  if (memo == nullptr) return false;
  t.LoadMemo(FieldNotes);
  memo->FreeBuffer();
  memo->InsertLine(-1, text, MemoEndingNone);
  writerState.InMemo = true;
  const bool saved = t.SaveMemo(FieldNotes);
  writerState.InMemo = false;
  return saved;
}

// One operation; answers true when every step of it answered true.
bool RunOp(TDbfTable& t, TMessage& m, TOwned* own) {
  const int writer = writerState.Writer;
  const TVersion v{m.Ver, m.Mver};
  if (m.Op == OpAppend) {
    t.BlankRecord();
    if (!SetFields(t, writer, m.Seq, v) || !SaveMemoText(t, MemoOf(writer, m.Seq, m.Mver)) ||
        !t.Append()) {
      return false;
    }
    m.RecNo = t.RecNo;
    return true;
  }
  if (!t.GoTo(own->RecNo) || !SetFields(t, writer, own->Seq, v)) return false;
  if (m.Op == OpRewriteMemo && !SaveMemoText(t, MemoOf(writer, own->Seq, m.Mver))) return false;
  return t.WriteCurrent();
}

// The body of a writer process; never returns.
[[noreturn]] void RunWriter(const test::TTempDir& dir, TWriterPlan plan, int fd) {
  writerState.Fd = fd;
  writerState.Writer = plan.Writer;
  test::TErrorCapture errors;
  TPtr<> tables[TableCount];
  for (int i = 0; i < TableCount; ++i) {
    tables[i].reset(new TDbfTable(dir.File(Formats[i].Table), ModeSharedWrite));
    if (tables[i]->tag != TagDbfTable || !tables[i]->OpenTable()) {
      TMessage m;
      m.Say = SayFailed;
      Say(m);
      _exit(2);
    }
  }
  if (plan.StopAt > 0) {
    TFaultPlan seam;
    seam.Reads = false;
    seam.ClockRunsAhead = false;
    writerState.StopAt = plan.StopAt;
    writerState.Tear = plan.Tear;
    if (plan.Tear) {
      seam.From = plan.StopAt;
      seam.Times = 1;
      seam.Short = true;
    }
    seam.Watch = WatchWrites;
    SetFaultPlan(seam);
  }
  std::mt19937_64 random(plan.Seed);
  for (int i = 0; i < plan.Ops; ++i) {
    const int table = static_cast<int>(plan.InTurn ? i / 3 % TableCount : random() % TableCount);
    TDbfTable& t = *tables[table];
    std::vector<TOwned>& owned = plan.Owned[table];
    const uint64_t pick = plan.InTurn ? i % 3 * 4 + 1 : random() % 10;
    TMessage m;
    m.Table = table;
    TOwned* own = nullptr;
    if (owned.empty() || pick < 4) {
      m.Op = OpAppend;
      m.Seq = plan.NextSeq++;
    } else {
      own = &owned[random() % owned.size()];
      m.Op = pick < 7 ? OpRewriteRecord : OpRewriteMemo;
      m.RecNo = own->RecNo;
      m.Seq = own->Seq;
      m.Ver = own->Version.Ver + (m.Op == OpRewriteRecord ? 1 : 0);
      m.Mver = own->Version.Mver + (m.Op == OpRewriteMemo ? 1 : 0);
    }
    if (m.Op == OpAppend) m.Ver = m.Mver = 1;
    m.Say = SayBegin;
    writerState.Current = m;
    writerState.TableHandle = t.Handle;
    Say(m);
    errors.Clear();
    if (!RunOp(t, m, own)) {
      m.Say = SayFailed;
      m.Code = errors.Empty() ? 0 : errors.Reports()[0].Code;
      Say(m);
      _exit(3);
    }
    m.Say = SayDone;
    m.Block = static_cast<int64_t>(t.Number(FieldNotes));
    Say(m);
    if (m.Op == OpAppend) {
      owned.push_back({m.RecNo, m.Seq, {1, 1}});
    } else {
      own->Version = {m.Ver, m.Mver};
    }
  }
  TMessage finished;
  finished.Say = SayFinished;
  Say(finished);
  ClearFaultPlan();
  for (TPtr<>& table : tables) table->Close();
  _exit(0);
}

// ---- the test's side --------------------------------------------------------------------------

// A writer process and the pipe it speaks on.
struct TWriterProcess {
  pid_t Pid = -1;
  int Fd = -1;
  bool Ended = false;
  bool Killed = false;
  std::vector<TMessage> Messages;

  void Ends(int status) {
    Ended = true;
    Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Waits for the end and takes all that was said.
  void Collect() {
    if (!Ended) {
      int status = 0;
      while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
      }
      Ends(status);
    }
    TMessage m;
    for (;;) {
      const ssize_t got = read(Fd, &m, sizeof m);
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof m)) break;
      Messages.push_back(m);
    }
    close(Fd);
  }
};

TWriterProcess StartWriter(const test::TTempDir& dir, const TWriterPlan& plan) {
  TWriterProcess process;
  int fds[2];
  if (pipe(fds) != 0) return process;
  process.Pid = fork();
  if (process.Pid == 0) {
    close(fds[0]);
    RunWriter(dir, plan, fds[1]);
  }
  close(fds[1]);
  process.Fd = fds[0];
  return process;
}

struct TRecordModel {
  int Writer = 0;
  int64_t Seq = 0;
  TVersion Fields;
  int64_t Text = 1;  // the memo version the record's memo holds
  // A rewrite cut in the middle left these bytes until the next one.
  std::optional<std::string> TornFields;
  // The block its memo field names.
  int64_t Block = 0;
};

struct TTableModel {
  std::map<int32_t, TRecordModel> Records;
  int64_t Whole = 0;
};

struct TFigures {
  int64_t Kills = 0;
  int64_t Stops[TableCount][4][RoleCount] = {};
  int64_t Tears[TableCount][4][RoleCount] = {};
  int64_t RandomKills[TableCount][4] = {};
  int64_t OpsReported = 0;
  int64_t OpsFailed = 0;
  int64_t Checks = 0;
  int64_t RecordsChecked = 0;
  int64_t MemosChecked = 0;
  int64_t InFlightLanded = 0;
  int64_t TornRecords = 0;
  // Memo rewrites cut off before their record named the new memo, the record's old memo found
  // whole where it names it.
  int64_t OldMemosKept[TableCount] = {};
  int64_t Problems = 0;
};

class WriterCrashTest : public test::TTableTest {
 protected:
  void SetUp() override { WriteTables(dir); }

  TWriterPlan PlanFor(int writer, uint64_t seed, int ops) {
    TWriterPlan plan;
    plan.Writer = writer;
    plan.Seed = seed;
    plan.Ops = ops;
    plan.NextSeq = nextSeq_[writer];
    for (int t = 0; t < TableCount; ++t) {
      for (const auto& [recno, record] : models_[t].Records) {
        if (record.Writer == writer) plan.Owned[t].push_back({recno, record.Seq, record.Fields});
      }
    }
    return plan;
  }

  // Takes in what a round's writers said, then reads every table and checks it against all
  // that was reported; answers the problems found.
  std::vector<std::string> CheckRound(std::vector<TWriterProcess>& writers) {
    std::vector<std::string> problems;
    std::map<int, TMessage> inFlight;
    int64_t before[TableCount];
    for (int t = 0; t < TableCount; ++t) before[t] = models_[t].Whole;
    // A writer alone puts its first append of the round right behind the last whole record.
    bool firstAppend[TableCount] = {writers.size() == 1, writers.size() == 1, writers.size() == 1};
    for (TWriterProcess& w : writers) {
      std::optional<TMessage> running;
      bool finished = false;
      for (const TMessage& m : w.Messages) {
        switch (m.Say) {
          case SayBegin:
            running = m;
            if (m.Op == OpAppend)
              nextSeq_[WriterOf(w)] = std::max(nextSeq_[WriterOf(w)], m.Seq + 1);
            break;
          case SayDone:
            running.reset();
            ++figures_.OpsReported;
            if (m.Op == OpAppend && firstAppend[m.Table]) {
              firstAppend[m.Table] = false;
              if (m.RecNo != before[m.Table] + 1) {
                problems.push_back(std::string(Formats[m.Table].Name) +
                                   ": the first append landed at " + std::to_string(m.RecNo) +
                                   " behind " + std::to_string(before[m.Table]) + " whole records");
              }
            }
            TakeDone(WriterOf(w), m, before, problems);
            break;
          case SayFailed:
            ++figures_.OpsFailed;
            break;
          case SayStop:
            ++figures_.Kills;
            (m.Torn ? figures_.Tears : figures_.Stops)[m.Table][m.Op][m.Role]++;
            break;
          case SayFinished:
            finished = true;
            break;
        }
      }
      if (running && !finished) inFlight[WriterOf(w)] = *running;
      if (w.Killed && killedAtRandom_.count(w.Pid) != 0) {
        ++figures_.Kills;
        if (running) figures_.RandomKills[running->Table][running->Op]++;
      }
    }
    for (int t = 0; t < TableCount; ++t) CheckTable(t, inFlight, problems);
    ++figures_.Checks;
    return problems;
  }

  int WriterOf(const TWriterProcess& w) const { return writerOfPid_.at(w.Pid); }

  void TakeDone(int writer, const TMessage& m, const int64_t* before,
                std::vector<std::string>& problems) {
    TTableModel& model = models_[m.Table];
    const std::string where =
        std::string(Formats[m.Table].Name) + " record " + std::to_string(m.RecNo) + ": ";
    if (m.Op == OpAppend) {
      if (m.RecNo <= before[m.Table]) {
        problems.push_back(where + "an append landed inside the " +
                           std::to_string(before[m.Table]) + " whole records");
      }
      if (model.Records.count(m.RecNo) != 0) problems.push_back(where + "appended twice");
      model.Records[m.RecNo] = {writer, m.Seq, {1, 1}, 1, {}, m.Block};
      return;
    }
    auto found = model.Records.find(m.RecNo);
    if (found == model.Records.end() || found->second.Writer != writer) {
      problems.push_back(where + "rewritten by a writer that does not own it");
      return;
    }
    TRecordModel& record = found->second;
    record.Fields = {m.Ver, m.Mver};
    record.TornFields.reset();
    record.Block = m.Block;
    if (m.Op == OpRewriteMemo) record.Text = m.Mver;
  }

  void CheckTable(int t, const std::map<int, TMessage>& inFlight,
                  std::vector<std::string>& problems) {
    const TFormat& format = Formats[t];
    const TRawTable raw = test::ReadRawTable(dir.File(format.Table));
    const TRawMemo memo(format.Kind, test::ReadBytes(dir.File(format.Memo)));
    const std::string name = std::string(format.Name) + " ";
    for (const std::string& p : test::CheckTable(raw)) problems.push_back(name + p);
    for (const std::string& p : test::CheckMemoFile(memo, test::LiveMemoBlocks(raw, "NOTES"))) {
      problems.push_back(name + p);
    }
    const test::TRawField* notes = raw.Field("NOTES");
    if (notes == nullptr) {
      problems.push_back(name + "has no NOTES field");
      return;
    }
    TTableModel& model = models_[t];
    std::vector<std::string> texts(static_cast<std::size_t>(raw.Whole) + 1);
    for (int64_t n = 1; n <= raw.Whole; ++n) {
      std::string fields = raw.Record(n);
      std::string block = raw.Value(fields, "NOTES");
      fields.replace(notes->Offset, notes->Width, notes->Width, '.');
      block.erase(0, block.find_first_not_of(' '));
      const int64_t named = block.empty() ? 0 : std::stoll(block);
      const std::string text = named == 0 ? "" : memo.TextAt(named);
      texts[static_cast<std::size_t>(n)] = text;
      const std::string where = name + "record " + std::to_string(n) + ": ";
      auto found = model.Records.find(static_cast<int32_t>(n));
      if (found == model.Records.end()) {
        if (!AdoptInFlightAppend(t, n, fields, named, text, inFlight)) {
          problems.push_back(where + "no record that was written: [" + fields + "]");
        }
        continue;
      }
      TRecordModel& record = found->second;
      const auto flight = inFlight.find(record.Writer);
      const TMessage* op = flight != inFlight.end() && flight->second.Table == t &&
                                   flight->second.Op != OpAppend && flight->second.RecNo == n
                               ? &flight->second
                               : nullptr;
      CheckRecord(t, record, op, fields, named, text, where, problems);
      ++figures_.RecordsChecked;
      if (!text.empty()) ++figures_.MemosChecked;
    }
    for (const auto& [recno, record] : model.Records) {
      if (recno > raw.Whole) {
        problems.push_back(name + "record " + std::to_string(recno) + " was reported and is gone");
      }
    }
    model.Whole = raw.Whole;
    ReadThroughTheEngine(format, raw, texts, problems);
  }

  bool AdoptInFlightAppend(int t, int64_t n, const std::string& fields, int64_t block,
                           const std::string& text, const std::map<int, TMessage>& inFlight) {
    for (const auto& [writer, op] : inFlight) {
      if (op.Table != t || op.Op != OpAppend) continue;
      if (fields != RecordOf(writer, op.Seq, {1, 1}) || text != MemoOf(writer, op.Seq, 1)) {
        continue;
      }
      models_[t].Records[static_cast<int32_t>(n)] = {writer, op.Seq, {1, 1}, 1, {}, block};
      ++figures_.InFlightLanded;
      return true;
    }
    return false;
  }

  // A record is as last reported, or as the operation cut off in it would leave it: its fields
  // old or new, and bytes of both where that operation's write was cut. Its memo is the one it
  // had while it names the block it named (a memo rewrite cut off before the record's write
  // leaves it so), and the new one only once the record names another block.
  void CheckRecord(int t, TRecordModel& record, const TMessage* op, const std::string& fields,
                   int64_t block, const std::string& text, const std::string& where,
                   std::vector<std::string>& problems) {
    const std::string old =
        record.TornFields ? *record.TornFields : RecordOf(record.Writer, record.Seq, record.Fields);
    const TVersion next = op != nullptr ? TVersion{op->Ver, op->Mver} : record.Fields;
    const std::string wanted = RecordOf(record.Writer, record.Seq, next);
    if (fields == wanted) {
      record.Fields = next;
      record.TornFields.reset();
    } else if (fields != old) {
      if (op != nullptr && Mixed(old, wanted, fields)) {
        record.TornFields = fields;
        ++figures_.TornRecords;
      } else {
        problems.push_back(where + "[" + fields + "] is neither [" + old + "] nor [" + wanted +
                           "]");
      }
    }
    const bool memoOp = op != nullptr && op->Op == OpRewriteMemo;
    const std::string memoText =
        " memo at block " + std::to_string(block) + ", " + std::to_string(text.size()) + " bytes, ";
    if (block == record.Block) {
      if (text != MemoOf(record.Writer, record.Seq, record.Text)) {
        problems.push_back(where + "its" + memoText + "is not the one it had there");
      } else if (memoOp) {
        ++figures_.OldMemosKept[t];
      }
    } else if (!memoOp || text != MemoOf(record.Writer, record.Seq, op->Mver)) {
      problems.push_back(where + "it names block " + std::to_string(block) + " instead of " +
                         std::to_string(record.Block) + ", and its" + memoText +
                         "is none that was written for it");
    } else {
      record.Text = op->Mver;
    }
    record.Block = block;
  }

  // Whether torn is as long as a or b and every byte of it is the one of a or of b there: what
  // a write in place that was cut off leaves.
  static bool Mixed(const std::string& a, const std::string& b, const std::string& torn) {
    if (torn.size() != a.size() && torn.size() != b.size()) return false;
    for (std::size_t i = 0; i < torn.size(); ++i) {
      if ((i >= a.size() || torn[i] != a[i]) && (i >= b.size() || torn[i] != b[i])) return false;
    }
    return true;
  }

  // A reader through the engine counts the whole records only and reads each as it is in the
  // file, its memo too, without a report.
  void ReadThroughTheEngine(const TFormat& format, const TRawTable& raw,
                            const std::vector<std::string>& texts,
                            std::vector<std::string>& problems) {
    test::TErrorCapture reports;
    TPtr<> reader(new TDbfTable(dir.File(format.Table), ModeRead | ModeDenyNone));
    const std::string name = std::string(format.Name) + " read through the engine: ";
    if (reader->tag != TagDbfTable || !reader->OpenTable()) {
      problems.push_back(name + "does not open");
      return;
    }
    int64_t seen = 0;
    for (bool ok = reader->GoTo(GoFirst); ok && !reader->Eof; ok = reader->GoTo(GoNext)) {
      ++seen;
      if (seen > raw.Whole) break;
      reader->LoadMemo(FieldNotes);
      const TMemoFile* memo = reader->MemoOf(FieldNotes);
      const std::string text = memo == nullptr ? "" : std::string(memo->TextView());
      if (test::RecordBytes(*reader) != raw.Record(seen) ||
          text != texts[static_cast<std::size_t>(seen)]) {
        problems.push_back(name + "record " + std::to_string(seen) + " reads otherwise");
      }
    }
    if (seen != raw.Whole) {
      problems.push_back(name + "counts " + std::to_string(seen) + " records of " +
                         std::to_string(raw.Whole));
    }
    for (const test::TReport& r : reports.Reports()) {
      problems.push_back(name + "reported " + std::to_string(r.Code) + "/" +
                         std::to_string(r.Subcode));
    }
  }

  // One round of a writer alone that stops itself at write stopAt (in it, when tear); answers
  // whether it stopped (false: it finished its round before that write).
  bool StopRound(uint64_t seed, int64_t stopAt, bool tear) {
    TWriterPlan plan = PlanFor(0, seed, StoppedOps);
    plan.StopAt = stopAt;
    plan.Tear = tear;
    plan.InTurn = true;
    std::vector<TWriterProcess> writers{StartWriter(dir, plan)};
    writerOfPid_[writers[0].Pid] = 0;
    writers[0].Collect();
    const bool stopped = std::any_of(writers[0].Messages.begin(), writers[0].Messages.end(),
                                     [](const TMessage& m) { return m.Say == SayStop; });
    ExpectNoProblems(CheckRound(writers));
    return stopped;
  }

  // Three writers side by side, each killed at a random moment of its round.
  void RandomRound(std::mt19937_64& random, double& spanMs) {
    std::vector<TWriterProcess> writers;
    std::vector<std::chrono::steady_clock::time_point> deadlines;
    const auto start = std::chrono::steady_clock::now();
    for (int w = 1; w <= SideBySide; ++w) {
      writers.push_back(StartWriter(dir, PlanFor(w, random(), RandomOps)));
      writerOfPid_[writers.back().Pid] = w;
      const double delay = std::uniform_real_distribution<double>(0, spanMs)(random);
      deadlines.push_back(start + std::chrono::microseconds(static_cast<int64_t>(delay * 1000)));
    }
    for (std::size_t left = writers.size(); left > 0;) {
      const auto now = std::chrono::steady_clock::now();
      left = 0;
      for (std::size_t i = 0; i < writers.size(); ++i) {
        TWriterProcess& w = writers[i];
        if (w.Ended) continue;
        int status = 0;
        if (waitpid(w.Pid, &status, WNOHANG) == w.Pid) {
          w.Ends(status);
          continue;
        }
        if (now >= deadlines[i] && killedAtRandom_.count(w.Pid) == 0) {
          kill(w.Pid, SIGKILL);
          killedAtRandom_.insert(w.Pid);
        }
        ++left;
      }
      const timespec pause = {0, 200000};
      nanosleep(&pause, nullptr);
    }
    int finished = 0;
    for (TWriterProcess& w : writers) {
      w.Collect();
      if (!w.Messages.empty() && w.Messages.back().Say == SayFinished) ++finished;
    }
    // Most writers are to be killed part way: the span follows how long a round takes.
    if (finished > 0) spanMs *= 0.8;
    if (finished == 0) spanMs *= 1.1;
    ExpectNoProblems(CheckRound(writers));
  }

  // The moments of each operation that a writer is to be stopped at: before and in its record
  // write, before its header update, before a write of a memo's allocation, before and in the
  // write of a memo's blocks, and before dBase IV gives back the run of a memo that moved.
  std::vector<std::string> MomentsMissed() const {
    std::vector<std::string> missed;
    const auto need = [&](int t, int op, int role, bool torn) {
      const int64_t hits = (torn ? figures_.Tears : figures_.Stops)[t][op][role];
      if (hits == 0) {
        missed.push_back(std::string(Formats[t].Name) + " " + OpNames[op] + " " + RoleNames[role] +
                         (torn ? " (cut)" : ""));
      }
    };
    for (int t = 0; t < TableCount; ++t) {
      for (int op = OpAppend; op <= OpRewriteMemo; ++op) {
        need(t, op, RoleRecord, false);
        need(t, op, RoleRecord, true);
        need(t, op, RoleHeader, false);
        if (op == OpRewriteRecord) continue;
        need(t, op, RoleMemoPlace, false);
        need(t, op, RoleMemoText, false);
        need(t, op, RoleMemoText, true);
      }
    }
    need(1, OpRewriteMemo, RoleGivingBack, false);
    for (int t = 0; t < TableCount; ++t) {
      if (figures_.OldMemosKept[t] == 0) {
        missed.push_back(std::string(Formats[t].Name) +
                         " memo rewrite cut off before its record's write");
      }
    }
    return missed;
  }
  bool EveryMomentHit() const { return MomentsMissed().empty(); }

  void ExpectNoProblems(const std::vector<std::string>& problems) {
    figures_.Problems += static_cast<int64_t>(problems.size());
    for (std::size_t i = 0; i < problems.size() && i < 10; ++i) ADD_FAILURE() << problems[i];
  }

  static constexpr int StoppedOps = 9;
  static constexpr int RandomOps = 40;
  static constexpr int SideBySide = 3;

  TTableModel models_[TableCount];
  int64_t nextSeq_[SideBySide + 1] = {};
  std::map<pid_t, int> writerOfPid_;
  std::set<pid_t> killedAtRandom_;
  TFigures figures_;
};

TEST_F(WriterCrashTest, WritersKilledAtAnyMomentLeaveNothingThatAReaderOrTheNextWriterMisreads) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  // Every write of a writer alone, round after round: stopped before it and cut in it, until
  // every moment below has been hit (memos grow and shrink at random, so that some still fit
  // their old blocks and some do not).
  for (uint64_t seed = 1; seed <= 12 && !HasFailure() && (seed <= 2 || !EveryMomentHit()); ++seed) {
    for (int64_t k = 1; !HasFailure(); ++k) {
      const bool stopped = StopRound(seed, k, false);
      StopRound(seed, k, true);
      if (!stopped) break;
    }
  }
  const int64_t stopKills = figures_.Kills;

  // Writers side by side killed at random moments, until about a minute has passed.
  std::mt19937_64 random(20240915);
  double spanMs = 30;
  while (!HasFailure() && (elapsed() < 45 || figures_.Kills - stopKills < 100) &&
         figures_.Kills - stopKills < 1500) {
    RandomRound(random, spanMs);
  }

  std::printf(
      "%lld kills (%lld stopped at a chosen write, %lld at random) in %.0f s; %lld checks\n",
      static_cast<long long>(figures_.Kills), static_cast<long long>(stopKills),
      static_cast<long long>(figures_.Kills - stopKills), elapsed(),
      static_cast<long long>(figures_.Checks));
  std::printf(
      "%lld operations reported done, %lld failed; %lld records and %lld memos checked "
      "byte for byte; %lld cut-off appends found whole, %lld records left torn by a cut write "
      "in place, %lld old memos found whole under a memo rewrite cut off before its record; "
      "%s\n",
      static_cast<long long>(figures_.OpsReported), static_cast<long long>(figures_.OpsFailed),
      static_cast<long long>(figures_.RecordsChecked),
      static_cast<long long>(figures_.MemosChecked),
      static_cast<long long>(figures_.InFlightLanded), static_cast<long long>(figures_.TornRecords),
      static_cast<long long>(figures_.OldMemosKept[0] + figures_.OldMemosKept[1] +
                             figures_.OldMemosKept[2]),
      figures_.Problems == 0 ? "nothing lost"
                             : (std::to_string(figures_.Problems) + " problems").c_str());
  for (int t = 0; t < TableCount; ++t) {
    for (int op = OpAppend; op <= OpRewriteMemo; ++op) {
      std::string line = std::string(Formats[t].Name) + " " + OpNames[op] + ":";
      for (int role = 0; role < RoleCount; ++role) {
        const int64_t stops = figures_.Stops[t][op][role], tears = figures_.Tears[t][op][role];
        if (stops + tears == 0) continue;
        line += " " + std::string(RoleNames[role]) + " " + std::to_string(stops) + "+" +
                std::to_string(tears);
      }
      line += "; at random " + std::to_string(figures_.RandomKills[t][op]);
      std::printf("  %s\n", line.c_str());
    }
  }

  for (const std::string& missed : MomentsMissed()) ADD_FAILURE() << "never stopped at " << missed;
  EXPECT_GE(figures_.Kills, 200);
}

}  // namespace
}  // namespace telq
