// telq-web's answers as plain functions from a request to its answer, without a socket: the
// API's documents and pages, its errors by status and code, the CSV download, the fields, the
// health check, the headers of every answer, and a table that fails under a request.
#include "web/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/support/error_hook.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"
#include "web/engine_access.h"

namespace telq::web {
namespace {

using json = nlohmann::ordered_json;
using test::TDbfBuilder;
using test::Utf8ToCp866;

using TRow = std::vector<std::string>;

using test::TableOfUtf8;

// A record's number is its place here, from 1, and the expected numbers below depend on this
// order. Records 1, 3, 4 and 5 begin with ИВАНОВ, record 2 has it after a hyphen, and record 5
// holds characters that JSON and HTML treat specially.
const std::vector<TRow> People = {
    {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "2-09-08", "УЛ.ГОРЬКОГО", "60", "67"},
    {"ПЕТРОВ-ИВАНОВ", "ПЕТР", "ИЛЬИЧ", "4-75-25", "УЛ.СОВЕТСКАЯ", "10", "29"},
    {"ИВАНОВА", "ИРИНА", "ИГОРЕВНА", "6-20-49", "УЛ.ЗАВОДСКАЯ", "56", "158"},
    {"ИВАНОВСКИЙ", "ИГОРЬ", "ПЕТРОВИЧ", "6-02-13", "УЛ.ГАГАРИНА", "88", "54"},
    {"ИВАНОВ<B>", "Ё&Ж", "\"'", "1-11-11", "", "", ""},
    {"СИДОРОВ", "ОЛЕГ", "", "1-11-12", "", "", ""},
};
// The first and the third hold СВЯЗ inside the name and none begins with it, so finding 1 and 3
// proves a match anywhere.
const std::vector<TRow> Organisations = {
    {"УЗЕЛ СВЯЗИ", "УЛ.САДОВАЯ", "90"},
    {"АПТЕКА", "ПР.ЮНОСТИ", "3"},
    {"ОТДЕЛЕНИЕ СВЯЗИ N24", "УЛ.ЖЕЛЕЗНОДОРОЖНАЯ", "61"},
};

// A query string component: the bytes as %XX each.
std::string Escaped(const std::string& text) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: those of Cyrillic letters are above 127, and as a negative char
  // the shift would give an index before the start of Digits. The letter и, bytes D0 B8, becomes
  // %D0%B8.
  for (const unsigned char c : text) {
    out += '%';
    out += Digits[c >> 4];
    out += Digits[c & 15];
  }
  return out;
}

// Tests ask through Get, which hands a request straight to the service, and read the answer
// through Json. Tables are written anew for every test, so one may cut, replace or remove them.
class ServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    UseServerErrorHook();
    // The flags go with the records in order, so the fourth, ИВАНОВСКИЙ, is marked as deleted; the
    // records past the end of the list are not.
    TableOfUtf8(test::SubscriberFields, People, {false, false, false, true})
        .WriteTo(dir, "ats_dom.dbf");
    // One name is in small letters and the other in capitals, so both spellings have to be found,
    // and the answers must give each as it is on the disk.
    TableOfUtf8(test::OrganisationFields, Organisations).WriteTo(dir, "ATS_ORG.DBF");
  }
  void TearDown() override { ErrorHookStartup(); }

  TServiceSettings Settings(int64_t maxRows = 1000, bool cors = false) const {
    TServiceSettings settings;
    settings.Directories = {dir.Path(), dir.Path()};
    settings.MaxRows = maxRows;
    settings.Cors = cors;
    return settings;
  }

  // Without settings of its own a call gets those of Settings(), with at most 1000 rows and no
  // cross-origin access. A new service is built each time, so the answers of one test are tied
  // together by the files and the state of the process alone.
  TResponse Get(const std::string& path, const std::string& query = "",
                const std::string& method = "GET", const TServiceSettings* settings = nullptr) {
    TService service(settings != nullptr ? *settings : Settings());
    TRequest request;
    request.Method = method;
    request.Path = path;
    request.Query = query;
    return service.Handle(request);
  }

  json Json(const TResponse& response) {
    EXPECT_EQ(response.ContentType, "application/json; charset=utf-8");
    EXPECT_TRUE(json::accept(response.Body)) << response.Body;
    // The text is tested before it is parsed because parse throws on bad JSON; the failure is then
    // noted with the body that caused it.
    return json::accept(response.Body) ? json::parse(response.Body) : json();
  }

  // The records' numbers of a look-up's answer.
  std::vector<int> Numbers(const json& document) {
    std::vector<int> numbers;
    // The numbers keep the order of the answer, so comparing them checks the order of the records
    // too.
    for (const json& record : document["records"]) numbers.push_back(record["_record"]);
    return numbers;
  }

  test::TTempDir dir;
};

