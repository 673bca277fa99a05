/*
 * Limits how many bytes an archive conversion may put on disk. The writer charges a shared
 * workspace budget before it passes data on and gives the charge back when nothing was written, so
 * usedBytes keeps matching the data that went through. copyArchiveContent moves data by the
 * cheapest route that source and target offer and tells a source that just fits from one that is
 * too large.
 */
#include "build/archive_budget.h"

#include <algorithm>
#include <string>

namespace tamso::build {

base::Status archiveWorkspaceBudget::reserve(int64_t n) {
  // Compares with what is left instead of adding first, so a huge n can't overflow the sum. An
  // exact fit passes, and a refusal leaves usedBytes unchanged.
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
  // With a limit of 100 and 90 written, 10 more bytes pass and 11 are refused, after which their
  // workspace charge is taken back.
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

base::Result<std::optional<size_t>> archiveBudgetWriter::WriteFrom(
    platform::archive::Reader& source, size_t n) {
  // n is capped before the cast, since a larger size_t would turn negative as int64_t.
  const int64_t len = std::min({static_cast<int64_t>(std::min<size_t>(n, int64_t{1} << 62)),
                                workspace_.remainingBytes(), limitBytes - writtenBytes});
  // No room isn't an error yet: the caller falls back to Write, which refuses with the proper
  // message, or finds the source at its end and succeeds.
  if (len <= 0) return std::optional<size_t>();
  TAMSO_TRY(workspace_.reserve(len));
  auto moved = target_.WriteFrom(source, static_cast<size_t>(len));
  if (!moved.ok() || !*moved) {
    workspace_.usedBytes -= len;
    return moved;
  }
  const auto got = static_cast<int64_t>(**moved);
  // Returns the unused part of the charge: 1000 reserved and 600 moved adds -400, leaving 600
  // charged.
  workspace_.usedBytes += got - len;
  writtenBytes += got;
  return moved;
}

base::Result<int64_t> copyArchiveContent(platform::archive::Writer& target,
                                         platform::archive::Reader& source, int64_t limit) {
  int64_t copied = 0;
  // A source of a file on disk copies into the target's file within the
  // kernel; one whose bytes are in memory hands them to the target as they
  // are.
  while (copied < limit) {
    const auto want = static_cast<size_t>(std::min<int64_t>(limit - copied, int64_t{1} << 30));
    if (auto moved = TAMSO_TRY(target.WriteFrom(source, want))) {
      copied += static_cast<int64_t>(*moved);
      continue;
    }
    // Reached when the target couldn't take the bytes directly. No value means that the source
    // can't lend either, which leaves the buffered loop; an empty piece means its end.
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
  // Only a copy that reached limit gets here. With limit 10, a source of 10 bytes reads nothing
  // more and returns 10; one of 11 fails, with 10 bytes already in the target.
  size_t got = TAMSO_TRY(source.Read(&probe, 1));
  if (got > 0) {
    return base::Error("archive content exceeds its remaining " + std::to_string(limit) +
                       "-byte processing budget; use a smaller app artifact");
  }
  return copied;
}

}  // namespace tamso::build
