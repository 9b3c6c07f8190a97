// The tests' entry: the engine is set up as the programs set it up, then GoogleTest runs.
#include <gtest/gtest.h>

#include "engine/startup.h"

int main(int argc, char** argv) {
  telq::EngineStartup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