TEST_F(ServiceTest, ALookUpAnswersTheRecordsAsTelqWritesThemWithItsPage) {
  const TResponse response = Get("/api/lookup", "fam=" + Escaped("иванов"));
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Records, 3);
  const json document = Json(response);
  EXPECT_EQ(document["table"], "ats_dom.dbf");
  EXPECT_EQ(document["fields"].dump(), R"(["FAM","IMA","OTH","TEL","ADR","DOM","KWT"])");
  // Record 2 does not begin with the value and record 4 is deleted, which leaves 1, 3 and 5.
  EXPECT_EQ(Numbers(document), (std::vector<int>{1, 3, 5}));
  // The text is compared, not the value, so the order of the members counts: the fields as in the
  // table, then the record's number. The ordered kind of JSON is needed for this, as the plain
  // kind sorts its members by name.
  EXPECT_EQ(document["records"][0].dump(),
            R"({"FAM":"ИВАНОВ","IMA":"ИВАН","OTH":"ИВАНОВИЧ","TEL":"2-09-08",)"
            R"("ADR":"УЛ.ГОРЬКОГО","DOM":"60","KWT":"67","_record":1})");
  EXPECT_EQ(document["count"], 3);
  EXPECT_EQ(document["truncated"], false);
  EXPECT_TRUE(document["next"].is_null());
  // The time differs from run to run, so its type is all that can be checked.
  EXPECT_TRUE(document["query_ms"].is_number());
  // Members in the order of the contract.
  std::vector<std::string> keys;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(response.Body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"table", "fields", "records", "count", "truncated",
                                            "next", "query_ms"}));
}

TEST_F(ServiceTest, CriteriaByNameOrAliasInEitherAlphabetAndCase) {
  // Four spellings of one question, a surname in иванов and a first name in и. Record 5 fits the
  // surname, but its first name begins with Ё, so 1 and 3 are left.
  const std::vector<std::string> queries = {
      "fam=" + Escaped("иванов") + "&" + Escaped("и") + "=" + Escaped("и"),
      "FAM=" + Escaped("Иванов") + "&ima=" + Escaped("и"),
      Escaped("фам") + "=" + Escaped("ИВАНОВ") + "&" + Escaped("ИМЯ") + "=" + Escaped("и"),
      Escaped("Ф") + "=" + Escaped("иванов") + "&IMA=" + Escaped("И"),
  };
  for (const std::string& query : queries) {
    const json document = Json(Get("/api/lookup", query));
    EXPECT_EQ(Numbers(document), (std::vector<int>{1, 3})) << query;
  }
  // The organisations: the head criterion anywhere in the name.
  const json orgs = Json(Get("/api/lookup", "_org=1&naz=" + Escaped("связ")));
  // The table is named as its file is on the disk, in capitals here.
  EXPECT_EQ(orgs["table"], "ATS_ORG.DBF");
  EXPECT_EQ(Numbers(orgs), (std::vector<int>{1, 3}));
  // A form's empty fields are left out.
  EXPECT_EQ(Numbers(Json(Get("/api/lookup", "fam=" + Escaped("ив") + "&ima=&oth="))),
            (std::vector<int>{1, 3, 5}));
}

