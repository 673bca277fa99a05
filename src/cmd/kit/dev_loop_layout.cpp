#include "cmd/kit/dev_loop_layout.h"

#include <fmt/format.h>

#include <string>

#include "base/shown_command.h"
#include "base/text.h"
#include "devloop/loop_output.h"
#include "progress/dev_loop.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

using progress::Loop;

void printLinks(std::string_view cockpit, std::string_view viewer) {
  if (!base::text::TrimSpace(cockpit).empty()) ui::PrintLink("Local cockpit", cockpit);
  ui::PrintLink("Hosted viewer", viewer);
}

void printNewTerminalHints(int64_t sessionIndex) {
  ui::PrintInfo("In a new terminal:");
  ui::Println();
  ui::PrintDim("  Manage the session:");
  ui::PrintDim("    tamso dev status                # session state + rebuild history");
  ui::PrintDim("    tamso dev rebuild               # trigger native rebuild + reinstall");
  ui::PrintDim("    tamso dev list                  # show named contexts");
  ui::Println();
  ui::PrintDim("  Interact with the device:");
  const std::string index = fmt::format("{}", sessionIndex);
  auto device = [](std::string_view verb) {
    return base::ShownCommand::Of("tamso", "device", verb);
  };
  ui::PrintDim(
      "    " +
      device("tap").Arg("--target").GoQuotedArg("Login button").Arg("-s").Arg(index).Shown() +
      "    # AI-grounded tap");
  ui::PrintDim("    " +
               device("instruction").GoQuotedArg("log in and verify").Arg("-s").Arg(index).Shown() +
               "  # multi-step AI instruction");
  ui::PrintDim("    " + device("screenshot").Arg("-s").Arg(index).Shown() +
               "                       # save a screenshot locally");
  ui::PrintDim("    " +
               device("validation").Arg("-s").Arg(index).GoQuotedArg("expected outcome").Shown() +
               "    # verify a user-visible outcome");
  ui::Println();
  ui::PrintDim("  Promote a verified flow:");
  ui::PrintDim("    tamso test create <name> --from-session <id>");
  ui::PrintDim("    tamso test run <name>");
}

// What the hot-reload loop shows between its links and the commands for a
// new terminal: the deep link, its keys and its context.
void printHotReloadReady(const progress::LoopReady& ready) {
  using progress::DeepLink;
  if (ready.link == DeepLink::kTunnel) {
    ui::PrintInfo(fmt::format("Tunnel URL: {}", ready.deepLink));
  } else if (ready.link != DeepLink::kNone) {
    ui::PrintInfo(fmt::format("Deep Link: {}", ready.deepLink));
    if (ready.link == DeepLink::kManual) ui::PrintWarning(devloop::kManualDeepLinkLine);
  }
  ui::Println();
  ui::PrintDim(ready.rebuilds ? "  [r] rebuild native + reinstall    [q]/Ctrl+C quit"
                              : "  [q]/Ctrl+C quit");
  ui::Println();
  ui::PrintInfo(fmt::format("Context: {}", ready.context));
  ui::PrintDim(
      "  Starting another loop here? Run tamso dev again; Tamso will pick a safe context name.");
  ui::Println();
}

// How to ask for the next rebuild and the stop; after a failure, the retry.
void printKeyHints(Loop loop, bool keys, bool retry) {
  if (loop == Loop::kHotReload) {
    if (keys) {
      ui::PrintDim(retry ? "  [r] retry rebuild    [q]/Ctrl+C quit"
                         : "  [r] rebuild    [q]/Ctrl+C quit");
    }
    return;
  }
  if (!keys) {
    ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
    ui::PrintDim("  Stop session:    Ctrl+C");
  } else if (retry) {
    ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
  } else {
    ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
  }
}

}  // namespace

void printLoopHeading(const progress::LoopStart& start) {
  switch (start.loop) {
    case Loop::kNative:
      ui::Println();
      ui::PrintInfo(
          fmt::format("Dev loop ({} / {}/{})", start.framework, start.profile, start.platform));
      ui::PrintDim("Press [r] to rebuild + reinstall once the device is ready");
      ui::Println();
      return;
    case Loop::kRemote:
      ui::Println();
      ui::PrintInfo(fmt::format("Remote dev loop ({} / {}/{})", start.framework, start.profile,
                                start.platform));
      ui::PrintDim(
          "Builds run on a Tamso build runner; this session keeps the device session alive.");
      ui::Println();
      return;
    case Loop::kHotReload:
      return;  // the loop reports no start: its command shows the pre-flight box
  }
}

