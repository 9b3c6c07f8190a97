// Every code and subcode of the error road. A code says what went wrong: an error number of the
// operating system (DOS numbers in the DOS program, Win32 ones in the Win32 program), or one that
// the engine sets itself. A subcode says where. Where the two programs' values differ, both
// stand side by side, the DOS program's first. Constants only, so that every layer, the
// platform's too, and the tests take them from here.
#pragma once

#include "engine/build.h"

namespace telq {

constexpr TCode PerBuild(TCode dos, TCode w32) {
  return IsDos ? dos : w32;
}

// ---- Codes of the operating system ---------------------------------------------------------

// Byte-range locks do not work here: the host keeps none, or the file is not shared.
inline constexpr TCode CodeNoLocks = 1;
inline constexpr TCode CodeFileNotFound = 2;
inline constexpr TCode CodePathNotFound = 3;
inline constexpr TCode CodeTooManyOpen = 4;
inline constexpr TCode CodeAccessDenied = 5;
inline constexpr TCode CodeBadHandle = 6;
inline constexpr TCode CodeNoMemory = 8;
// Create on a file that another open object has.
inline constexpr TCode CodeAlreadyOpen = 12;
// An open mode whose access bits name no access.
inline constexpr TCode CodeBadAccess = PerBuild(12, 87);
// A failed call that the host gave no more telling code for.
inline constexpr TCode CodeGeneralFailure = 31;
// Another holder has the region, or this object already holds another one.
inline constexpr TCode CodeLockViolation = 33;
// An unlock of a range that is not locked.
inline constexpr TCode CodeNotLocked = PerBuild(33, 158);
// Also a write that moved fewer bytes than asked.
inline constexpr TCode CodeDiskFull = PerBuild(39, 112);
inline constexpr TCode CodeBadArgument = PerBuild(1, 87);
inline constexpr TCode CodeNameTooLong = PerBuild(3, 206);
// A name the file calls cannot take, such as one holding a zero byte.
inline constexpr TCode CodeBadName = PerBuild(3, 123);

// ---- Codes of the engine -------------------------------------------------------------------

// No room for the descriptors or the record buffers, or no descriptor area at all.
inline constexpr TCode CodeNoRoom = 203;
// An object list index out of range.
inline constexpr TCode CodeBadIndex = 213;
// A read that ended at the end of the file before the count was read; never reported.
inline constexpr TCode CodeReadPastEnd = 221;
// A memo edit refused: the memo would outgrow its buffer, or the line number is below -1.
inline constexpr TCode CodeMemoRefused = 230;
inline constexpr TCode CodeBadVersion = 1001;
// A GoTo code below -5, or a record number past the end.
inline constexpr TCode CodeBadMove = 1002;
inline constexpr TCode CodeNoSuchField = 1003;
// A field whose type or stored value does not fit the operation.
inline constexpr TCode CodeWrongType = 1004;
// A memo block, or a memo file header, that the format does not allow.
inline constexpr TCode CodeMemoBadBlock = 1005;
inline constexpr TCode CodeAreaNotActive = 1008;
// A number wider than its field.
inline constexpr TCode CodeTooWide = 1011;

// ---- Subcodes ------------------------------------------------------------------------------

inline constexpr TCode SubWorkAreas = 0;
inline constexpr TCode SubObjectList = -1;
// A conversion warning: the DOS program's hook lets the run go on.
inline constexpr TCode SubWarning = -7;

// The disk file's operations.
inline constexpr TCode SubRead = 1101;
inline constexpr TCode SubWrite = 1102;
inline constexpr TCode SubFileSize = 1105;
inline constexpr TCode SubOpen = 1107;
inline constexpr TCode SubCreate = 1108;
inline constexpr TCode SubTruncate = 1109;
inline constexpr TCode SubFlush = 1111;
// A counted region lock of a table (record, table and append locks) or a memo header lock.
inline constexpr TCode SubLock = 1112;
inline constexpr TCode SubUnlock = 1114;

// The table's.
inline constexpr TCode SubHeaderLock = 1201;
inline constexpr TCode SubBuild = 1204;
inline constexpr TCode SubGoTo = 1207;
inline constexpr TCode SubBadDate = 1251;
inline constexpr TCode SubBadNumber = 1261;
inline constexpr TCode SubNoSuchField = 1298;
inline constexpr TCode SubWrongType = 1299;

// The memo files'.
inline constexpr TCode SubMemoMissing = 6101;
inline constexpr TCode SubMemoBadHeader = 6102;
inline constexpr TCode SubMemoBadLine = 6103;
inline constexpr TCode SubMemoTooLarge = 6104;
inline constexpr TCode SubMemoBadBlock = 6199;

}  // namespace telq
