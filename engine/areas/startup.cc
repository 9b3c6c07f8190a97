#include "engine/areas/startup.h"

#include <cstdlib>

#include "engine/areas/work_areas.h"
#include "engine/file/disk_file.h"
#include "engine/platform/platform.h"
#include "engine/support/dates.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"

namespace telq {

void EngineStartup() {
  PlatformStartup();
  ErrorHookStartup();
  FileLayerStartup();
  WorkAreasStartup();
  DatesStartup();
  // A way out that bypasses Halt still runs the exit procedures.
  std::atexit(RunExitProcedures);
}

}  // namespace telq
