// The `upgrade` command: install-method detection, the checksum-verified
// self-replacement, the Homebrew upgrade and the bounded runner of updater
// child processes.
#include "cmd/upgrade/upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "base/encoding.h"
#include "base/json/record.h"
#include "base/semver/semver.h"
#include "base/text.h"
#include "base/url.h"
#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "cmd/json_output.h"
#include "cmd/process_control.h"
#include "cmd/services.h"
#include "skillcatalog/skillcatalog.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace fs = platform::fs;
namespace http = platform::http;
namespace proc = platform::proc;
namespace stdfs = std::filesystem;

TAMSO_JSON_RECORD(UpgradeResult) {
  field("current_version", &Self::current_version);
  field("latest_version", &Self::latest_version);
  field("update_available", &Self::update_available);
  field("install_method", &Self::install_method);
  field("upgrade_command", &Self::upgrade_command, kOmitEmpty);
  field("message", &Self::message);
}

namespace {

constexpr std::string_view kOS =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#elif defined(__linux__)
    "linux";
#elif defined(__FreeBSD__)
    "freebsd";
#else
    "unknown";
#endif

constexpr std::string_view kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    "386";
#elif defined(__arm__)
    "arm";
#else
    "unknown";
#endif

// The package manager's command and texts for an installation it manages.
struct ManagedInstall {
  std::string_view method;
  std::string_view command;
  std::string_view message;
  std::string_view installed_via;
};

constexpr ManagedInstall kManagedInstalls[] = {
    {kInstallNpm, "npm update -g @tamso/cli", "Update available via npm",
     "Installed via npm. Run:"},
    {kInstallPip, "pip install --upgrade tamso", "Update available via pip",
     "Installed via pip. Run:"},
    {kInstallPipx, "pipx upgrade tamso", "Update available via pipx", "Installed via pipx. Run:"},
};

std::string tempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

base::Error renameError(const std::string& from, const std::string& to, int code) {
  return fs::LinkError("rename", from, to, code);
}

base::Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return renameError(from, to, errno);
  return base::Ok();
}

void printVersionLines(const std::string& current, const std::string& latest) {
  ui::PrintInfo("Current version: {}", current);
  ui::PrintInfo("Latest version:  {}", latest);
  ui::Println();
}

}  // namespace

base::Error restoreAfterFailedInstall(const base::Error& failure, const std::string& backup,
                                      const std::string& target) {
  base::Status restored = renamePath(backup, target);
  if (restored.ok()) return failure;
  return base::Error::WithCause(
      fmt::format("{}; restoring the previous version also failed ({}); it is kept at {}",
                  failure.text(), restored.error().text(), backup),
      failure);
}

std::string releaseAssetName() {
  std::string name = fmt::format("tamso-{}-{}", kOS, kArch);
#if defined(_WIN32)
  name += ".exe";
#endif
  return name;
}

std::string detectInstallMethodFromPath(std::string_view executable_path) {
  std::string path(executable_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  path = base::text::ToLower(path);
  auto has = [&path](std::string_view part) { return path.find(part) != std::string::npos; };
  if (has("homebrew") || has("cellar")) return std::string(kInstallHomebrew);
  if (has("node_modules") || has("npm")) return std::string(kInstallNpm);
  if (has("pipx/venvs")) return std::string(kInstallPipx);
  if (has("site-packages") || has("dist-packages")) return std::string(kInstallPip);
  return std::string(kInstallDirect);
}

std::string detectInstallMethod() {
  base::Result<std::string> exe = proc::ExecutablePath();
  if (!exe.ok()) return std::string(kInstallDirect);
  std::error_code ec;
  stdfs::path resolved = stdfs::canonical(*exe, ec);
  return detectInstallMethodFromPath(ec ? *exe : resolved.string());
}

bool isUpgradeAvailable(std::string_view running, std::string_view tag, bool force) {
  if (force) return true;
  std::string_view a = base::semver::TrimV(running);
  std::string_view b = base::semver::TrimV(tag);
  if (a == b) return false;
  auto va = base::semver::Parse(a);
  auto vb = base::semver::Parse(b);
  if (va && vb) return base::semver::Compare(*va, *vb) < 0;
  return true;
}

void outputJSON(const UpgradeResult& result) {
  auto text = base::json::Encode(result, base::json::kIndented);
  if (text.ok()) (void)writeJSONText(*text);
}

// --- Checksums and downloads ---

std::map<std::string, std::string> parseChecksums(std::string_view text) {
  std::map<std::string, std::string> sums;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;)
      fields.push_back(w);
    if (fields.size() == 2) sums[fields[1]] = fields[0];
  }
  return sums;
}

