/*
 * Prepares a fuzz run's engine, error hook and scratch directory, and writes its input files.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/areas/startup.h"
#include "engine/support/error_hook.h"

namespace telq::fuzz {

namespace {

std::string scratchDir;

void TakeReport(TCode, TCode, const char*) {}

// An exit handler takes no arguments, so the directory comes from scratchDir; the error_code
// overload keeps a failed removal from throwing during exit.
void RemoveScratchDir() {
  std::error_code ignored;
  if (!scratchDir.empty()) std::filesystem::remove_all(scratchDir, ignored);
}

}  // namespace

std::string StartFuzzing(const std::string& prefix) {
  EngineStartup();
  ErrorHook = &TakeReport;
  std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "_XXXXXX";
  // mkdtemp replaces the X's inside base itself, so base is copied only afterwards.
  if (mkdtemp(base.data()) == nullptr) abort();
  scratchDir = base;
  atexit(RemoveScratchDir);
  return scratchDir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace telq::fuzz
