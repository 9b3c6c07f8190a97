// Holds or probes a byte-range lock through the platform layer, from a process of its own, so
// that a test can see how one process's lock meets another's.
//
//   lock_probe hold FILE OFFSET LENGTH   locks, prints "locked CODE", waits for the end of its
//                                        standard input, unlocks, prints "released CODE"
//   lock_probe try FILE OFFSET LENGTH    prints the lock's code (and releases a lock it got)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lock_probe hold|try FILE OFFSET LENGTH\n");
    return 2;
  }
  const std::string command = argv[1];
  const auto offset = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
  const auto length = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
  // Read and write, deny none: the way the engine opens a shared table.
  const telq::THandle handle = telq::OsOpen(argv[2], 0x42);
  if (handle == telq::BadHandle) {
    std::printf("open %d\n", static_cast<int>(telq::TakeOsError()));
    return 1;
  }
  const int32_t code = telq::OsLock(handle, offset, length);
  if (command == "hold") {
    std::printf("locked %d\n", static_cast<int>(code));
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    std::printf("released %d\n", static_cast<int>(telq::OsUnlock(handle, offset, length)));
  } else {
    std::printf("%d\n", static_cast<int>(code));
    if (code == 0) telq::OsUnlock(handle, offset, length);
  }
  telq::OsClose(handle);
  return 0;
}
