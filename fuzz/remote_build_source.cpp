// Feeds arbitrary bytes to what a cloud build reads about its source: git's
// NUL-separated file list and the service's upload-target and trigger
// answers. Beyond not crashing: every listed entry is non-blank, trimmed,
// unique and stays below the worktree; an answer that decodes round-trips.
#include "build/remote_build_source.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "api/remote_builds.h"
#include "base/text.h"
#include "round_trip.h"

namespace {

constexpr char kTarget[] = "remote_build_source";

void CheckFileList(std::string_view bytes) {
  auto entries = tamso::build::parseGitFileList(bytes);
  if (!entries.ok()) return;
  std::set<std::string> seen;
  for (const std::string& e : *entries) {
    if (e.empty() || tamso::base::text::TrimSpace(e) != e) {
      tamso::fuzzing::Broken(kTarget, "a blank or untrimmed entry");
    }
    if (!seen.insert(e).second) tamso::fuzzing::Broken(kTarget, "a repeated entry");
    if (e.front() == '/' || e == ".." || e.starts_with("../") ||
        e.find("/../") != std::string::npos || e.ends_with("/..")) {
      tamso::fuzzing::Broken(kTarget, "an entry outside the worktree");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckFileList(bytes);
  tamso::fuzzing::RoundTrip<tamso::api::RemoteBuildSourceUploadResponse>(
      bytes, kTarget, "a written upload target changes");
  tamso::fuzzing::RoundTrip<tamso::api::RemoteBuildTriggerResponse>(
      bytes, kTarget, "a written trigger answer changes");
  return 0;
}
