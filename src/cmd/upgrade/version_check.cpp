// The background version check and the update notice after a command.
#include <fcntl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/semver/semver.h"
#include "cli/completion.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/family_services.h"
#include "cmd/kit/services.h"
#include "cmd/kit/upgrade_steps.h"
#include "cmd/upgrade/upgrade.h"
#include "diag/logger.h"
#include "platform/fs/fs.h"
#include "platform/fs/home.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace fs = platform::fs;

// One mapping serves both directions: writeVersionCache encodes through it and readVersionCache
// decodes, so a renamed key no longer matches caches already on disk.
TAMSO_JSON_RECORD(versionCheckCache) {
  field("last_checked", &Self::last_checked);
  field("latest_version", &Self::latest_version);
}

// Shared by the services that hold it and the check's task, which may
// outlive main.
struct VersionCheckState {
  // Destroying a std::thread that is still joinable ends the process through std::terminate, so
  // the thread is let go here if nothing settled it earlier.
  ~VersionCheckState() {
    // The last owner may be the task itself, or main after abandoning it.
    if (task.joinable()) task.detach();
  }

  // Limits each state to one check, however often startVersionCheck is called.
  std::once_flag once;
  // Tells printVersionWarning whether a check was ever begun; without it a command with no check
  // would wait the full notice time for an event that nobody fires.
  std::atomic<bool> started{false};
  base::Event done;
  // Set by the task before done fires; read only after.
  std::optional<versionCheckResult> output;
  // The task's thread until main settles it: joined once done has fired, so
  // that it has ended (thread-local clean-up included) before the process
  // exits; left running when the check was abandoned.
  std::thread task;
  // Guards the task member, not the output: held while the thread is assigned and while it is
  // joined or detached.
  std::mutex task_mu;
};

std::shared_ptr<VersionCheckState> newVersionCheckState() {
  return std::make_shared<VersionCheckState>();
}

