// The one file that includes nlohmann-json. A record's object is built once, with its keys in
// the order shown, and each record only sets its values, so that a record takes no memory once
// its texts have had room; its serializer writes straight into the output, each value of a
// record, between its keys as the library wrote them once.
#include "query/json.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace telq {

namespace {

using TJson = nlohmann::ordered_json;

// The serializer's output: the listing's buffer.
class TBufferAdapter : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit TBufferAdapter(TOutputBuffer*& out) : out_(out) {}
  void write_character(char c) override { out_->Push(c); }
  void write_characters(const char* s, std::size_t length) override { out_->Append({s, length}); }

 private:
  TOutputBuffer*& out_;
};

using TSerializer = nlohmann::detail::serializer<TJson>;

class TJsonWriter : public TRecordWriter {
 public:
  TJsonWriter(const TListingHead& head, bool lines, const TJsonPage* page = nullptr)
      : lines_(lines),
        page_(page),
        withDeleted_(head.WithDeleted),
        table_(head.Table),
        serializer_(std::make_shared<TBufferAdapter>(out_), ' ',
                    // A table named in bytes that are no UTF-8 is still written as JSON.
                    nlohmann::detail::error_handler_t::replace) {
    TJson fields = TJson::array();
    for (const TShownField& field : head.Fields) {
      const std::string name = utf8_.Text(field.Name);
      fields.push_back(name);
      record_[name] = nullptr;
    }
    fields_ = std::move(fields);
    record_[std::string(RecordFieldName)] = 0;
    if (withDeleted_) record_[std::string(DeletedFieldName)] = false;
    // The values by field, found once: the object gains no key after this.
    for (const TShownField& field : head.Fields) {
      values_.push_back(&record_[utf8_.Text(field.Name)]);
    }
    spares_.resize(values_.size());
    recordNo_ = &record_[std::string(RecordFieldName)];
    if (withDeleted_) deleted_ = &record_[std::string(DeletedFieldName)];
    // Each member's key as the library writes it in the object, with what stands before it: the
    // same bytes for every record, so they are written once here and copied after.
    for (const auto& member : record_.items()) {
      std::string key = keys_.empty() ? "{" : ",";
      key += TJson(member.key()).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
      key += ':';
      keys_.push_back(std::move(key));
    }
  }

  void Begin(TOutputBuffer& out) override {
    if (lines_) return;
    // The document's head as the library writes it, up to the records' opening bracket.
    TJson head = TJson::object();
    head["table"] = table_;
    head["fields"] = fields_;
    head["records"] = TJson::array();
    const std::string text = head.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    // text ends in "[]}".
    out.Append(std::string_view(text).substr(0, text.size() - 2));
  }

  void Write(TOutputBuffer& out, const TRecordValues& record) override {
    for (std::size_t i = 0; i < values_.size(); ++i) Put(i, record[i]);
    *recordNo_ = record.RecNo();
    if (deleted_ != nullptr) *deleted_ = record.Deleted();
    if (!lines_) out.Append(written_ == 0 ? "\n" : ",\n");
    // The object as the library writes it, member by member: the keys' bytes written once
    // beforehand, each value by the library.
    out_ = &out;
    std::size_t i = 0;
    for (const TJson& value : record_) {
      out.Append(keys_[i++]);
      serializer_.dump(value, false, false, 0);
    }
    out.Push('}');
    if (lines_) out.Push('\n');
    ++written_;
  }

  void End(TOutputBuffer& out, int64_t count, bool truncated) override {
    if (lines_) return;
    if (written_ != 0) out.Push('\n');
    TJson tail = TJson::object();
    tail["count"] = count;
    tail["truncated"] = truncated;
    if (page_ != nullptr) {
      tail["next"] = page_->Next ? TJson(std::to_string(*page_->Next)) : TJson(nullptr);
      tail["query_ms"] = page_->QueryMs;
    }
    out.Append("],");
    const std::string text = tail.dump();
    // The tail's members, without its opening brace.
    out.Append(std::string_view(text).substr(1));
    out.Push('\n');
  }