TEST_F(ServiceTest, PagesFollowTheNextTokenToTheEndWithoutLosingOrRepeatingARecord) {
  for (const bool deleted : {false, true}) {
    // Three records match, or four with the deleted one, so the limits run from a page for each
    // record to one page with room to spare.
    for (int limit = 1; limit <= 5; ++limit) {
      std::vector<int> all;
      std::string next;
      int pages = 0;
      while (true) {
        std::string query = "fam=" + Escaped("ив") + "&_limit=" + std::to_string(limit);
        if (deleted) query += "&_deleted=1";
        // The first request has no token; each later one repeats the same criteria and adds the
        // token of the page before. With a limit of 2 the pages are 1 and 3, then 5 after the
        // token "3".
        if (!next.empty()) query += "&_next=" + next;
        const json page = Json(Get("/api/lookup", query));
        ASSERT_LE(static_cast<int>(page["count"]), limit);
        for (const int n : Numbers(page)) all.push_back(n);
        ++pages;
        // A token that did not move forward would keep this loop going for ever. Four matches at
        // one a page stay far below ten.
        ASSERT_LT(pages, 10);
        if (page["next"].is_null()) {
          EXPECT_FALSE(page["truncated"]);
          break;
        }
        EXPECT_TRUE(page["truncated"]);
        next = page["next"];
        // The token is the number of the last record shown, so the next page can start right after
        // it. A page that promises more must therefore hold at least one record.
        EXPECT_EQ(next, std::to_string(Numbers(page).back()));
      }
      // Comparing the whole list finds a record lost between two pages, one shown twice and one
      // out of order.
      EXPECT_EQ(all, (deleted ? std::vector<int>{1, 3, 4, 5} : std::vector<int>{1, 3, 5}))
          << "limit " << limit;
    }
  }
  // With deleted records, each says whether it is.
  const json withDeleted = Json(Get("/api/lookup", "fam=" + Escaped("ивановс") + "&_deleted=1"));
  // The longer value fits ИВАНОВСКИЙ alone, the deleted record, so it is the first of the answer.
  EXPECT_EQ(withDeleted["records"][0]["_deleted"], true);
}

TEST_F(ServiceTest, TheLimitDefaultsToAHundredAndStaysWithinMaxRows) {
  TDbfBuilder b = test::TableOf(test::SubscriberFields);
  // These replace the table of SetUp. All 250 begin with A, so the counts below come from the
  // limits and not from the criterion.
  for (int i = 0; i < 250; ++i) b.Record({"A" + std::to_string(i)});
  b.WriteTo(dir, "ats_dom.dbf");
  EXPECT_EQ(Json(Get("/api/lookup", "fam=A"))["count"], 100);
  EXPECT_EQ(Json(Get("/api/lookup", "fam=A&_limit=250"))["count"], 250);
  // A maximum below the usual hundred lowers the default to 20, but a limit of 21 that is asked
  // for is refused, not cut down to 20.
  const TServiceSettings small = Settings(20);
  EXPECT_EQ(Json(Get("/api/lookup", "fam=A", "GET", &small))["count"], 20);
  EXPECT_EQ(Get("/api/lookup", "fam=A&_limit=21", "GET", &small).Status, 400);
  // Every record matches, so the twentieth shown is record 20, and its number is the token.
  EXPECT_EQ(Json(Get("/api/lookup", "fam=A&_limit=20", "GET", &small))["next"], "20");
}

