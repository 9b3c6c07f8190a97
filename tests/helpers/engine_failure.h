// What each program shows for an engine report that ends the run (not a warning), and the status
// it then ends with: the expectation of every test that sees a program fail.
#pragma once

#include <string>

#include "engine/build.h"

namespace telq::test {

inline std::string EngineFailure(int code, int subcode, const std::string& text) {
  if constexpr (IsDos) {
    return "Tessary Error " + std::to_string(code) + ", SubCode " + std::to_string(subcode) + ", " +
           text + "\r\n";
  } else {
    return "Exception EInOutError: Tessary Error " + std::to_string(code) + ", SubCode " +
           std::to_string(subcode) + "  " + text + "\r\n";
  }
}

inline constexpr int EngineFailureStatus = IsDos ? 0 : 1;

}  // namespace telq::test
