// The build stamp and the version the program shows.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build_info.h"
#include "cmd/kit/cmd.h"
#include "platform/proc/proc.h"

namespace tamso::cmd {

namespace {

namespace stdfs = std::filesystem;

// A file that cannot be opened gives nullopt and a blank one gives an empty string; the version
// search passes over both.
std::optional<std::string> readTrimmed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return base::text::Trimmed(text.str());
}

// The directory part of a path as Go's filepath.Dir gives it before cleaning
// ("" for a bare name, which joins like ".").
stdfs::path dirOf(std::string_view path) {
  return stdfs::path(std::string(path)).parent_path();
}

}  // namespace

BuildStamp builtInStamp() {
  return {TAMSO_BUILD_VERSION, TAMSO_BUILD_COMMIT, TAMSO_BUILD_DATE};
}

// A built-in " v0.1.128 " returns "v0.1.128" without touching a file. "dev" or blank reads the
// candidates in order, and the first with content wins, so their order is their precedence.
std::string resolveCLIVersionFromCandidates(std::string_view built_in,
                                            const std::vector<std::string>& candidates) {
  std::string_view trimmed = base::text::TrimSpace(built_in);
  if (!trimmed.empty() && trimmed != "dev") return std::string(trimmed);
  for (const auto& candidate : candidates) {
    std::optional<std::string> content = readTrimmed(candidate);
    if (content && !content->empty()) return *content;
  }
  return "dev";
}

std::string resolveCLIVersion(std::string_view built_in) {
  return resolveCLIVersionFromCandidates(built_in, versionFileCandidates());
}

// The first three candidates are relative to the current directory and so come before those beside
// the program. An executable at /opt/tamso/bin/tamso adds /opt/tamso/bin/VERSION and then
// /opt/tamso/VERSION.
std::vector<std::string> versionFileCandidatesFor(std::string_view invocation_name,
                                                  std::string_view executable_path) {
  std::vector<stdfs::path> raw = {"VERSION", stdfs::path("..") / ".." / "VERSION",
                                  stdfs::path("tamso-cli") / "VERSION"};
  if (!base::text::TrimSpace(invocation_name).empty()) {
    raw.push_back(dirOf(invocation_name) / "VERSION");
  }
  if (!base::text::TrimSpace(executable_path).empty()) {
    stdfs::path dir = dirOf(executable_path);
    raw.push_back(dir / "VERSION");
    raw.push_back(dir.parent_path() / "VERSION");
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& path : raw) {
    std::string text(base::text::TrimSpace(path.string()));
    if (text.empty()) continue;
    // Normalised as text only, without following symbolic links. An invocation as "./tamso" gives
    // "./VERSION", which becomes "VERSION" and is dropped below as a duplicate of the first
    // candidate.
    std::string clean = stdfs::path(text).lexically_normal().string();
    if (clean.empty()) continue;
    if (seen.insert(clean).second) out.push_back(clean);
  }
  return out;
}

std::vector<std::string> versionFileCandidates() {
  const auto& args = programArgs();
  std::string invocation = args.empty() ? "" : args[0];
  // A failed lookup is not an error: the empty path only leaves out the candidates beside the
  // executable.
  auto exe = platform::proc::ExecutablePath();
  return versionFileCandidatesFor(invocation, exe.ok() ? *exe : "");
}

const std::string& resolvedVersion() {
  // Initialised once, even with concurrent callers. Program arguments or a current directory
  // changed after the first call no longer affect the result.
  static const std::string version = resolveCLIVersion(builtInStamp().version);
  return version;
}

}  // namespace tamso::cmd
