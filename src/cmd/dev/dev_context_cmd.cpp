// `dev attach`, `dev list`, `dev use` and `dev stop`, and the notice a loop
// start prints when its context already runs.
#include <fmt/format.h>
#include <signal.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/session/session_target.h"
#include "config/project_context.h"
#include "config/selection.h"
#include "device/session_manager.h"
#include "devloop/dev_context.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Accepts the text only when all of it is one decimal integer: "12" gives 12, while "12ab", "+3",
// an empty text and a number too large for int64_t give nullopt. A leading minus sign parses, so
// callers must check the range themselves.
std::optional<int64_t> parseIndex(std::string_view text) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Tries three readings of the target in a fixed order: the word "active", then an index, then a
// session ID. The order matters because a target made only of digits is taken as an index and
// never reaches the ID lookup.
base::Result<device::DeviceSession> resolveAttachTarget(cli::Command& cmd,
                                                        device::DeviceSessionManager& manager,
                                                        std::string_view target) {
  if (target == "active") {
    auto active = manager.ResolveSession(-1);
    if (!active.ok()) {
      return base::Error::WithCause(
          fmt::format("no active device session to attach: {}", active.error().text()),
          active.error());
    }
    return active;
  }
  // A negative index such as "-1" parses but is turned into an empty result without calling
  // GetSession, so the user gets "no device session at index -1". It cannot slip through as the -1
  // that the branch above passes to ResolveSession for the active session.
  if (std::optional<int64_t> index = parseIndex(target)) {
    std::optional<device::DeviceSession> session =
        *index >= 0 ? manager.GetSession(*index) : std::nullopt;
    if (!session) return base::Error(fmt::format("no device session at index {}", *index));
    return *session;
  }
  // Whatever is neither "active" nor a whole number ends up here, including a number that
  // overflowed in parseIndex, and is looked up as a session ID.
  auto attached = manager.AttachBySessionID(cmd.Context(), target);
  if (!attached.ok()) {
    return base::Error::WithCause(
        fmt::format("failed to attach to session {}: {}", target, attached.error().text()),
        attached.error());
  }
  return attached->Session;
}

// A string shorter than n comes back whole, and an empty one stays empty, because substr clamps
// the length and position 0 is valid for any string.
std::string firstChars(std::string_view s, size_t n) {
  return std::string(s.substr(0, n));
}

// `dev stop --json` of one context, its keys in alphabetical order.
struct devContextStopped {
  // The member order is part of the contract: the success path of stopOneDevContext fills the
  // first three by position and relies on the defaults below, stopped = true and an empty error,
  // for the rest.
  std::string context;
  std::string session_id;
  bool session_owned = false;
  bool stopped = true;
  // Why the context's device session was not stopped.
  std::string error;
};
TAMSO_JSON_RECORD(devContextStopped) {
  field("context", &Self::context);
  field("session_id", &Self::session_id);
  field("session_owned", &Self::session_owned);
  field("stopped", &Self::stopped);
  field("error", &Self::error, kOmitEmpty);
}

}  // namespace

