/*
 * Collects the parts of a .DBF image through chained setters and lays them out only when Bytes is
 * called, beside small helpers for temporary directories and whole-file reads and writes. The
 * setters just store, so header overrides, pokes and the cut may be given before or after the
 * records. Fields may not: Record fits its values to the fields known at that moment. Bytes joins
 * header, descriptors, records, end mark and tail, then applies the pokes and last the cut. It
 * leaves the builder unchanged, so one builder can be extended and laid out again.
 */
#include "tests/helpers/dbf_builder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/base/byte_order.h"
#include "engine/build.h"
#include "engine/platform/platform.h"

namespace telq::test {

TTempDir::TTempDir() {
  // Paths are joined with the host's own separator, so they compare equal to the engine's full
  // names on every host.
  const char separator = IsNameDelimiter('/') ? '/' : '\\';
  std::string base = testing::TempDir();
  if (base.empty() || !IsNameDelimiter(base.back())) base += separator;
  std::string pattern = base + "telq_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in NUL.
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = std::string(buffer.data()) + separator;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // The error_code overload puts a failed removal into ignored, where an exception leaving the
  // destructor would end the program.
  std::filesystem::remove_all(path_, ignored);
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void OverwriteBytes(const std::string& path, int64_t position, const std::string& bytes) {
  // Opening for both in and out keeps the existing bytes and fails when the file is missing; that
  // failure surfaces in the check at the end.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(position));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first lets the check below see a write that failed on its way out of the buffer.
  file.flush();
  if (!file) throw std::runtime_error("cannot overwrite " + path);
}

uint32_t SpecWidth(const TFieldSpec& field) {
  // Length 44 and Decimals 1 make 44 + 256 * 1 = 300 under IsW32, and 44 otherwise.
  if (IsW32 && field.Type == 'C') return field.Length + 256u * field.Decimals;
  return field.Length;
}

std::string Le16(uint16_t value) {
  std::string bytes(2, '\0');
  StoreLe16(bytes.data(), value);
  return bytes;
}

std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  StoreLe32(bytes.data(), value);
  return bytes;
}

TDbfBuilder& TDbfBuilder::Version(uint8_t version) {
  version_ = version;
  return *this;
}

TDbfBuilder& TDbfBuilder::Date(uint8_t year, uint8_t month, uint8_t day) {
  year_ = year;
  month_ = month;
  day_ = day;
  return *this;
}

TDbfBuilder& TDbfBuilder::CountInHeader(uint32_t count) {
  countInHeader_ = count;
  return *this;
}

TDbfBuilder& TDbfBuilder::HeaderLength(uint16_t length) {
  headerLength_ = length;
  return *this;
}

TDbfBuilder& TDbfBuilder::RecordLength(uint16_t length) {
  recordLength_ = length;
  return *this;
}

TDbfBuilder& TDbfBuilder::Flags(uint8_t flags) {
  flags_ = flags;
  return *this;
}

TDbfBuilder& TDbfBuilder::Stamp(uint32_t stamp) {
  stamp_ = stamp;
  return *this;
}

TDbfBuilder& TDbfBuilder::Field(const std::string& name, char type, uint8_t length,
                                uint8_t decimals) {
  fields_.push_back({name, type, length, decimals});
  return *this;
}

TDbfBuilder& TDbfBuilder::WideChar(const std::string& name, uint32_t width) {
  return Field(name, 'C', static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8));
}

TDbfBuilder& TDbfBuilder::Record(const std::vector<std::string>& values, bool deleted) {
  std::string bytes(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::string value = i < values.size() ? values[i] : std::string();
    // resize both pads and cuts: in a field 4 wide, "5" gets three blanks behind it and "12345"
    // loses its last digit.
    value.resize(SpecWidth(fields_[i]), ' ');
    bytes += value;
  }
  records_.push_back(std::move(bytes));
  return *this;
}

TDbfBuilder& TDbfBuilder::RawRecord(const std::string& bytes) {
  records_.push_back(bytes);
  return *this;
}

