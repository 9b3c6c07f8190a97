#include "app/fatal_message.h"

#include <string>

#include "engine/areas/work_areas.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "engine/support/runtime.h"

namespace telq {

void FatalMessage(std::string_view text) {
  // The DOS program's message is a 255-byte string.
  ConsoleWrite(BuildText(std::string(text)) + LineEnd);
  CloseAllAreas();
  Halt(0);
}

}  // namespace telq