// Binds an existing device session to a context by writing a record, without starting a loop. The
// checks on the stored context come before the session manager is opened, so a refusal there
// touches no device.
base::Status runDevAttach(cli::Command& cmd, const std::vector<std::string>& args) {
  std::error_code ec;
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) {
    return base::Error(
        fmt::format("failed to get current directory: {}", platform::fs::ErrnoText(ec.value())));
  }
  // A project is optional here. Without one the working directory becomes the root under which the
  // context is stored, and the profile fields of the record stay at their defaults.
  std::optional<config::ProjectContext> project =
      TAMSO_TRY(resolveOptionalProjectContext(cmd, wd.string()));
  const std::string root = project ? project->ProjectRoot : wd.string();
  const std::string name = TAMSO_TRY(devloop::resolveDevContextName(root, getDevContextFlag(cmd)));

  auto existing = devloop::loadDevContext(root, name);
  if (existing.ok()) {
    if (devloop::isDevContextRunning(root, &*existing)) {
      return base::Error(fmt::format(
          "context '{}' already has a running dev loop (PID {});\nuse a different --context "
          "name or run {} first",
          name, existing->pid,
          base::ShellCommandInText(base::ShownCommand::Of("tamso", "dev", "stop", name), '\'')));
    }
    // A stopped context can still name a session, for instance after an earlier attach or when its
    // own device could not be stopped. Attaching over it would lose the only ID by which this
    // context finds that device, so `dev stop` has to clear it first.
    if (!existing->session_id.empty()) {
      return base::Error(fmt::format(
          "context '{}' already has a primary device session ({});\ncreate a new context or run "
          "{} first",
          name, existing->session_id,
          base::ShellCommandInText(base::ShownCommand::Of("tamso", "dev", "stop", name), '\'')));
    }
  }

  // The manager stays open for the rest of the function, because it is needed twice: to resolve
  // the target now and to make the session active after the record is saved.
  std::unique_ptr<deviceSessionMgr> sessions = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::DeviceSession session =
      TAMSO_TRY(resolveAttachTarget(cmd, **sessions, base::text::Trimmed(args.at(0))));

  // This can only be checked once the session is resolved, since the platform comes from the
  // device. A context with no stored platform accepts a session of either kind.
  if (existing.ok() && !existing->platform.empty() && existing->platform != session.Platform) {
    return base::Error(fmt::format("device session platform {} does not match context '{}' ({})",
                                   session.Platform, name, existing->platform));
  }

  // The record is built from scratch, not merged into the loaded one, so nothing of an earlier
  // record under this name carries over, its creation time included.
  devloop::DevContext record;
  record.name = name;
  record.platform = session.Platform;
  record.session_id = session.SessionID;
  record.session_index = session.Index;
  record.viewer_url = session.ViewerURL;
  // This flag decides what a later stop does: with false, stopOneDevContext leaves the device
  // running and merely forgets the session.
  record.session_owned = false;
  // No process belongs to the context yet, so the record is stored as stopped with pid 0 until a
  // loop starts on it.
  record.pid = 0;
  record.state = "stopped";
  record.created_at = base::Time::NowLocal();
  record.last_activity = record.created_at;
  if (project) {
    // The platform of the session selects the build profile. When nothing is resolved, the attach
    // still goes through, with profile, platform_key and provider left unset.
    config::ProfilePlatformSelection selection =
        TAMSO_TRY(config::ResolveProfilePlatform("", session.Platform, true, project->Aggregate));
    if (selection.Resolved) {
      // The selection carries just names, so the loops look up the matching configuration again to
      // reach its recipe, whose framework determines the provider. Both the profile name and the
      // platform key have to match.
      for (const config::NormalizedBuildProfile& profile : project->Aggregate.Profiles) {
        if (profile.Name != selection.Resolved->Profile) continue;
        for (const config::NormalizedPlatformConfiguration& platform : profile.Configurations) {
          if (platform.Platform != selection.Resolved->Platform) continue;
          record.profile = profile.Name;
          record.platform_key = platform.Platform;
          record.provider = devloop::devContextProvider(platform.Recipe.Framework);
        }
      }
    }
  }

  // Saving is the step that must succeed, so it comes first and its failure ends the command. The
  // two steps after it are conveniences: if either fails, the attach still holds and the failure
  // appears only as debug output.
  if (base::Status saved = devloop::saveDevContext(root, record); !saved.ok()) {
    return base::Error::WithCause(fmt::format("failed to save context: {}", saved.error().text()),
                                  saved.error());
  }
  if (base::Status st = devloop::setCurrentDevContext(root, name); !st.ok()) {
    ui::PrintDebug(fmt::format("failed to set current context: {}", st.error().text()));
  }
  if (base::Status st = (*sessions)->SetActive(session.Index); !st.ok()) {
    ui::PrintDebug(fmt::format("failed to set active session: {}", st.error().text()));
  }

  ui::PrintSuccess(fmt::format("Attached session {} to dev context '{}' ({})", session.SessionID,
                               name, session.Platform));
  if (!session.ViewerURL.empty()) ui::PrintLink("Viewer", session.ViewerURL);
  ui::Println();
  ui::PrintInfo("Start the dev loop on this session:");
  ui::PrintDim("  " + base::ShownCommand::Of("tamso", "dev", "--context", name).Shown());
  ui::Println();
  ui::PrintInfo("Or interact directly:");
  ui::PrintDim("  tamso device screenshot");
  ui::PrintDim("  tamso device tap --target \"Login button\"");
  return base::Ok();
}

