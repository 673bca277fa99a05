// The upgrade offered on a terminal right after a command, and its proof by
// running the installed executable.
#include <cstdlib>
#include <thread>

#include "agentinfo/agentinfo.h"
#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "base/chan.h"
#include "base/json/record.h"
#include "base/semver/semver.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/upgrade/upgrade.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace proc = platform::proc;

namespace {

// The one member that the verification reads from the output of "version --json".
struct installedVersion {
  std::string version;
};
TAMSO_JSON_RECORD(installedVersion) {
  field("version", &Self::version);
}

// A non-empty value in one of these is enough to suppress the prompt.
constexpr const char* kCIVariables[] = {"CI",       "GITHUB_ACTIONS", "GITLAB_CI",
                                        "CIRCLECI", "BUILDKITE",      "JENKINS_URL"};

}  // namespace

// All three conditions must hold: a usable terminal, no detected agent and no CI variable.
bool canPromptForUpgrade(const UpgradeSteps& steps) {
  if (!steps.upgradeTerminalAvailable()) return false;
  if (!agentinfo::Detect().Name.empty()) return false;
  for (const char* name : kCIVariables) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, but the value is not interpreted:
    // CI=false still suppresses the prompt.
    if (value != nullptr && *value != '\0') return false;
  }
  return true;
}

// Gives back the path of the installed executable, which runPromptedUpgrade hands on to the
// verification. Install methods other than direct and Homebrew are refused before anything runs.
base::Result<std::string> installPromptedUpgrade(const base::Context& ctx,
                                                 const UpgradeSteps& steps,
                                                 const versionCheckResult& result) {
  if (result.InstallMethod == kInstallDirect) {
    return steps.performSelfUpdateFn(ctx, result.LatestVersion);
  }
  if (result.InstallMethod != kInstallHomebrew) {
    return base::Error(
        fmt::format("inline upgrade is not supported for {} installations", result.InstallMethod));
  }
  // The upgrade runs under the caller's deadline; the ten seconds below apply only to the question
  // of where Homebrew put the result.
  TAMSO_TRY(performBrewUpgradeWithContext(ctx, steps));

  auto [bounded, cancel] = base::WithTimeout(ctx, std::chrono::seconds(10));
  std::string output;
  proc::Command prefix = steps.brewCommandRunner("brew", {"--prefix", "tamso"});
  // Standard output is collected because it holds the path, in pieces that may arrive split.
  // Standard error goes straight to the user.
  prefix.stdout_to = proc::Output::Chunks([&output](std::string_view chunk) { output += chunk; });
  prefix.stderr_to = proc::Output::ToFd(STDERR_FILENO);
  base::Status ran = runUpgradeProcess(bounded, std::move(prefix));
  cancel();
  if (!ran.ok()) {
    return base::Error::Wrap(
        "could not locate the upgraded Homebrew CLI; run 'brew --prefix tamso'", ran.error());
  }
  std::string_view dir = base::text::TrimSpace(output);
  // Trimming has removed the final newline, so one that is left means several lines of output.
  // Only a single absolute path is accepted, since the result is going to be executed.
  if (dir.empty() || dir.front() != '/' || dir.find_first_of("\r\n") != std::string_view::npos) {
    return base::Error("Homebrew returned an invalid installation path; run 'brew --prefix tamso'");
  }
  std::string path(dir);
  // Both "/opt/x" and "/opt/x/" lead to "/opt/x/bin/tamso".
  if (path.back() != '/') path += '/';
  return path + "bin/tamso";
}

