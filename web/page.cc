/*
 * Builds the search page on the server and hands out its style sheet and script. PageResponse
 * reads the query string, runs the look-up through TService where criteria are given, gathers
 * named pieces of HTML in a map and has Filled put them into the template. The rows come from
 * THtmlRowWriter, which the service is given a way to make. Table text is CP866 until it is
 * written out, when it turns into UTF-8 and is then escaped. Filled escapes nothing, so whatever
 * goes into the map must already be fit for HTML. Language is an index throughout: 0 Russian, 1
 * English.
 */
#include "web/page.h"

#include <array>
#include <cstdlib>
#include <map>

#include "query/criteria.h"
#include "query/json.h"
#include "query/text_coding.h"
#include "web/page_assets.h"
#include "web/service.h"

namespace telq::web {

namespace {

constexpr std::string_view HtmlType = "text/html; charset=utf-8";

// A criterion of the form: its input's name (a field name in small letters) and its label.
struct TFormField {
  std::string_view Name;
  std::array<std::string_view, 2> Label;  // Russian, English
};

// The order here is the order of the inputs in the form. Names must be in small letters, because
// both the values of the form and the column names are lowered before they are compared with them.
constexpr std::array<TFormField, 7> PeopleFields{{
    {"fam", {"Фамилия", "Surname"}},
    {"ima", {"Имя", "First name"}},
    {"oth", {"Отчество", "Patronymic"}},
    {"adr", {"Улица", "Street"}},
    {"dom", {"Дом", "House"}},
    {"kwt", {"Квартира", "Apartment"}},
    {"tel", {"Телефон", "Telephone"}},
}};
constexpr std::array<TFormField, 4> OrgFields{{
    {"naz", {"Название", "Name"}},
    {"adr", {"Адрес", "Address"}},
    {"dom", {"Дом", "House"}},
    {"tel", {"Телефон", "Telephone"}},
}};

// The page's texts: Russian, English.
struct TTexts {
  // {count} and {ms} are filled in by PageResponse for its own status line, while the same texts
  // also go to the template with the marks still in them. Most texts are put in unescaped, so one
  // with an ampersand, an angle bracket or a quote would need HtmlEscaped first.
  std::string_view Title, Skip, Form, Table, People, Orgs, Search, Results, More, Prompt, Found,
      MoreFollow, None, Ms, Failed, Searching;
};
constexpr std::array<TTexts, 2> Texts{{
    {"Телефонный справочник", "К результатам", "Поиск в справочнике", "Таблица", "Абоненты",
     "Организации", "Найти", "Результаты поиска", "Ещё",
     "Введите начало фамилии, названия или другого поля.", "Найдено: {count}",
     "Показаны первые {count}, есть ещё", "Ничего не найдено", "{ms} мс", "Ошибка", "Поиск…"},
    {"Telephone directory", "Skip to the results", "Directory look-up", "Table", "Subscribers",
     "Organisations", "Search", "Results", "More",
     "Type the start of a surname, a name or another field.", "{count} found",
     "First {count} shown, more follow", "Nothing found", "{ms} ms", "Error", "Searching…"},
}};

// What an error of the API says in the page's language, by its code; {NAME} stands for the
// error's detail NAME. "no_answer" and "other_answer" are the script's own: no answer came, or
// one that is no error of ours (a proxy's, say), {status} its status.
struct TErrorText {
  std::string_view Code;
  std::array<std::string_view, 2> Text;  // Russian, English
};
// The size must follow the entries: too small does not compile, and too large leaves blank entries
// with an empty code. The entries server_error and bad_request must stay, as ErrorText falls back
// on them.
constexpr std::array<TErrorText, 24> ErrorTexts{{
    {"unknown_field",
     {"В таблице {table} нет поля «{field}» (её поля: {fields})",
      "{table} has no field '{field}' (its fields: {fields})"}},
    {"no_field_name", {"У условия нет имени поля", "A criterion without a field name"}},
    {"no_criterion", {"Заполните хотя бы одно поле", "Fill in at least one field"}},
    {"not_utf8",
     {"В запросе текст не в кодировке UTF-8", "The request holds text that is not UTF-8"}},
    {"not_cp866",
     {"В «{text}» есть знак, которого не может быть в справочнике: «{character}»",
      "'{text}' holds a character the directory cannot hold: '{character}'"}},
    {"value_too_long",
     {"Значение поля {field} длиной {length} знаков, а можно не больше {limit}",
      "The value of {field} is {length} characters long, at most {limit}"}},
    {"too_many_criteria", {"Условий можно не больше {limit}", "At most {limit} criteria"}},
    {"bad_limit",
     {"_limit — целое число от 1 до {limit}, а не «{value}»",
      "_limit is a whole number from 1 to {limit}, not '{value}'"}},
    {"bad_next",
     {"_next — номер, который дала предыдущая страница, а не «{value}»",
      "_next is the token a page gave, not '{value}'"}},
    {"bad_parameter",
     {"Параметр {parameter} задан неверно или не один раз",
      "The parameter {parameter} is wrong or given more than once"}},
    {"unknown_parameter", {"Нет параметра {parameter}", "No parameter {parameter}"}},
    {"bad_encoding", {"В адресе испорчен %-код", "The address holds a broken %-escape"}},
    {"no_table",
     {"Таблица справочника не найдена или не открывается",
      "The directory's table is missing or cannot be opened"}},
    {"engine_error", {"Ошибка при чтении таблицы {table}", "The table {table} could not be read"}},
    {"not_found", {"По этому адресу ничего нет", "Nothing is served at this address"}},
    {"method_not_allowed",
     {"Здесь отвечают только на GET и HEAD", "Only GET and HEAD are served here"}},
    {"payload_too_large", {"Тело запроса слишком велико", "The request's body is too large"}},
    {"uri_too_long", {"Адрес запроса слишком длинный", "The request's address is too long"}},
    {"header_too_large", {"Заголовок запроса слишком велик", "The request's header is too large"}},
    {"busy",
     {"Сервер занят; повторите через мгновение", "Every worker is busy; try again in a moment"}},
    {"server_error", {"Сбой сервера", "The server failed"}},
    {"bad_request", {"Запрос не удалось прочитать", "The request could not be read"}},
    {"no_answer", {"Сервер не отвечает", "The server does not answer"}},
    {"other_answer", {"Сервер ответил: {status}", "The server answered {status}"}},
}};

// An error's text with its details put in; a name without a detail stays as it stands.
std::string ErrorText(const TApiError& error, int language) {
  // A code without a text of its own says what its status says.
  const std::string_view general = error.Status >= 500 ? "server_error" : "bad_request";
  const TErrorText* found = nullptr;
  const TErrorText* fallback = nullptr;
  for (const TErrorText& known : ErrorTexts) {
    if (known.Code == error.Code) found = &known;
    if (known.Code == general) fallback = &known;
  }
  // The fallback is used without a null check, which holds because both general codes are in the
  // table. A code not listed there with status 503 reads as server_error, one with 404 as
  // bad_request.
  std::string_view text = (found != nullptr ? found : fallback)->Text[language];
  std::string out;
  // Copies the text up to each brace, then the detail. With limit 16, "At most {limit} criteria"
  // becomes "At most 16 criteria". What is put in goes straight to out and is not searched again,
  // so a value that holds braces itself stays as typed.
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    // A brace that is never closed ends the loop, and the rest is added below as it stands.
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const auto detail = error.Details.find(std::string(text.substr(open + 1, close - open - 1)));
    out.append(detail != error.Details.end() ? std::string_view(detail->second)
                                             : text.substr(open, close - open + 1));
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

// The error texts of a language as a JSON object by code, for the script.
std::string ErrorTextsJson(int language) {
  TJsonDocument document;
  // The placeholders go out unfilled, since the details are known only when an error comes.
  for (const TErrorText& known : ErrorTexts) document.Text(known.Code, known.Text[language]);
  std::string json = document.Dump();
  while (!json.empty() && json.back() == '\n') json.pop_back();
  return json;
}

// Replaces the first occurrence only, and returns the text unchanged where the key is missing:
// "{count} found" with 3 gives "3 found".
std::string Replaced(std::string text, std::string_view key, std::string_view value) {
  const std::size_t at = text.find(key);
  if (at != std::string::npos) text.replace(at, key.size(), value);
  return text;
}

// Changes A to Z alone, whatever the locale; bytes of Cyrillic letters pass through as they are.
std::string Lower(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A CP866 byte as the look-up compares it: upper-cased, Ё as Е.
uint8_t Folded(uint8_t b) {
  constexpr uint8_t CapitalYo = 0xF0;
  constexpr uint8_t CapitalYe = 0x85;
  const uint8_t upper = QueryUpperByte(b);
  return upper == CapitalYo ? CapitalYe : upper;
}

bool SameAt(std::string_view text, std::size_t at, std::string_view value) {
  // The subtraction is unsigned, so at must not lie beyond the end of text. The callers pass 0 or
  // a place where the value still fits. An empty value matches anywhere.
  if (text.size() - at < value.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (Folded(static_cast<uint8_t>(text[at + i])) != Folded(static_cast<uint8_t>(value[i]))) {
      return false;
    }
  }
  return true;
}

// A criterion as the rows mark it: the field (table name) and the value (CP866, upper-cased);
// anywhere only for the head criterion of the organisations.
struct TMarked {
  std::string Field;
  std::string Value;
  bool Anywhere = false;
};

// The records of a page as rows of the results table.
class THtmlRowWriter : public TRecordWriter {
 public:
  // Takes copies of the fields and the marks, so the writer does not depend on the listing head or
  // on the caller's list after it is made.
  THtmlRowWriter(const TListingHead& head, std::vector<TMarked> marks)
      : fields_(head.Fields), marks_(std::move(marks)) {}

  // Begin and End write nothing because the rows go into the template as one piece; the column
  // headings are gathered apart from them in PageResponse.
  void Begin(TOutputBuffer&) override {}

  void Write(TOutputBuffer& out, const TRecordValues& record) override {
    out.Append("<tr data-record=\"");
    out.Append(std::to_string(record.RecNo()));
    // Both strings begin with the quote that closes data-record, so a new attribute has to come
    // after it.
    out.Append(record.Deleted() ? "\" class=\"deleted\">" : "\">");
    for (std::size_t i = 0; i < record.Size(); ++i) {
      out.Append("<td>");
      // Values are matched to fields by position alone, so the record must hold its values in the
      // order of the listing's fields and no more of them than there are fields.
      Cell(out, fields_[i].Name, record[i]);
      out.Append("</td>");
    }
    out.Append("</tr>\n");
  }

  void End(TOutputBuffer&, int64_t, bool) override {}

 private:
  void Cell(TOutputBuffer& out, const std::string& field, const TValue& value) {
    std::string_view text = value.Text;
    // Declared outside the branch because text goes on pointing into it until the cell is written.
    std::string date;
    if (value.Kind == TValueKind::Date) {
      char buffer[32];
      // Year 1998, month 3, day 7 gives 1998-03-07. The result is plain ASCII, which is the same
      // in CP866, so it can be matched and converted like any other text.
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", value.Year, value.Month, value.Day);
      date = buffer;
      text = date;
    }
    for (const TMarked& mark : marks_) {
      // An empty value would match at the start of every cell and leave an empty mark there.
      if (mark.Field != field || mark.Value.empty()) continue;
      std::size_t at = std::string_view::npos;
      if (mark.Anywhere) {
        // Takes the leftmost match. The sum in the condition keeps the value inside the text: 3
        // bytes in a text of 5 are tried at 0, 1 and 2, and a value longer than the text is not
        // tried at all.
        for (std::size_t i = 0; i + mark.Value.size() <= text.size(); ++i) {
          if (SameAt(text, i, mark.Value)) {
            at = i;
            break;
          }
        }
      } else if (SameAt(text, 0, mark.Value)) {
        at = 0;
      }
      // No match for this criterion, so the next one on the same field gets its turn. The first
      // that matches marks the cell and ends the work, so a cell has at most one mark.
      if (at == std::string_view::npos) continue;
      // The text is cut while still in CP866, where a character is one byte and the match is as
      // long as the value. The same offsets would be wrong after conversion or escaping, where
      // characters grow.
      Put(out, text.substr(0, at));
      out.Append("<mark>");
      Put(out, text.substr(at, mark.Value.size()));
      out.Append("</mark>");
      Put(out, text.substr(at + mark.Value.size()));
      return;
    }
    Put(out, text);
  }

  void Put(TOutputBuffer& out, std::string_view cp866) {
    out.Append(HtmlEscaped(utf8_.Text(cp866)));
  }

  const std::vector<TShownField> fields_;
  const std::vector<TMarked> marks_;
  const TTextCoder utf8_;
};

std::string ColumnName(const std::string& field, int language) {
  const std::string name = Lower(field);
  for (const TFormField& f : PeopleFields) {
    if (f.Name == name) return std::string(f.Label[language]);
  }
  for (const TFormField& f : OrgFields) {
    if (f.Name == name) return std::string(f.Label[language]);
  }
  // A field with no label in either form is headed by its own name, which comes from the table and
  // so is converted and escaped, unlike the labels.
  return HtmlEscaped(TTextCoder().Text(field));
}

// The inputs of one table's criteria, holding the values of the look-up where it is of that
// table.
template <std::size_t N>
std::string FormFields(const std::array<TFormField, N>& fields, std::string_view mode,
                       const std::map<std::string, std::string>& values, int language) {
  std::string html;
  for (const TFormField& field : fields) {
    // The table's name is part of the id because both forms have adr, dom and tel, and an id may
    // occur only once in a page.
    const std::string id = "f-" + std::string(mode) + "-" + std::string(field.Name);
    const auto value = values.find(std::string(field.Name));
    // The value is what the user typed and stands inside a quoted attribute, so it has to be
    // escaped; the labels are constants of this program and are not.
    html += "<label for=\"" + id + "\">" + std::string(field.Label[language]) +
            "<input type=\"search\" id=\"" + id + "\" name=\"" + std::string(field.Name) +
            "\" value=\"" + (value != values.end() ? HtmlEscaped(value->second) : std::string()) +
            "\" autocomplete=\"off\" spellcheck=\"false\"></label>\n";
  }
  return html;
}

// Replaces each {{name}} in a single pass. A name without a part gives nothing, which lets
// PageResponse leave out attributes that do not apply. Parts are not searched in turn, so a user
// who types {{rows}} into a field sees just that. An opening pair that is never closed stays in
// the page with all that follows.
std::string Filled(std::string_view page, const std::map<std::string_view, std::string>& parts) {
  std::string out;
  out.reserve(page.size() + 4096);
  std::size_t at = 0;
  while (true) {
    const std::size_t open = page.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = page.find("}}", open);
    if (close == std::string_view::npos) break;
    out.append(page.substr(at, open - at));
    const auto part = parts.find(page.substr(open + 2, close - open - 2));
    if (part != parts.end()) out += part->second;
    at = close + 2;
  }
  out.append(page.substr(at));
  return out;
}

}  // namespace

TLanguage LanguageOf(std::string_view header) {
  // The language ranges with their weights; the first of the highest weight wins.
  double best = -1;
  bool english = false;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    // The header is shortened before the item is looked at, so every continue below still moves on
    // and the loop ends.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    double weight = 1;
    const std::size_t semicolon = item.find(';');
    if (semicolon != std::string_view::npos) {
      const std::size_t q = item.find("q=", semicolon);
      if (q != std::string_view::npos) {
        // Text that is no number gives 0 from strtod, and the range is then passed over just like
        // one with q=0.
        weight = std::strtod(std::string(item.substr(q + 2)).c_str(), nullptr);
      }
      item = item.substr(0, semicolon);
    }
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Only a strictly higher weight replaces the choice, which keeps the first of equals.
    // "ru;q=0.5, en-US" gives English, since 1 beats 0.5; "en, ru" gives English too, as ru only
    // equals it.
    if (item.empty() || weight <= 0 || weight <= best) continue;
    best = weight;
    // Three characters are enough to accept en and en-GB and to refuse a longer tag such as eng.
    // Any other language, or an empty header, ends in Russian.
    const std::string tag = Lower(item.substr(0, 3));
    english = tag == "en" || tag == "en-";
  }
  return english ? TLanguage::English : TLanguage::Russian;
}

// Both kinds of quote are replaced, so the result fits in text and in quoted attributes alike.
// UTF-8 passes through, since its longer characters have no ASCII bytes. Use it once per text: a
// second pass would turn &amp; into &amp;amp;.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The page is answered whether or not the look-up succeeds. A failure at any step clears ok and
// fills error, and the block at the end turns that into the status and the message, with the form
// still in place.
TResponse PageResponse(const TRequest& request, TService& service) {
  const int language = LanguageOf(request.AcceptLanguage) == TLanguage::English ? 1 : 0;
  const TTexts& texts = Texts[language];
  std::map<std::string_view, std::string> parts;
  parts["lang"] = language == 1 ? "en" : "ru";
  parts["title"] = texts.Title;
  parts["text_skip"] = texts.Skip;
  parts["text_form"] = texts.Form;
  parts["text_table"] = texts.Table;
  parts["text_people"] = texts.People;
  parts["text_orgs"] = texts.Orgs;
  parts["text_search"] = texts.Search;
  parts["text_results"] = texts.Results;
  parts["text_more"] = texts.More;
  parts["text_prompt"] = texts.Prompt;
  parts["text_found"] = texts.Found;
  parts["text_more_follow"] = texts.MoreFollow;
  parts["text_none"] = texts.None;
  parts["text_ms"] = texts.Ms;
  parts["text_failed"] = texts.Failed;
  parts["text_searching"] = texts.Searching;
  // JSON is full of quotes and some of the texts hold apostrophes, so this part is escaped
  // although it comes from constants.
  parts["text_errors"] = HtmlEscaped(ErrorTextsJson(language));
  // These three start out hidden, and each is cleared further down once there is something to
  // show. A path that stops early therefore leaves no empty table or link behind.
  parts["error_hidden"] = " hidden";
  parts["rows_hidden"] = " hidden";
  parts["more_hidden"] = " hidden";
  parts["status"] = texts.Prompt;

  TResponse response;
  response.ContentType = std::string(HtmlType);
  // The same address gives Russian or English by the request's header, so a cache must keep the
  // two apart.
  response.SetHeader("Vary", "Accept-Language");

  std::vector<TParam> params;
  std::string bad;
  TLookupParams lookup;
  TApiError error;
  bool ok = ParseQueryString(request.Query, params, bad);
  if (!ok) {
    // The parameters are not read in this case, so lookup keeps its defaults and the limit shown
    // is 100.
    error = {400, "bad_encoding", "the query string holds a broken %-escape", {}, {}};
  } else {
    ok = ReadLookupParams(params, TParamUse::Page, service.Settings().MaxRows, lookup, error);
  }
  const bool org = lookup.Query.OrgMode;
  parts["limit"] = std::to_string(lookup.Limit);
  parts["org"] = org ? "1" : "0";
  // The key itself depends on the mode. Its counterpart for the other table is never set, and
  // Filled then puts nothing in its place.
  parts[org ? "orgs_current" : "people_current"] = " aria-current=\"page\"";
  parts[org ? "people_off" : "orgs_off"] = " disabled hidden";

  // The values the form shows, by input name: as the address gives them, not as the look-up
  // compares them.
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < lookup.Query.Criteria.size(); ++i) {
    // Relies on GivenValues running parallel to Criteria. The alias is resolved and lowered to
    // reach the input's name; where two criteria name the same field, the form shows the later
    // one.
    values[Lower(FieldNameForAlias(lookup.Query.Criteria[i].Name))] = lookup.GivenValues[i];
  }
  const std::map<std::string, std::string> none;
  parts["fields_people"] = FormFields(PeopleFields, "people", org ? none : values, language);
  parts["fields_orgs"] = FormFields(OrgFields, "orgs", org ? values : none, language);

