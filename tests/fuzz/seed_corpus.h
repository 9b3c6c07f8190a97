// What the seed writers of the fuzz targets share: the program that writes a corpus.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers/dbf_builder.h"

namespace telq::fuzz {

// Named inputs of a fuzz target.
using TSeeds = std::vector<std::pair<std::string, std::string>>;

// The body of a seed writer's main: writes every seed as name + ext into the corpus directory
// named by the only argument.
inline int WriteCorpus(int argc, char** argv, const std::string& ext, const TSeeds& seeds) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  for (const auto& [name, bytes] : seeds) test::WriteBytes(dir + name + ext, bytes);
  return 0;
}

}  // namespace telq::fuzz
