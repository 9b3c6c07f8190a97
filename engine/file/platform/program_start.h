// What every platform layer does alike when the program starts (program_start.cc).
#pragma once

namespace telq {

// Makes the console's last flush an exit procedure of the C run time, once; after output that
// standard output refused it ends the program with status 1. PlatformStartup calls it before
// the engine registers any of its own, so it runs after them, and they may still write.
void FlushConsoleAtExit();

}  // namespace telq
