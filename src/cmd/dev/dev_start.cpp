// `tamso dev` / `tamso dev start`: the ordered checks, the loop choice, the
// build to install, and the local preparations of the hot-reload loop (its
// provider settings, dev-server port and pre-flight report) before the loop
// takes over. Every return records the "dev" telemetry completion.
#include "cmd/dev/dev_start.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/build_progress.h"
#include "build/eas.h"
#include "build/expo_build_metadata.h"
#include "build/local_artifact_upload.h"
#include "build/xcode.h"
#include "buildselection/api_resolver.h"
#include "buildselection/resolve.h"
#include "cli/command.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_detach.h"
#include "cmd/dev/dev_output.h"
#include "cmd/io/helpers.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/session/before_session.h"
#include "devloop/dev_context.h"
#include "hotreload/providers.h"
#include "launcharguments/launcharguments.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

namespace {

// The match is exact after trimming: " react_native " gives "react-native", spelled with a hyphen
// for the registry, while "React_Native" gives the empty string. devHotReloadProvider reads empty
// as a project without hot reload.
std::string hotReloadProviderFor(std::string_view framework) {
  const std::string f = base::text::Trimmed(framework);
  if (f == "expo") return "expo";
  if (f == "react_native") return "react-native";
  return "";
}

// The hot-reload engine for the selection's framework; none for a native
// loop.
base::Result<std::shared_ptr<hotreload::Provider>> devHotReloadProvider(
    const projectDevInvocation& selection, const externalTunnelInput& tunnel) {
  std::string provider_name = hotReloadProviderFor(selection.Recipe.Framework);
  // A tunnel is dealt with before the empty-name case below, so a native profile with --tunnel is
  // refused here instead of quietly falling into the rebuild loop without it.
  if (!tunnel.empty()) {
    if (provider_name != "expo") {
      return base::Error("--tunnel is only supported for Expo development profiles");
    }
    auto found = hotreload::DefaultRegistry().GetProvider("expo");
    if (!found.ok()) return base::Error::Wrap("--tunnel requires Expo support", found.error());
    return *found;
  }
  // Success with a null pointer, not an error: startDevLoop tests for it and goes to
  // runDevRebuildOnly. A caller has to check before dereferencing.
  if (provider_name.empty()) return std::shared_ptr<hotreload::Provider>();
  auto found = hotreload::DefaultRegistry().GetProvider(provider_name);
  if (!found.ok()) {
    return base::Error::Wrap(fmt::format("{} dev mode is not available", provider_name),
                             found.error());
  }
  // Being registered is not enough: a provider can be found and still report that it is not
  // supported.
  if (!(*found)->IsSupported()) {
    return base::Error(fmt::format("{} dev mode is not supported", (*found)->DisplayName()));
  }
  return *found;
}

// The build flags of a hot-reload start name one source of the build at most.
base::Status checkDevBuildSourceFlags(const devStartOptions& flags, const std::string& app_id_flag,
                                      const std::string& build_version_flag) {
  // Both strings must arrive trimmed, since only emptiness is tested. The pairs are tried in turn:
  // with all three flags set, only the conflict of --build-version-id and --build is reported.
  if (!build_version_flag.empty() && flags.build) {
    return base::Error("use either --build-version-id or --build, not both");
  }
  if (!app_id_flag.empty() && flags.build) {
    return base::Error("use either --app-id or --build, not both");
  }
  if (!app_id_flag.empty() && !build_version_flag.empty()) {
    return base::Error("use either --app-id or --build-version-id, not both");
  }
  return base::Ok();
}

// Uploads a local simulator build of a native iOS app when there is one; its
// build version id, none when there is none or the upload failed.
std::optional<std::string> uploadDevSimulatorBuild(cli::Command& cmd, const api::AppsService& apps,
                                                   const projectDevInvocation& selection,
                                                   devHotReloadStart& start) {
  std::optional<build::SimulatorBuildResult> sim = build::FindSimulatorBuild(selection.ProjectRoot);
  // The upload needs an app to attach to, so a blank id ends the attempt before anything is
  // printed.
  if (!sim || blank(selection.AppID)) return std::nullopt;
  ui::PrintInfo(fmt::format("Found local simulator build: {}",
                            std::filesystem::path(sim->Path).filename().string()));
  // Staleness only warns; the build is still uploaded.
  if (std::optional<std::string> stale = staleSimulatorBuildWarning(*sim)) {
    ui::PrintWarning(*stale);
  }
  ui::StartSpinner("Uploading local simulator build...");
  auto uploaded = build::uploadLocalArtifact(cmd.Context(), apps,
                                             {.projectRoot = selection.ProjectRoot,
                                              .platform = selection.Platform,
                                              .appID = base::text::Trimmed(selection.AppID),
                                              .recipe = &selection.Recipe,
                                              .artifactPath = sim->Path,
                                              .makeCurrent = true},
                                             TerminalSink());
  // Stopped before the result is read, so neither outcome prints over a running spinner.
  ui::StopSpinner();
  // A failed upload does not fail the start by itself: the empty result leaves
  // chooseDevHotReloadBuild still needing a build, which it makes or, with --app-id, refuses to
  // make. The reason shows only as debug output.
  if (!uploaded.ok()) {
    ui::PrintDebug(
        fmt::format("local simulator upload failed, falling back to configured build: {}",
                    uploaded.error().text()));
    return std::nullopt;
  }
  ui::PrintSuccess("Uploaded local simulator build");
  // Recorded only once the upload has succeeded, so a set path goes with a version id that was
  // really returned.
  start.localSimulatorBuildPath = sim->Path;
  return uploaded->VersionID;
}

// The build version the hot-reload loop installs: the one named, the
// preferred upload of the app, a local simulator build or a fresh build.
// selection's app id is updated.
base::Result<std::string> chooseDevHotReloadBuild(cli::Command& cmd, const devStartOptions& flags,
                                                  const api::Families& families,
                                                  const std::string& app_id_flag,
                                                  std::string build_version_id,
                                                  projectDevInvocation& selection,
                                                  devHotReloadStart& start) {
  const api::AppsService& apps = families.apps;
  const std::string& root = selection.ProjectRoot;
  // A build named by the user skips the lookup, and start.pickedBuild stays unset then.
  if (build_version_id.empty()) {
    // The lookup needs an app id, so a blank one is settled first; ensureDevApp returns the whole
    // selection to use from here on.
    if (blank(selection.AppID)) selection = TAMSO_TRY(ensureDevApp(cmd, apps, selection));
    buildselection::APIResolverClient resolver(apps);
    auto picked =
        buildselection::SelectPreferredBuildVersion(cmd.Context(), resolver, selection.AppID, root);
    // A lookup that fails differs from one that finds nothing: the first stops the start, the
    // second leaves picked->Build empty and goes on toward building.
    if (!picked.ok()) {
      return base::Error::Wrap(
          fmt::format("failed to resolve latest build for app {}", selection.AppID),
          picked.error());
    }
    for (const std::string& w : picked->Warnings)
      ui::PrintWarning(w);
    if (picked->Build) {
      build_version_id = picked->Build->id;
      start.pickedBuild = picked->Build;
      start.buildSelectionSource = picked->Source;
    }
  }
  // True in two cases: --build was given, even if the lookup found a build, or no id is known.
  // Finding "b1" without --build gives false; finding nothing gives true.
  bool need_build = flags.build || build_version_id.empty();
  // Nothing to install and no permission to build leaves no way on. Past this check, --no-build
  // implies a known id.
  if (flags.noBuild && build_version_id.empty()) {
    return base::Error(
        "no existing build found and --no-build is active; build and upload first (tamso build) "
        "or pass --build-version-id");
  }
  if (flags.noBuild) need_build = false;

  const std::string framework = base::text::Trimmed(selection.Recipe.Framework);
  // With --build unset, need_build means that no id is known, so an upload here never replaces a
  // build that was found. With --build the shortcut is skipped, because a fresh build was asked
  // for, and Expo projects go straight to the dev-client build.
  if (need_build && !flags.build && build::IsIOSPlatformKey(selection.Platform) &&
      framework != "expo") {
    if (std::optional<std::string> uploaded =
            uploadDevSimulatorBuild(cmd, apps, selection, start)) {
      build_version_id = *uploaded;
      need_build = false;
    }
  }
  if (need_build) {
    // checkDevBuildSourceFlags has ruled out --app-id together with --build, so this is reached
    // only when the named app has no build to install. None is made for an app that came from the
    // flag.
    if (!app_id_flag.empty()) {
      return base::Error(fmt::format(
          "no builds found for app {}; provide --build-version-id or use config-backed dev flow",
          app_id_flag));
    }
    ui::PrintInfo(fmt::format("Building and uploading dev client ({}/{})...", selection.Profile,
                              selection.Platform));
    build::buildProgress progress;
    localBuildResult built = TAMSO_TRY(runDevClientBuild(
        cmd, projectBuildInvocationFromDev(selection), families, start.interactive, &progress));
    // Takes over the app id the build ended up with. The caller sees the change too, since
    // selection is its own object passed by reference.
    selection = selection.withAppID(built.Invocation.AppID);
    if (built.Upload) build_version_id = built.Upload->VersionID;
  }
  return build_version_id;
}

// The chosen build's detail, the Expo settings it carries and the dev-server
// port, then the banner and the pre-flight report.
base::Status prepareDevHotReloadStart(cli::Command& cmd, const devStartOptions& flags,
                                      const api::AppsService& apps, hotreload::Provider& provider,
                                      const std::string& build_version_id,
                                      devHotReloadStart& start) {
  // Fetched even when the lookup already returned a build record: the download URL and package
  // name stored in start come from this answer.
  auto detail = apps.GetBuildVersionDownloadURL(cmd.Context(), build_version_id);
  if (!detail.ok()) {
    return base::Error::Wrap("failed to resolve build download URL", detail.error());
  }
  ui::PrintDebug(fmt::format("resolved dev build artifact: version={} package={}", build_version_id,
                             base::text::TrimSpace(detail->package_name)));
  start.buildVersionID = build_version_id;
  start.downloadURL = detail->download_url;
  start.packageName = detail->package_name;
  start.buildMetadata = detail->metadata;

  const externalTunnelInput& tunnel = start.externalTunnel;
  // With a tunnel given as a deep link, the build's Expo metadata is not read, so a build without
  // it is accepted.
  if (provider.Name() == "expo" && !tunnel.fromDeepLink) {
    auto cfg = build::expoProviderConfigFromBuildMetadata(&detail->metadata);
    // There are three outcomes: metadata that cannot be read is an error of its own, readable
    // metadata without dev-client settings asks for a rebuild, and otherwise the settings are
    // copied into start.
    if (!cfg.ok()) return base::Error::Wrap("read selected build's Expo metadata", cfg.error());
    if (!*cfg) {
      return base::Error(
          "selected build does not contain Expo dev-client metadata; rerun with --build to "
          "create a compatible build");
    }
    start.providerConfig = **cfg;
  }
  // Only a loop without a tunnel needs a local port. This has to follow the metadata step:
  // assigning providerConfig afterwards would overwrite the port stored in it.
  if (tunnel.empty()) {
    // Both tests matter: an untouched --port may hold a default, and --port 0 names no port, so
    // neither counts as the user's choice.
    const bool explicit_port = cmd.Changed("port") && flags.port > 0;
    start.port = TAMSO_TRY(resolveDevServerPort(&start.providerConfig, provider.Name(),
                                                explicit_port, static_cast<int>(flags.port)));
    start.providerConfig.Port = start.port.Port;
    if (start.port.Changed) {
      ui::PrintInfo(fmt::format("Port {} is busy; using {} for this dev loop.",
                                start.port.OriginalPort, start.port.Port));
    }
  }
  ui::PrintBanner(resolvedVersion());
  ui::Println();
  devPreflightRequest preflight;
  preflight.providerDisplayName = start.providerDisplayName;
  preflight.devicePlatform = start.devicePlatform;
  preflight.platformKey = start.platformKey;
  preflight.buildVersionID = build_version_id;
  preflight.build = start.pickedBuild ? &*start.pickedBuild : nullptr;
  preflight.selectionSource = start.buildSelectionSource;
  preflight.metadata = start.pickedBuild ? start.pickedBuild->metadata : detail->metadata;
  preflight.providerName = provider.Name();
  preflight.workDir = start.selection.ProjectRoot;
  printDevPreflight(preflight);
  ui::Println();
  return base::Ok();
}

// The hot-reload start once the provider is known: its context, the build
// to install and the local preparations, then the loop.
base::Status startDevHotReload(cli::Command& cmd, const devStartOptions& flags,
                               std::shared_ptr<const api::Families> families,
                               const std::string& context_flag, const std::string& app_id_flag,
                               const externalTunnelInput& tunnel, bool interactive,
                               hotreload::Provider& provider, projectDevInvocation selection) {
  const std::string build_version_flag = base::text::Trimmed(flags.buildVersionID);
  // Conflicting flags end the start here, before orphaned dev servers are stopped or a build is
  // uploaded.
  TAMSO_TRY(checkDevBuildSourceFlags(flags, app_id_flag, build_version_flag));

  // Refers into the local selection, which is moved away further down; it must not be read after
  // that move.
  const std::string& root = selection.ProjectRoot;
  const std::string context_name = TAMSO_TRY(
      devloop::resolveDevStartContextName(root, context_flag, selection.Platform, TerminalSink()));
  // Comes before the orphan cleanup and the port choice, so a second start for a running context
  // disturbs neither and exits with 0.
  if (printIfDevStartContextAlreadyRunning(root, context_name)) return base::Ok();
  // A dev server that a killed loop left behind would hold the port.
  for (const devloop::orphanedDevServer& left : devloop::stopOrphanedDevServers(root)) {
    printStoppedOrphanedDevServer(left);
  }

  devHotReloadStart start;
  start.contextName = context_name;
  start.devicePlatform = selection.Platform;
  start.platformKey = selection.Platform;
  start.provider = provider.Name();
  start.providerDisplayName = provider.DisplayName();
  start.externalTunnel = tunnel;
  start.interactive = interactive;
  start.idleSeconds = devIdleTimeoutSeconds(flags, &cmd, selection);
  start.openBrowser = effectiveDevOpenBrowser(flags, cmd, "");
  start.devMode = rootFlags(cmd).dev;
  start.flags = flags;
  start.families = std::move(families);
  // Taken from start.families, because the parameter was moved from just above. start shares
  // ownership of the families until the loop returns, which keeps this reference valid.
  const api::AppsService& apps = start.families->apps;

  // Applied before the build is chosen, so the lookup searches the app named by --app-id and
  // ensureDevApp is not needed for it.
  if (!app_id_flag.empty()) selection = selection.withAppID(app_id_flag);
  const std::string build_version_id = TAMSO_TRY(chooseDevHotReloadBuild(
      cmd, flags, *start.families, app_id_flag, build_version_flag, selection, start));
  // Stored only now, since chooseDevHotReloadBuild may have changed the app id, and before the
  // next step, which reads start.selection.
  start.selection = std::move(selection);
  TAMSO_TRY(prepareDevHotReloadStart(cmd, flags, apps, provider, build_version_id, start));
  return runDevHotReloadLoop(cmd, start);
}

// The start from the selection to the loop; the caller records telemetry.
base::Status startDevLoop(cli::Command& cmd, const std::vector<std::string>& args,
                          const devStartOptions& flags, base::json::Object& props) {
  if (!args.empty()) {
    return base::Error(fmt::format("unexpected arguments: {}", fmt::join(args, " ")));
  }
  TAMSO_TRY(launcharguments::Validate(flags.launchArguments));
  // Checked before the API key is read, so a CI run gets this advice whether or not it has a key.
  if (isCIEnvironment()) {
    return base::Error(
        "`tamso dev` is for local development loops. In CI, use `tamso test run` or `tamso "
        "device start`");
  }
  // The command's one client: every step of the loop goes through it.
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(TAMSO_TRY(getAPIKey()), rootFlags(cmd).dev);
  std::error_code ec;
  const std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) {
    return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  }
  // JSON output turns questions off even where the terminal could ask them, so prompts do not mix
  // into it.
  const bool interactive = ui::CanAsk() && !flags.json;

