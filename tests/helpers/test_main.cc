// The tests' entry: the layers under test are set up as the programs set them up, then
// GoogleTest runs. A test program links only the layers up to the one it tests
// (cmake/tests.cmake); below the work areas it starts only what those layers hold, in the order
// of the engine's start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/areas/startup.h"
#include "engine/file/disk_file.h"
#include "engine/platform/platform.h"
#include "engine/support/dates.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"

namespace {

// The layers that have tests, lowest first; TELQ_TESTED_LAYER names this program's.
enum class TLayer { Support, File, Table, Areas, App };
constexpr TLayer TestedLayer = TLayer::TELQ_TESTED_LAYER;

void StartTestedLayers() {
  if constexpr (TestedLayer >= TLayer::Areas) {
    telq::EngineStartup();
  } else {
    telq::PlatformStartup();
    telq::ErrorHookStartup();
    if constexpr (TestedLayer >= TLayer::File) telq::FileLayerStartup();
    telq::DatesStartup();
    std::atexit(telq::RunExitProcedures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartTestedLayers();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
