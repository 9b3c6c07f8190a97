/*
 * Starts the engine, then hands the arguments to RunProgram, which never returns.
 */
#include "app/query_run.h"
#include "engine/areas/startup.h"

int main(int argc, char** argv) {
  telq::EngineStartup();
  telq::RunProgram(argc, argv);
}
