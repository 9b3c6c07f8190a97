// The encodings of a listing, each on the same records: the table's columns, TSV's escapes,
// CSV's quotes, the JSON document and its lines, with their typed values.
#include "query/encodings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/areas/area_table.h"
#include "engine/areas/work_areas.h"
#include "query/json.h"
#include "query/lookup_run.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/table_fixture.h"

// Every allocation of this test program is counted while counting is on.
namespace {
bool counting = false;
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// Not inlined where a new is seen, so that no compiler takes the pair for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace telq {
namespace {

using test::TDbfBuilder;

class EncodingsTest : public test::TTableTest {
 protected:
  void SetUp() override {
    TDbfBuilder b;
    b.Field("NAME", 'C', 10).Field("N", 'N', 5, 1).Field("D", 'D', 8).Field("L", 'L', 1);
    // Иванов, and values that need a format's care.
    b.Record({"\x88\xa2\xa0\xad\xae\xa2", "  1.5", "20240115", "T"});
    b.Record({"a,b \"c\"", "", "", "?"}, true);
    b.Record({"tab\there", "   -2", "20240230", "F"});
    b.Record({"back\\sl", "  12A", "        ", "N"});
    SelectArea(1);
    ASSERT_TRUE(UseTable(b.WriteTo(dir, "t.dbf"), false, true));
  }
  void TearDown() override { CloseAllAreas(); }

  // The listing of every record of the table in format.
  std::string Listing(TFormat format, bool withDeleted = false, bool headerLine = false,
                      bool truncated = false) {
    TDbfTable& table = *CurrentTable();
    std::string unknown;
    TListingHead head;
    head.Table = "t.dbf";
    head.Fields = ShownFields(table, {"NAME", "N", "D", "L"}, false, unknown);
    head.WithDeleted = withDeleted;
    head.HeaderLine = headerLine;
    const TTextCoder coder;
    auto writer = MakeRecordWriter(format, head, coder);
    TRecordValues values(table, head.Fields);
    TOutputBuffer out;
    writer->Begin(out);
    int64_t count = 0;
    for (int32_t n = 1; n <= table.RecordCount; ++n) {
      table.GoTo(n);
      if (!withDeleted && table.IsDeleted()) continue;
      values.Read();
      writer->Write(out, values);
      ++count;
    }
    writer->End(out, count, truncated);
    return std::string(out.View());
  }
};

TEST(Formats, ByNameTheTableFirst) {
  std::vector<std::string> names;
  for (const std::string_view name : FormatNames()) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"table", "tsv", "csv", "json", "jsonl"}));
  TFormat format = TFormat::Table;
  EXPECT_TRUE(FormatOfName("jsonl", format));
  EXPECT_EQ(format, TFormat::Jsonl);
  EXPECT_FALSE(FormatOfName("JSON", format));
  EXPECT_FALSE(FormatOfName("", format));
}

TEST_F(EncodingsTest, TableColumnsAreAsWideAsTheirFieldsTwoBlanksApartTrimmed) {
  EXPECT_EQ(Listing(TFormat::Table),
            "Иванов      1.5    20240115  T\n"
            "tab here    -2     20240230  F\n"
            "back\\sl     12A              N\n");
  EXPECT_EQ(Listing(TFormat::Table, true, true),
            "NAME        N      D         L  _deleted\n"
            "Иванов      1.5    20240115  T\n"
            "a,b \"c\"                      ?  *\n"
            "tab here    -2     20240230  F\n"
            "back\\sl     12A              N\n");
}

TEST_F(EncodingsTest, TsvEscapesTabsLineEndsAndBackslashes) {
  EXPECT_EQ(Listing(TFormat::Tsv),
            "NAME\tN\tD\tL\n"
            "Иванов\t1.5\t20240115\tT\n"
            "tab\\there\t-2\t20240230\tF\n"
            "back\\\\sl\t12A\t\tN\n");
}