 private:
  void Put(std::size_t i, const TValue& value) {
    TJson& slot = *values_[i];
    switch (value.Kind) {
      case TValueKind::Null:
        // A text gives way to null by going aside, to come back with its room.
        if (slot.is_string()) std::swap(slot, spares_[i]);
        slot = nullptr;
        return;
      case TValueKind::Integer:
        slot = value.Integer;
        return;
      case TValueKind::Real:
        slot = value.Real;
        return;
      case TValueKind::Logical:
        slot = value.Logical;
        return;
      case TValueKind::Text: {
        std::string& text = TextOf(slot, spares_[i]);
        utf8_.Append(text, value.Text);
        return;
      }
      case TValueKind::Date: {
        char date[16];
        const int size = std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{value.Year},
                                       unsigned{value.Month}, unsigned{value.Day});
        TextOf(slot, spares_[i]).assign(date, static_cast<std::size_t>(size));
        return;
      }
    }
  }

  // The slot's text, emptied, keeping its room where it or its spare held a text before.
  static std::string& TextOf(TJson& slot, TJson& spare) {
    if (!slot.is_string()) {
      if (spare.is_string()) {
        std::swap(slot, spare);
      } else {
        slot = std::string();
      }
    }
    std::string& text = slot.get_ref<std::string&>();
    text.clear();
    return text;
  }

  const bool lines_;
  const TJsonPage* const page_;
  const bool withDeleted_;
  const std::string table_;
  const TTextCoder utf8_;
  TOutputBuffer* out_ = nullptr;
  TSerializer serializer_;
  TJson fields_;
  TJson record_ = TJson::object();
  std::vector<TJson*> values_;
  // Beside each value, the text it held while it is null.
  std::vector<TJson> spares_;
  TJson* recordNo_ = nullptr;
  TJson* deleted_ = nullptr;
  std::vector<std::string> keys_;
  int64_t written_ = 0;
};

}  // namespace

std::unique_ptr<TRecordWriter> MakeJsonWriter(const TListingHead& head, bool lines) {
  return std::make_unique<TJsonWriter>(head, lines);
}

std::unique_ptr<TRecordWriter> MakeJsonPageWriter(const TListingHead& head, const TJsonPage& page) {
  return std::make_unique<TJsonWriter>(head, false, &page);
}

struct TJsonDocument::TTree {
  TJson Root = TJson::object();
  // The values open for members, the document's object first.
  std::vector<TJson*> Open{&Root};

  // The slot of a new member of the value open last.
  TJson& Slot(std::string_view key) {
    TJson& open = *Open.back();
    if (open.is_array()) {
      open.push_back(nullptr);
      return open.back();
    }
    return open[std::string(key)];
  }
};

TJsonDocument::TJsonDocument() : tree_(std::make_unique<TTree>()) {}
TJsonDocument::~TJsonDocument() = default;

TJsonDocument& TJsonDocument::Open(std::string_view key) {
  TJson& slot = tree_->Slot(key);
  slot = TJson::object();
  tree_->Open.push_back(&slot);
  return *this;
}

TJsonDocument& TJsonDocument::OpenArray(std::string_view key) {
  TJson& slot = tree_->Slot(key);
  slot = TJson::array();
  tree_->Open.push_back(&slot);
  return *this;
}

TJsonDocument& TJsonDocument::Close() {
  if (tree_->Open.size() > 1) tree_->Open.pop_back();
  return *this;
}

TJsonDocument& TJsonDocument::Text(std::string_view key, std::string_view utf8) {
  tree_->Slot(key) = std::string(utf8);
  return *this;
}

TJsonDocument& TJsonDocument::Integer(std::string_view key, int64_t value) {
  tree_->Slot(key) = value;
  return *this;
}

TJsonDocument& TJsonDocument::Real(std::string_view key, double value) {
  tree_->Slot(key) = value;
  return *this;
}

TJsonDocument& TJsonDocument::Logical(std::string_view key, bool value) {
  tree_->Slot(key) = value;
  return *this;
}

TJsonDocument& TJsonDocument::Null(std::string_view key) {
  tree_->Slot(key) = nullptr;
  return *this;
}

std::string TJsonDocument::Dump() const {
  return tree_->Root.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
}

}  // namespace telq
