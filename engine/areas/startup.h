// Sets up every unit of the engine once, in order, before the program's main body runs.
#pragma once

namespace telq {

void EngineStartup();

}  // namespace telq