TEST_F(EncodingsTest, CsvQuotesWhatNeedsQuotes) {
  EXPECT_EQ(Listing(TFormat::Csv, true),
            "NAME,N,D,L,_deleted\n"
            "Иванов,1.5,20240115,T,\n"
            "\"a,b \"\"c\"\"\",,,?,*\n"
            "tab\there,-2,20240230,F,\n"
            "back\\sl,12A,,N,\n");
}

TEST_F(EncodingsTest, JsonIsOneDocumentWithTypedValues) {
  const std::string text = Listing(TFormat::Json, true, false, true);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(document["table"], "t.dbf");
  EXPECT_EQ(document["fields"].dump(), R"(["NAME","N","D","L"])");
  EXPECT_EQ(document["count"], 4);
  EXPECT_EQ(document["truncated"], true);
  const auto& records = document["records"];
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].dump(),
            R"({"NAME":"Иванов","N":1.5,"D":"2024-01-15","L":true,"_record":1,"_deleted":false})");
  EXPECT_EQ(records[1].dump(),
            R"({"NAME":"a,b \"c\"","N":null,"D":null,"L":null,"_record":2,"_deleted":true})");
  EXPECT_EQ(records[2].dump(),
            R"({"NAME":"tab\there","N":-2,"D":null,"L":false,"_record":3,"_deleted":false})");
  EXPECT_EQ(records[3].dump(),
            R"({"NAME":"back\\sl","N":null,"D":null,"L":false,"_record":4,"_deleted":false})");
}

TEST_F(EncodingsTest, JsonWithoutRecordsIsStillADocument) {
  TListingHead head;
  head.Table = "t.dbf";
  auto writer = MakeRecordWriter(TFormat::Json, head, TTextCoder());
  TOutputBuffer out;
  writer->Begin(out);
  writer->End(out, 0, false);
  EXPECT_EQ(out.View(),
            "{\"table\":\"t.dbf\",\"fields\":[],\"records\":[],\"count\":0,"
            "\"truncated\":false}\n");
}

TEST_F(EncodingsTest, AJsonPageSaysWhereTheNextGoesOnAndHowLongItTook) {
  TListingHead head;
  head.Table = "t.dbf";
  for (const bool last : {false, true}) {
    TJsonPage page;
    auto writer = MakeJsonPageWriter(head, page);
    TOutputBuffer out;
    writer->Begin(out);
    // The page is read when the listing ends, not when the writer is made.
    if (!last) page.Next = 41;
    page.QueryMs = 2.5;
    writer->End(out, 0, !last);
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(out.View());
    EXPECT_EQ(document.dump(),
              last ? R"({"table":"t.dbf","fields":[],"records":[],"count":0,"truncated":false,)"
                     R"("next":null,"query_ms":2.5})"
                   : R"({"table":"t.dbf","fields":[],"records":[],"count":0,"truncated":true,)"
                     R"("next":"41","query_ms":2.5})");
  }
}

TEST(JsonDocument, BuildsNestedMembersAndArraysAndEscapesAsTheLibraryDoes) {
  TJsonDocument document;
  document.Open("error").Text("code", "x\"y").Integer("n", -3).Close();
  document.OpenArray("list").Text({}, "а").Logical({}, true).Null({}).Open().Real("r", 0.5);
  document.Close().Close().Close().Close();  // Closing past the document's object does nothing.
  document.Text("after", "\xff");            // No UTF-8: replaced, never a broken document.
  const std::string text = document.Dump();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.substr(0, text.find(",\"after\"")),
            R"({"error":{"code":"x\"y","n":-3},"list":["а",true,null,{"r":0.5}])");
  EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST_F(EncodingsTest, JsonLinesAreOneRecordObjectALine) {
  const std::string text = Listing(TFormat::Jsonl);
  EXPECT_EQ(text,
            "{\"NAME\":\"Иванов\",\"N\":1.5,\"D\":\"2024-01-15\",\"L\":true,\"_record\":1}\n"
            "{\"NAME\":\"tab\\there\",\"N\":-2,\"D\":null,\"L\":false,\"_record\":3}\n"
            "{\"NAME\":\"back\\\\sl\",\"N\":null,\"D\":null,\"L\":false,\"_record\":4}\n");
}

