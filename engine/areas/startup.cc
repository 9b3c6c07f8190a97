/*
 * Runs the layered start-up with its top layer, so no step is left out.
 */
#include "engine/areas/startup.h"

namespace telq {

void EngineStartup() {
  StartEngineUpTo<TEngineLayer::Areas>();
}

}  // namespace telq
