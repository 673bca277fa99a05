// Staging of a gzip tar: the stream is decompressed once, checked member by
// member while every byte is copied into a private staged copy, which is then
// the only source of the extraction. The copy is kept in memory while it is
// at most a bound and in a private temporary tar (always created) beyond it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "build/archive_budget.h"
#include "build/archive_safety.h"
#include "platform/fs/fs.h"

namespace tamso::build {

// What a staged copy may hold in memory before it goes to its file.
inline constexpr int64_t archiveStagingMemoryBytes = 32ll << 20;

struct stagedTar {
  platform::fs::Fd file;  // rewound to its start; empty while in memory
  std::string path;
  std::vector<std::string> memory;  // the whole tar, in blocks, when in_memory
  bool in_memory = false;
  int64_t size = 0;  // bytes staged
  archiveLayout layout;
};

// The memory bound for staging the gzip file open at fd: none when its
// trailer gives an uncompressed size beyond `bound` (the copy would spill
// anyway; it goes to its file from the start), else `bound`. The trailer is
// only a hint: staging still spills at the bound whatever it said.
int64_t stagingMemoryBytesFor(int fd, int64_t bound = archiveStagingMemoryBytes);

base::Result<stagedTar> stageValidatedTar(platform::archive::Reader& source,
                                          const std::string& tempDir,
                                          archiveWorkspaceBudget& budget,
                                          int64_t memoryBytes = archiveStagingMemoryBytes);

// The staged tar from its start, read once: from memory, or from the file.
// Contents are lent (Reader::Lend) from memory, and copied from the file to
// the extracted files within the kernel (Reader::CopyTo), rather than copied
// out.
std::unique_ptr<platform::archive::Reader> openStagedTar(stagedTar& staged);

// Once extracted: the staged copy is not needed again; its file is emptied,
// which drops its pages without writing them back.
void releaseStagedTar(stagedTar& staged);

}  // namespace tamso::build