base::Result<std::map<std::string, std::string>> downloadChecksums(const base::Context& ctx,
                                                                   const std::string& address) {
  const http::Client client({.timeout = std::chrono::seconds(30)});
  http::Response answer = TAMSO_TRY(client.Do(ctx, {.method = "GET", .url = address}));
  if (answer.status != 200) return base::Error(fmt::format("HTTP {}", answer.status));
  if (answer.body_error) return *answer.body_error;
  return parseChecksums(answer.body);
}

base::Result<fs::TempFile> downloadBinary(const base::Context& ctx, const std::string& address) {
  fs::TempFile file = TAMSO_TRY(fs::TempFile::Create(tempDir(), "tamso-upgrade-*", 0600));
  const http::Client client({.timeout = std::chrono::seconds(300)});
  base::Status st =
      client.Stream(ctx, {.method = "GET", .url = address},
                    {.on_response = [](const http::Response& head) -> base::Status {
                       if (head.status != 200)
                         return base::Error(fmt::format("HTTP {}", head.status));
                       return base::Ok();
                     },
                     .on_data = [&file](std::string_view data) { return file.Write(data); }});
  if (!st.ok()) return std::move(st).error();
  TAMSO_TRY(file.Close());
  return file;
}

base::Result<std::string> calculateChecksum(const std::string& path) {
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  base::Sha256Hasher hasher;
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::PathError("read", path, errno);
    }
    if (n == 0) break;
    hasher.Update(std::string_view(buf, static_cast<size_t>(n)));
  }
  return base::HexEncode(hasher.Finish());
}

base::Status copyFile(const std::string& source, const std::string& destination) {
  fs::Fd in = TAMSO_TRY(fs::Open(source, O_RDONLY));
  fs::Fd out = TAMSO_TRY(fs::Open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::PathError("read", source, errno);
    }
    if (n == 0) break;
    TAMSO_TRY(fs::WriteAll(out.get(), std::string_view(buf, static_cast<size_t>(n)), destination));
  }
  if (base::Status st = out.Close(); !st.ok()) {
    return fs::PathError("close", destination, fs::Errno(st.error()));
  }
  return base::Ok();
}

// --- Self-replacement ---

