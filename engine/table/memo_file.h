// Memo files beside a table: dBase III and IV .DBT, FoxPro .FPT.
#pragma once

#include "engine/file/disk_file.h"

namespace telq {

class TMemoFile : public TDiskFile {
 public:
  using TDiskFile::TDiskFile;
};

}  // namespace telq