  auto resolved = resolveDevInvocation(wd.string(), "", flags.profile, flags.platform, interactive,
                                       uiDevSelect());
  if (!resolved.ok()) {
    return analytics::WithSafeDiagnostic(actionableLocalConfigMessage(cmd, resolved.error()),
                                         "project configuration could not be used");
  }
  projectDevInvocation selection = std::move(*resolved);
  // The completion event's open set of properties (analytics writes the event).
  props["build_platform"] = selection.Platform;
  // A start that fails before the selection is resolved is reported with build_mode alone.
  props["selection_source"] = selection.SelectionSource;

  // TAMSO_DEV_DETACHED=1 marks the process that is already the detached one: it passes through and
  // runs the loop itself. Without that test, a process started with --detach would spawn another
  // instead of looping. The resolved profile and platform are handed on, so the detached loop gets
  // the same choice.
  if (flags.detach) {
    const char* detached = std::getenv("TAMSO_DEV_DETACHED");
    if (!detached || std::string_view(detached) != "1") {
      return spawnDetachedProjectDevLoop(cmd, flags, selection.ProjectRoot, selection.Profile,
                                         selection.Platform);
    }
  }

  const std::string context_flag = getDevContextFlag(cmd);
  initDevSession(services(cmd), selection.ProjectRoot, selection.Session);
  const externalTunnelInput tunnel = TAMSO_TRY(parseExternalTunnelInput(flags.tunnelURL));
  if (flags.noBuild && flags.build) {
    return base::Error("use either --no-build or --build, not both");
  }
  const std::string app_id_flag = base::text::Trimmed(flags.appID);
  // A loop lives long: a hint is said with its line, not when the loop ends.
  ui::HintsInline inline_hints;
  // Leaves before the hot-reload provider is looked up, so a remote start does not depend on one
  // for its framework. Each of the three loop calls moves families and returns at once, so the
  // pointer is moved only once.
  if (flags.remote) {
    if (!app_id_flag.empty()) selection = selection.withAppID(app_id_flag);
    return runDevRemoteRebuildOnly(cmd, flags, std::move(families), context_flag, selection);
  }