base::Result<std::string> performSelfUpdate(const base::Context& ctx, const std::string& tag) {
  const std::string asset = releaseAssetName();
  const std::string release_base = gitHubDownloadBaseURL() + "/" + base::url::PathEscape(tag);
  const std::string checksums_url = release_base + "/checksums.txt";
  const std::string binary_url = release_base + "/" + asset;
  ui::PrintInfo("Downloading {}...", asset);

  auto sums = downloadChecksums(ctx, checksums_url);
  if (!sums.ok()) {
    ui::PrintError("Could not download checksums: {}", sums.error().text());
    return base::Error::Wrap(
        "upgrade aborted: checksum file unavailable (possible tampering or network issue)",
        sums.error());
  }
  auto listed = sums->find(asset);
  if (listed == sums->end() || listed->second.empty()) {
    return base::Error(
        fmt::format("upgrade aborted: no checksum found for {} in checksums.txt", asset));
  }

  auto download = downloadBinary(ctx, binary_url);
  if (!download.ok()) {
    ui::PrintError("Failed to download binary: {}", download.error().text());
    return std::move(download).error();
  }
  fs::TempFile& temp = *download;  // removed on every way out

  ui::PrintInfo("Verifying checksum...");
  auto computed = calculateChecksum(temp.path());
  if (!computed.ok()) {
    ui::PrintError("Failed to calculate checksum: {}", computed.error().text());
    return std::move(computed).error();
  }
  if (*computed != listed->second) {
    ui::PrintError("Checksum mismatch (possible tampering)!");
    ui::PrintError("Expected: {}", listed->second);
    ui::PrintError("Got:      {}", *computed);
    ui::PrintError("Please report this to {}", kSecurityContact);
    return base::Error("checksum verification failed");
  }
  ui::PrintSuccess("Checksum verified");

  auto exe = proc::ExecutablePath();
  if (!exe.ok()) {
    ui::PrintError("Failed to get executable path: {}", exe.error().text());
    return std::move(exe).error();
  }
  std::error_code ec;
  stdfs::path resolved_path = stdfs::canonical(*exe, ec);
  if (ec) {
    base::Error err = fs::PathError("lstat", *exe, ec.value());
    ui::PrintError("Failed to resolve executable path: {}", err.text());
    return err;
  }
  const std::string target = resolved_path.string();
  const std::string backup = target + ".old";

  ui::PrintInfo("Creating backup at {}", backup);
  if (base::Status st = renamePath(target, backup); !st.ok()) {
    ui::PrintError("Failed to create backup: {}", st.error().text());
    ui::PrintError("You may need to run with elevated permissions (sudo)");
    return std::move(st).error();
  }

  ui::PrintInfo("Installing new version...");
  if (base::Status st = copyFile(temp.path(), target); !st.ok()) {
    base::Error err = restoreAfterFailedInstall(st.error(), backup, target);
    ui::PrintError("Failed to install new version: {}", st.error().text());
    return err;
  }
  if (::chmod(target.c_str(), 0755) != 0) {
    base::Error failure = fs::PathError("chmod", target, errno);
    (void)fs::Remove(target);
    base::Error err = restoreAfterFailedInstall(failure, backup, target);
    ui::PrintError("Failed to set permissions: {}", failure.text());
    return err;
  }
  (void)fs::Remove(backup);

  ui::Println();
  ui::PrintSuccess("Successfully upgraded to {}", tag);
  return target;
}

// --- Child processes of the updaters ---

base::Status runUpgradeProcess(const base::Context& ctx, proc::Command child) {
  if (auto err = ctx.Err()) return *err;
  child.wait_delay = upgradeProcessCleanupWait;
  configureCommandProcessGroup(child);
  proc::Process process = TAMSO_TRY(proc::Process::Start(child));
  // Ending the context kills the child's whole group; the wait delay bounds
  // the output its descendants may still hold open.
  proc::ExitState state = TAMSO_TRY(process.Wait(ctx));
  if (!state.success()) return base::Error::Of(proc::ExitError{state, process.stderr_text()});
  return base::Ok();
}

base::Status performBrewUpgradeWithContext(const base::Context& ctx, const UpgradeSteps& steps) {
  InterruptWatch watch(ctx);
  std::pair<base::Context, base::CancelFunc> timed =
      base::WithTimeout(watch.context(), std::chrono::minutes(10));
  const base::Context& bounded = timed.first;
  struct Release {
    base::CancelFunc fn;
    ~Release() { fn(); }
  } release{timed.second};

  auto brew = [&bounded, &steps](std::vector<std::string> args) {
    proc::Command child = steps.brewCommandRunner("brew", args);
    child.stdout_to = proc::Output::ToFd(STDERR_FILENO);
    child.stderr_to = proc::Output::ToFd(STDERR_FILENO);
    return runUpgradeProcess(bounded, std::move(child));
  };

  ui::PrintInfo("Updating Homebrew tap...");
  if (base::Status st = brew({"update"}); !st.ok()) {
    ui::PrintWarning("brew update failed: {}", st.error().text());
    ui::PrintDim("  You can try manually: brew update && brew upgrade tamso");
    return base::Error::Wrap("brew update failed", st.error());
  }
  ui::Println();
  ui::PrintInfo("Upgrading tamso...");
  if (base::Status st = brew({"upgrade", "tamso"}); !st.ok()) {
    ui::PrintWarning("brew upgrade failed: {}", st.error().text());
    ui::PrintDim("  You can try manually: brew upgrade tamso");
    return base::Error::Wrap("brew upgrade tamso failed", st.error());
  }
  ui::Println();
  ui::PrintSuccess("Successfully upgraded via Homebrew");
  return base::Ok();
}