TEST_F(ServiceTest, BadRequestsAnswerTheirStatusAndCode) {
  const std::string many = [] {
    std::string query;
    // With the surname in front this makes eighteen criteria, each of them valid by itself, so
    // their number is the one thing wrong with the query.
    for (int i = 0; i < 17; ++i) query += "&ima=" + std::string(1, static_cast<char>('A' + i));
    return "fam=A" + query;
  }();
  struct {
    std::string Path;
    std::string Query;
    std::string Method;
    int Status;
    // The word a program can act on. A name with an underscore in front is a parameter and any
    // other is a field, which is why _sort and nosuch get different codes. Several values lie just
    // past a bound: 1001 rows where 1000 are allowed, or 255 letters where 254 are.
    std::string Code;
  } const cases[] = {
      {"/api/lookup", "nosuch=a", "GET", 400, "unknown_field"},
      {"/api/lookup", Escaped("фамилия") + "=a", "GET", 400, "unknown_field"},
      {"/api/lookup", "=a", "GET", 400, "no_field_name"},
      {"/api/lookup", "", "GET", 400, "no_criterion"},
      {"/api/lookup", "fam=&ima=", "GET", 400, "no_criterion"},
      {"/api/lookup", "_org=1", "GET", 400, "no_criterion"},
      {"/api/lookup", "fam=%FF", "GET", 400, "not_utf8"},
      {"/api/lookup", "fam=%C0%AF", "GET", 400, "not_utf8"},  // overlong
      {"/api/lookup", "%FF=a", "GET", 400, "not_utf8"},
      {"/api/lookup", "fam=" + Escaped("€"), "GET", 400, "not_cp866"},
      {"/api/lookup", "fam=" + Escaped("字"), "GET", 400, "not_cp866"},
      {"/api/lookup", many, "GET", 400, "too_many_criteria"},
      {"/api/lookup", "fam=" + std::string(255, 'A'), "GET", 400, "value_too_long"},
      {"/api/lookup", "fam=A&_limit=0", "GET", 400, "bad_limit"},
      {"/api/lookup", "fam=A&_limit=1001", "GET", 400, "bad_limit"},
      {"/api/lookup", "fam=A&_limit=-1", "GET", 400, "bad_limit"},
      {"/api/lookup", "fam=A&_limit=1x", "GET", 400, "bad_limit"},
      {"/api/lookup", "fam=A&_limit=", "GET", 400, "bad_limit"},
      {"/api/lookup", "fam=A&_next=x", "GET", 400, "bad_next"},
      {"/api/lookup", "fam=A&_next=-1", "GET", 400, "bad_next"},
      {"/api/lookup", "fam=A&_next=99999999999", "GET", 400, "bad_next"},
      {"/api/lookup", "fam=A&_org=2", "GET", 400, "bad_parameter"},
      {"/api/lookup", "fam=A&_org=1&_org=1", "GET", 400, "bad_parameter"},
      {"/api/lookup", "fam=A&_sort=fam", "GET", 400, "unknown_parameter"},
      {"/api/lookup", "fam=A&_=1", "GET", 400, "unknown_parameter"},
      {"/api/lookup", "fam=%4", "GET", 400, "bad_encoding"},
      {"/api/lookup", "fam=%zz", "GET", 400, "bad_encoding"},
      {"/api/lookup.csv", "fam=%", "GET", 400, "bad_encoding"},
      {"/api/fields", "fam=a", "GET", 400, "unknown_parameter"},
      {"/api/fields", "_limit=5", "GET", 400, "unknown_parameter"},
      {"/nothing", "", "GET", 404, "not_found"},
      {"/api/lookup/", "fam=a", "GET", 404, "not_found"},
      {"/ATS_DOM.DBF", "", "GET", 404, "not_found"},
      {"/../ats_dom.dbf", "", "GET", 404, "not_found"},
      {"/api/lookup", "fam=a", "POST", 405, "method_not_allowed"},
      {"/", "", "DELETE", 405, "method_not_allowed"},
      {"/api/lookup", "fam=a", "OPTIONS", 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    const TResponse response = Get(c.Path, c.Query, c.Method);
    EXPECT_EQ(response.Status, c.Status) << c.Path << "?" << c.Query;
    // Json also checks the content type, so these errors must be JSON documents even when the path
    // is the CSV download or the page itself.
    const json document = Json(response);
    EXPECT_EQ(document["error"]["code"], c.Code) << c.Path << "?" << c.Query;
    EXPECT_TRUE(document["error"]["message"].is_string());
    // The engine's code belongs to a table that fails; a bad request must not look like one.
    EXPECT_FALSE(document["error"].contains("engine_code"));
    if (c.Status == 405) {
      // HTTP requires an answer of 405 to name the methods that are allowed.
      EXPECT_EQ(response.Header("Allow"), "GET, HEAD");
    }
  }
  // The message of an unknown field names it as given and the table's fields.
  EXPECT_EQ(Json(Get("/api/lookup", Escaped("фамилия") + "=a"))["error"]["message"],
            "ats_dom.dbf has no field 'фамилия' (its fields: FAM, IMA, OTH, TEL, ADR, DOM, KWT)");
  // The parts of a message that vary come apart too, for a page to say them in its language.
  EXPECT_EQ(Json(Get("/api/lookup", Escaped("фамилия") + "=a"))["error"]["details"],
            json::parse(R"({"field": "фамилия", "fields": "FAM, IMA, OTH, TEL, ADR, DOM, KWT",
                            "table": "ats_dom.dbf"})"));
  // The character at fault is given apart from the value that holds it, so a message can quote
  // both.
  EXPECT_EQ(Json(Get("/api/lookup", "fam=a" + Escaped("€")))["error"]["details"],
            json::parse(R"({"character": "€", "text": "a€"})"));
  // Numbers are given as text here, and the limit is the MaxRows of the settings, 1000.
  EXPECT_EQ(Json(Get("/api/lookup", "fam=a&_limit=0"))["error"]["details"],
            json::parse(R"({"limit": "1000", "value": "0"})"));
  // This error has no parts that vary, so the member is left out rather than sent empty.
  EXPECT_FALSE(Json(Get("/api/lookup", ""))["error"].contains("details"));
}

TEST_F(ServiceTest, ATableThatFailsAnswers500WithTheEngineCodesAndTheNextRequestIsServed) {
  // The bytes are kept before anything is damaged, and each case ends by writing them back, so
  // every case starts from a good table.
  const std::string good = test::ReadBytes(dir.File("ats_dom.dbf"));
  struct {
    const char* What;
    std::string Bytes;
    // A removed file has no bytes either, so this flag is what tells it from the empty one.
    bool Remove;
  } const cases[] = {
      {"cut in its header", good.substr(0, 20), false},
      {"empty", "", false},
      {"no table at all", std::string(600, 'x'), false},
      {"removed", "", true},
  };
  for (const auto& c : cases) {
    if (c.Remove) {
      ASSERT_EQ(unlink(dir.File("ats_dom.dbf").c_str()), 0);
    } else {
      test::WriteBytes(dir.File("ats_dom.dbf"), c.Bytes);
    }
    const TResponse failed = Get("/api/lookup", "fam=A");
    EXPECT_EQ(failed.Status, 500) << c.What;
    const json document = Json(failed);
    // Either code will do, depending on whether the damage shows as a table that cannot be had or
    // as an error of the engine. The engine's two numbers are required with the second alone.
    EXPECT_TRUE(document["error"]["code"] == "engine_error" ||
                document["error"]["code"] == "no_table")
        << c.What << ": " << failed.Body;
    if (document["error"]["code"] == "engine_error") {
      EXPECT_TRUE(document["error"]["engine_code"].is_number()) << c.What;
      EXPECT_TRUE(document["error"]["engine_subcode"].is_number()) << c.What;
    }
    // One bad table is enough to fail the health check, although look-ups in the other go on, as
    // the next line shows.
    EXPECT_EQ(Get("/healthz").Status, 503) << c.What;
    EXPECT_EQ(Get("/api/lookup", "_org=1&naz=A").Status, 200) << "the other table " << c.What;
    test::WriteBytes(dir.File("ats_dom.dbf"), good);
    // Get builds a new service every time, so this checks that the failure left nothing behind in
    // the process that would spoil a later look-up.
    EXPECT_EQ(Get("/api/lookup", "fam=" + Escaped("ив")).Status, 200) << "after " << c.What;
    EXPECT_EQ(Get("/healthz").Status, 200) << "after " << c.What;
  }
  // Records that claim more than the file holds: the look-up fails where the file ends.
  TDbfBuilder b = TableOfUtf8(test::SubscriberFields, People);
  // The header claims 40 records where the file holds six, so a search through them all runs past
  // the end of the data.
  b.CountInHeader(40);
  b.WriteTo(dir, "ats_dom.dbf");
  const TResponse cut = Get("/api/lookup", "fam=" + Escaped("с"));
  // Both statuses pass. What is fixed is that the body is complete JSON, not a document broken off
  // in the middle.
  EXPECT_TRUE(cut.Status == 500 || cut.Status == 200) << cut.Body;
  EXPECT_TRUE(json::accept(cut.Body)) << cut.Body;
}

TEST_F(ServiceTest, CsvIsADownloadInUtf8WithAByteOrderMark) {
  const TResponse response = Get("/api/lookup.csv", "fam=" + Escaped("иванов") + "&_limit=2");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.ContentType, "text/csv; charset=utf-8");
  // The name of the download is that of the table's file with its ending changed.
  EXPECT_EQ(response.Header("Content-Disposition"), "attachment; filename=\"ats_dom.csv\"");
  // The three bytes in front are the UTF-8 mark by which spreadsheet programs recognise the
  // encoding. Three records match, and the limit of 2 leaves 1 and 3; the record's number is not
  // among the columns.
  EXPECT_EQ(response.Body,
            "\xEF\xBB\xBF"
            "FAM,IMA,OTH,TEL,ADR,DOM,KWT\n"
            "ИВАНОВ,ИВАН,ИВАНОВИЧ,2-09-08,УЛ.ГОРЬКОГО,60,67\n"
            "ИВАНОВА,ИРИНА,ИГОРЕВНА,6-20-49,УЛ.ЗАВОДСКАЯ,56,158\n");
  // A bad query is refused with its status here too, not sent as a file.
  EXPECT_EQ(Get("/api/lookup.csv", "nosuch=1").Status, 400);
}

