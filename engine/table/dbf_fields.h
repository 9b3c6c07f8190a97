// The table's fields: field look-up, field values and memo links, on the table's file
// (dbf_file.h). Its slots follow the file's.
//
// The members are defined in
//   table_build.cc      building and closing, finding fields, a field's name, type and layout
//   navigation.cc       BlankRecord
//   record_writing.cc   DeleteRecord and RecallRecord
//   field_values.cc     the field values of the current record: texts, dates, numbers, logicals
//   line_spans.cc       FieldBytesAt, a listing line's fields in one call
//   memo_link.cc        the memo fields: a memo object per field, its memo loaded and saved
// and here, inline, what every field access passes through: FieldAt and FieldBytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/build.h"
#include "engine/support/char_tables.h"
#include "engine/table/dbf_file.h"
#include "engine/table/line_spans.h"
#include "engine/table/table_types.h"

namespace telq {

class TDbfFields : public TDbfFile {
 public:
  TDbfFields(const std::string& fileName, uint8_t openMode);
  ~TDbfFields() override;

  bool Close() override;

  // Slots 28-61.
  virtual TFieldDesc* FieldByName(const std::string& name);
  virtual void BlankRecord();
  virtual int32_t DateNumberByName(const std::string& name);
  virtual int32_t DateNumber(TFieldNo n);
  virtual bool SetDateNumberByName(const std::string& name, int32_t date);
  virtual bool SetDateNumber(TFieldNo n, int32_t date);
  virtual bool DeleteRecord();
  virtual std::string RawTextByName(const std::string& name);
  virtual std::string RawText(TFieldNo n);
  virtual bool SetRawTextByName(const std::string& name, const std::string& text);
  virtual bool SetRawText(TFieldNo n, const std::string& text);
  virtual uint8_t FieldDecimals(TFieldNo n);
  virtual uint32_t FieldLength(TFieldNo n);
  virtual uint32_t FieldOffset(TFieldNo n);
  virtual std::string FieldName(TFieldNo n);
  virtual char FieldTypeOf(TFieldNo n);
  virtual int32_t ExternalFunction(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5);
  virtual bool LogicalByName(const std::string& name);
  virtual bool Logical(TFieldNo n);
  virtual bool SetLogicalByName(const std::string& name, bool value);
  virtual bool SetLogical(TFieldNo n, bool value);
  virtual bool LoadMemoByName(const std::string& name);
  virtual bool LoadMemo(TFieldNo n);
  virtual bool SaveMemoByName(const std::string& name);
  virtual bool SaveMemo(TFieldNo n);
  virtual long double NumberByName(const std::string& name);
  virtual long double Number(TFieldNo n);
  virtual bool SetNumberByName(const std::string& name, long double value);
  virtual bool SetNumber(TFieldNo n, long double value);
  virtual std::string FieldTextByName(const std::string& name);
  virtual std::string FieldText(TFieldNo n);
  virtual bool SetFieldTextByName(const std::string& name, const std::string& text);
  virtual bool SetFieldText(TFieldNo n, const std::string& text);
  virtual bool RecallRecord();

  // Plain operations.
  // Finds a field case-blind; n is FieldCount + 1 when there is none.
  bool FindField(const std::string& name, TFieldNo& n);
  TFieldDesc* FieldOfType(const std::string& name, char wanted);
  // The descriptor of field n, or none when n is out of range; sets LastField when in range.
  TFieldDesc* FieldAt(TFieldNo n);
  // The field's stored bytes up to its width or its first NUL, without copying.
  std::string_view FieldBytes(const TFieldDesc& field) const;
  // FieldAt and FieldBytes of each of numbers in turn into values, which has room for as many
  // (none for a number out of range): a listing line's fields in one call. Where the fields lie
  // is worked out once for the numbers of the last call and kept while the layout stands
  // (TLineSpans).
  void FieldBytesAt(std::span<const uint16_t> numbers, std::string_view* values);
  std::string CopyFieldText(const TFieldDesc& field) const;
  void StoreFieldText(TFieldDesc& field, std::string_view text);
  TMemoFile* MemoOf(TFieldNo n);
  int32_t MemoLineCount(TFieldNo n);
  std::string MemoLine(TFieldNo n, int32_t i);

  bool MemoExpected = false;
  TFieldDesc* LastField = nullptr;

 private:
  // The descriptors' names as FindField compares them, made on its first use.
  std::vector<std::array<uint8_t, TerminatedNameSize>> foldedNames_;
  TLineSpans lineSpans_;
};

// The small steps of every field access, defined here so that callers in other files inline
// them.
inline TFieldDesc* TDbfFields::FieldAt(TFieldNo n) {
  if (n < 1 || n > FieldCount) return nullptr;
  LastField = &Fields[static_cast<std::size_t>(n - 1)];
  return LastField;
}

inline std::string_view TDbfFields::FieldBytes(const TFieldDesc& field) const {
  const TFieldSpan span = FieldSpan(field);
  if (span.Size == 0) return {};
  return TextBeforeNul({reinterpret_cast<const char*>(Record.data()) + span.Start, span.Size});
}

}  // namespace telq