TDbfBuilder& TDbfBuilder::EndMark(bool on) {
  endMark_ = on;
  return *this;
}

TDbfBuilder& TDbfBuilder::Tail(const std::string& bytes) {
  tail_ += bytes;
  return *this;
}

TDbfBuilder& TDbfBuilder::Poke(std::size_t position, uint8_t byte) {
  return Poke(position, std::string(1, static_cast<char>(byte)));
}

TDbfBuilder& TDbfBuilder::Poke(std::size_t position, const std::string& bytes) {
  pokes_.emplace_back(position, bytes);
  return *this;
}

TDbfBuilder& TDbfBuilder::Cut(std::size_t size) {
  cut_ = size;
  return *this;
}

uint16_t TDbfBuilder::ComputedHeaderLength() const {
  std::size_t length = 32 + 32 * fields_.size() + 1;
  // Version 0x30 has 263 more bytes behind the end byte of the descriptors; Bytes writes the same
  // number, and the two must stay equal.
  if (version_ == 0x30) length += 263;
  return static_cast<uint16_t>(length);
}

uint16_t TDbfBuilder::ComputedRecordLength() const {
  std::size_t length = 1;
  for (const TFieldSpec& field : fields_) length += SpecWidth(field);
  return static_cast<uint16_t>(length);
}

uint16_t TDbfBuilder::HeaderLengthValue() const {
  return headerLength_.value_or(ComputedHeaderLength());
}

uint16_t TDbfBuilder::RecordLengthValue() const {
  return recordLength_.value_or(ComputedRecordLength());
}

std::size_t TDbfBuilder::RecordPosition(int32_t n) const {
  // With a header of 193 bytes and records of 34, record 2 starts at 193 + 34 = 227. n must be at
  // least 1.
  return HeaderLengthValue() + static_cast<std::size_t>(n - 1) * RecordLengthValue();
}

std::string TDbfBuilder::Bytes() const {
  std::string out;
  out += static_cast<char>(version_);
  out += static_cast<char>(year_);
  out += static_cast<char>(month_);
  out += static_cast<char>(day_);
  out += Le32(countInHeader_.value_or(static_cast<uint32_t>(records_.size())));
  out += Le16(HeaderLengthValue());
  out += Le16(RecordLengthValue());
  out += std::string(4, '\0');
  out += Le32(stamp_);
  out += std::string(8, '\0');
  // The values before this one fill 28 bytes, so the flags land at offset 28 and the three zeros
  // complete the 32-byte header.
  out += static_cast<char>(flags_);
  out += std::string(3, '\0');

  for (const TFieldSpec& field : fields_) {
    std::string descriptor(32, '\0');
    // The cap of 11 bytes keeps a long name off the type at byte 11; a shorter name leaves zeros
    // behind it.
    std::copy_n(field.Name.begin(), std::min<std::size_t>(field.Name.size(), 11),
                descriptor.begin());
    descriptor[11] = field.Type;
    descriptor[16] = static_cast<char>(field.Length);
    descriptor[17] = static_cast<char>(field.Decimals);
    out += descriptor;
  }
  out += '\x0D';
  if (version_ == 0x30) out += std::string(263, '\0');

  // An overridden header length moves the records: pad with zeros or cut the descriptor area
  // (never the 32 bytes of the header itself).
  out.resize(std::max<std::size_t>(HeaderLengthValue(), 32), '\0');

  for (const std::string& record : records_) out += record;
  if (endMark_) out += '\x1A';
  out += tail_;

  // Pokes run in the order they were added, so a later one wins where two overlap.
  for (const auto& [position, bytes] : pokes_) {
    if (out.size() < position + bytes.size()) out.resize(position + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(position));
  }
  // The cut comes last and only shrinks, so a poke beyond it cannot lengthen the file again.
  if (cut_ && *cut_ < out.size()) out.resize(*cut_);
  return out;
}

std::string TDbfBuilder::WriteTo(const TTempDir& dir, const std::string& name) const {
  return WriteBytes(dir.File(name), Bytes());
}

}  // namespace telq::test
