// The `upgrade` command: install-method detection, the self-replacement's
// wiring (its engine is selfupdate's), the Homebrew upgrade and the bounded
// runner of updater child processes.
#include "cmd/upgrade/upgrade.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/json/record.h"
#include "base/semver/semver.h"
#include "base/text.h"
#include "base/url.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/upgrade/process_control.h"
#include "platform/fs/fs.h"
#include "selfupdate/selfupdate.h"
#include "skillcatalog/skillcatalog.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace fs = platform::fs;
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

// How to install an older release all the same: `--force` for a direct
// installation (with --prerelease when it was found that way); a package
// manager installs the versions it is asked for.
std::string olderReleaseHint(std::string_view method, const std::string& tag, bool prerelease) {
  if (method == kInstallDirect) {
    return prerelease ? "run 'tamso upgrade --prerelease --force'" : "run 'tamso upgrade --force'";
  }
  return fmt::format("install {} with {}", tag, method == kInstallHomebrew ? "Homebrew" : method);
}

void printVersionLines(const std::string& current, const std::string& latest) {
  ui::PrintInfo("Current version: {}", current);
  ui::PrintInfo("Latest version:  {}", latest);
  ui::Println();
}

}  // namespace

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

bool isOlderRelease(std::string_view running, std::string_view tag) {
  auto va = base::semver::Parse(base::semver::TrimV(running));
  auto vb = base::semver::Parse(base::semver::TrimV(tag));
  return va && vb && base::semver::Compare(*va, *vb) > 0;
}

void outputJSON(const UpgradeResult& result) {
  auto text = base::json::Encode(result, base::json::kIndented);
  if (text.ok()) (void)writeJSONText(*text);
}

// --- Self-replacement ---

base::Result<std::string> performSelfUpdate(const base::Context& ctx, const std::string& tag) {
  TAMSO_TRY(checkReleaseAddressSettings());
  const std::string release_base = gitHubDownloadBaseURL() + "/" + base::url::PathEscape(tag);
  selfupdate::Release release{.tag = tag, .asset = releaseAssetName()};
  release.checksums_url = release_base + "/checksums.txt";
  release.binary_url = release_base + "/" + release.asset;
  return selfupdate::ReplaceExecutable(ctx, release, TerminalSink());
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
  const bool json = jsonOutput(cmd, opts.json);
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

  if (!isUpgradeAvailable(version, tag, opts.force) && isOlderRelease(version, tag)) {
    const std::string hint = olderReleaseHint(method, tag, opts.prerelease);
    if (json) {
      outputJSON(
          {version, tag, false, method, "",
           "The latest release is older than the running version; to install it anyway, " + hint});
    } else {
      ui::PrintWarning("The latest release ({}) is older than the running version ({})", tag,
                       version);
      ui::PrintDim("  To install it anyway, {}", hint);
    }
    return base::Ok();
  }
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
  {
    // An interrupt or a termination ends the replacement through its context,
    // which leaves the executable and nothing else beside it.
    InterruptWatch watch(cmd.Context());
    TAMSO_TRY(steps.performSelfUpdateFn(watch.context(), tag));
  }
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