void printLoopReady(const progress::LoopReady& ready) {
  ui::Println();
  ui::PrintSuccess(ready.loop == Loop::kRemote ? "Device ready — remote build in progress"
                                               : "Dev loop ready");
  printLinks(ready.cockpit, ready.viewer);
  switch (ready.loop) {
    case Loop::kNative:
      ui::PrintInfo(fmt::format("Installed build: {}", ready.installedBuild));
      if (!ready.installedApp.empty()) {
        ui::PrintInfo(fmt::format("Installed app: {}", ready.installedApp));
      }
      ui::Println();
      printNewTerminalHints(ready.sessionIndex);
      ui::Println();
      return;
    case Loop::kRemote:
      ui::PrintDim("Watch the build: tamso dev logs --build --follow");
      ui::Println();
      printNewTerminalHints(ready.sessionIndex);
      ui::Println();
      return;
    case Loop::kHotReload:
      printHotReloadReady(ready);
      printNewTerminalHints(ready.sessionIndex);
      return;
  }
}

std::string_view loopPage(const progress::LoopReady& ready) {
  return base::text::TrimSpace(ready.cockpit).empty() ? ready.viewer : ready.cockpit;
}

void printLoopControls(const progress::LoopControls& controls) {
  printKeyHints(controls.loop, controls.keys, false);
  ui::Println();
}

void printRebuilding(std::string_view platform) {
  ui::Println();
  ui::PrintInfo(fmt::format("Rebuilding {}...", platform));
}

void printRebuilt(const progress::LoopRebuild& rebuild) {
  using Outcome = progress::LoopRebuild::Outcome;
  const std::string line = devloop::rebuildOutcomeLine(rebuild);
  switch (rebuild.outcome) {
    case Outcome::kBuildFailed:
    case Outcome::kPushFailed:
    case Outcome::kInstallFailed:
      ui::PrintWarning(line);
      return printKeyHints(rebuild.loop, rebuild.keys, true);
    case Outcome::kUnchanged:
      ui::PrintInfo(line);
      return printKeyHints(rebuild.loop, rebuild.keys, false);
    case Outcome::kRebuilt:
      break;
  }
  ui::PrintSuccess(line);
  if (rebuild.loop != Loop::kRemote) {
    if (rebuild.dataPreserved) {
      ui::PrintDim("  App data preserved");
    } else if (rebuild.platform == "ios") {
      ui::PrintDim("  Note: iOS reinstalls clear app data");
    }
    if (rebuild.backgroundUpload) ui::PrintDim("  ↻ Background: build uploaded to cloud");
  }
  ui::Println();
  printKeyHints(rebuild.loop, rebuild.keys, false);
}

void printLoopStop(const progress::LoopStop& stop) {
  using Reason = progress::LoopStop::Reason;
  const std::string line = devloop::stopLine(stop);
  switch (stop.reason) {
    case Reason::kRequested:
      ui::Println();
      return ui::PrintInfo(line);
    case Reason::kForced:
    case Reason::kSessionEndedDuringRebuild:
      ui::Println();
      return ui::PrintWarning(line);
    case Reason::kSessionEnded:
      return ui::PrintWarning(line);
  }
}

void printManifestUnread(std::string_view error) {
  ui::PrintDim(fmt::format("  Could not load cached manifest: {}", error));
}

void printWatching(std::string_view files) {
  ui::PrintDim(fmt::format("  Watching {} files — saves auto-trigger rebuild", files));
}

void printBackgroundUpload(const progress::LoopUpload& upload) {
  using Outcome = progress::LoopUpload::Outcome;
  switch (upload.outcome) {
    case Outcome::kUploaded:
      return ui::PrintDim("  ✓ Background: build uploaded to cloud");
    case Outcome::kNoOutputPath:
      return ui::PrintDim("  ✗ Background upload skipped: output_path is not configured");
    case Outcome::kNoArtifact:
      return ui::PrintDim("  ✗ Background upload skipped: artifact not found");
    case Outcome::kNoApp:
      return ui::PrintDim("  ✗ Background upload skipped: no app_id configured");
    case Outcome::kFailed:
      return ui::PrintDim(fmt::format("  ✗ Background upload failed: {}", upload.error));
  }
}

}  // namespace tamso::cmd