namespace {

// A record that cannot be read is said, never taken for no context; the
// command then fails with the first of them.
base::Status reportUnreadableDevContexts(const std::vector<devloop::unreadableDevContext>& all) {
  for (const devloop::unreadableDevContext& r : all) {
    ui::PrintWarning("{}", devloop::unreadableDevContextSentence(r));
  }
  if (all.empty()) return base::Ok();
  // Every record has been warned about by now, but a status holds one error, so the first in
  // listing order stands for them all.
  return base::Error::WithCause(devloop::unreadableDevContextSentence(all.front()),
                                all.front().error);
}

}  // namespace

base::Status runDevList(cli::Command& cmd, const std::vector<std::string>&) {
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  devloop::devContextListing listed = TAMSO_TRY(devloop::listDevContextsWithUnreadable(root));
  const std::vector<devloop::DevContext>& records = listed.records;
  // The JSON document is written before the unreadable records are reported, so a consumer gets
  // the readable contexts even when the command then fails. An empty listing is encoded too,
  // without the hint text used below.
  if (rootFlags(cmd).json) {
    TAMSO_TRY(encodeRecordJSON(records));
    return reportUnreadableDevContexts(listed.unreadable);
  }
  if (records.empty()) {
    // When all the records found are unreadable, saying that there are no contexts would be false,
    // so the command reports them and fails instead.
    if (!listed.unreadable.empty()) return reportUnreadableDevContexts(listed.unreadable);
    ui::PrintDim("No dev contexts yet.");
    ui::PrintDim("  Start with: tamso dev");
    return base::Ok();
  }
  auto current = devloop::readCurrentDevContext(root);
  // If the current context cannot be read, the empty name matches no named record, and the table
  // is printed without a "*" marker.
  const std::string currentName = current.ok() ? *current : std::string();
  std::ostream& out = cmd.Out();
  out << fmt::format("  {:<3} {:<16} {:<16} {:<10} {:<10} {:<8} {}\n", "", "CONTEXT", "PROFILE",
                     "PLATFORM", "STATE", "SESSION", "VIEWER");
  for (const devloop::DevContext& r : records) {
    // A context without a session is not attached, even though its session_owned flag may be
    // false, so both conditions are needed before the suffix is shown.
    const bool attached = !r.session_id.empty() && !r.session_owned;
    out << fmt::format("{} {:<16} {:<16} {:<10} {:<10} {:<8} {}{}\n",
                       r.name == currentName ? "* " : "  ", r.name, r.profile, r.platform, r.state,
                       firstChars(r.session_id, 8), r.viewer_url, attached ? " (attached)" : "");
  }
  // The table goes to the command's own stream while the hints below go through ui. Flushing here
  // keeps the table ahead of the hints when both end up on the same terminal.
  out.flush();
  ui::Println();
  ui::PrintDim("* current context. Switch with: tamso dev use <context>");
  ui::PrintDim(
      "Starting another loop in this worktree? Run tamso dev; Tamso will pick a safe name if "
      "needed.");
  return reportUnreadableDevContexts(listed.unreadable);
}

