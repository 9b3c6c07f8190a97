// The page as the server renders it, without a socket: the form of both tables with the ids the
// script relies on, the rows of a look-up with the matched part marked and every value escaped,
// the "more" link, the language by Accept-Language, and an error shown in the page.
#include "web/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/error_hook.h"
#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"
#include "tests/helpers/table_fixture.h"
#include "web/engine_access.h"
#include "web/service.h"

namespace telq::web {
namespace {

using test::Utf8ToCp866;

// An empty part is held by every text, so a caller must pass a part that says something.
bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Overlapping matches count too, as each search starts one character after the last match began:
// "aa" is found twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The text of the page's error line, hidden or not.
std::string ErrorLine(const std::string& page) {
  // The tag is matched to the letter, so an attribute added to it or moved makes every comparison
  // of an error text fail.
  const std::string open = "<p id=\"error\" role=\"alert\">";
  const std::size_t at = page.find(open);
  // Without this return the substr below would start near npos and throw. The text in brackets
  // equals no expected message, so the comparison fails and shows why.
  if (at == std::string::npos) return "(no error line)";
  const std::size_t end = page.find("</p>", at);
  // Both positions count from the start of the page, so the length is what lies between them less
  // the opening tag. Without a closing tag, end is npos and substr stops at the end of the page.
  return page.substr(at + open.size(), end - at - open.size());
}

// Every test gets its own directory with both tables freshly written, so a test may overwrite a
// table without harm to the others.
class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    UseServerErrorHook();
    // A record's number is its place in this list, from 1, and the tests below count on it. The
    // first, second and fourth begin with ИВАНОВ; the third holds it after a hyphen, to tell a
    // match at the start from a match anywhere.
    test::TableOfUtf8(test::SubscriberFields, {{"ИВАНОВ", "ИВАН", "", "2-09-08"},
                                               {"ИВАНОВ<SCRIPT>", "Ё&\"'", "", "1-11-11"},
                                               {"ПЕТРОВ-ИВАНОВ", "ПЕТР", "", "4-75-25"},
                                               {"ИВАНОВА", "ИРИНА", "", "6-20-49"}})
        .WriteTo(dir, "ats_dom.dbf");
    test::TDbfBuilder orgs = test::TableOf(test::OrganisationFields);
    // This builder takes the bytes as they go into the file, so the Cyrillic is turned into CP866
    // here, while TableOfUtf8 above is given UTF-8.
    orgs.Record({Utf8ToCp866("УЗЕЛ СВЯЗИ"), Utf8ToCp866("УЛ.САДОВАЯ"), "90"});
    orgs.WriteTo(dir, "ats_org.dbf");
  }
  void TearDown() override { ErrorHookStartup(); }

  // Each call builds a new service, so two pages of one test share the files in the directory and
  // no state of a service object.
  TResponse Page(const std::string& query, const std::string& language = "") {
    TServiceSettings settings;
    // The two entries name the same directory because SetUp writes both tables into it.
    settings.Directories = {dir.Path(), dir.Path()};
    TService service(settings);
    TRequest request;
    request.Path = "/";
    request.Query = query;
    request.AcceptLanguage = language;
    return service.Handle(request);
  }

  test::TTempDir dir;
};

TEST_F(PageTest, WithoutALookUpItIsTheFormOfBothTablesWithTheIdsTheScriptTakes) {
  const TResponse page = Page("");
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.ContentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("Vary"), "Accept-Language");
  for (const char* id :
       {"id=\"lookup\"", "id=\"org\"", "id=\"mode-people\"", "id=\"mode-orgs\"",
        "id=\"criteria-people\"", "id=\"criteria-orgs\"", "id=\"search\"", "id=\"results\"",
        "id=\"status\"", "id=\"error\"", "id=\"rows\"", "id=\"more\"", "id=\"f-people-fam\"",
        "id=\"f-people-kwt\"", "id=\"f-orgs-naz\"", "id=\"f-orgs-tel\""}) {
    EXPECT_TRUE(Holds(page.Body, id)) << id;
  }
  // Every input has its label, and no placeholder of the template is left.
  EXPECT_EQ(Occurrences(page.Body, "<label for=\"f-"), 11);
  EXPECT_FALSE(Holds(page.Body, "{{"));
  EXPECT_TRUE(Holds(page.Body, "<html lang=\"ru\">"));
  EXPECT_TRUE(Holds(page.Body, ">Фамилия<"));
  // Subscribers first; the organisations' criteria are off.
  EXPECT_TRUE(Holds(page.Body, "id=\"mode-people\" href=\"/?_org=0\" aria-current=\"page\""));
  // Being hidden would only take the criteria out of sight; being disabled also keeps a browser
  // from sending them with the form.
  EXPECT_TRUE(Holds(page.Body, "id=\"criteria-orgs\" disabled hidden"));
  EXPECT_TRUE(Holds(page.Body, "<table id=\"rows\" hidden>"));
  // Nothing from elsewhere and nothing inline, as the page's own policy demands.
  EXPECT_FALSE(Holds(page.Body, "http"));
  EXPECT_FALSE(Holds(page.Body, "style="));
  EXPECT_FALSE(Holds(page.Body, "<script>"));
}

