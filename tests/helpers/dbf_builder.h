// Builds .DBF files byte by byte in the tests, so that each test shows the bytes it depends on.
//
//   TDbfBuilder b;
//   b.Field("FAM", 'C', 10).Field("DOM", 'N', 4).Record({"IVANOV", "  12"});
//   std::string path = b.WriteTo(dir, "t.dbf");
//
// Header length and record length are computed from the fields unless overridden; widths follow
// the build's rule (a 'C' field is Length + 256 * Decimals wide in the Win32 program). Overrides
// (Poke, Cut, Tail) act on the finished bytes, so any byte can be corrupted on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telq::test {

// A directory under testing::TempDir(), removed with everything in it at the end of its life.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The directory, with a trailing separator.
  const std::string& Path() const { return path_; }
  // The path of a file in the directory.
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Writes bytes to a file (created or emptied); answers the path.
std::string WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Writes bytes over the file's own at position, as another program would, leaving the rest.
void OverwriteBytes(const std::string& path, int64_t position, const std::string& bytes);

struct TFieldSpec {
  std::string Name;  // at most 11 bytes; NUL-padded in the file
  char Type = 'C';
  uint8_t Length = 0;
  uint8_t Decimals = 0;
};

// The width of a field by the build's rule.
uint32_t SpecWidth(const TFieldSpec& field);

class TDbfBuilder {
 public:
  TDbfBuilder() = default;

  // Header.
  TDbfBuilder& Version(uint8_t version);
  TDbfBuilder& Date(uint8_t year, uint8_t month, uint8_t day);
  // Header bytes 4-7; by default the number of records added.
  TDbfBuilder& CountInHeader(uint32_t count);
  // An overridden header length pads the descriptor area with zeros or cuts it (the 32 bytes
  // of the header always stay); the records follow at that length (at 32 when it is below).
  TDbfBuilder& HeaderLength(uint16_t length);
  TDbfBuilder& RecordLength(uint16_t length);
  TDbfBuilder& Flags(uint8_t flags);   // header byte 28
  TDbfBuilder& Stamp(uint32_t stamp);  // header bytes 16-19

  // Field descriptors, in order.
  TDbfBuilder& Field(const std::string& name, char type, uint8_t length, uint8_t decimals = 0);
  // A 'C' field of a given width, split into Length and Decimals as the Win32 program reads it.
  TDbfBuilder& WideChar(const std::string& name, uint32_t width);

  // Records. Values are padded with blanks (or cut) to the width of each field; missing
  // values are blanks. RawRecord adds the bytes as they are, deletion flag included.
  TDbfBuilder& Record(const std::vector<std::string>& values, bool deleted = false);
  TDbfBuilder& RawRecord(const std::string& bytes);

  // The 0x1A byte behind the last record (on by default).
  TDbfBuilder& EndMark(bool on);
  // Bytes appended after everything else.
  TDbfBuilder& Tail(const std::string& bytes);
  // Overwrites bytes of the finished file at a position, growing it with zeros when needed.
  TDbfBuilder& Poke(std::size_t position, uint8_t byte);
  TDbfBuilder& Poke(std::size_t position, const std::string& bytes);
  // Cuts the finished file to a size.
  TDbfBuilder& Cut(std::size_t size);

  // What the lengths come to (overrides included).
  uint16_t HeaderLengthValue() const;
  uint16_t RecordLengthValue() const;
  uint16_t ComputedHeaderLength() const;
  uint16_t ComputedRecordLength() const;
  // File position of record n (1-based) and of descriptor i (1-based).
  std::size_t RecordPosition(int32_t n) const;
  static std::size_t DescriptorPosition(int32_t i) {
    return 32 + 32 * static_cast<std::size_t>(i - 1);
  }
  const std::vector<TFieldSpec>& Fields() const { return fields_; }

  std::string Bytes() const;
  // Writes the file into dir under name; answers its path.
  std::string WriteTo(const TTempDir& dir, const std::string& name) const;

 private:
  uint8_t version_ = 0x03;
  uint8_t year_ = 24, month_ = 1, day_ = 15;
  std::optional<uint32_t> countInHeader_;
  std::optional<uint16_t> headerLength_;
  std::optional<uint16_t> recordLength_;
  uint8_t flags_ = 0;
  uint32_t stamp_ = 0;
  std::vector<TFieldSpec> fields_;
  std::vector<std::string> records_;
  bool endMark_ = true;
  std::string tail_;
  std::vector<std::pair<std::size_t, std::string>> pokes_;
  std::optional<std::size_t> cut_;
};

// Little-endian helpers for tests that poke numbers.
std::string Le16(uint16_t value);
std::string Le32(uint32_t value);

}  // namespace telq::test
