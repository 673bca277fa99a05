// `tamso build upload`: an existing artifact, from a file or a URL, becomes a
// new build version of an app; the JSON documents of uploads; the retired
// `build remote` command.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "analytics/errors.h"
#include "api/client.h"
#include "api/upload_build.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/text.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/metadata.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/config_sentences.h"
#include "cmd/json_output.h"
#include "cmd/run/run_interrupt.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

std::string buildUploadAppName;
bool buildUploadYes = false;

namespace {

using base::json::OrderedValue;

std::string uploadApp;
std::string uploadPlatform;
bool uploadJSON = false;
bool uploadPreview = false;
std::string uploadFile;
std::string uploadURL;
std::vector<std::string> uploadHeaders;
bool uploadRemote = false;
bool uploadSkipBuild = false;
bool uploadDryRun = false;
bool uploadClean = false;
bool uploadIncludeDirty = false;
bool uploadSetCurrent = true;

constexpr char kUploadConfigDiagnostic[] = "project configuration could not be used";

bool uploadJSONMode() {
  return uploadJSON || rootFlags().json;
}

// The extension of a path: from the last dot after the last separator, dot
// included; empty when there is none.
std::string pathExtension(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

// The last path element of a URL, before any query.
std::string urlFileName(std::string_view url) {
  std::string_view before = url.substr(0, url.find('?'));
  size_t slash = before.rfind('/');
  return std::string(slash == std::string_view::npos ? before : before.substr(slash + 1));
}

base::Result<std::string> uploadPlatformFor(const std::string& inferred) {
  std::string given(uploadPlatform);
  if (!base::text::TrimSpace(given).empty()) {
    auto p = normalizeMobilePlatform(given, "");
    if (!p.ok()) {
      ui::PrintError("Invalid platform {} (must be ios or android)", base::Quote(given));
      return base::Error("invalid platform: " + given);
    }
    return *p;
  }
  if (inferred.empty()) return std::string();
  return normalizeMobilePlatform(inferred, "");
}

base::Result<std::string> selectOrCreateUploadApp(cli::Command& cmd, const api::Client& client,
                                                  const uploadBinding& binding,
                                                  const std::string& platform) {
  std::string project_name =
      binding.invocation
          ? std::filesystem::path(binding.invocation->ProjectRoot).filename().string()
          : "";
  std::string app_id = TAMSO_TRY(selectOrCreateAppChoice(cmd, client, project_name, platform));
  if (!binding.invocation) return app_id;
  if (!buildUploadYes) {
    auto save = ui::PromptConfirm("Save this app to .tamso/config.yaml for future uploads?", true);
    if (!save.ok() || !*save) return app_id;
  }
  base::Status saved = saveBuildAppBinding(*binding.invocation, app_id);
  if (!saved.ok()) {
    ui::PrintWarning("Failed to save config: {}", saved.error().text());
  } else {
    ui::PrintSuccess("Saved to .tamso/config.yaml");
  }
  return app_id;
}

base::Result<std::string> resolveDirectUploadApp(cli::Command& cmd, const api::Client& client,
                                                 const std::string& working_directory,
                                                 const std::string& platform, bool interactive) {
  std::string app(base::text::TrimSpace(uploadApp));
  if (!app.empty()) {
    if (workflowref::IsUUID(app)) return app;
    auto resolved = resolveBuildAppNameOrID(cmd, client, app);
    if (!resolved.ok()) {
      ui::PrintError("Could not resolve app {}: {}", base::Quote(app), resolved.error().text());
      return resolved.error();
    }
    return resolved->id;
  }
  auto binding = resolveUploadBinding(working_directory, platform);
  if (!binding.ok()) {
    return analytics::WithSafeDiagnostic(actionableLocalConfigMessage(binding.error()),
                                         kUploadConfigDiagnostic);
  }
  if (!binding->configuredAppID.empty()) return binding->configuredAppID;
  if (interactive) return selectOrCreateUploadApp(cmd, client, *binding, platform);
  if (binding->invocation) {
    return base::Error(fmt::format(
        "no app is configured for {0}/{1}; pass '--app <name-or-id>' or add "
        "'build.profiles.{0}.{1}.app_id' to .tamso/config.yaml and run 'tamso config validate'",
        binding->invocation->Profile, binding->invocation->Platform));
  }
  return base::Error(fmt::format(
      "no app is configured for {} upload; pass '--app <name-or-id>' or retry in an interactive "
      "terminal to select or create an app",
      platform));
}

// One transfer under Ctrl-C: the first interrupt aborts it, a second one
// ends the process with status 130.
runInterruptOptions uploadInterrupt() {
  return {.nounLower = "upload", .nounTitle = "Upload"};
}

// The end of an upload that an interrupt stopped (exit status 130). Only a
// failure that kept its resume record continues where it stopped.
base::Error interruptedUploadError(const base::Error& cause) {
  if (base::As<api::resumableUploadFailure>(cause)) {
    ui::PrintWarning("Upload interrupted; re-run the same command to resume from where it stopped");
  } else {
    ui::PrintWarning("Upload interrupted; re-run the same command to upload from the start");
  }
  return interruptedCommandError("upload interrupted");
}

void printUploadSummary(const std::string& app_id, const std::string& version,
                        const std::string& id, const std::string& package) {
  ui::PrintInfo("App:             {}", app_id);
  ui::PrintInfo("Build Version:   {}", version);
  ui::PrintInfo("Build ID:        {}", id);
  if (!package.empty()) ui::PrintInfo("Package ID:      {}", package);
}

base::Status runDirectFileUpload(cli::Command& cmd, const std::string& api_key) {
  const bool json = uploadJSONMode();
  std::error_code ec;
  std::string wd = std::filesystem::current_path(ec).string();
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  auto resolved = build::ResolveArtifactPath(wd, uploadFile);
  if (!resolved.ok()) {
    ui::PrintError("File not found: {}", uploadFile);
    return base::Error::Wrap("file not found", resolved.error());
  }
  const std::string path = *resolved;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec) {
    ui::PrintError("Cannot read file: {}", path);
    return base::Error::Wrap("cannot read file", base::Error(ec.message()));
  }
  const bool is_bundle = build::IsAppBundle(path);
  if (std::filesystem::is_directory(st) && !is_bundle) {
    ui::PrintError("Path is a directory, not a build artifact: {}", path);
    return base::Error("path is a directory, not a build artifact");
  }
  // A pipe or a device would be read without end or as nothing at all.
  if (!is_bundle && !std::filesystem::is_regular_file(st)) {
    ui::PrintError("Path is not a regular file, not a build artifact: {}", path);
    return base::Error("path is not a regular file, not a build artifact");
  }
  if (!is_bundle) {
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      ui::PrintError("Cannot read file: {}", path);
      return base::Error::Wrap("cannot read file", base::Error(ec.message()));
    }
    if (size == 0) {
      ui::PrintError("File is empty, not a build artifact: {}", path);
      return base::Error("file is empty, not a build artifact");
    }
  }
  std::string platform = TAMSO_TRY(uploadPlatformFor(build::PlatformFromFilePath(path)));
  if (platform.empty()) {
    ui::PrintError("Cannot determine platform from file extension '{}'", pathExtension(path));
    ui::PrintInfo("Use --platform to specify the target platform (ios or android)");
    return base::Error("unable to infer platform from file path: " + path);
  }

