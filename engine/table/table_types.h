// What the table's three classes share (TDbfFile in dbf_file.h, TDbfFields in dbf_fields.h,
// TDbfTable in dbf_table.h): the GoTo codes, the states of the table's file and of its record
// buffer, the codes the table sends itself through Notify, and the field descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/base/dbf_format.h"

namespace telq {

class TMemoFile;

// GoTo codes besides record numbers.
inline constexpr int32_t GoNext = -1;
inline constexpr int32_t GoPrevious = -2;
inline constexpr int32_t GoFirst = -3;
inline constexpr int32_t GoLast = -4;
inline constexpr int32_t GoReread = -5;
inline constexpr int32_t GoBlank = 0;

// What TDbfFile's State says of the table's file, and how it follows:
//
//                  StateBuilding            a failed build stays here
//                        |  the build has read the header and the descriptors
//                        v
//   +-----------> StateClosed               header and descriptors known, no file handle
//   |                    |  OpenTable
//   |                    v
//   +--- Close --- StateOpen <-------------------------------+
//   |                    |  a record written or appended     |  WriteHeader has brought the
//   |                    v                                   |  header up to date
//   +--- Close --- StateHeaderPending -----------------------+
//        (writing the pending header first)
//
// Record operations assume StateOpen or StateHeaderPending.
enum TTableState : uint8_t {
  StateBuilding = 0,
  // Header and descriptors known, no file handle.
  StateClosed = 1,
  StateOpen = 2,
  // Open, and records written that the header does not count yet.
  StateHeaderPending = 3,
};

// What TDbfFile's RecordState says of the record buffer: RecordStateOpened after OpenTable,
// RecordStateRead once a record has been read, appended or written (Notify); the record search
// holds it at RecordStateSearching while it runs and sets it back to RecordStateRead.
enum TRecordState : uint8_t {
  RecordStateOpened = 0,
  RecordStateRead = 1,
  // Set by the record search: AcceptRecord then accepts every record without asking its hook.
  RecordStateSearching = 4,
};

// The codes the table sends itself through Notify, each with the value it carries. Code 3 is
// never sent.
enum TNotifyCode : int32_t {
  NotifyBlanked = 0,      // BlankRecord; 0
  NotifyFieldStored = 1,  // a store into a field; the field's number
  NotifyBuilt = 2,        // the end of a successful build; 0
  NotifyMoving = 4,       // a move about to read; the code or number it was asked for
  NotifyWriting = 5,      // an append (0) or a write of record n (n), before writing
  NotifyMoved = 6,        // a move that read a record; its number
  NotifyWritten = 7,      // an append (0) or a write of record n (n), once written
  NotifyFlushed = 8,      // Flush; RecNo
};

// Where a field lies in the record buffer: its whole width, cut at the end of the record.
struct TFieldSpan {
  std::size_t Start = 0;
  std::size_t Size = 0;
};

// One field descriptor: the file's 32 bytes, with the offset, number and memo object that the
// table computes kept beside them.
struct TFieldDesc {
  // The name's bytes up to its first NUL; a name that fills all eleven bytes has none.
  std::string_view NameText() const {
    const std::string_view name(Name.data(), Name.size());
    return name.substr(0, name.find('\0'));
  }

  std::array<char, DescriptorNameSize> Name{};
  char FieldType = 0;
  uint32_t Offset = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  std::array<uint8_t, DescriptorReservedSize> Reserved{};
  uint16_t FieldNo = 0;
  std::unique_ptr<TMemoFile> Memo;
};

}  // namespace telq
