#include "engine/table/memo_file.h"

#include <algorithm>

#include "engine/table/dbf_table.h"

namespace telq {

TMemoFile::TMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version, uint8_t mode,
                     std::string_view)
    : TDiskFile(tableName, mode), Owner(owner), Version(version) {}
TMemoFile::~TMemoFile() {
  FreeBuffer();
}
void TMemoFile::Error(TCode code, TCode subcode, const char* name) {
  if (Owner != nullptr) {
    Owner->Error(code, subcode, name);
  } else {
    TDiskFile::Error(code, subcode, name);
  }
}
bool TMemoFile::Close() {
  FreeBuffer();
  return TDiskFile::Close();
}
bool TMemoFile::AllocateBlocks(int32_t) {
  return false;
}
void TMemoFile::FreeBlocks(int32_t) {}
std::string_view TMemoFile::GetEndMark() {
  return {};
}
bool TMemoFile::BlockTextLength(int32_t& length) {
  length = 0;
  return false;
}
int32_t TMemoFile::BlockHeaderSize() {
  return 0;
}
bool TMemoFile::ReadHeader() {
  return false;
}
void TMemoFile::ReadMemo(int32_t) {
  FreeBuffer();
}
int32_t TMemoFile::WriteMemo(int32_t block) {
  return block;
}
void TMemoFile::FreeBuffer() {
  Buffer.clear();
  Text = 0;
  Capacity = 0;
  ForgetLines();
}
int32_t TMemoFile::LineCount() {
  return 0;
}
std::string TMemoFile::LineText(int32_t) {
  return {};
}
void TMemoFile::InsertLine(int32_t, std::string_view, int) {}
bool TMemoFile::EnsureCapacity(int32_t) {
  return false;
}
int32_t TMemoFile::MemoLength(int32_t) {
  return 0;
}
int32_t TMemoFile::FindLine(int32_t, std::size_t& start, std::size_t& next) {
  start = next = std::string_view::npos;
  return 0;
}
bool TMemoFile::LockMemoHeader() {
  return false;
}
std::string_view TMemoFile::TextView() const {
  return {};
}
int32_t TMemoFile::BlockPosition(int64_t) const {
  return -1;
}
int64_t TMemoFile::EndBlock() {
  return -1;
}
bool TMemoFile::ReadBlockHeader(int64_t) {
  return false;
}
bool TMemoFile::TakeBlockSize(uint32_t) {
  return false;
}
std::size_t TMemoFile::TextLength() const {
  return 0;
}
void TMemoFile::Wrap() {}
void TMemoFile::RemoveSoftReturns() {}

TMemo4File::TMemo4File(TDbfFields* owner, const std::string& tableName, uint8_t version,
                       uint8_t mode)
    : TMemoFile(owner, tableName, version, mode) {}
bool TMemo4File::AllocateBlocks(int32_t) {
  return false;
}
void TMemo4File::FreeBlocks(int32_t) {}
std::string_view TMemo4File::GetEndMark() {
  return {};
}
bool TMemo4File::BlockTextLength(int32_t& length) {
  length = 8;
  return false;
}
int32_t TMemo4File::BlockHeaderSize() {
  return 8;
}
bool TMemo4File::ReadHeader() {
  return false;
}

TFoxMemoFile::TFoxMemoFile(TDbfFields* owner, const std::string& tableName, uint8_t version,
                           uint8_t mode)
    : TMemoFile(owner, tableName, version, mode, ".FPT") {}
bool TFoxMemoFile::AllocateBlocks(int32_t) {
  return false;
}
std::string_view TFoxMemoFile::GetEndMark() {
  return {};
}
bool TFoxMemoFile::BlockTextLength(int32_t& length) {
  length = 8;
  return false;
}
int32_t TFoxMemoFile::BlockHeaderSize() {
  return 8;
}
bool TFoxMemoFile::ReadHeader() {
  return false;
}

}  // namespace telq
