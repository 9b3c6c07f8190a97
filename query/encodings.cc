#include "query/encodings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "query/json.h"

namespace telq {

namespace {

constexpr std::array<std::string_view, 5> Names = {"table", "tsv", "csv", "json", "jsonl"};
constexpr std::array<TFormat, 5> Formats = {TFormat::Table, TFormat::Tsv, TFormat::Csv,
                                            TFormat::Json, TFormat::Jsonl};

// The position of the first byte of text that special takes, npos for none: one pass over
// values that mostly hold none.
template <class TSpecial>
std::size_t FirstOf(std::string_view text, TSpecial special) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (special(static_cast<unsigned char>(text[i]))) return i;
  }
  return std::string_view::npos;
}

bool IsCsvSpecial(unsigned char c) {
  return c == ',' || c == '"' || (c < 0x20 && (c == '\n' || c == '\r'));
}

// The mark of a deleted record in the text formats.
constexpr std::string_view DeletedMark = "*";

// The texts of a record in the text formats: each shown field's text, then the deleted mark.
template <class TEach>
void EachText(const TRecordValues& record, bool withDeleted, TEach each) {
  for (std::size_t i = 0; i < record.Size(); ++i) each(i, record[i].Text);
  if (withDeleted) each(record.Size(), record.Deleted() ? DeletedMark : std::string_view());
}

// The column names of the text formats, CP866.
std::vector<std::string> ColumnNames(const TListingHead& head) {
  std::vector<std::string> names;
  for (const TShownField& field : head.Fields) names.push_back(field.Name);
  if (head.WithDeleted) names.emplace_back(DeletedFieldName);
  return names;
}

// One record a line, the values in columns two blanks apart, each as wide as its field's texts
// (or its name) can be; trailing blanks trimmed. Line ends and other control bytes of a value
// show as blanks, so that a line stays a line and a terminal only shows text.
class TTableWriter : public TRecordWriter {
 public:
  TTableWriter(const TListingHead& head, const TTextCoder& coder)
      : coder_(coder.WithBlankControls()),
        headerLine_(head.HeaderLine),
        withDeleted_(head.WithDeleted),
        names_(ColumnNames(head)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::size_t width = i < head.Fields.size() ? head.Fields[i].TextWidth : 1;
      widths_.push_back(std::max(width, names_[i].size()));
    }
  }

  void Begin(TOutputBuffer& out) override {
    if (!headerLine_) return;
    const std::size_t start = out.Size();
    for (std::size_t i = 0; i < names_.size(); ++i) Column(out, i, names_[i]);
    out.TrimBlanksFrom(start);
    out.Push('\n');
  }

  void Write(TOutputBuffer& out, const TRecordValues& record) override {
    const std::size_t start = out.Size();
    EachText(record, withDeleted_,
             [&](std::size_t i, std::string_view text) { Column(out, i, text); });
    out.TrimBlanksFrom(start);
    out.Push('\n');
  }

  void End(TOutputBuffer&, int64_t, bool) override {}

 private:
  void Column(TOutputBuffer& out, std::size_t i, std::string_view text) {
    coder_.Append(out, text);
    if (i + 1 < widths_.size()) {
      const std::size_t width = widths_[i] + 2;
      out.PushRepeated(' ', text.size() < width ? width - text.size() : 2);
    }
  }

  const TTextCoder coder_;
  bool headerLine_;
  bool withDeleted_;
  std::vector<std::string> names_;
  std::vector<std::size_t> widths_;
};

// A header line, then one record a line. TSV: values a tab apart, a tab, a line end or a
// backslash inside a value written as \t, \n (\r), \\ (the coder's own escapes, so that a value
// is one pass). CSV, RFC 4180: values a comma apart, in quotes where a value holds a comma, a
// quote or a line end (its quotes doubled); lines end in LF, as every format here.
class TSeparatedWriter : public TRecordWriter {
 public:
  TSeparatedWriter(const TListingHead& head, const TTextCoder& coder, bool csv)
      : coder_(csv ? coder : coder.WithTsvEscapes()),
        csv_(csv),
        withDeleted_(head.WithDeleted),
        names_(ColumnNames(head)) {}

  void Begin(TOutputBuffer& out) override {
    for (std::size_t i = 0; i < names_.size(); ++i) Value(out, i, names_[i]);
    out.Push('\n');
  }

  void Write(TOutputBuffer& out, const TRecordValues& record) override {
    EachText(record, withDeleted_,
             [&](std::size_t i, std::string_view text) { Value(out, i, text); });
    out.Push('\n');
  }

  void End(TOutputBuffer&, int64_t, bool) override {}

 private:
  void Value(TOutputBuffer& out, std::size_t i, std::string_view text) {
    if (i > 0) out.Push(csv_ ? ',' : '\t');
    if (!csv_ || FirstOf(text, IsCsvSpecial) == std::string_view::npos) {
      coder_.Append(out, text);
      return;
    }
    out.Push('"');
    for (;;) {
      const std::size_t quote = text.find('"');
      coder_.Append(out, text.substr(0, quote));
      if (quote == std::string_view::npos) break;
      out.Append("\"\"");
      text.remove_prefix(quote + 1);
    }
    out.Push('"');
  }

  const TTextCoder coder_;
  bool csv_;
  bool withDeleted_;
  std::vector<std::string> names_;
};

}  // namespace

std::span<const std::string_view> FormatNames() {
  return Names;
}

bool FormatOfName(std::string_view name, TFormat& format) {
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (Names[i] == name) {
      format = Formats[i];
      return true;
    }
  }
  return false;
}

std::unique_ptr<TRecordWriter> MakeRecordWriter(TFormat format, const TListingHead& head,
                                                const TTextCoder& coder) {
  switch (format) {
    case TFormat::Table:
      return std::make_unique<TTableWriter>(head, coder);
    case TFormat::Tsv:
      return std::make_unique<TSeparatedWriter>(head, coder, false);
    case TFormat::Csv:
      return std::make_unique<TSeparatedWriter>(head, coder, true);
    case TFormat::Json:
      return MakeJsonWriter(head, false);
    case TFormat::Jsonl:
      return MakeJsonWriter(head, true);
  }
  return nullptr;
}

}  // namespace telq