// Makes a context current and, where possible, makes its device session active as well. The name
// is validated before it is used to look up a record.
base::Status runDevContextUse(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  const std::string name = base::text::Trimmed(args.at(0));
  TAMSO_TRY(devloop::validateDevContextName(name));
  auto record = devloop::loadDevContext(root, name);
  if (!record.ok()) {
    return base::Error(fmt::format(
        "context '{}' not found; run 'tamso dev list' to see available contexts", name));
  }
  // In runDevAttach the same failure is only a debug message. Here switching is the whole point of
  // the command, so it ends with an error before the active device is changed.
  if (base::Status st = devloop::setCurrentDevContext(root, name); !st.ok()) {
    return base::Error::WithCause(
        fmt::format("failed to set current context: {}", st.error().text()), st.error());
  }
  // Following the context with the active device is best effort: if the manager cannot be opened,
  // the session is gone or SetActive fails, the switch itself still counts as done.
  if (!record->session_id.empty()) {
    if (auto sessions = getDeviceSessionMgr(cmd); sessions.ok()) {
      // The index is looked up again from the session ID instead of taken from the stored
      // session_index, so the ID decides which device becomes active. A negative result means that
      // no session with this ID was found.
      int64_t index = devloop::resolveSessionIndexByID(&***sessions, record->session_id);
      if (index < 0) {
        ui::PrintDebug(
            fmt::format("session {} no longer active; skipping SetActive", record->session_id));
      } else if (base::Status st = (**sessions)->SetActive(index); !st.ok()) {
        ui::PrintDebug(fmt::format("could not set active device session: {}", st.error().text()));
      }
    }
  }
  ui::PrintSuccess(fmt::format("Switched to dev context '{}' ({})", name, record->platform));
  if (devloop::isDevContextRunning(root, &*record)) {
    ui::PrintDim(fmt::format("  Dev loop running (PID {})", record->pid));
  } else {
    ui::PrintDim("  Dev loop not running; start with: " +
                 base::ShownCommand::Of("tamso", "dev", "--context", name).Shown());
  }
  return base::Ok();
}