  ui::PrintBanner(resolvedVersion());
  ui::PrintInfo("Direct Upload ({})", platform);
  ui::Println();

  api::Client client = api::NewClientWithDevMode(api_key, boolFlag(cmd, "dev"));
  const bool interactive = ui::IsInteractive() && !json;
  std::string app_id = TAMSO_TRY(resolveDirectUploadApp(cmd, client, wd, platform, interactive));

  std::string version =
      !buildVersion.empty() ? buildVersion : build::GenerateVersionStringForWorkDir(wd);
  ui::PrintInfo("Uploading: {}", std::filesystem::path(path).filename().string());
  ui::PrintInfo("Build Version: {}", version);

  std::string upload_path = path;
  std::string temp_zip;
  struct Cleanup {
    std::string& p;
    ~Cleanup() {
      if (!p.empty()) {
        std::error_code e;
        std::filesystem::remove(p, e);
      }
    }
  } cleanup{temp_zip};
  if (build::IsTarGz(path)) {
    ui::Println();
    if (!json) ui::StartSpinner("Extracting .app from archive...");
    auto zip = build::ExtractAppFromTarGz(path);
    ui::StopSpinner();
    if (!zip.ok()) {
      ui::PrintError("Failed to extract .app from archive: {}", zip.error().text());
      return zip.error();
    }
    temp_zip = upload_path = *zip;
    if (!json)
      ui::PrintSuccess("Converted to: {}", std::filesystem::path(*zip).filename().string());
  } else if (is_bundle) {
    ui::Println();
    if (!json) ui::StartSpinner("Zipping .app bundle...");
    auto zip = build::ZipAppBundle(path);
    ui::StopSpinner();
    if (!zip.ok()) {
      ui::PrintError("Failed to zip .app bundle: {}", zip.error().text());
      return zip.error();
    }
    temp_zip = upload_path = *zip;
    if (!json) ui::PrintSuccess("Created: {}", std::filesystem::path(*zip).filename().string());
  }

