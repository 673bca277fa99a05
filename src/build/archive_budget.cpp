#include "build/archive_budget.h"

#include <algorithm>
#include <string>

namespace tamso::build {

base::Status archiveWorkspaceBudget::reserve(int64_t n) {
  if (n <= remainingBytes()) {
    usedBytes += n;
    return {};
  }
  return base::Error("archive conversion exceeds the " + std::to_string(limitBytes) +
                     "-byte temporary workspace limit; use a smaller app artifact");
}

base::Status archiveBudgetWriter::Write(std::string_view data) {
  const auto len = static_cast<int64_t>(data.size());
  TAMSO_TRY(workspace_.reserve(len));
  if (len > limitBytes - writtenBytes) {
    workspace_.usedBytes -= len;
    return base::Error("normalized archive exceeds the " + std::to_string(limitBytes) +
                       "-byte artifact limit; use a smaller app artifact");
  }
  auto s = target_.Write(data);
  if (!s.ok()) {
    // The writer interface writes all or nothing.
    workspace_.usedBytes -= len;
    return s;
  }
  writtenBytes += len;
  return {};
}

base::Result<int64_t> copyArchiveContent(platform::archive::Writer& target,
                                         platform::archive::Reader& source, int64_t limit) {
  int64_t copied = 0;
  // A source whose bytes are in memory hands them to the target as they are.
  while (copied < limit) {
    const auto want = static_cast<size_t>(std::min<int64_t>(limit - copied, int64_t{1} << 30));
    auto lent = TAMSO_TRY(source.Lend(want));
    if (!lent) break;
    if (lent->empty()) return copied;
    TAMSO_TRY(target.Write(*lent));
    copied += static_cast<int64_t>(lent->size());
  }
  std::string buf;
  if (copied < limit) buf.resize(128 * 1024);
  while (copied < limit) {
    size_t want =
        static_cast<size_t>(std::min<int64_t>(limit - copied, static_cast<int64_t>(buf.size())));
    size_t got = TAMSO_TRY(source.Read(buf.data(), want));
    if (got == 0) return copied;
    TAMSO_TRY(target.Write(std::string_view(buf.data(), got)));
    copied += static_cast<int64_t>(got);
  }
  char probe;
  size_t got = TAMSO_TRY(source.Read(&probe, 1));
  if (got > 0) {
    return base::Error("archive content exceeds its remaining " + std::to_string(limit) +
                       "-byte processing budget; use a smaller app artifact");
  }
  return copied;
}

}  // namespace tamso::build
