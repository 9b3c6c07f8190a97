// The bytes a front end has made and not yet handed on: one block that keeps its room from one
// record to the next, so that an encoding only stores bytes once it has grown to its size.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace telq {

class TOutputBuffer {
 public:
  // Room for count more bytes behind what the buffer holds; Advance says how many were written.
  char* Room(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return data_.get() + size_;
  }
  void Advance(std::size_t count) { size_ += count; }

  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Push(char c) {
    *Room(1) = c;
    ++size_;
  }
  void PushRepeated(char c, std::size_t count) {
    if (count == 0) return;
    std::memset(Room(count), c, count);
    size_ += count;
  }
  // Drops the blanks at the end, but none before position from.
  void TrimBlanksFrom(std::size_t from) {
    while (size_ > from && data_[size_ - 1] == ' ') --size_;
  }

  std::size_t Size() const { return size_; }
  std::string_view View() const { return {data_.get(), size_}; }
  // Empties the buffer; its room stays.
  void Clear() { size_ = 0; }

 private:
  void Grow(std::size_t count);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace telq