TEST_F(ServiceTest, TheFieldsOfEachTableWithTheirAliases) {
  const json people = Json(Get("/api/fields"));
  EXPECT_EQ(people["table"], "ats_dom.dbf");
  // Comparing the text fixes the order of the members and of the aliases as well as their values.
  EXPECT_EQ(people["fields"][0].dump(),
            R"({"name":"FAM","type":"C","width":20,"decimals":0,"aliases":["ФАМ","Ф"]})");
  EXPECT_EQ(people["fields"].size(), 7u);
  const json orgs = Json(Get("/api/fields", "_org=1"));
  EXPECT_EQ(orgs["table"], "ATS_ORG.DBF");
  EXPECT_EQ(orgs["fields"][0]["aliases"].dump(), R"(["НАЗ"])");
}

TEST_F(ServiceTest, HealthIsOkWhileBothTablesOpen) {
  const TResponse ok = Get("/healthz");
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, "ok\n");
  // The subscribers' table is still there, so the 503 below comes from the organisations' table
  // alone.
  ASSERT_EQ(unlink(dir.File("ATS_ORG.DBF").c_str()), 0);
  const TResponse missing = Get("/healthz");
  EXPECT_EQ(missing.Status, 503);
  EXPECT_FALSE(missing.Header("Retry-After").empty());
}

