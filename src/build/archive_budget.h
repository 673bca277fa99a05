// The byte budget of one archive conversion, a writer that charges every
// byte to it, and a bounded copy.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "platform/archive/io.h"

namespace tamso::build {

inline constexpr int64_t archiveWorkspaceLimitBytes = 8589934592;  // 8 GiB
inline constexpr int64_t archiveUploadLimitBytes = 5368709120;     // 5 GiB
inline constexpr int64_t archiveFilesystemEntryBytes = 4096;

struct archiveWorkspaceBudget {
  int64_t limitBytes = 0;
  int64_t usedBytes = 0;

  int64_t remainingBytes() const { return limitBytes - usedBytes; }
  base::Status reserve(int64_t n);
};

class archiveBudgetWriter : public platform::archive::Writer {
 public:
  archiveBudgetWriter(platform::archive::Writer& target, archiveWorkspaceBudget& workspace,
                      int64_t limit_bytes)
      : target_(target), workspace_(workspace), limitBytes(limit_bytes) {}
  base::Status Write(std::string_view data) override;
  // A copy within the kernel, charged as Write charges the bytes it moves;
  // never more than Write would take, so that every refusal is Write's.
  base::Result<std::optional<size_t>> WriteFrom(platform::archive::Reader& source,
                                                size_t n) override;

 private:
  platform::archive::Writer& target_;
  archiveWorkspaceBudget& workspace_;

 public:
  const int64_t limitBytes;
  int64_t writtenBytes = 0;
};

// Copies up to limit bytes; a source that holds more fails.
base::Result<int64_t> copyArchiveContent(platform::archive::Writer& target,
                                         platform::archive::Reader& source, int64_t limit);

}  // namespace tamso::build