  // With no criteria there is nothing to look up: the page shows the form and the prompt.
  if (ok && !lookup.Query.Criteria.empty()) {
    std::vector<TMarked> marks;
    for (std::size_t i = 0; i < lookup.Query.Criteria.size(); ++i) {
      const TField& criterion = lookup.Query.Criteria[i];
      // Only the first criterion of an organisation look-up is marked anywhere in its cell, so the
      // order of the criteria matters here; the others are marked at the start.
      marks.push_back(
          {std::string(FieldNameForAlias(criterion.Name)), criterion.Value, org && i == 0});
    }
    std::vector<std::string> head;
    // The columns are known only when the service asks for a writer, so the headings are gathered
    // here as a side effect and read after LookupPage. The function holds references to locals and
    // must not be kept beyond this call. Being run twice would double the headings.
    const TWriterMaker make = [&](const TListingHead& listing, const TJsonPage&) {
      for (const TShownField& field : listing.Fields) {
        head.push_back("<th scope=\"col\" data-field=\"" +
                       HtmlEscaped(TTextCoder().Text(field.Name)) + "\">" +
                       ColumnName(field.Name, language) + "</th>");
      }
      return std::make_unique<THtmlRowWriter>(listing, marks);
    };
    TOutputBuffer out;
    TPageOutcome outcome;
    // Reuses ok, so a failed look-up falls through to the error block below and none of its rows
    // reach the page.
    ok = service.LookupPage(lookup, make, out, outcome, error);
    if (ok) {
      response.Records = outcome.Count;
      std::string columns;
      for (const std::string& cell : head) columns += cell;
      parts["head"] = columns;
      parts["rows"] = std::string(out.View());
      if (outcome.Count > 0) parts["rows_hidden"].clear();
      std::string status =
          outcome.Count == 0
              ? std::string(texts.None)
              : Replaced(std::string(outcome.Truncated ? texts.MoreFollow : texts.Found), "{count}",
                         std::to_string(outcome.Count));
      char ms[32];
      // One decimal is shown, so 12.34 becomes 12.3.
      std::snprintf(ms, sizeof ms, "%.1f", outcome.QueryMs);
      status += " · " + Replaced(std::string(texts.Ms), "{ms}", ms);
      parts["status"] = HtmlEscaped(status);
      if (outcome.Next) {
        // The link to the next page repeats all parameters but the old _next and then adds the new
        // one, so criteria, limit and table carry over. Keeping the old one would give the
        // parameter twice.
        std::vector<TParam> following;
        for (const TParam& param : params) {
          if (param.Name != "_next") following.push_back(param);
        }
        following.push_back({"_next", std::to_string(*outcome.Next)});
        // The ampersands between the parameters must be escaped as well, since the address stands
        // in HTML.
        parts["more_href"] = HtmlEscaped("/?" + QueryStringOf(following));
        parts["next"] = std::to_string(*outcome.Next);
        parts["more_hidden"].clear();
      }
    }
  }
  if (!ok) {
    response.Status = error.Status;
    parts["status"] = texts.Failed;
    // An error's details can repeat what the user typed, so the text is escaped after they have
    // been put in.
    parts["error"] = HtmlEscaped(ErrorText(error, language));
    parts["error_hidden"].clear();
  }
  response.Body = Filled(PageTemplate(), parts);
  return response;
}

bool IsPageAsset(std::string_view path) {
  return path == "/page.css" || path == "/page.js";
}

// Any path other than the style sheet gets the script, so the caller has to ask IsPageAsset first,
// and a new asset must be added to both functions. With no-cache a browser may keep its copy but
// has to check with the server before using it again.
TResponse PageAsset(std::string_view path) {
  TResponse response;
  if (path == "/page.css") {
    response.ContentType = "text/css; charset=utf-8";
    response.Body = std::string(PageStyle());
  } else {
    response.ContentType = "text/javascript; charset=utf-8";
    response.Body = std::string(PageScript());
  }
  // The files change only with the program.
  response.SetHeader("Cache-Control", "no-cache");
  return response;
}

}  // namespace telq::web