  base::json::Object metadata =
      build::CollectMetadataWithContext(cmd.Context(), wd, "", platform, base::Duration(0));
  ui::Println();
  if (!json) ui::StartSpinner("Uploading artifact...");
  bool interrupted = false;
  auto uploaded = runInterruptible(
      cmd.Context(), uploadInterrupt(), &interrupted, [&](const base::Context& ctx) {
        return client.UploadBuild(ctx, api::UploadBuildRequest{
                                           .AppID = app_id,
                                           .Version = version,
                                           .FilePath = upload_path,
                                           .Metadata = metadata,
                                           .SetAsCurrent = !buildNoSetCurrent,
                                       });
      });
  ui::StopSpinner();
  if (interrupted && !uploaded.ok()) return interruptedUploadError(uploaded.error());
  if (!uploaded.ok()) {
    ui::PrintError("Upload failed: {}", uploaded.error().text());
    return uploaded.error();
  }
  ui::Println();
  if (!json) ui::PrintSuccess("Upload complete!");
  printUploadSummary(app_id, uploaded->Version, uploaded->VersionID, uploaded->PackageID);
  for (const std::string& w : uploaded->Warnings)
    ui::PrintWarning("{}", w);
  std::string preview = applyUploadPreview(cmd, uploaded->VersionID);
  ui::Println();
  ui::PrintDim("To list builds: tamso build list --app {}", app_id);
  if (json) {
    BuildUploadJSONBuild b;
    b.platform_key = platform;
    b.platform = platform;
    b.app_id = app_id;
    b.build_version = uploaded->Version;
    b.build_id = uploaded->VersionID;
    b.artifact_path = upload_path;
    b.package_id = uploaded->PackageID;
    b.warnings = uploaded->Warnings;
    b.preview_url = preview;
    return outputBuildUploadJSON({b});
  }
  return base::Ok();
}

