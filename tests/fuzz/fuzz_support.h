// What the fuzz targets share: the engine set up as the programs set it up, but with every
// report taken so that the engine goes on with its failure answer; a scratch directory of the
// run's own; the input written as a file; and a table built and opened from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/support/base_object.h"
#include "engine/table/dbf_table.h"

namespace telq::fuzz {

// For LLVMFuzzerInitialize: starts the engine, replaces the default hook (which ends the run)
// by one that takes every report, and makes a fresh directory prefix_XXXXXX under the host's
// temp directory, removed with all it holds at exit. Answers the directory, without a
// trailing "/".
std::string StartFuzzing(const std::string& prefix);

// Writes the bytes to a file, created or emptied.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

// Builds a table from path; when it is a table and opens, hands it to use; frees it the
// engine's way in any case.
template <class TUse>
void WithTable(const std::string& path, uint8_t mode, TUse&& use) {
  auto* table = new TDbfTable(path, mode);
  if (table->tag == TagDbfTable && table->OpenTable()) use(*table);
  FreeObject(table);
}

}  // namespace telq::fuzz