namespace {

// The shell's completion requests are skipped as `completion` is: a key press
// waits for no lookup and shows no notice.
const std::set<std::string, std::less<>> kSkipVersionCheckCommands = {"upgrade",
                                                                      "update",
                                                                      "version",
                                                                      "completion",
                                                                      "mcp",
                                                                      cli::kCompleteCommand,
                                                                      cli::kCompleteNoDescCommand};

// Being set to anything non-empty counts, so TAMSO_NO_UPDATE_NOTIFIER=0 turns the notifier off as
// well, while an empty value leaves it on.
bool notifierDisabled() {
  const char* value = std::getenv("TAMSO_NO_UPDATE_NOTIFIER");
  return value != nullptr && *value != '\0';
}

// Go's strconv.Atoi as far as the comparison needs it; 0 for anything else.
int64_t numberOrZero(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    // Tests for overflow before multiplying. With 922337203685477580 so far, a 7 still fits and
    // gives INT64_MAX, while an 8 makes the limit 922337203685477579 and the result 0.
    if (value > (INT64_MAX - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void debugRecord(std::string_view message, const base::Error& err) {
  diag::Debugf("{} error={}", message, base::Quote(err.text()));
}

std::optional<versionCheckResult> updateAgainst(std::string_view running,
                                                const std::string& latest_tag) {
  // The comparison uses the tag without its v, but the result keeps the tag as published for
  // display. The install method is looked up only once a newer version is certain.
  std::string_view latest = base::semver::TrimV(latest_tag);
  if (latest.empty() || compareSemver(running, latest) != -1) return std::nullopt;
  return versionCheckResult{true, latest_tag, detectInstallMethod()};
}

std::string_view updateHint(std::string_view method) {
  if (method == kInstallNpm) return "  Update with: npm update -g @tamso/cli";
  if (method == kInstallPip) return "  Update with: pip install --upgrade tamso";
  if (method == kInstallPipx) return "  Update with: pipx upgrade tamso";
  if (method == kInstallHomebrew) return "  Update with: brew upgrade tamso";
  return "  Update with: tamso upgrade";
}

}  // namespace

// Returns -1, 0 or 1 from the first three numeric parts; missing parts count as 0. "1.10.0" is
// above "1.9.0" because 10 and 9 are compared as numbers, and "1.5" equals "1.5.0".
int compareSemver(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) {
    // Everything from the first hyphen is dropped, so "2.0.0-rc.1" becomes {2, 0, 0} and compares
    // equal to "2.0.0".
    v = v.substr(0, v.find('-'));
    std::array<int64_t, 3> out{0, 0, 0};
    for (int i = 0; i < 3 && !v.empty(); ++i) {
      size_t dot = i < 2 ? v.find('.') : std::string_view::npos;
      out[i] = numberOrZero(v.substr(0, dot));
      v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
    }
    return out;
  };
  auto pa = parts(a);
  auto pb = parts(b);
  for (int i = 0; i < 3; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

// Without a home directory there is no path, and doVersionCheck then works without a cache:
// nothing is read and writeVersionCache returns at once.
std::optional<std::string> versionCheckCachePath() {
  base::Result<std::string> home = platform::fs::HomeDirectory();
  if (!home.ok()) return std::nullopt;
  return *home + "/.tamso/version-check.json";
}

base::Result<versionCheckCache> readVersionCache(const std::string& path) {
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  std::string text = TAMSO_TRY(fs::ReadAll(fd.get(), 1 << 20, path));
  return base::json::Decode<versionCheckCache>(text);
}

void writeVersionCache(const std::optional<std::string>& path, const base::Time& at,
                       const std::string& latest_tag) {
  if (!path) return;
  std::string dir = path->substr(0, path->rfind('/'));
  if (base::Status st = fs::MkdirAll(dir, 0755); !st.ok()) {
    debugRecord("Failed to create cache directory", st.error());
    return;
  }
  // Encoded before the file is opened, because O_TRUNC empties the old cache and a failed encoding
  // would otherwise leave nothing in its place.
  auto text = base::json::Encode(versionCheckCache{at, latest_tag});
  if (!text.ok()) {
    debugRecord("Failed to marshal version cache", text.error());
    return;
  }
  auto fd = fs::Open(*path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  base::Status written = fd.ok() ? fs::WriteAll(fd->get(), *text, *path) : base::Status(fd.error());
  // An error may surface only on close, so closing counts as part of the write. Failures here are
  // only logged; the check's result does not depend on the cache.
  if (written.ok() && fd.ok()) written = fd->Close();
  if (!written.ok()) debugRecord("Failed to write version cache", written.error());
}

bool shouldSkipVersionCheck(const cli::Command* cmd) {
  if (cmd == nullptr) return false;
  if (boolFlag(*cmd, "json") || boolFlag(*cmd, "quiet")) return true;
  // Walks up through the parents, so a subcommand of a listed command is skipped along with it.
  for (const cli::Command* c = cmd; c != nullptr; c = c->Parent()) {
    if (kSkipVersionCheckCommands.contains(c->Name())) return true;
  }
  // A version flag the command itself can look up decides alone; the root's flag is consulted only
  // when there is none.
  if (cmd->LookupFlag("version") != nullptr) return boolFlag(*cmd, "version");
  return boolFlag(cmd->Root(), "version");
}

// Runs on the check's thread. No result covers several cases alike: a development build, a failed
// lookup and a version that is already current.
std::optional<versionCheckResult> doVersionCheck(const std::string& version) {
  std::string_view running = base::semver::TrimV(version);
  if (running.empty() || running == "dev") return std::nullopt;

  std::optional<std::string> path = versionCheckCachePath();
  if (path) {
    auto cache = readVersionCache(*path);
    // A cache that is missing, unreadable or too old falls through to the lookup. A fresh one is
    // still compared with the running version, so the notice stops after an upgrade.
    if (cache.ok() && base::Time::Now().Sub(cache->last_checked) < versionCheckCacheTTL) {
      return updateAgainst(running, cache->latest_version);
    }
  }

  // Built on the background context, not the command's, so that only the timeout bounds the
  // lookup.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), versionCheckLookupTimeout);
  base::Result<GitHubRelease> release = fetchLatestRelease(ctx, false);
  cancel();
  if (!release.ok()) {
    debugRecord("Background version check failed", release.error());
    return std::nullopt;
  }
  // Reached only after a successful lookup. A failure leaves the old cache and its time alone, so
  // the next check tries again.
  writeVersionCache(path, base::Time::NowLocal(), release->TagName);
  return updateAgainst(running, release->TagName);
}

void startVersionCheck(const std::shared_ptr<VersionCheckState>& state,
                       const std::string& version) {
  // Tested outside call_once, so a call made while the notifier is disabled does not use up the
  // single start.
  if (notifierDisabled()) return;
  std::call_once(state->once, [&state, version] {
    state->started = true;
    std::lock_guard lock(state->task_mu);
    // The thread holds its own shared pointer, which keeps the state alive if the services that
    // started it are destroyed first.
    state->task = std::thread([state, version] {
      // The output must be stored before the event fires, since printVersionWarning reads it
      // without a lock once the wait has succeeded.
      state->output = doVersionCheck(version);
      state->done.Fire();
    });
  });
}

namespace {

// Joins a finished check's thread, or lets an unfinished one run on.
void settleVersionCheckTask(VersionCheckState& state) {
  std::lock_guard lock(state.task_mu);
  if (!state.task.joinable()) return;
  if (state.done.Fired()) {
    state.task.join();
  } else {
    state.task.detach();
  }
}

}  // namespace

void printVersionWarning(VersionCheckState& state, cli::Command* cmd) {
  // Settles the thread on every way out, including the early returns below and the path through
  // the prompted upgrade.
  struct Settle {
    VersionCheckState& state;
    ~Settle() { settleVersionCheckTask(state); }
  } settle{state};
  if (cmd == nullptr || !state.started || shouldSkipVersionCheck(cmd) || notifierDisabled()) {
    return;
  }
  if (cmd->Context().Done()) return;
  // The wait is bounded, so a slow lookup delays the end of the command by at most
  // versionCheckNoticeWait and then shows no notice.
  if (!state.done.Wait(base::Background(), versionCheckNoticeWait)) return;
  if (!state.output) return;
  const versionCheckResult result = *state.output;

  ui::Println();
  ui::PrintWarning("A new version of Tamso CLI is available: {} (current: {})",
                   result.LatestVersion, resolvedVersion());

  cli::Command* upgrade = cmd->Root().FindChild("upgrade");
  const UpgradeSteps& steps = services(*cmd).upgrade;
  // Only direct and Homebrew installs are offered the upgrade in place. Other methods, and
  // sessions that cannot prompt, get the command to type instead.
  if (upgrade != nullptr && canPromptForUpgrade(steps) &&
      (result.InstallMethod == kInstallDirect || result.InstallMethod == kInstallHomebrew)) {
    // The upgrade command was not the one invoked, so it borrows the invoked command's context for
    // the run and gets its own back afterwards.
    base::Context saved = upgrade->Context();
    upgrade->SetContext(cmd->Context());
    base::Status st =
        runWithAnalytics(*upgrade, {}, [&] { return runPromptedUpgrade(*upgrade, steps, result); });
    upgrade->SetContext(std::move(saved));
    if (!st.ok()) ui::PrintWarning("Update did not complete: {}", st.error().text());
    return;
  }
  ui::PrintDim(updateHint(result.InstallMethod));
}

// The start and print hooks capture the same state, which is how the result of the check reaches
// the notice. A separate state in each would leave the notice with nothing to show.
void setUpgradeServices(Services& s) {
  // Once per services value: the version check, started before the command
  // and read after it.
  std::shared_ptr<VersionCheckState> version_check = newVersionCheckState();
  s.hooks.shouldSkipVersionCheck = [](const cli::Command& cmd) {
    return shouldSkipVersionCheck(&cmd);
  };
  s.hooks.startVersionCheck = [version_check](const std::string& version) {
    startVersionCheck(version_check, version);
  };
  s.hooks.printVersionWarning = [version_check](cli::Command* reached) {
    printVersionWarning(*version_check, reached);
  };
  s.upgrade = defaultUpgradeSteps();
}

}  // namespace tamso::cmd
