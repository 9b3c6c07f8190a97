// Several programs on one shared table: eight processes append to it at once while another
// scans it, two processes rewrite records of one table under record locks, and a rewrite waits
// for the header lock behind an append. Every process runs the engine on tables it opens
// itself, so each holds its own handles and locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/disk_file.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/memo_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"

namespace telq {
namespace {

using test::ModeSharedRead;
using test::ModeSharedWrite;
using test::ReadBytes;
using test::ReadLe32;
using test::TDbfBuilder;
using test::TErrorCapture;
using test::TPtr;

// Opens a table in a child; none when it cannot be had.
TPtr<> OpenInChild(const std::string& path, uint8_t mode) {
  TPtr<> table(new TDbfTable(path, mode));
  if (table->tag != TagDbfTable || !table->OpenTable()) return nullptr;
  return table;
}

// Whether a write was refused only because another process held a lock for the retry window:
// the last report is a refused header, append or record lock. Nothing was written then.
bool RefusedByALock(const TErrorCapture& errors) {
  if (errors.Empty()) return false;
  const test::TReport& last = errors.Reports().back();
  return last.Code == CodeLockViolation && (last.Subcode == 1201 || last.Subcode == 1112);
}

// A group of child processes that wait at a common start.
class TChildren {
 public:
  TChildren() {
    if (pipe(start_) != 0) ADD_FAILURE() << "pipe";
  }
  ~TChildren() {
    Go();
    close(start_[0]);
  }
  TChildren(const TChildren&) = delete;
  TChildren& operator=(const TChildren&) = delete;

  // Starts body in a child that waits for Go; its answer is the child's exit status.
  void Add(const std::function<int()>& body) {
    children_.push_back(std::make_unique<test::TChildProcess>([this, body] {
      close(start_[1]);
      char c;
      while (read(start_[0], &c, 1) < 0 && errno == EINTR) {
      }
      return body();
    }));
  }
  void Go() {
    if (start_[1] >= 0) close(start_[1]);
    start_[1] = -1;
  }
  // The exit status of child i (in the order added).
  int Wait(std::size_t i) { return children_[i]->Wait().ExitStatus; }