base::Status runURLUpload(cli::Command& cmd, const std::string& api_key) {
  const bool json = uploadJSONMode();
  std::error_code ec;
  std::string wd = std::filesystem::current_path(ec).string();
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  std::map<std::string, std::string> headers = TAMSO_TRY(parseHeaderFlags(uploadHeaders));
  // The address as shown and recorded: without the parts that carry tokens.
  const std::string shown = displayedSourceURL(uploadURL);
  const std::string file_name = urlFileName(uploadURL);
  std::string platform = TAMSO_TRY(uploadPlatformFor(build::PlatformFromFilePath(file_name)));
  if (platform.empty()) {
    ui::PrintError("Cannot determine platform from URL filename '{}'", file_name);
    ui::PrintInfo("Use --platform to specify the target platform (ios or android)");
    return base::Error("unable to infer platform from URL: " + shown);
  }
  ui::PrintBanner(resolvedVersion());
  ui::PrintInfo("URL Upload ({})", platform);
  ui::Println();

  api::Client client = api::NewClientWithDevMode(api_key, boolFlag(cmd, "dev"));
  const bool interactive = ui::IsInteractive() && !json;
  std::string app_id = TAMSO_TRY(resolveDirectUploadApp(cmd, client, wd, platform, interactive));
  std::string version =
      !buildVersion.empty() ? buildVersion : build::GenerateVersionStringForWorkDir(wd);
  ui::PrintInfo("Uploading from: {}", shown);
  ui::PrintInfo("Build Version:  {}", version);

  base::json::Object metadata =
      build::CollectMetadataWithContext(cmd.Context(), wd, "", platform, base::Duration(0));
  metadata["source"] = "cli_url_upload";
  ui::Println();
  if (!json) ui::StartSpinner("Ingesting artifact from URL...");
  bool interrupted = false;
  auto made = runInterruptible(
      cmd.Context(), uploadInterrupt(), &interrupted, [&](const base::Context& ctx) {
        return client.CreateBuildFromURL(ctx, api::CreateBuildFromURLRequest{
                                                  .AppID = app_id,
                                                  .FromURL = uploadURL,
                                                  .Headers = headers,
                                                  .Version = version,
                                                  .Metadata = metadata,
                                                  .SetAsCurrent = !buildNoSetCurrent,
                                              });
      });
  ui::StopSpinner();
  if (interrupted && !made.ok()) return interruptedUploadError(made.error());
  if (!made.ok()) {
    ui::PrintError("Upload failed: {}", made.error().text());
    return made.error();
  }
  const bool reused = made->WasReused.value_or(false);
  const std::string package = made->PackageName.value_or("");
  ui::Println();
  if (!json) ui::PrintSuccess(reused ? "Version already exists (idempotent)" : "Upload complete!");
  printUploadSummary(app_id, made->Version, made->ID, package);
  std::string preview = applyUploadPreview(cmd, made->ID);
  ui::Println();
  ui::PrintDim("To list builds: tamso build list --app {}", app_id);
  if (json) {
    return outputURLUploadJSON(platform, app_id, made->Version, made->ID, package, reused, shown,
                               preview);
  }
  return base::Ok();
}

base::Status runBuildUpload(cli::Command& cmd, const std::vector<std::string>&) {
  TAMSO_TRY(applyBuildUploadSCMFlags(cmd));
  const bool json = uploadJSONMode();
  if (json) ui::SetQuietMode(true);
  struct QuietReset {
    bool on;
    ~QuietReset() {
      if (on) ui::SetQuietMode(false);
    }
  } quiet_reset{json};
  std::string api_key = TAMSO_TRY(getAPIKey());
  TAMSO_TRY(validateUploadSourceFlags(uploadFile, uploadURL, uploadHeaders));
  if (uploadRemote) return deprecatedBuildUploadRemoteError();
  if (uploadSkipBuild || uploadDryRun || uploadClean || uploadIncludeDirty) {
    return deprecatedBuildUploadLocalBuildError();
  }
  if (!uploadFile.empty()) return runDirectFileUpload(cmd, api_key);
  if (!uploadURL.empty()) return runURLUpload(cmd, api_key);
  return deprecatedBuildUploadLocalBuildError();
}

}  // namespace

std::string displayedSourceURL(std::string_view url) {
  std::string_view rest = url;
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  size_t scheme = rest.find("://");
  if (scheme == std::string_view::npos) return std::string(rest);
  size_t host_start = scheme + 3;
  size_t path_start = rest.find('/', host_start);
  std::string_view authority =
      rest.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos
                                                                   : path_start - host_start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(rest);
  std::string out(rest.substr(0, host_start));
  out += authority.substr(at + 1);
  if (path_start != std::string_view::npos) out += rest.substr(path_start);
  return out;
}

base::Status validateUploadSourceFlags(const std::string& file, const std::string& url,
                                       const std::vector<std::string>& headers) {
  if (!file.empty() && !url.empty()) return base::Error("--file and --url are mutually exclusive");
  if (!headers.empty() && url.empty()) return base::Error("--header requires --url");
  return base::Ok();
}

base::Result<std::map<std::string, std::string>> parseHeaderFlags(
    const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  for (const std::string& v : values) {
    size_t colon = v.find(':');
    if (colon == std::string::npos || colon == 0) {
      return base::Error(
          fmt::format("invalid --header format {}: expected \"Name: value\"", base::Quote(v)));
    }
    std::string name(base::text::TrimSpace(std::string_view(v).substr(0, colon)));
    if (name.empty()) {
      return base::Error(
          fmt::format("invalid --header format {}: header name is empty", base::Quote(v)));
    }
    out[name] = std::string(base::text::TrimSpace(std::string_view(v).substr(colon + 1)));
  }
  return out;
}