TEST_F(PageTest, ALookUpInTheAddressShowsItsRowsMarkedAndEscaped) {
  // The value is иванов in lower case, while the table holds capitals, so a match must ignore
  // case. The empty ima is a field of the form left blank and must not narrow the result: records
  // 1, 2 and 4 remain.
  const TResponse page = Page("fam=%D0%B8%D0%B2%D0%B0%D0%BD%D0%BE%D0%B2&ima=");
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.Records, 3);
  // The mark closes right after the six letters that matched; in records 2 and 4 the rest of the
  // surname follows outside it.
  EXPECT_TRUE(Holds(page.Body, "<tr data-record=\"1\"><td><mark>ИВАНОВ</mark></td><td>ИВАН</td>"));
  EXPECT_TRUE(
      Holds(page.Body, "<td><mark>ИВАНОВ</mark>&lt;SCRIPT&gt;</td><td>Ё&amp;&quot;&#39;</td>"));
  // The capitals occur in the data alone, so finding them unescaped would mean that a value of the
  // table had become markup.
  EXPECT_FALSE(Holds(page.Body, "<SCRIPT>"));
  EXPECT_TRUE(Holds(page.Body, "<tr data-record=\"4\"><td><mark>ИВАНОВ</mark>А</td>"));
  // Record 3 is ПЕТРОВ-ИВАНОВ: a surname is matched from its start, unlike an organisation's name
  // below.
  EXPECT_FALSE(Holds(page.Body, "data-record=\"3\""));
  EXPECT_TRUE(Holds(page.Body, "<th scope=\"col\" data-field=\"FAM\">Фамилия</th>"));
  EXPECT_TRUE(Holds(page.Body, "<table id=\"rows\">"));
  // The form holds the value looked up as the address gives it.
  EXPECT_TRUE(Holds(page.Body, "name=\"fam\" value=\"иванов\""));
  EXPECT_TRUE(Holds(page.Body, "Найдено: 3"));
  // The link stays in the page when there is nothing more, hidden and with an empty token, so the
  // script finds its id in either case.
  EXPECT_TRUE(Holds(page.Body, "id=\"more\" href=\"\" data-next=\"\" hidden"));
  // The organisations: the name's match anywhere, Ё as Е.
  const TResponse orgs = Page("_org=1&naz=%D1%81%D0%B2%D1%8F%D0%B7");
  // The value связ is found inside the name, and the mark ends before the last letter of СВЯЗИ.
  EXPECT_TRUE(Holds(orgs.Body, "<td>УЗЕЛ <mark>СВЯЗ</mark>И</td>")) << orgs.Body;
  EXPECT_TRUE(Holds(orgs.Body, "id=\"criteria-people\" disabled hidden"));
  EXPECT_TRUE(Holds(orgs.Body, "id=\"org\" name=\"_org\" value=\"1\""));
  // The value is the letter е, which finds record 2 by its Ё. The mark must hold the letter of the
  // table, not the one it was compared as.
  EXPECT_TRUE(Holds(Page("ima=%D0%B5").Body, "<td><mark>Ё</mark>&amp;"));
}

