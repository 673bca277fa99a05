// Staging of a gzip tar: the stream is decompressed once, checked member by
// member while every byte is copied into a private temporary tar, which is
// then the only source of the extraction.
#pragma once

#include <string>

#include "base/error.h"
#include "build/archive_budget.h"
#include "build/archive_safety.h"
#include "platform/fs/fs.h"

namespace tamso::build {

struct stagedTar {
  platform::fs::Fd file;  // rewound to its start
  std::string path;
  archiveLayout layout;
};

base::Result<stagedTar> stageValidatedTar(platform::archive::Reader& source,
                                          const std::string& tempDir,
                                          archiveWorkspaceBudget& budget);

}  // namespace tamso::build
