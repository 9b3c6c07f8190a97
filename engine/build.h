// Constants and types that tell the two programs apart. Everything else in the engine and the
// front end is one source for both; code asks these constants (with `if constexpr`) instead of
// testing the build by macro.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace telq {

enum class TBuildKind { Dos, W32 };

#if defined(TELQ_BUILD_DOS) == defined(TELQ_BUILD_W32)
#error "define exactly one of TELQ_BUILD_DOS and TELQ_BUILD_W32"
#endif

#if defined(TELQ_BUILD_DOS)
inline constexpr TBuildKind Build = TBuildKind::Dos;
#else
inline constexpr TBuildKind Build = TBuildKind::W32;
#endif

inline constexpr bool IsDos = Build == TBuildKind::Dos;
inline constexpr bool IsW32 = Build == TBuildKind::W32;

inline constexpr const char* ProgramBanner = IsDos ? "telq/dos v0.2" : "telq/w32 v0.1";
// The name the program gives itself in what it says to the host (standard error).
inline constexpr const char* ProgramName = IsDos ? "telq-dos" : "telq-w32";

// Integer widths that the two programs keep differently: codes and subcodes of the error road,
// field numbers inside the table, list counts and the page limit.
using TCode = std::conditional_t<IsDos, int16_t, int32_t>;
using TFieldNo = std::conditional_t<IsDos, int16_t, int32_t>;
using TListIndex = std::conditional_t<IsDos, int16_t, int32_t>;

// Longest full file name a build can pass to its file calls (an 81-byte DOS buffer, a 260-byte
// Win32 buffer, each with its terminating zero).
inline constexpr std::size_t FileNameLimit = IsDos ? 80 : 259;

// The DOS program keeps names, values and messages in 255-byte strings.
inline constexpr std::size_t ShortTextLimit = 255;

// Cuts a text the way the DOS program's 255-byte strings do; the Win32 program keeps it whole.
inline std::string BuildText(std::string text) {
  if constexpr (IsDos) {
    if (text.size() > ShortTextLimit) text.resize(ShortTextLimit);
  }
  return text;
}

inline constexpr const char* LineEnd = "\r\n";

// How long a refused transfer or lock is retried, by the clock's seconds (both programs).
inline constexpr uint16_t RetrySeconds = 2;

// The most bytes one read or write call of the DOS program moves (a 16-bit count).
inline constexpr int32_t DosTransferLimit = 0xFFFF;

}  // namespace telq