TEST_F(ServiceTest, TheBrowsersAskForAnIconIsAnsweredNoContentForADay) {
  for (const char* method : {"GET", "HEAD"}) {
    const TResponse icon = Get("/favicon.ico", "", method);
    EXPECT_EQ(icon.Status, 204) << method;
    // An answer of 204 has no body by the rules of HTTP, so this holds for GET as it does for
    // HEAD.
    EXPECT_EQ(icon.Body, "") << method;
    // The age is in seconds: 24 hours of 3600 are 86400.
    EXPECT_EQ(icon.Header("Cache-Control"), "public, max-age=86400") << method;
  }
  // A known path with the wrong method is 405, while a path that is not known is 404.
  EXPECT_EQ(Get("/favicon.ico", "", "POST").Status, 405);
  EXPECT_EQ(Get("/favicon.png").Status, 404);
}

TEST_F(ServiceTest, EveryAnswerCarriesTheSecurityHeadersAndCrossOriginOnlyWhenAllowed) {
  const TServiceSettings open = Settings(1000, true);
  // The paths take in the page, a look-up, an error, a file of the program, the health check and
  // an answer without a body, so headers added on the way of good answers alone would be noticed.
  for (const char* path :
       {"/", "/api/lookup", "/nothing", "/page.css", "/healthz", "/favicon.ico"}) {
    const TResponse response = Get(path, "fam=A");
    EXPECT_NE(response.Header("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos)
        << path;
    EXPECT_NE(response.Header("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos)
        << path;
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(response.Header("Referrer-Policy"), "no-referrer") << path;
    EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), "") << path;
    // The same request is sent with Cors on, so the setting is the one difference between this
    // answer and the one before.
    EXPECT_EQ(Get(path, "fam=A", "GET", &open).Header("Access-Control-Allow-Origin"), "*") << path;
  }
  // A browser sends OPTIONS ahead of some cross-origin requests to ask for leave. With Cors on it
  // is answered without a body; with Cors off the same method gets 405, as among the bad requests
  // above.
  EXPECT_EQ(Get("/api/lookup", "fam=A", "OPTIONS", &open).Status, 204);
}

}  // namespace
}  // namespace telq::web