TEST_F(EncodingsTest, ATableNamedInBytesThatAreNoUtf8IsStillWrittenAsJson) {
  TListingHead head;
  head.Table = "t\xff.dbf";
  auto writer = MakeRecordWriter(TFormat::Json, head, TTextCoder());
  TOutputBuffer out;
  writer->Begin(out);
  writer->End(out, 0, false);
  EXPECT_TRUE(nlohmann::json::accept(out.View()));
}

// Once the first records have given the buffers their room, a listing takes no memory for a
// record: the search's next hit, the record's values and the record written, in every format,
// and with Ё and Е folded over blocks of the read cache that hold them and that do not.
TEST(Listing, TakesNoMemoryForARecordOnceUnderWay) {
  test::TTempDir dir;
  TDbfBuilder b = test::TableOf(test::SubscriberFields);
  b.Field("SUM", 'N', 8, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1);
  // The widest values first, so that the texts of the record objects have their room (its
  // patronymic begins with Ё, so that it is listed by both queries).
  b.Record({std::string(20, '\x88'), std::string(15, 'I'), "\xF0" + std::string(14, 'O'),
            "12345678", std::string(25, 'A'), "12345", "1234", "12345.50", "20240115", "T"});
  // Patronymics of Е, then of Ё too, over more than one block of the read cache.
  constexpr int Records = 3000;
  for (int i = 0; i < Records; ++i) {
    const std::string patronymic = i < Records / 2 || i % 2 == 0 ? "\x85" : "\xF0";
    b.Record(
        {"\x88\x82\x80\x8d\x8e\x82" + std::to_string(i), "I", patronymic, std::to_string(i), "",
         std::to_string(i % 7), "", std::to_string(i) + ".5", i % 3 ? "20240115" : "", "F"},
        i % 5 == 0);
  }
  SelectArea(1);
  ASSERT_TRUE(UseTable(b.WriteTo(dir, "t.dbf"), false, true));
  TDbfTable& table = *CurrentTable();
  TQuery plain;
  plain.Criteria = {{"FAM", "\x88"}, {"IMA", "I"}};
  TQuery folded;
  folded.Criteria = {{"FAM", "\x88"}, {"IMA", "I"}, {"OTH", "\xF0"}};
  std::string unknown;
  ASSERT_TRUE(ResolveCriteria(plain, unknown));
  ASSERT_TRUE(ResolveCriteria(folded, unknown));
  for (const std::string_view name : FormatNames()) {
    for (const bool fold : {false, true}) {
      SCOPED_TRACE(std::string(name) + (fold ? ", folded" : ""));
      TFormat format = TFormat::Table;
      ASSERT_TRUE(FormatOfName(name, format));
      TListingHead head;
      head.Table = "t.dbf";
      head.Fields =
          ShownFields(table, {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT", "SUM", "DAY", "OK"},
                      false, unknown);
      head.WithDeleted = true;
      const TTextCoder coder;
      auto writer = MakeRecordWriter(format, head, coder);
      TRecordValues values(table, head.Fields);
      TLookupRun run(fold ? folded : plain, true, fold);
      TOutputBuffer out;
      writer->Begin(out);
      int written = 0;
      for (;;) {
        // The first ones give the buffers their room.
        counting = written >= 5;
        if (!run.Next()) break;
        values.Read();
        writer->Write(out, values);
        counting = false;
        out.Clear();
        ++written;
      }
      counting = false;
      EXPECT_EQ(written, Records + 1);
      EXPECT_EQ(allocations, 0);
      allocations = 0;
    }
  }
  CloseAllAreas();
}

}  // namespace
}  // namespace telq