base::Status performBrewUpgrade(const UpgradeSteps& steps) {
  return performBrewUpgradeWithContext(base::Background(), steps);
}

// --- After the upgrade ---

std::vector<skillInstallTarget> discoverPostUpgradeSkillTargets() {
  std::vector<std::string> names = skillcatalog::Names();
  for (const char* legacy :
       {"tamso-device", "tamso-dev-loop", "tamso-adhoc-to-test", "tamso-device-dev-loop",
        "tamso-create", "tamso-analyze", "tamso-cli-auth-bypass-expo",
        "tamso-cli-auth-bypass-react-native", "tamso-cli-auth-bypass-ios",
        "tamso-cli-auth-bypass-android", "tamso-cli-auth-bypass-flutter"}) {
    names.emplace_back(legacy);
  }

  struct Candidate {
    const char* tool;
    const char* dir;
    bool global;
  };
  static constexpr Candidate kCandidates[] = {
      {"shared", "~/.agents/skills", true}, {"cursor", "~/.cursor/skills", true},
      {"claude", "~/.claude/skills", true}, {"codex", "~/.codex/skills", true},
      {"shared", ".agents/skills", false},  {"cursor", ".cursor/skills", false},
      {"claude", ".claude/skills", false},  {"codex", ".codex/skills", false},
  };

  std::vector<skillInstallTarget> targets;
  std::set<std::pair<std::string, std::string>> seen;
  for (const Candidate& c : kCandidates) {
    std::string dir = stdfs::path(expandHome(c.dir)).lexically_normal().string();
    bool found = false;
    for (const std::string& name : names) {
      auto info = fs::Stat(dir + "/" + name + "/SKILL.md");
      if (info.ok() && info->IsRegular()) {
        found = true;
        break;
      }
    }
    if (!found) continue;
    std::error_code ec;
    stdfs::path key = stdfs::absolute(dir, ec);
    if (ec) key = dir;
    stdfs::path resolved = stdfs::canonical(key, ec);
    if (!ec) key = resolved;
    if (!seen.emplace(c.tool, key.string()).second) continue;
    targets.push_back({c.tool, dir, c.global});
  }
  return targets;
}

void printPostUpgradeSkillGuidance() {
  const char* opt_out = std::getenv("TAMSO_NO_POST_UPGRADE_SKILL_INSTALL");
  if (opt_out != nullptr && *opt_out != '\0') return;
  if (discoverPostUpgradeSkillTargets().empty()) return;
  ui::Println();
  ui::PrintInfo("Existing Tamso agent skills were left unchanged.");
  ui::PrintDim("  To update installed skills, run: tamso skill update");
}

void printUpgradeNextSteps() {
  printPostUpgradeSkillGuidance();
  ui::PrintNextSteps({{"Verify version:", "tamso version"}});
}

// --- The command ---