  std::shared_ptr<hotreload::Provider> provider =
      TAMSO_TRY(devHotReloadProvider(selection, tunnel));
  // A null provider means a native loop, which installs rebuilt apps instead of reloading code.
  // checkDevBuildSourceFlags is not run on this path, so the one conflict that matters here is
  // tested on its own.
  if (!provider) {
    // The rebuild loop takes the app and the first build it is given.
    if (!base::text::Trimmed(flags.buildVersionID).empty() && flags.build) {
      return base::Error("use either --build-version-id or --build, not both");
    }
    if (!app_id_flag.empty()) selection = selection.withAppID(app_id_flag);
    return runDevRebuildOnly(cmd, flags, std::move(families), context_flag, selection);
  }
  // The loop gets the provider as a plain reference; the local shared pointer keeps it alive until
  // the call returns.
  return startDevHotReload(cmd, flags, std::move(families), context_flag, app_id_flag, tunnel,
                           interactive, *provider, std::move(selection));
}

}  // namespace

base::Status runDevStart(cli::Command& cmd, const std::vector<std::string>& args,
                         const devStartOptions& flags) {
  // startDevLoop adds to props through a reference, so the completion copies them only after it
  // has returned.
  base::json::Object props{{"build_mode", flags.remote ? "remote" : "local"}};
  // The early returns of the start all arrive here as one status, which is what lets each of them
  // be recorded below.
  base::Status st = startDevLoop(cmd, args, flags, props);

  std::optional<base::Error> err;
  if (!st.ok()) err = st.error();
  analytics::CommandCompletion completion{.ExitCode = err ? 1 : 0,
                                          .Domain = "dev",
                                          .DomainStatus = devDomainStatus(err),
                                          .Properties = props};
  // Set ahead of the success return, so both outcomes are covered; a failure carries exit code 1.
  analytics::SetCommandCompletion(cmd.Context(), completion);
  if (!err) return base::Ok();
  base::Error out = *err;
  if (base::As<analytics::CompletedError>(out)) {
    out = analytics::CompletedWithExitCode(out, completion);
  }
  return analytics::WithSafeDiagnostic(out, "dev command failed");
}

}  // namespace tamso::cmd
