// A stand-in of the code host that publishes the program's releases, and
// copies of the built program that an upgrade may replace.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

// The release asset of this build.
inline constexpr char kAsset[] = "tamso-linux-amd64";
inline constexpr char kLatestPath[] = "/repos/TamsoHQ/tamso-cli/releases/latest";
inline constexpr char kListPath[] = "/repos/TamsoHQ/tamso-cli/releases";

// A small executable that stands for a release: it answers `version --json`.
std::string ReleaseExecutable(const std::string& version);

std::string Sha256Hex(const std::string& bytes);

class CodeHost {
 public:
  // Serves tag as the latest release, with the asset and a checksum file
  // that lists it correctly.
  void Publish(const std::string& tag);
  // The same with the asset's bytes and the checksum file's text given.
  void Publish(const std::string& tag, const std::string& asset, const std::string& checksums);

  static std::string AssetPath(const std::string& tag, const std::string& name = kAsset);

  // Points the program at this host.
  std::map<std::string, std::string> Env() const;

  FakeService svc;
};

// The built program copied into a directory of its own (at `rel` below it),
// with a VERSION file beside it.
class InstalledCopy {
 public:
  explicit InstalledCopy(const std::string& version, const std::string& rel = "bin/tamso");

  const std::string& path() const { return path_; }
  std::string Bytes() const;
  // The names in the executable's folder, sorted.
  std::vector<std::string> Beside() const;
  // Those of them that an upgrade downloads into.
  std::vector<std::string> Staged() const;
  // The version that the program at the path reports (`version --json`);
  // empty when it does not run or answers otherwise.
  std::string RunVersion() const;
  // Runs the copy with the host's addresses, a HOME of its own and the
  // update notice left on.
  RunResult Run(const CodeHost& host, std::vector<std::string> args,
                std::map<std::string, std::string> env = {}) const;

  TempDir dir;
  TempDir home;

 private:
  std::string path_;
};

// The program's own bytes, read once.
const std::string& BuiltBytes();

}  // namespace tamso::harness