// Runs the executable at the given path and returns the version that it reports, provided it is no
// older than the expected one. A successful install step is not taken as proof.
base::Result<std::string> verifyInstalledUpgrade(const base::Context& ctx,
                                                 const UpgradeSteps& steps, const std::string& path,
                                                 const std::string& expected) {
  auto [bounded, cancel] = base::WithTimeout(ctx, std::chrono::seconds(10));
  proc::Command child = steps.upgradeVerificationCommand(path, {"version", "--json"});
  child.SetEnv("TAMSO_TELEMETRY_DISABLED", "1");
  child.wait_delay = std::chrono::seconds(1);
  child.stdout_to = proc::Output::Capture();
  child.stderr_to = proc::Output::Capture();
  base::Result<proc::RunResult> ran = proc::Run(bounded, child);
  cancel();
  constexpr std::string_view kCouldNotVerify =
      "could not verify the installed CLI; run 'tamso version'";
  if (!ran.ok()) return base::Error::Wrap(kCouldNotVerify, ran.error());
  // The process ran but exited with a failure or by a signal; its captured standard error travels
  // inside the error.
  if (!ran->success()) {
    proc::ExitState state{ran->exit_code, ran->signaled, ran->signal, false};
    return base::Error::Wrap(kCouldNotVerify,
                             base::Error::Of(proc::ExitError{state, ran->stderr_text}));
  }

  auto info = base::json::Decode<installedVersion>(ran->stdout_text);
  // Output that cannot be decoded and a blank version both become the empty string and share the
  // error below.
  std::string installed = info.ok() ? base::text::Trimmed(info->version) : "";
  if (installed.empty()) {
    return base::Error(
        "the installed CLI returned invalid version information; run 'tamso version'");
  }
  // The prefix is trimmed on both sides, so "v1.4.0" and "1.4.0" compare as equal.
  auto have = base::semver::Parse(base::semver::TrimV(installed));
  if (!have)
    return base::Error("the installed CLI returned an invalid version; run 'tamso version'");
  auto want = base::semver::Parse(base::semver::TrimV(expected));
  if (!want)
    return base::Error("the requested release has an invalid version; run 'tamso upgrade'");
  // A newer version passes: with 1.4.0 expected, 1.5.0 is accepted and 1.3.9 is refused.
  if (base::semver::Compare(*have, *want) < 0) {
    return base::Error(fmt::format(
        "the installed CLI is still {}, expected {}; check your package manager and PATH, then "
        "run 'tamso upgrade'",
        installed, expected));
  }
  return installed;
}

base::Status runPromptedUpgrade(cli::Command& upgrade_cmd, const UpgradeSteps& steps,
                                const versionCheckResult& result) {
  std::optional<base::Error> failure;
  // This value survives only when the answer could not be read; the other branches replace it.
  std::string outcome = "cancelled";
  base::Result<bool> answer = steps.confirmInlineUpgrade("Update now?", true);
  if (!answer.ok()) {
    failure = base::Error::Wrap(
        "could not read update confirmation; run 'tamso upgrade' when ready", answer.error());
  } else if (!*answer) {
    outcome = "declined";
    ui::PrintDim("Update later with: tamso upgrade");
  } else {
    // Set before the work starts, so that only a verified install can turn it into success.
    outcome = "failed";
    // The watch must live through both the install and the verification, whose shared ten-minute
    // deadline hangs on its context. An interrupt thus cancels whichever step is running.
    InterruptWatch watch(upgrade_cmd.Context());
    auto [ctx, cancel] = base::WithTimeout(watch.context(), std::chrono::minutes(10));
    base::Result<std::string> installed = steps.installInlineUpgrade(ctx, steps, result);
    if (installed.ok()) {
      // The same variable carries the path in and the version out; an error from either step ends
      // up in it.
      installed = steps.verifyInlineUpgrade(ctx, steps, *installed, result.LatestVersion);
    }
    cancel();
    if (installed.ok()) {
      outcome = "succeeded";
      ui::PrintSuccess("Verified Tamso CLI {}.", *installed);
      ui::PrintDim(
          "The update did not change project configuration or rerun your previous command.");
    } else {
      failure = installed.error();
    }
  }
  // Recorded for each outcome, a declined offer included, and before the return below. The exit
  // code stays 0 here, and DomainStatus tells the outcomes apart.
  analytics::SetCommandCompletion(upgrade_cmd.Context(),
                                  {.ExitCode = 0,
                                   .Domain = "cli_upgrade",
                                   .DomainStatus = outcome,
                                   .Properties = {{"selection_source", "prompted"}}});
  if (failure) return analytics::WithSafeDiagnostic(*failure, "CLI upgrade failed");
  return base::Ok();
}

// --- InterruptWatch ---

struct InterruptWatch::Watcher {
  // Room for one signal, so that one arriving before the thread starts to receive can be kept.
  base::Chan<int> signals{1};
  std::thread thread;
};

InterruptWatch::InterruptWatch(const base::Context& parent) {
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
  watcher_ = std::make_unique<Watcher>();
  // Registered before the thread starts, which leaves no gap in which a signal would miss the
  // channel.
  platform::signal::NotifyEnds(watcher_->signals);
  // The thread borrows this pointer. It stays valid because the destructor joins the thread before
  // the member is freed.
  Watcher* raw = watcher_.get();
  watcher_->thread = std::thread([raw, ctx = ctx_, cancel = cancel_] {
    base::Result<std::optional<int>> got = raw->signals.Recv(ctx);
    // When the context ends first there is no signal value, and the thread simply finishes.
    if (got.ok() && *got) cancel();
  });
}

InterruptWatch::~InterruptWatch() {
  // The order matters: delivery stops first, then the cancel wakes a thread still waiting in Recv.
  // Without that cancel the join would hang whenever no signal had come.
  platform::signal::Stop(watcher_->signals);
  cancel_();
  watcher_->thread.join();
}

}  // namespace tamso::cmd