// Works in a fixed order: end the loop or clean up after a dead one, deal with the device session,
// rewrite the record, then report. The record is rewritten even when the device could not be
// stopped, because the loop part is finished by then.
base::Status stopOneDevContext(cli::Command& cmd, const std::string& root, std::string_view name,
                               bool json) {
  auto loaded = devloop::loadDevContext(root, name);
  if (!loaded.ok()) {
    // A failed load alone does not tell a missing context from a damaged record. This second
    // lookup separates the two, so "not found" is said only when no unreadable record turns up
    // under the name.
    if (auto unreadable = devloop::unreadableDevContextRecord(root, name)) {
      return base::Error::WithCause(devloop::unreadableDevContextSentence(*unreadable),
                                    unreadable->error);
    }
    return base::Error(fmt::format("context '{}' not found", name));
  }
  devloop::DevContext record = std::move(loaded).value();

  if (devloop::isDevContextRunning(root, &record)) {
    (void)::kill(static_cast<pid_t>(record.pid), SIGTERM);
    ui::PrintInfo(fmt::format("Sent stop signal to dev loop (PID {})", record.pid));
  } else {
    // A loop that was killed left what it was doing: its dev server on the
    // port, a rebuild recorded as running, its build's processes.
    if (auto left = devloop::stopOrphanedDevServer(root, std::string(name))) {
      printStoppedOrphanedDevServer(*left);
    }
    const devloop::goneDevLoopCleanup gone = devloop::cleanUpGoneDevLoop(root, name);
    if (gone.buildGroup > 0) {
      ui::PrintInfo(fmt::format(
          "Stopped a build left running by an earlier dev loop (context '{}', process group {})",
          name, gone.buildGroup));
    }
    if (gone.rebuildCancelled) {
      ui::PrintInfo(fmt::format(
          "Recorded the rebuild an earlier dev loop left running as cancelled (context '{}')",
          name));
    }
  }
  // Three cases follow from this. An owned session is stopped, a session that is named but not
  // owned is left running with a warning, and a context without a session skips both branches.
  const bool owned = record.session_owned && !record.session_id.empty();
  // Why the context's own device was not stopped; none when it was, or is
  // known to be gone.
  std::optional<base::Error> deviceLeft;
  if (owned) {
    auto sessions = getDeviceSessionMgr(cmd);
    if (!sessions.ok()) {
      deviceLeft = sessions.error();
    } else {
      int64_t index = devloop::resolveSessionIndexByID(&***sessions, record.session_id);
      // A missing index proves that the session is gone only when localView() holds nothing.
      // Otherwise its error becomes the reason the device is treated as left behind, and the
      // record keeps the ID.
      if (index < 0 && (*sessions)->localView()) {
        // The local table does not know it; the service was not asked.
        deviceLeft = *(*sessions)->localView();
      } else if (index < 0) {
        ui::PrintDim(
            fmt::format("Device session {} no longer active; skipping stop", record.session_id));
      } else if (base::Status st = (**sessions)->StopSession(cmd.Context(), index); !st.ok()) {
        ui::PrintDebug(fmt::format("failed to stop device session: {}", st.error().text()));
        deviceLeft = st.error();
      } else {
        ui::PrintInfo(fmt::format("Stopped device session {}", record.session_id));
      }
    }
  } else if (!record.session_id.empty()) {
    ui::PrintWarning(
        fmt::format("Device session {} is still running (attached, not owned by this context)",
                    record.session_id));
    ui::PrintDim("  To stop the device session:  tamso device stop");
    ui::PrintDim("  To reuse it in a new loop:   " +
                 base::ShownCommand::Of("tamso", "dev", "--context", name).Shown());
  }

  // Copied before the record is cleared, because both JSON results and the error text below still
  // need the ID.
  const std::string sessionID = record.session_id;
  record.state = "stopped";
  record.pid = 0;
  // A device that was not stopped stays named, for a later stop to find.
  if (!deviceLeft) {
    // This also runs for an attached session, since deviceLeft is set only in the owned branch.
    // After a stop the context no longer names the device, and runDevAttach accepts the context
    // again.
    record.session_id.clear();
    record.session_index = 0;
    record.viewer_url.clear();
  }
  (void)devloop::saveDevContext(root, record);

  // The error is returned in both output modes, so the command fails even though the loop itself
  // was ended. With json the document is printed first and carries the same text as the returned
  // error.
  if (deviceLeft) {
    base::Error left = base::Error::WithCause(
        fmt::format("the device session {} of dev context '{}' was not stopped: {}", sessionID,
                    name, deviceLeft->text()),
        *deviceLeft);
    if (json) {
      TAMSO_TRY(encodeRecordJSON(devContextStopped{.context = std::string(name),
                                                   .session_id = sessionID,
                                                   .session_owned = record.session_owned,
                                                   .stopped = false,
                                                   .error = left.text()}));
    } else {
      ui::PrintWarning(
          fmt::format("Stopped the dev loop of '{}'; its device session {} is still "
                      "running",
                      name, sessionID));
    }
    return left;
  }
  if (json) {
    return encodeRecordJSON(devContextStopped{std::string(name), sessionID, record.session_owned});
  }
  ui::PrintSuccess(fmt::format("Stopped dev context '{}'", name));
  if (owned) ui::PrintDim("Device session was stopped with the context.");
  return base::Ok();
}

// One failing context does not end the run: the remaining ones are still stopped, each failure is
// warned about as it happens, and the first is kept for the final status.
base::Status stopAllDevContexts(cli::Command& cmd, const std::string& root, bool json) {
  devloop::devContextListing listed = TAMSO_TRY(devloop::listDevContextsWithUnreadable(root));
  if (listed.records.empty() && listed.unreadable.empty()) {
    ui::PrintDim("No dev contexts to stop.");
    return base::Ok();
  }
  std::optional<base::Error> first;
  for (const devloop::DevContext& r : listed.records) {
    if (base::Status st = stopOneDevContext(cmd, root, r.name, json); !st.ok()) {
      ui::PrintWarning(fmt::format("Failed to stop context '{}': {}", r.name, st.error().text()));
      if (!first) first = st.error();
    }
  }
  // What could not be stopped fails the clean-up: the unreadable records
  // first, then the contexts that failed.
  if (base::Status unreadable = reportUnreadableDevContexts(listed.unreadable); !unreadable.ok()) {
    return unreadable;
  }
  if (first) return *first;
  return base::Ok();
}

