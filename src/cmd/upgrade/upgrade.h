// Keeping the program up to date: the `upgrade` command, the install-method
// detection, the checksum-verified replacement of the running executable, the
// Homebrew upgrade, the background version check with its update notice and
// the upgrade offered inline after a command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cli/command.h"
#include "cmd/kit/upgrade_steps.h"
#include "cmd/skill_install/skill_targets.h"
#include "cmd/upgrade/release.h"
#include "platform/proc/proc.h"

namespace tamso::cmd {

// The upgrade steps of the program: detectInstallMethod, performSelfUpdate,
// installPromptedUpgrade, verifyInstalledUpgrade, a prompt on the terminal
// and children of the program name with the arguments.
UpgradeSteps defaultUpgradeSteps();

// --- Install methods and the upgrade command ---

inline constexpr std::string_view kInstallHomebrew = "homebrew";
inline constexpr std::string_view kInstallNpm = "npm";
inline constexpr std::string_view kInstallPip = "pip";
inline constexpr std::string_view kInstallPipx = "pipx";
inline constexpr std::string_view kInstallDirect = "direct";

// The JSON result of `upgrade`.
struct UpgradeResult {
  std::string current_version;
  std::string latest_version;
  bool update_available = false;
  std::string install_method;
  std::string upgrade_command;  // left out when empty
  std::string message;
};

// The flags of `upgrade`.
struct upgradeOptions {
  bool check = false;
  bool force = false;
  bool json = false;
  bool prerelease = false;
};

base::Status runUpgrade(cli::Command& cmd, const upgradeOptions& opts);

std::string detectInstallMethod();
std::string detectInstallMethodFromPath(std::string_view executable_path);

// "tamso-<os>-<arch>" of this build (".exe" added on Windows).
std::string releaseAssetName();

// The release's executable for this build, checked against the release's
// checksum file, in place of the running executable (selfupdate's
// ReplaceExecutable, reporting on the terminal). The replaced path.
base::Result<std::string> performSelfUpdate(const base::Context& ctx, const std::string& tag);

// `brew update`, then `brew upgrade tamso`, bounded by 10 minutes and ended
// by an interrupt or terminate signal; the children come from the steps'
// brewCommandRunner.
base::Status performBrewUpgradeWithContext(const base::Context& ctx, const UpgradeSteps& steps);
base::Status performBrewUpgrade(const UpgradeSteps& steps);

// A child process of the program name with the arguments.
platform::proc::Command programCommand(const std::string& program,
                                       const std::vector<std::string>& args);

// Runs a prepared child in a process group of its own; when the context ends
// first the whole group is killed. A child that exits with a failure is an
// error (its exit status).
base::Status runUpgradeProcess(const base::Context& ctx, platform::proc::Command child);
inline constexpr base::Duration upgradeProcessCleanupWait = std::chrono::seconds(1);

void printUpgradeNextSteps();
void printPostUpgradeSkillGuidance();
std::vector<skillInstallTarget> discoverPostUpgradeSkillTargets();

// One UpgradeResult, indented, with a line feed, on standard output.
void outputJSON(const UpgradeResult& result);

// Whether the running version should be replaced by the release tag: a
// release newer than the running version, or any with force.
bool isUpgradeAvailable(std::string_view running, std::string_view tag, bool force);
// Whether the release tag is an older version than the running one.
bool isOlderRelease(std::string_view running, std::string_view tag);

// --- Version check and update notice ---

struct versionCheckCache {
  base::Time last_checked;
  std::string latest_version;
};

struct versionCheckResult {
  bool UpdateAvailable = false;
  std::string LatestVersion;
  std::string InstallMethod;
};

inline constexpr base::Duration versionCheckCacheTTL = std::chrono::hours(24);
inline constexpr base::Duration versionCheckLookupTimeout = std::chrono::seconds(5);
inline constexpr base::Duration versionCheckNoticeWait = std::chrono::seconds(2);

// ~/.tamso/version-check.json; nothing when the home directory is unknown.
std::optional<std::string> versionCheckCachePath();
base::Result<versionCheckCache> readVersionCache(const std::string& path);
void writeVersionCache(const std::optional<std::string>& path, const base::Time& at,
                       const std::string& latest_tag);

// -1, 0 or 1 over the first three dot-separated numbers of each text, before
// any "-"; a missing or non-numeric part counts as 0.
int compareSemver(std::string_view a, std::string_view b);

// One background version check: started at most once, its answer read after
// the command. The services value that the program builds once holds it.
struct VersionCheckState;
std::shared_ptr<VersionCheckState> newVersionCheckState();

bool shouldSkipVersionCheck(const cli::Command* cmd);
void startVersionCheck(const std::shared_ptr<VersionCheckState>& state, const std::string& version);
// The check's body: the update that the cached or looked-up release offers
// over version, if any.
std::optional<versionCheckResult> doVersionCheck(const std::string& version);
void printVersionWarning(VersionCheckState& state, cli::Command* cmd);

// --- Inline upgrade ---

bool canPromptForUpgrade(const UpgradeSteps& steps);
base::Status runPromptedUpgrade(cli::Command& upgrade_cmd, const UpgradeSteps& steps,
                                const versionCheckResult& result);
base::Result<std::string> installPromptedUpgrade(const base::Context& ctx,
                                                 const UpgradeSteps& steps,
                                                 const versionCheckResult& result);
base::Result<std::string> verifyInstalledUpgrade(const base::Context& ctx,
                                                 const UpgradeSteps& steps, const std::string& path,
                                                 const std::string& expected);

// A context that also ends on an end of the front end (platform/signal/ends.h)
// while the watch lives; the signals' previous handling is put back when it
// goes.
class InterruptWatch {
 public:
  explicit InterruptWatch(const base::Context& parent);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  const base::Context& context() const { return ctx_; }

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace tamso::cmd
