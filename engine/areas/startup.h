// Sets up every unit of the engine once, in order, before the program's main body runs.
#pragma once

#include <cstdlib>

#include "engine/areas/work_areas.h"
#include "engine/file/disk_file.h"
#include "engine/platform/platform.h"
#include "engine/support/dates.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"

namespace telq {

// The engine's layers, lowest first.
enum class TEngineLayer { Base, Platform, Support, File, Table, Areas };

// The engine's start-up of the layers up to Top, in the one order the engine has. A step of a
// higher layer is not compiled in, so that the tests of a lower layer, which link only the
// layers up to theirs, start what those hold as the program does.
template <TEngineLayer Top>
void StartEngineUpTo() {
  if constexpr (Top >= TEngineLayer::Platform) PlatformStartup();
  if constexpr (Top >= TEngineLayer::Support) ErrorHookStartup();
  if constexpr (Top >= TEngineLayer::File) FileLayerStartup();
  if constexpr (Top >= TEngineLayer::Areas) WorkAreasStartup();
  if constexpr (Top >= TEngineLayer::Support) {
    DatesStartup();
    // A way out that bypasses Halt still runs the exit procedures.
    std::atexit(RunExitProcedures);
  }
}

// The whole engine's start-up.
void EngineStartup();

}  // namespace telq