base::Status runDevStop(cli::Command& cmd, const std::vector<std::string>& args,
                        const devStopOptions& opts) {
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  // --all wins over a name given as an argument, which is then ignored. Without either, the name
  // is resolved from the root and the context flag.
  if (opts.all) return stopAllDevContexts(cmd, root, opts.json);
  if (!args.empty()) {
    const std::string name = base::text::Trimmed(args.front());
    TAMSO_TRY(devloop::validateDevContextName(name));
    return stopOneDevContext(cmd, root, name, opts.json);
  }
  const std::string name = TAMSO_TRY(devloop::resolveDevContextName(root, getDevContextFlag(cmd)));
  return stopOneDevContext(cmd, root, name, opts.json);
}

void printStoppedOrphanedDevServer(const devloop::orphanedDevServer& left) {
  ui::PrintInfo(
      fmt::format("Stopped a dev server left running by an earlier dev loop (context '{}', pid {})",
                  left.context, left.pid));
}

void printDevContextAlreadyRunning(const devloop::DevContext& record) {
  ui::PrintSuccess(
      fmt::format("Dev context '{}' is already running (PID {})", record.name, record.pid));
  if (!record.viewer_url.empty()) ui::PrintLink("Viewer", record.viewer_url);
  ui::PrintInfo(fmt::format("Session: {} ({})", record.session_id, record.platform));
  ui::PrintDim(record.session_owned
                   ? "  Session is owned by this context and will stop when the context stops."
                   : "  Session is attached (not owned). Stopping this context leaves the device "
                     "running.");
  ui::Println();
  // Builds one suggested command for this context, for example "  tamso dev status --context"
  // followed by its name. The callers pad after it so that verb plus spaces is always ten
  // characters (6+4, 7+3, 4+6), which lines up the trailing notes.
  auto in_context = [&](std::string_view verb) {
    return "  " + base::ShownCommand::Of("tamso", "dev", verb, "--context", record.name).Shown();
  };
  ui::PrintDim(in_context("status") + "    # check context state");
  ui::PrintDim(in_context("rebuild") + "   # trigger a rebuild");
  ui::PrintDim(in_context("stop") + "      # stop this context");
  ui::PrintDim("  tamso dev                         # start another loop with an automatic name");
  ui::Println();
  ui::PrintInfo("Interact with the device:");
  // Passed with -s in the three commands below, so that they name the session of this context and
  // do not depend on which session is active.
  const std::string index = std::to_string(record.session_index);
  ui::PrintDim("    " +
               base::ShownCommand::Of("tamso", "device", "tap", "--target")
                   .GoQuotedArg("Login button")
                   .Arg("-s")
                   .Arg(index)
                   .Shown() +
               "    # AI-grounded tap");
  ui::PrintDim("    " +
               base::ShownCommand::Of("tamso", "device", "instruction")
                   .GoQuotedArg("log in and verify")
                   .Arg("-s")
                   .Arg(index)
                   .Shown() +
               "  # multi-step AI instruction");
  ui::PrintDim("    " +
               base::ShownCommand::Of("tamso", "device", "screenshot", "-s", index).Shown() +
               "                       # save a screenshot locally");
  ui::Println();
  ui::PrintDim("  To intentionally reuse this device in another context:");
  ui::PrintDim("    tamso dev attach active --context <name>");
}

// Returns true only after printing the notice. A context that cannot be loaded counts as not
// running and gives false without a message.
bool printIfDevStartContextAlreadyRunning(const std::string& root, std::string_view name) {
  auto record = devloop::loadDevContext(root, name);
  if (!record.ok() || !devloop::isDevContextRunning(root, &*record)) return false;
  printDevContextAlreadyRunning(*record);
  return true;
}

}  // namespace tamso::cmd