 private:
  int start_[2] = {-1, -1};
  std::vector<std::unique_ptr<test::TChildProcess>> children_;
};

// ---- eight writers and a reader ---------------------------------------------------------------

constexpr int Writers = 8;
constexpr int PerWriter = 1000;
constexpr int LockRetries = 200;

// WRITER N 2, SEQ N 5, NAME C 12, CHECK N 10: a record is 30 bytes and names its writer and
// its place in that writer's sequence, with a check number made from both.
TDbfBuilder WritersTable() {
  TDbfBuilder b;
  b.Field("WRITER", 'N', 2).Field("SEQ", 'N', 5).Field("NAME", 'C', 12).Field("CHECK", 'N', 10);
  return b;
}

int64_t CheckNumber(int writer, int seq) {
  return (writer * 7919LL + seq * 104729LL) % 1000000007LL;
}

std::string NameOf(int writer, int seq) {
  char name[16];
  std::snprintf(name, sizeof name, "W%d-S%04d", writer, seq);
  return name;
}

// The record's bytes as the writer stores them.
std::string Expected(int writer, int seq) {
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, " %2d%5d%-12s%10lld", writer, seq, NameOf(writer, seq).c_str(),
                static_cast<long long>(CheckNumber(writer, seq)));
  return bytes;
}

// Whether record bytes are a whole record of some writer; gives its writer and sequence.
bool Whole(const std::string& bytes, int& writer, int& seq) {
  if (bytes.size() != 30) return false;
  writer = std::atoi(bytes.substr(1, 2).c_str());
  seq = std::atoi(bytes.substr(3, 5).c_str());
  return writer >= 0 && writer < Writers && seq >= 0 && seq < PerWriter &&
         bytes == Expected(writer, seq);
}

int AppendAll(const std::string& path, int writer, TErrorCapture& errors) {
  TPtr<> table = OpenInChild(path, ModeSharedWrite);
  if (!table) return 2;
  int retries = 0;
  for (int seq = 0; seq < PerWriter; ++seq) {
    table->BlankRecord();
    table->SetNumber(1, writer);
    table->SetNumber(2, seq);
    table->SetRawText(3, NameOf(writer, seq));
    table->SetNumber(4, static_cast<long double>(CheckNumber(writer, seq)));
    errors.Clear();
    while (!table->Append()) {
      if (!RefusedByALock(errors) || ++retries > LockRetries) return 3;
      errors.Clear();
    }
    if (!errors.Empty()) return 4;
  }
  return table->Close() ? 0 : 5;
}

// Scans the table again and again until told to stop, checking that every record it sees is
// whole and that the count never goes back; the last scan must see every record.
int ScanUntilStopped(const std::string& path, int stop) {
  TPtr<> table = OpenInChild(path, ModeSharedRead);
  if (!table) return 2;
  int32_t lastSeen = 0;
  for (int pass = 0; pass < 100000; ++pass) {
    char c;
    const bool stopped = read(stop, &c, 1) == 0;
    int32_t seen = 0;
    bool ok = table->GoTo(GoFirst);
    while (ok && !table->Eof) {
      int writer = 0, seq = 0;
      const std::string bytes = test::RecordBytes(*table);
      if (!Whole(bytes, writer, seq)) return 10;
      if (table->RecNo != seen + 1) return 11;
      ++seen;
      ok = table->GoTo(GoNext);
    }
    if (seen < lastSeen) return 12;
    lastSeen = seen;
    if (stopped) return seen == Writers * PerWriter ? 0 : 13;
  }
  return 14;
}

class SharedWritersTest : public test::TTableTest {};

TEST_F(SharedWritersTest, EightAppendingProcessesLoseNoRecordAndBreakNone) {
  const TDbfBuilder b = WritersTable();
  const std::string path = b.WriteTo(dir, "shared.dbf");
  const std::size_t headerLength = b.HeaderLengthValue();
  const std::size_t recordLength = b.RecordLengthValue();
  ASSERT_EQ(recordLength, 30u);

  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(fcntl(stop[0], F_SETFL, O_NONBLOCK), 0);
  {
    TChildren children;
    for (int writer = 0; writer < Writers; ++writer) {
      children.Add([&, writer] {
        close(stop[0]);
        close(stop[1]);
        return AppendAll(path, writer, errors);
      });
    }
    children.Add([&] {
      close(stop[1]);
      return ScanUntilStopped(path, stop[0]);
    });
    close(stop[0]);
    children.Go();
    for (int writer = 0; writer < Writers; ++writer) {
      EXPECT_EQ(children.Wait(static_cast<std::size_t>(writer)), 0) << "writer " << writer;
    }
    close(stop[1]);
    EXPECT_EQ(children.Wait(Writers), 0) << "the scanner";
  }

  const std::string file = ReadBytes(path);
  const std::size_t records = Writers * PerWriter;
  ASSERT_EQ(file.size(), headerLength + records * recordLength + 1);
  EXPECT_EQ(file.back(), '\x1A');
  EXPECT_EQ(ReadLe32(file, 4), records);

  // Every record exactly once, each writer's in the order it wrote them.
  std::map<int, int> nextOf;
  std::size_t broken = 0;
  for (std::size_t i = 0; i < records; ++i) {
    int writer = 0, seq = 0;
    const std::string bytes = file.substr(headerLength + i * recordLength, recordLength);
    if (!Whole(bytes, writer, seq) || seq != nextOf[writer]) {
      if (++broken <= 5) ADD_FAILURE() << "record " << i + 1 << ": [" << bytes << "]";
      continue;
    }
    ++nextOf[writer];
  }
  EXPECT_EQ(broken, 0u);
  for (int writer = 0; writer < Writers; ++writer) EXPECT_EQ(nextOf[writer], PerWriter);
}

// ---- two rewriting processes ------------------------------------------------------------------

constexpr int Rounds = 300;

// OWNER C 4, COUNT N 6: record 1 belongs to the first process, record 2 to the second, and
// record 3 is counted up by both under its record lock.
int Rewrite(const std::string& path, int32_t own, TErrorCapture& errors) {
  TPtr<> table = OpenInChild(path, ModeSharedWrite);
  if (!table) return 2;
  int retries = 0;
  const auto retry = [&] { return RefusedByALock(errors) && ++retries <= LockRetries; };
  for (int round = 0; round < Rounds; ++round) {
    // The own record, locked by the write itself.
    errors.Clear();
    if (!table->GoTo(own)) return 3;
    table->SetNumber(2, table->Number(2) + 1);
    while (!table->WriteCurrent()) {
      if (!retry()) return 4;
      errors.Clear();
    }
    // The common record: read, counted and written under one record lock.
    errors.Clear();
    if (!table->GoTo(3)) return 5;
    while (!table->LockRecord()) {
      if (!retry()) return 6;
      errors.Clear();
    }
    if (!table->GoTo(GoReread)) return 7;
    table->SetNumber(2, table->Number(2) + 1);
    if (!table->WriteCurrent()) return 8;
    if (!table->ReleaseLock() || table->Locked) return 9;
    if (!errors.Empty()) return 10;
  }
  return table->Close() ? 0 : 11;
}

TEST_F(SharedWritersTest, TwoProcessesRewritingUnderRecordLocksLoseNoWrite) {
  TDbfBuilder b;
  b.Field("OWNER", 'C', 4).Field("COUNT", 'N', 6);
  b.Record({"ONE", "     0"}).Record({"TWO", "     0"}).Record({"BOTH", "     0"});
  const std::string path = b.WriteTo(dir, "counts.dbf");
  const std::string before = ReadBytes(path);
  {
    TChildren children;
    children.Add([&] { return Rewrite(path, 1, errors); });
    children.Add([&] { return Rewrite(path, 2, errors); });
    children.Go();
    EXPECT_EQ(children.Wait(0), 0);
    EXPECT_EQ(children.Wait(1), 0);
  }
  const std::string file = ReadBytes(path);
  ASSERT_EQ(file.size(), before.size());
  const std::size_t at = b.RecordPosition(1);
  const std::string count = std::to_string(Rounds);
  const std::string both = std::to_string(2 * Rounds);
  const auto padded = [](const std::string& owner, const std::string& n) {
    return " " + owner + std::string(4 - owner.size(), ' ') + std::string(6 - n.size(), ' ') + n;
  };
  EXPECT_EQ(file.substr(at, 11), padded("ONE", count));
  EXPECT_EQ(file.substr(at + 11, 11), padded("TWO", count));
  EXPECT_EQ(file.substr(at + 22, 11), padded("BOTH", both));
  EXPECT_EQ(file[4], 3);
  EXPECT_EQ(file.back(), '\x1A');
}

// ---- a rewrite beside an append ---------------------------------------------------------------

// Asks ready again and again for a few seconds; whether it answered true.
bool Eventually(const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One process holds the append lock, so that an appender waits for it holding the header lock;
// a rewriter then counts the records and waits for the header lock behind the appender. The
// append goes first, and the header the rewriter writes after it must still count it.
TEST_F(SharedWritersTest, AHeaderWrittenAfterAnAppendThatTookTheLockFirstCountsIt) {
  const TDbfBuilder b = test::Names({"ANNA", "BORIS"});
  const std::string path = b.WriteTo(dir, "count.dbf");
  TLockRegion append;
  {
    TPtr<> table = test::OpenAs(path, ModeSharedRead);
    append = table->AppendLockRegion();
  }
  test::TLockHolder holder(path, append.Offset, append.Length);
  ASSERT_TRUE(holder.Held());

  // The rewriter opens its table before the header is locked (opening for writing probes the
  // locks at the file's start), then rewrites when told.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  test::TChildProcess rewriter([&] {
    TPtr<> table = OpenInChild(path, ModeSharedWrite);
    const char opened = table && table->GoTo(1) ? 'O' : 'F';
    char c = 0;
    if (write(ready[1], &opened, 1) != 1 || opened != 'O') return 2;
    while (read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    table->SetRawText(1, "ANYA");
    if (!table->WriteCurrent()) return 3;
    return table->Close() ? 0 : 4;
  });
  char opened = 0;
  ASSERT_EQ(read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 'O');

  test::TChildProcess appender([&] {
    TPtr<> table = OpenInChild(path, ModeSharedWrite);
    if (!table) return 2;
    table->BlankRecord();
    table->SetRawText(1, "NEW");
    if (!table->Append()) return 3;
    return table->Close() ? 0 : 4;
  });
  ASSERT_TRUE(Eventually([&] { return test::LockedElsewhere(path, 0, DbfHeaderSize); }));

  ASSERT_EQ(write(go[1], "g", 1), 1);
  // The rewrite is in the file: its count follows at once, then its wait for the header lock.
  const std::string rewritten = test::Stored("ANYA");
  ASSERT_TRUE(Eventually(
      [&] { return ReadBytes(path).substr(b.RecordPosition(1), rewritten.size()) == rewritten; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  holder.Release();
  EXPECT_EQ(appender.Wait().ExitStatus, 0);
  EXPECT_EQ(rewriter.Wait().ExitStatus, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  const std::string file = ReadBytes(path);
  const std::size_t records = 3;
  ASSERT_EQ(file.size(), b.HeaderLengthValue() + records * b.RecordLengthValue() + 1);
  EXPECT_EQ(ReadLe32(file, 4), records);
  EXPECT_EQ(file.substr(b.RecordPosition(1), b.RecordLengthValue()), rewritten);
  EXPECT_EQ(file.substr(b.RecordPosition(3), b.RecordLengthValue()), test::Stored("NEW", "  0.00"));
}

}  // namespace
}  // namespace telq
