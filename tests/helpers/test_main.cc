// The tests' entry: the layers under test are set up as the programs set them up, then
// GoogleTest runs. A test program links only the layers up to the one it tests
// (cmake/tests.cmake), and starts only what those layers hold, in the order of the engine's
// start-up.
#include <gtest/gtest.h>

#include "engine/areas/startup.h"

int main(int argc, char** argv) {
  telq::StartEngineUpTo<telq::TEngineLayer::TELQ_STARTED_LAYER>();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