TEST_F(PageTest, TheFormShowsEachValueAsTheAddressGivesItEscaped) {
  struct {
    std::string Query;
    // The input's name and value as they stand in the HTML, after escaping. Matching ignores case
    // and takes Ё as Е, so a form filled from the value used for comparing would fail the ПеТрОв
    // and ёж cases.
    std::string Field;
  } const cases[] = {
      // петров, by its Cyrillic alias.
      {"%D1%84%D0%B0%D0%BC=%D0%BF%D0%B5%D1%82%D1%80%D0%BE%D0%B2", "name=\"fam\" value=\"петров\""},
      // ПеТрОв
      {"fam=%D0%9F%D0%B5%D0%A2%D1%80%D0%9E%D0%B2", "name=\"fam\" value=\"ПеТрОв\""},
      // ёж, with Ё not folded into Е.
      {"FAM=%D1%91%D0%B6", "name=\"fam\" value=\"ёж\""},
      {"fam=iv%3C%22%27%26", "name=\"fam\" value=\"iv&lt;&quot;&#39;&amp;\""},
      {"fam=a+b", "name=\"fam\" value=\"a b\""},
      {"_org=1&naz=%D1%81%D0%B2%D1%8F%D0%B7", "name=\"naz\" value=\"связ\""},
      // A look-up that fails keeps its form too.
      {"fam=%D0%B8%D0%B2&nosuch=x", "name=\"fam\" value=\"ив\""},
  };
  for (const auto& c : cases) {
    const TResponse page = Page(c.Query);
    EXPECT_TRUE(Holds(page.Body, c.Field)) << c.Query;
  }
}

TEST_F(PageTest, MoreLinksToTheNextPageAsLongAsThereAreMore) {
  // Records 1, 2 and 4 match, so a page of two ends at record 2, and that number is the token for
  // going on.
  const TResponse first = Page("fam=%D0%B8%D0%B2&_limit=2");
  // The link repeats the query of the address and adds the token. Its ampersands are written as
  // &amp; because they stand inside an attribute.
  EXPECT_TRUE(Holds(first.Body,
                    "id=\"more\" href=\"/?fam=%D0%B8%D0%B2&amp;_limit=2&amp;_next=2\" "
                    "data-next=\"2\">Ещё</a>"))
      << first.Body;
  EXPECT_TRUE(Holds(first.Body, "Показаны первые 2, есть ещё"));
  // The second page goes on after record 2, passes over record 3, which does not match, and shows
  // record 4 as the last.
  const TResponse second = Page("fam=%D0%B8%D0%B2&_limit=2&_next=2");
  EXPECT_TRUE(Holds(second.Body, "data-record=\"4\""));
  EXPECT_FALSE(Holds(second.Body, "data-record=\"1\""));
  EXPECT_TRUE(Holds(second.Body, "data-next=\"\" hidden"));
}

TEST_F(PageTest, AnErrorIsShownInThePageWithItsStatusInThePagesLanguage) {
  const std::string en = "en";
  struct {
    std::string Query;
    std::string Language;
    int Status;
    // The whole text of the error line as HTML. English messages quote with an apostrophe, which
    // escaping turns into &#39;, while the Russian quotation marks stay as they are.
    std::string Error;
  } const cases[] = {
      {"nosuch=a", "", 400,
       "В таблице ats_dom.dbf нет поля «nosuch» (её поля: FAM, IMA, OTH, TEL, ADR, DOM, KWT)"},
      {"nosuch=a", en, 400,
       "ats_dom.dbf has no field &#39;nosuch&#39; (its fields: FAM, IMA, OTH, TEL, ADR, DOM, KWT)"},
      // €, which CP866 lacks.
      {"fam=a%E2%82%AC", "", 400, "В «a€» есть знак, которого не может быть в справочнике: «€»"},
      {"fam=a%E2%82%AC", en, 400,
       "&#39;a€&#39; holds a character the directory cannot hold: &#39;€&#39;"},
      {"fam=%zz", "", 400, "В адресе испорчен %-код"},
      {"fam=a&_limit=0", "", 400, "_limit — целое число от 1 до 1000, а не «0»"},
      {"fam=a&_next=x", en, 400, "_next is the token a page gave, not &#39;x&#39;"},
      {"fam=a&_sort=1", "", 400, "Нет параметра _sort"},
      {"fam=" + std::string(255, 'a'), "", 400,
       "Значение поля fam длиной 255 знаков, а можно не больше 254"},
      {"=a", "", 400, "У условия нет имени поля"},
      {"fam=a&%3Cb%3E=a", "", 400,
       "В таблице ats_dom.dbf нет поля «&lt;b&gt;» (её поля: FAM, IMA, OTH, TEL, ADR, DOM, KWT)"},
  };
  for (const auto& c : cases) {
    const TResponse page = Page(c.Query, c.Language);
    EXPECT_EQ(page.Status, c.Status) << c.Query;
    EXPECT_EQ(ErrorLine(page.Body), c.Error) << c.Query << " " << c.Language;
  }
  // A table that the engine cannot read.
  test::WriteBytes(dir.Path() + "/ats_dom.dbf", std::string(600, '\xff'));
  const TResponse broken = Page("fam=a");
  // The request is the same kind as a good one; the table is at fault, hence 500 and not 400.
  EXPECT_EQ(broken.Status, 500);
  EXPECT_TRUE(
      Holds(broken.Body, "role=\"alert\">Ошибка при чтении таблицы ats_dom.dbf</p>") ||
      Holds(broken.Body, "role=\"alert\">Таблица справочника не найдена или не открывается</p>"))
      << broken.Body.substr(broken.Body.find("id=\"error\""), 300);
}

