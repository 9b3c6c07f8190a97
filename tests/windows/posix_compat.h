// The POSIX calls that the shared test support makes, met by the C run time of Windows. Put in
// front of every test source of the Windows build; elsewhere it adds nothing.
#pragma once

#if defined(_WIN32)
#include <direct.h>
#include <errno.h>
#include <process.h>
#include <string.h>
#include <time.h>

// A new directory named after pattern, whose last six characters "XXXXXX" are replaced.
inline char* mkdtemp(char* pattern) {
  static unsigned counter = 0;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned long long seed = static_cast<unsigned long long>(time(nullptr)) * 1000003u +
                              static_cast<unsigned>(_getpid()) * 7919u + ++counter * 104729u;
    for (size_t i = length - 6; i < length; ++i) {
      pattern[i] = letters[seed % 36];
      seed /= 36;
    }
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}
#endif
