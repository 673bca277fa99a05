/*
 * Plays the release host for upgrade tests and sets up copies of the built program for them to run
 * and replace. Publish registers the replies for the latest release, its asset and its checksum
 * file on the fake service, so it has to come before the run that asks for them.
 * InstalledCopy::Run then starts the copy with the addresses from CodeHost::Env, and the copy's
 * other methods look at what is left on disk. Each copy lives in temporary directories of its own.
 */
#include "cmd/upgrade/code_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/encoding.h"

namespace tamso::harness {
namespace {

// The whole file in one read: the program is hundreds of megabytes, which a
// stream copy takes many seconds to read on a busy machine.
std::string ReadWhole(const std::string& path) {
  // Opening at the end makes tellg the file's size, so the buffer can be sized before the read. A
  // file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps just the bytes that were read, should the file have become shorter since it was
  // measured.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string ReleaseExecutable(const std::string& version) {
  // The doubled backslashes reach the script as \n, which the shell's printf turns into line
  // breaks. The version is pasted into a quoted printf format, so it must be plain text without
  // quotes or percent signs. Any arguments other than "version --json" get the one-line answer.
  return "#!/bin/sh\n"
         "if [ \"$1\" = version ] && [ \"$2\" = --json ]; then\n"
         "  printf '{\\n  \"commit\": \"0123456789ab\",\\n  \"date\": \"2026-01-02T15:04:05Z\",\\n"
         "  \"version\": \"" +
         version +
         "\"\\n}\\n'\n"
         "  exit 0\n"
         "fi\n"
         "echo \"tamso version " +
         version + "\"\n";
}

std::string Sha256Hex(const std::string& bytes) {
  return base::Sha256Hex(bytes);
}

std::string CodeHost::AssetPath(const std::string& tag, const std::string& name) {
  return "/TamsoHQ/tamso-cli/releases/download/" + tag + "/" + name;
}

void CodeHost::Publish(const std::string& tag) {
  std::string asset = ReleaseExecutable(tag);
  // Another platform's line comes first with a different sum, so a reader has to find its line by
  // asset name and cannot just take the first.
  Publish(tag, asset,
          Sha256Hex("other") + "  tamso-darwin-arm64\n" + Sha256Hex(asset) + "  " + kAsset + "\n");
}

void CodeHost::Publish(const std::string& tag, const std::string& asset,
                       const std::string& checksums) {
  svc.On("GET", kLatestPath,
         Reply::Json({{"tag_name", tag},
                      {"name", "Tamso CLI " + tag},
                      {"prerelease", false},
                      {"draft", false},
                      {"published_at", "2026-01-02T15:04:05Z"},
                      {"html_url", "https://example.invalid/releases/" + tag}}));
  svc.On("GET", AssetPath(tag), Reply::Text(asset, 200, "application/octet-stream"));
  svc.On("GET", AssetPath(tag, "checksums.txt"), Reply::Text(checksums));
}

std::map<std::string, std::string> CodeHost::Env() const {
  // Release lookups and downloads both go to the same fake service.
  return {{"TAMSO_GITHUB_API_URL", svc.url()}, {"TAMSO_GITHUB_URL", svc.url()}};
}

const std::string& BuiltBytes() {
  // Read at the first call and kept until the process ends, so the returned reference stays valid.
  static const std::string bytes = ReadWhole(TamsoBinary());
  return bytes;
}

// path_ is built from dir, which works because dir is declared before it and members are
// initialised in that order.
InstalledCopy::InstalledCopy(const std::string& version, const std::string& rel)
    : dir("tamso-installed-"), home("tamso-home-"), path_(dir.Path(rel)) {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  std::filesystem::copy_file(TamsoBinary(), path_);
  ::chmod(path_.c_str(), 0755);
  // An empty version leaves the VERSION file out.
  if (!version.empty()) {
    std::ofstream(std::filesystem::path(path_).parent_path() / "VERSION") << version << "\n";
  }
}

std::string InstalledCopy::Bytes() const {
  return ReadWhole(path_);
}

std::vector<std::string> InstalledCopy::Beside() const {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> InstalledCopy::Staged() const {
  // For "bin/tamso" the prefix is ".tamso.upgrade-".
  const std::string prefix = "." + std::filesystem::path(path_).filename().string() + ".upgrade-";
  std::vector<std::string> staged;
  for (const std::string& name : Beside()) {
    if (name.starts_with(prefix)) staged.push_back(name);
  }
  return staged;
}

std::string InstalledCopy::RunVersion() const {
  RunResult r = RunProgram(path_, {.args = {"version", "--json"}});
  if (r.exit_code != 0) return "";
  // With exceptions off, output that is not JSON gives a discarded value, which is no object and
  // so ends as the empty string.
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  return doc.is_object() ? doc.value("version", "") : "";
}

RunResult InstalledCopy::Run(const CodeHost& host, std::vector<std::string> args,
                             std::map<std::string, std::string> env) const {
  // emplace keeps an entry that is already there, so a test's own env wins over the host's
  // addresses.
  for (const auto& [k, v] : host.Env())
    env.emplace(k, v);
  std::vector<std::string> unset;
  // The notifier switch is removed from the child's environment unless the test set it itself.
  if (!env.contains("TAMSO_NO_UPDATE_NOTIFIER")) unset.push_back("TAMSO_NO_UPDATE_NOTIFIER");
  return RunProgram(path_, {.args = std::move(args),
                            .env = std::move(env),
                            .home = home.path(),
                            .unset = std::move(unset)});
}

}  // namespace tamso::harness