TEST_F(PageTest, TheScriptsErrorTextsTravelWithThePageInItsLanguage) {
  // The texts are JSON inside an attribute, so each quotation mark is &quot;. The names in single
  // braces are those of the details that the API's error gives, and they are left in place to be
  // filled in later.
  EXPECT_TRUE(Holds(Page("").Body,
                    "data-errors=\"{&quot;unknown_field&quot;:&quot;В таблице "
                    "{table} нет поля «{field}» (её поля: {fields})&quot;,"))
      << Page("").Body;
  const std::string english = Page("", "en").Body;
  EXPECT_TRUE(Holds(english,
                    "&quot;busy&quot;:&quot;Every worker is busy; try again in a "
                    "moment&quot;"));
  // A server that does not answer cannot send this text itself, so the page has to bring it along.
  EXPECT_TRUE(Holds(english, "&quot;no_answer&quot;:&quot;The server does not answer&quot;"));
}

TEST_F(PageTest, EnglishWhereTheBrowserAsksForItFirst) {
  struct {
    std::string Header;
    // The higher weight wins over the order: with ru at 0.5 and en at 0.7 it is English. A weight
    // of 0 refuses a language, "eng" is not "en", and a header that names neither language gives
    // Russian.
    TLanguage Language;
  } const cases[] = {
      {"", TLanguage::Russian},
      {"en", TLanguage::English},
      {"en-GB,en;q=0.9,ru;q=0.8", TLanguage::English},
      {"ru-RU,ru;q=0.9,en-US;q=0.8", TLanguage::Russian},
      {"de-DE,de;q=0.9", TLanguage::Russian},
      {"ru;q=0.5, en;q=0.7", TLanguage::English},
      {"EN-us", TLanguage::English},
      {"eng", TLanguage::Russian},
      {"en;q=0, ru", TLanguage::Russian},
      {"*", TLanguage::Russian},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageOf(c.Header), c.Language) << c.Header;
  // The cases above call LanguageOf directly; this page shows that the header of a request really
  // reaches it.
  const TResponse page = Page("fam=%D0%B8%D0%B2", "en-US,en;q=0.9");
  EXPECT_TRUE(Holds(page.Body, "<html lang=\"en\">"));
  EXPECT_TRUE(Holds(page.Body, ">Surname<"));
  EXPECT_TRUE(Holds(page.Body, "3 found"));
}

TEST_F(PageTest, TheStyleAndScriptAreTheProgramsOwn) {
  // No directory is set, so the style and the script must be served without any table.
  TServiceSettings settings;
  TService service(settings);
  TRequest request;
  request.Path = "/page.css";
  const TResponse style = service.Handle(request);
  EXPECT_EQ(style.ContentType, "text/css; charset=utf-8");
  EXPECT_TRUE(Holds(style.Body, ".criteria"));
  request.Path = "/page.js";
  // Answers carry nosniff, under which a browser refuses a script or a style sent with the wrong
  // type, so the type is checked exactly.
  EXPECT_EQ(service.Handle(request).ContentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(service.Handle(request).Status, 200);
}

TEST(HtmlEscaped, EscapesWhatEndsATextOrAnAttribute) {
  // Both kinds of quotation mark are replaced, so the result fits in either kind of attribute. The
  // ampersand of a replacement must not be escaped again, or "<" would come out as "&amp;lt;".
  EXPECT_EQ(HtmlEscaped("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(HtmlEscaped("Иванов"), "Иванов");
}

}  // namespace
}  // namespace telq::web
