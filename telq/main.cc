/*
 * Starts the engine, then hands over to RunCommand, which ends the program itself.
 */
#include "engine/areas/startup.h"
#include "telq/command.h"

int main(int argc, char** argv) {
  telq::EngineStartup();
  telq::command::RunCommand(argc, argv);
}