base::Status runUpgrade(cli::Command& cmd, const upgradeOptions& opts) {
  const bool json = opts.json || rootFlags(cmd).json;
  const bool check = opts.check;
  const UpgradeSteps& steps = services(cmd).upgrade;
  const std::string& version = resolvedVersion();

  const std::string method = steps.detectInstallMethodFn();
  if (!json) {
    ui::PrintBanner(version);
    ui::PrintInfo("Checking for updates...");
    ui::Println();
  }

  base::Result<GitHubRelease> release = [&] {
    auto [ctx, cancel] = base::WithTimeout(cmd.Context(), std::chrono::seconds(30));
    auto found = fetchLatestRelease(ctx, opts.prerelease);
    cancel();
    return found;
  }();
  if (!release.ok()) {
    std::string message = "Failed to check for updates: " + release.error().text();
    if (json) {
      outputJSON({version, "", false, method, "", message});
    } else {
      ui::PrintError(message);
    }
    return std::move(release).error();
  }
  const std::string& tag = release->TagName;

  if (!isUpgradeAvailable(version, tag, opts.force)) {
    if (json) {
      outputJSON({version, tag, false, method, "", "Already on the latest version"});
    } else {
      ui::PrintSuccess("Already on the latest version ({})", tag);
    }
    return base::Ok();
  }

  for (const ManagedInstall& managed : kManagedInstalls) {
    if (method != managed.method) continue;
    if (json) {
      outputJSON(
          {version, tag, true, method, std::string(managed.command), std::string(managed.message)});
      return base::Ok();
    }
    printVersionLines(version, tag);
    ui::PrintWarning(managed.installed_via);
    ui::PrintDim("  {}", managed.command);
    return base::Ok();
  }

  if (method == kInstallHomebrew) {
    if (json) {
      outputJSON(
          {version, tag, true, method, "brew upgrade tamso", "Update available via Homebrew"});
      return base::Ok();
    }
    printVersionLines(version, tag);
    if (check) {
      ui::PrintSuccess("Update available: {} -> {}", version, tag);
      ui::PrintDim("  Run: tamso upgrade");
      return base::Ok();
    }
    TAMSO_TRY(performBrewUpgrade(steps));
    printUpgradeNextSteps();
    return base::Ok();
  }

  if (json) {
    outputJSON({version, tag, true, method, "", "Update available"});
    return base::Ok();
  }
  printVersionLines(version, tag);
  if (check) {
    ui::PrintSuccess("Update available: {} -> {}", version, tag);
    ui::PrintInfo("Run 'tamso upgrade' to install");
    return base::Ok();
  }
  TAMSO_TRY(steps.performSelfUpdateFn(cmd.Context(), tag));
  printUpgradeNextSteps();
  return base::Ok();
}

std::unique_ptr<cli::Command> newUpgradeCmd() {
  auto opts = std::make_shared<upgradeOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "upgrade",
      .aliases = {"update"},
      .short_help = "Upgrade Tamso CLI to the latest version",
      .long_help = "Upgrade Tamso CLI to the latest version.\n"
                   "\n"
                   "Detects how Tamso CLI was installed (Homebrew, npm, pip, or direct download)\n"
                   "and upgrades it accordingly:\n"
                   "  - Homebrew: upgraded automatically\n"
                   "  - npm and pip: prints the command to run\n"
                   "  - Direct download: downloads the new binary and replaces this one\n"
                   "\n"
                   "Only the CLI is updated. Installed agent skills are left unchanged;\n"
                   "run 'tamso skill update' to update them.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso upgrade\n"
                   "  tamso upgrade --check\n"
                   "  tamso upgrade --force\n"
                   "  tamso upgrade --prerelease",
      .run = [opts](cli::Command& cmd,
                    const std::vector<std::string>&) { return runUpgrade(cmd, *opts); },
  });
  cli::FlagSet& flags = cmd->Flags();
  flags.Bool("check", false, "Only check for updates, don't install", &opts->check);
  flags.Bool("force", false, "Force upgrade even if on latest version", &opts->force);
  flags.Bool("json", false, "Output results as JSON", &opts->json);
  flags.Bool("prerelease", false, "Include pre-release versions", &opts->prerelease);
  return cmd;
}

}  // namespace tamso::cmd
