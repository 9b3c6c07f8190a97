// The end of a failed state check (checks.h).
#include "engine/base/checks.h"

#include <cstdio>
#include <cstdlib>

namespace telq {

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "telq: state check failed: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace telq