base::Result<uploadBinding> resolveUploadBinding(const std::string& working_directory,
                                                 const std::string& platform) {
  auto project = config::ResolveProjectContext(working_directory, "");
  if (!project.ok()) {
    const config::ConfigError* ce = config::AsConfigError(project.error());
    if (ce && ce->Stage == "read" &&
        (ce->Code == "config_not_found" || ce->Code == "git_worktree_unavailable")) {
      return uploadBinding{};
    }
    return project.error();
  }
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> matches;  // profile, app id
  for (const config::NormalizedBuildProfile& p : project->Aggregate.Profiles) {
    for (const config::NormalizedPlatformConfiguration& c : p.Configurations) {
      if (c.Platform != platform) continue;
      std::string id(base::text::TrimSpace(c.AppID.value_or("")));
      matches.emplace_back(p.Name, id);
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  if (ids.size() > 1) {
    return base::Error(fmt::format(
        "multiple app IDs are configured for {} build profiles; pass --app <name-or-id>",
        platform));
  }
  uploadBinding out;
  if (!ids.empty()) out.configuredAppID = ids.front();
  if (matches.size() == 1) {
    projectBuildInvocation inv;
    inv.ProjectRoot = project->ProjectRoot;
    inv.ConfigPath = project->ConfigPath;
    inv.OriginalConfigBytes = project->OriginalBytes;
    inv.Profile = matches[0].first;
    inv.Platform = platform;
    inv.AppID = matches[0].second;
    out.invocation = std::move(inv);
  }
  return out;
}

// The BuildUploadJSONOutput document: success, count, build (one only) and
// builds sorted by platform key.
base::Status outputBuildUploadJSON(std::vector<BuildUploadJSONBuild> builds) {
  std::stable_sort(builds.begin(), builds.end(),
                   [](const BuildUploadJSONBuild& a, const BuildUploadJSONBuild& b) {
                     return a.platform_key < b.platform_key;
                   });
  auto entry = [](const BuildUploadJSONBuild& b) {
    OrderedValue v = OrderedValue::object();
    if (!b.profile.empty()) v["profile"] = b.profile;
    v["platform_key"] = b.platform_key;
    v["platform"] = b.platform;
    v["app_id"] = b.app_id;
    v["build_version"] = b.build_version;
    v["build_id"] = b.build_id;
    v["artifact_path"] = b.artifact_path;
    if (b.build_duration_seconds != 0) v["build_duration_seconds"] = b.build_duration_seconds;
    if (!b.package_id.empty()) v["package_id"] = b.package_id;
    if (!b.warnings.empty()) v["warnings"] = b.warnings;
    if (!b.preview_url.empty()) v["preview_url"] = b.preview_url;
    return v;
  };
  OrderedValue doc = OrderedValue::object();
  doc["success"] = true;
  doc["count"] = builds.size();
  if (builds.size() == 1) doc["build"] = entry(builds[0]);
  OrderedValue list = OrderedValue::array();
  for (const BuildUploadJSONBuild& b : builds)
    list.push_back(entry(b));
  doc["builds"] = std::move(list);
  return encodeJSON(doc);
}

// The urlUploadJSON document of a URL upload.
base::Status outputURLUploadJSON(const std::string& platform, const std::string& app_id,
                                 const std::string& version, const std::string& version_id,
                                 const std::string& package_name, bool reused,
                                 const std::string& source_url, const std::string& preview_url) {
  OrderedValue doc = OrderedValue::object();
  doc["platform"] = platform;
  doc["app_id"] = app_id;
  doc["version"] = version;
  doc["version_id"] = version_id;
  doc["package_name"] = package_name;
  doc["was_reused"] = reused;
  doc["source_url"] = source_url;
  if (!preview_url.empty()) doc["preview_url"] = preview_url;
  return encodeJSON(doc);
}

base::Error deprecatedBuildRemoteError() {
  return base::Error(
      "`tamso build remote` has been replaced.\n"
      "\n"
      "Use:\n"
      "  tamso build --remote --platform ios\n"
      "  tamso build --remote --platform android\n"
      "  tamso build --remote --detach");
}

base::Error deprecatedBuildUploadRemoteError() {
  return base::Error(
      "`tamso build upload --remote` has been replaced.\n"
      "\n"
      "Use:\n"
      "  tamso build --remote");
}

base::Error deprecatedBuildUploadLocalBuildError() {
  return base::Error(
      "`tamso build upload` requires --file or --url.\n"
      "\n"
      "Use:\n"
      "  tamso build                         Build from source and upload\n"
      "  tamso build upload --file ./app.apk Upload an existing artifact\n"
      "  tamso build upload --url <url>      Ingest an artifact from a URL");
}

std::unique_ptr<cli::Command> newBuildUploadCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "upload",
      .short_help = "Upload an existing build artifact",
      .long_help =
          "Upload an existing build artifact and register it in Tamso.\n"
          "\n"
          "This command does not run a build; use 'tamso build' to build from source.\n"
          "\n"
          "To match a GitHub pull request from any CI runner, pass --repo owner/name and\n"
          "--commit with the full head SHA of the pull request, and --pr to select a pull\n"
          "request explicitly. These flags override the detected source-control identity;\n"
          "GitHub Actions and Buildkite are detected automatically.",
      .example = "  tamso build upload --file app.apk --app <app-id>\n"
                 "  tamso build upload --file MyApp.app.zip --platform ios --yes\n"
                 "  tamso build upload --url https://example.com/app.apk --app <app-id>\n"
                 "  tamso build upload --url https://example.com/app.apk --header "
                 "\"Authorization: Bearer $TOKEN\"\n"
                 "  tamso build upload --file app.apk --version 1.2.3 --no-set-current --json\n"
                 "  tamso build upload --file app.apk --preview --json",
      .run = runBuildUpload,
      .keep_flag_order = true,
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("version", "", "Version string for the uploaded artifact (default: auto-generated)",
           &buildVersion);
  f.Bool("no-set-current", false, "Do not set this build version as the app's current version",
         &buildNoSetCurrent);
  f.String("app", "", "App name or ID to upload to", &uploadApp);
  f.String("platform", "", "Mobile platform (ios or android)", &uploadPlatform);
  f.String("name", "", "Name for new app (used when creating)", &buildUploadAppName);
  f.Bool("yes", false, "Automatically confirm prompts (e.g., save to config)", &buildUploadYes)
      .Short('y');
  f.Bool("json", false, "Output results as JSON", &uploadJSON);
  f.Bool("preview", false, "Print a URL that starts a simulator with this build when opened",
         &uploadPreview);
  f.String("file", "", "Path to a build artifact to upload directly (skips config-based build)",
           &uploadFile)
      .Short('f');
  f.String("url", "", "URL of a remote artifact to register (Artifactory, S3, GCS, GitHub Actions)",
           &uploadURL);
  f.StringArray("header", {},
                "HTTP header for authenticated URL downloads (repeatable, format \"Name: value\")",
                &uploadHeaders);
  registerBuildUploadSCMFlags(*cmd);
  f.Bool("remote", false, "Build remotely on Tamso's cloud build runners", &uploadRemote).Hide();
  f.Bool("skip-build", false, "Deprecated", &uploadSkipBuild).Hide();
  f.Bool("dry-run", false, "Deprecated", &uploadDryRun).Hide();
  f.Bool("clean", false, "Deprecated", &uploadClean).Hide();
  f.Bool("include-dirty", false, "Deprecated", &uploadIncludeDirty).Hide();
  f.Bool("set-current", true, "Deprecated", &uploadSetCurrent).Hide();
  return cmd;
}

bool buildUploadPreviewRequested() {
  return uploadPreview;
}

std::unique_ptr<cli::Command> newBuildRemoteCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "remote",
      .short_help = "Deprecated: use tamso build --remote",
      .long_help = "`tamso build remote` has been replaced by `tamso build --remote`.",
      .hidden = true,
      .run = [](cli::Command&, const std::vector<std::string>&) -> base::Status {
        return deprecatedBuildRemoteError();
      },
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("platform", "", "Deprecated").Hide();
  f.String("app", "", "Deprecated").Hide();
  f.String("version", "", "Deprecated").Hide();
  f.Bool("set-current", true, "Deprecated").Hide();
  f.Bool("json", false, "Deprecated").Hide();
  f.Bool("clean", false, "Deprecated").Hide();
  f.Bool("committed-only", false, "Deprecated").Hide();
  f.StringArray("env", {}, "Deprecated").Hide();
  return cmd;
}

}  // namespace tamso::cmd
