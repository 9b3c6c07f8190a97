// telq-web on a table that another program keeps writing: a writer process appends records and
// rewrites others under the engine's locks and reports each write once it is done; every
// request lists every record written before it began, each rewritten one at least as new as
// the last rewrite reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/table/dbf_table.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/error_capture.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"
#include "tests/helpers/web_server.h"

namespace telq {
namespace {

using namespace std::chrono;
using json = nlohmann::ordered_json;

constexpr int Rewritten = 5;
constexpr int LockRetries = 500;

// Whether the last report was a lock that another process held.
bool Refused(const test::TErrorCapture& errors) {
  return !errors.Empty() && errors.Reports().back().Code == CodeLockViolation;
}

// Appends records WA<n> (IMA n) and rewrites records 1 to Rewritten (IMA the rewrite's
// number) for the time given, writing a line to report after each write: "A n" or "R record
// version".
int Write(const std::string& path, int report, milliseconds time) {
  test::TErrorCapture errors;
  test::TPtr<> table(new TDbfTable(path, test::ModeSharedWrite));
  if (table->tag != TagDbfTable || !table->OpenTable()) return 2;
  const auto Say = [&](const std::string& line) {
    return write(report, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  const auto until = steady_clock::now() + time;
  int appended = 0;
  for (int step = 0; steady_clock::now() < until; ++step) {
    int retries = 0;
    if (step % 3 != 2) {
      table->BlankRecord();
      table->SetRawText(1, "WA" + std::to_string(appended));
      table->SetRawText(2, std::to_string(appended));
      errors.Clear();
      while (!table->Append()) {
        if (!Refused(errors) || ++retries > LockRetries) return 3;
        errors.Clear();
      }
      if (!Say("A " + std::to_string(appended++) + "\n")) return 4;
    } else {
      const int32_t record = 1 + step % Rewritten;
      errors.Clear();
      if (!table->GoTo(record)) return 5;
      while (!table->LockRecord()) {
        if (!Refused(errors) || ++retries > LockRetries) return 6;
        errors.Clear();
      }
      if (!table->GoTo(GoReread)) return 7;
      table->SetRawText(2, std::to_string(step));
      if (!table->WriteCurrent() || !table->ReleaseLock()) return 8;
      if (!Say("R " + std::to_string(record) + " " + std::to_string(step) + "\n")) return 9;
    }
    std::this_thread::sleep_for(microseconds(300));
  }
  return table->Close() ? 0 : 10;
}

TEST(WebLive, EveryRequestListsEveryRecordWrittenBeforeItBegan) {
  test::TTempDir dir;
  test::TDbfBuilder b = test::TableOf(test::SubscriberFields);
  for (int i = 0; i < Rewritten; ++i) b.Record({"WR" + std::to_string(i), "0"});
  const std::string path = b.WriteTo(dir, "ats_dom.dbf");
  test::TableOf(test::OrganisationFields).WriteTo(dir, "ats_org.dbf");
  test::TWebServer server({"--dir", dir.Path(), "--workers", "4", "--max-rows", "100000"});
  ASSERT_NE(server.Port(), 0);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(fcntl(report[0], F_SETFL, O_NONBLOCK), 0);
  test::TChildProcess writer([&] {
    close(report[0]);
    return Write(path, report[1], milliseconds(3000));
  });
  close(report[1]);

  // What the writer has said it wrote: appended numbers, and the last version of each record.
  int appended = 0;
  std::map<int, int> versions;
  std::string pending;
  bool over = false;
  const auto Gather = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) pending.append(buffer, n);
    if (n == 0) over = true;
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::istringstream line(pending.substr(0, end));
      pending.erase(0, end + 1);
      char kind;
      int a = 0, v = 0;
      line >> kind >> a >> v;
      if (kind == 'A') appended = std::max(appended, a + 1);
      if (kind == 'R') versions[a] = std::max(versions[a], v);
    }
  };

  int requests = 0, checkedAppends = 0, checkedRewrites = 0;
  while (!over) {
    Gather();
    // What was written before this request began.
    const int appendedBefore = appended;
    const std::map<int, int> versionsBefore = versions;
    const test::THttpAnswer answer =
        test::HttpGet(server.Port(), "/api/lookup?fam=W&_limit=100000");
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    const json page = json::parse(answer.Body);
    ASSERT_TRUE(page["next"].is_null());
    std::vector<bool> seen(static_cast<std::size_t>(appendedBefore), false);
    std::map<int, int> shown;
    for (const json& record : page["records"]) {
      const std::string fam = record["FAM"];
      const int number = std::stoi(record["IMA"].get<std::string>());
      if (fam.rfind("WA", 0) == 0) {
        if (number < appendedBefore) seen[static_cast<std::size_t>(number)] = true;
      } else {
        shown[record["_record"].get<int>()] = number;
      }
    }
    for (int i = 0; i < appendedBefore; ++i) {
      ASSERT_TRUE(seen[static_cast<std::size_t>(i)]) << "record WA" << i << " was written before "
                                                     << "request " << requests << " began";
    }
    for (const auto& [record, version] : versionsBefore) {
      ASSERT_GE(shown[record], version) << "record " << record << " in request " << requests;
    }
    ++requests;
    checkedAppends += appendedBefore;
    checkedRewrites += static_cast<int>(versionsBefore.size());
  }
  close(report[0]);
  const test::TRunResult written = writer.Wait();
  EXPECT_EQ(written.ExitStatus, 0) << written.Errors;
  EXPECT_GT(requests, 20);
  EXPECT_GT(appended, 100);
  EXPECT_GT(checkedRewrites, requests);
  EXPECT_GT(checkedAppends, 100 * requests / 2) << "the requests found few records to check";
  std::cout << requests << " requests while " << appended << " records were appended and "
            << versions.size() << " rewritten again and again\n";
}

}  // namespace
}  // namespace telq
