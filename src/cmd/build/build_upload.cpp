// `tamso build upload`: an existing artifact, from a file or a URL, becomes a
// new build version of an app; the JSON documents of uploads; the retired
// `build remote` command.
#include "cmd/build/build_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "analytics/errors.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/metadata.h"
#include "cmd/build/build_app_choice.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/build_start/build_settings.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/run_interrupt.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/report_cmds.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "ui/output.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Registers an existing artifact as a build version, either by sending a local file or by giving
// the service a URL to ingest. Both ways settle the platform first, because the app's lookup
// depends on it, then choose the app and version, collect metadata, run the transfer under an
// interrupt guard and print shared closing lines. The app comes from --app, else from the
// project's configuration, else from a question to the user. Progress goes through ui, and with
// --json a document built largely from the service's answer follows at the end.
constexpr char kUploadConfigDiagnostic[] = "project configuration could not be used";

// The extension of a path: from the last dot after the last separator, dot
// included; empty when there is none.
std::string pathExtension(std::string_view path) {
  // Cutting at the separator first keeps dots in folder names out: "dir.v2/app" has no extension,
  // while "MyApp.app.zip" gives ".zip". Both slash styles count as separators.
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

// The last path element of a URL, before any query.
std::string urlFileName(std::string_view url) {
  // The query goes first because it may contain slashes itself: "host/a/app.apk?next=/b" gives
  // "app.apk". An address ending in a slash gives an empty name.
  std::string_view before = url.substr(0, url.find('?'));
  size_t slash = before.rfind('/');
  return std::string(slash == std::string_view::npos ? before : before.substr(slash + 1));
}

// The platform of --platform when given, else the one inferred from the
// artifact's name.
base::Result<std::string> uploadPlatformFor(const std::string& given, const std::string& inferred) {
  // A --platform of blanks counts as not given. A value that is given but invalid fails here and
  // does not fall back to the inferred one.
  if (!base::text::TrimSpace(given).empty()) {
    auto p = normalizeMobilePlatform(given, "");
    if (!p.ok()) {
      ui::PrintError("Invalid platform {} (must be ios or android)", base::Quote(given));
      return base::Error("invalid platform: " + given);
    }
    return *p;
  }
  // Empty is a successful answer meaning "unknown". The callers turn it into their own error,
  // which can name the file or URL concerned.
  if (inferred.empty()) return std::string();
  return normalizeMobilePlatform(inferred, "");
}

appChoiceFlags uploadAppChoice(const buildUploadOptions& opts) {
  return {.name = opts.name, .yes = opts.yes};
}

// Lets the user pick or create an app, then offers to save the choice in the project's
// configuration. The project's folder name is passed along, so a root of /work/shop gives "shop";
// without an invocation it is empty and no offer is made.
base::Result<std::string> selectOrCreateUploadApp(cli::Command& cmd, const api::AppsService& apps,
                                                  const buildUploadOptions& opts,
                                                  const uploadBinding& binding,
                                                  const std::string& platform) {
  std::string project_name =
      binding.invocation
          ? std::filesystem::path(binding.invocation->ProjectRoot).filename().string()
          : "";
  std::string app_id =
      TAMSO_TRY(selectOrCreateAppChoice(cmd, apps, project_name, platform, uploadAppChoice(opts)));
  // The offer's outcome does not affect the upload: the chosen app is returned either way.
  if (binding.invocation) offerBuildAppBinding(*binding.invocation, app_id, uploadAppChoice(opts));
  return app_id;
}

// Tries the sources from most to least explicit: --app, the configured id, then a question if one
// may be asked. When none gives an app, the error says how to supply one.
base::Result<std::string> resolveDirectUploadApp(cli::Command& cmd, const api::AppsService& apps,
                                                 const buildUploadOptions& opts,
                                                 const std::string& working_directory,
                                                 const std::string& platform, bool interactive) {
  std::string app(base::text::TrimSpace(opts.app));
  if (!app.empty()) {
    // A UUID is used as it stands and costs no lookup; anything else is resolved as a name or id
    // through the service.
    if (workflowref::IsUUID(app)) return app;
    auto resolved = resolveBuildAppNameOrID(cmd, apps, app);
    if (!resolved.ok()) {
      ui::PrintError("Could not resolve app {}: {}", base::Quote(app), resolved.error().text());
      return resolved.error();
    }
    return resolved->id;
  }
  // The configuration is read only when --app is blank, so a project file with errors does not
  // stop an upload that names its app.
  auto binding = resolveUploadBinding(working_directory, platform);
  if (!binding.ok()) {
    // The message for the user carries the configuration's details, while the diagnostic attached
    // to it is one fixed sentence without them.
    return analytics::WithSafeDiagnostic(actionableLocalConfigMessage(cmd, binding.error()),
                                         kUploadConfigDiagnostic);
  }
  // A configured id wins over asking, even in an interactive terminal.
  if (!binding->configuredAppID.empty()) return binding->configuredAppID;
  if (interactive) return selectOrCreateUploadApp(cmd, apps, opts, *binding, platform);
  // With an invocation the message can name the exact key to add: profile "dev" and platform "ios"
  // give build.profiles.dev.ios.app_id. The numbered placeholders let both values appear twice.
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
  // The error's type decides which advice is given. Promising a resume for any other failure would
  // mislead, as the next run starts from the beginning.
  if (base::As<api::resumableUploadFailure>(cause)) {
    ui::PrintWarning("Upload interrupted; re-run the same command to resume from where it stopped");
  } else {
    ui::PrintWarning("Upload interrupted; re-run the same command to upload from the start");
  }
  return interruptedCommandError("upload interrupted");
}

// The labels are padded by hand to 17 characters so that the values line up; a longer label means
// changing the others too.
void printUploadSummary(const std::string& app_id, const std::string& version,
                        const std::string& id, const std::string& package) {
  ui::PrintInfo("App:             {}", app_id);
  ui::PrintInfo("Build Version:   {}", version);
  ui::PrintInfo("Build ID:        {}", id);
  if (!package.empty()) ui::PrintInfo("Package ID:      {}", package);
}

// An upload whose platform is known: the apps family, the app and the version.
struct uploadStart {
  // A reference, not a copy: the families object held by runBuildUpload has to outlive this
  // struct.
  const api::AppsService& apps;
  std::string app_id;
  std::string version;
};

// The banner ("<title> (<platform>)"), then the app and the version.
base::Result<uploadStart> startUpload(cli::Command& cmd, const buildUploadOptions& opts,
                                      const api::AppsService& apps, const std::string& wd,
                                      const std::string& platform, std::string_view title,
                                      bool json) {
  ui::PrintBanner(resolvedVersion());
  ui::PrintInfo("{} ({})", title, platform);
  ui::Println();
  // A JSON run never asks, even in a terminal. It gets the "no app is configured" error instead of
  // waiting for an answer.
  const bool interactive = ui::CanAsk() && !json;
  std::string app_id =
      TAMSO_TRY(resolveDirectUploadApp(cmd, apps, opts, wd, platform, interactive));
  // A given --version is used exactly as typed. The generated one is worked out only after the app
  // is settled, so a failed lookup skips that work.
  std::string version = !opts.version.empty()
                            ? opts.version
                            : build::GenerateVersionStringForWorkDir(cmd.Context(), wd);
  return uploadStart{apps, std::move(app_id), std::move(version)};
}

// The transfer under Ctrl-C, behind a spinner in text mode; a failure is
// printed.
template <class Transfer>
auto runUploadTransfer(const cli::Command& cmd, bool json, std::string_view spinner,
                       Transfer&& transfer)
    -> decltype(transfer(std::declval<const base::Context&>())) {
  ui::Println();
  bool interrupted = false;
  // The guard runs the transfer with a context of its own and reports an interrupt through the
  // flag. The transfer has to use the context it is handed, or an interrupt could not stop it.
  auto result =
      runInterruptible(cmd.Context(), commandInterruptOptions(cmd.Context(), uploadInterrupt()),
                       &interrupted, [&](const base::Context& ctx) {
                         // The line shows once an interrupt is taken: a Ctrl-C on it ends the
                         // transfer, never the process.
                         if (!json) ui::StartSpinner(spinner);
                         return transfer(ctx);
                       });
  // The spinner stops on success, failure and interrupt alike, before any message is printed, so
  // the two do not mix on one line.
  ui::StopSpinner();
  // Both conditions are needed: if the transfer finished despite the interrupt, its result stands
  // and is reported as a success.
  if (interrupted && !result.ok()) return interruptedUploadError(result.error());
  if (!result.ok()) {
    // Printed here once for both kinds of upload; the error is then returned unchanged, so callers
    // need not report it again.
    ui::PrintError("Upload failed: {}", result.error().text());
    return result.error();
  }
  return result;
}

// The lines after a finished upload; the preview link when requested.
std::string finishUpload(const cli::Command& cmd, const buildUploadOptions& opts, bool json,
                         std::string_view done, const uploadStart& start, const std::string& id,
                         const std::string& version, const std::string& package,
                         const std::vector<std::string>& warnings) {
  ui::Println();
  // Only this headline depends on the mode here. The remaining lines are always issued through ui,
  // where the caller's quiet scope applies.
  if (!json) ui::PrintSuccess(done);
  // The id and version are the ones the service returned, which need not be the version that was
  // asked for.
  printUploadSummary(start.app_id, version, id, package);
  for (const std::string& w : warnings)
    ui::PrintWarning("{}", w);
  // The link is handed back because the JSON documents include it too.
  std::string preview = applyUploadPreview(opts.preview, rootFlags(cmd).dev, id);
  ui::Println();
  ui::PrintDim("To list builds: {}",
               base::ShownCommand::Of("tamso", "build", "list", "--app", start.app_id).Shown());
  return preview;
}

// Uses the error_code form of the call, so a working directory that has been removed becomes an
// ordinary error and not an exception.
base::Result<std::string> currentDirectory() {
  std::error_code ec;
  std::string wd = std::filesystem::current_path(ec).string();
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  return wd;
}

// The artifact at path as a file to send: a checked regular file, or an app
// bundle.
base::Status checkUploadArtifact(const std::string& path, bool is_bundle) {
  // Querying the status follows symbolic links, so a link to a regular file is accepted.
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec) {
    ui::PrintError("Cannot read file: {}", path);
    return base::Error::Wrap("cannot read file", base::Error(ec.message()));
  }
  // A bundle may itself be a directory, so only other directories are refused.
  if (std::filesystem::is_directory(st) && !is_bundle) {
    ui::PrintError("Path is a directory, not a build artifact: {}", path);
    return base::Error("path is a directory, not a build artifact");
  }
  // A bundle leaves here because the checks below are for single files; it is turned into a zip
  // before sending.
  if (is_bundle) return base::Ok();
  // A pipe or a device would be read without end or as nothing at all.
  if (!std::filesystem::is_regular_file(st)) {
    ui::PrintError("Path is not a regular file, not a build artifact: {}", path);
    return base::Error("path is not a regular file, not a build artifact");
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // The error is tested before the size, since a failed file_size returns the largest possible
  // number and would pass the zero test.
  if (ec) {
    ui::PrintError("Cannot read file: {}", path);
    return base::Error::Wrap("cannot read file", base::Error(ec.message()));
  }
  if (size == 0) {
    ui::PrintError("File is empty, not a build artifact: {}", path);
    return base::Error("file is empty, not a build artifact");
  }
  return base::Ok();
}

// Removes the temporary zip of an artifact when the upload returns.
struct temporaryUploadZip {
  // Empty means there is nothing to remove.
  std::string path;
  // The error_code form keeps the destructor from throwing, and a file that is already gone is no
  // problem. Pass this struct by reference: a copy would delete the file as soon as the copy
  // ended.
  ~temporaryUploadZip() {
    if (path.empty()) return;
    std::error_code e;
    std::filesystem::remove(path, e);
  }
};

// The file that is sent for the artifact at path: the app extracted from a
// .tar.gz or the zipped app bundle (kept in zip_file), else path itself.
base::Result<std::string> uploadFileFor(const std::string& path, bool is_bundle, bool json,
                                        temporaryUploadZip& zip_file) {
  // This one flag selects the spinner text, the conversion and the messages, so they have to keep
  // testing it the same way.
  const bool tar = build::IsTarGz(path);
  // A file that can be sent as it is returns with zip_file still empty. That matters, because a
  // path stored there is deleted when the upload ends, and this one is the user's own file.
  if (!tar && !is_bundle) return path;
  ui::Println();
  if (!json) ui::StartSpinner(tar ? "Extracting .app from archive..." : "Zipping .app bundle...");
  auto zip = tar ? build::ExtractAppFromTarGz(path) : build::ZipAppBundle(path);
  ui::StopSpinner();
  if (!zip.ok()) {
    ui::PrintError(
        std::string(tar ? "Failed to extract .app from archive: " : "Failed to zip .app bundle: ") +
        zip.error().text());
    return zip.error();
  }
  // Ownership is recorded as soon as the zip exists, so a later failure or interrupt that returns
  // from the upload still removes it.
  zip_file.path = *zip;
  if (!json) {
    ui::PrintSuccess(std::string(tar ? "Converted to: " : "Created: ") +
                     std::filesystem::path(*zip).filename().string());
  }
  return *zip;
}

// Works from cheap local checks towards the network: path, file, platform, then app, packing and
// transfer. A bad artifact therefore fails before the user is asked about an app or a new one is
// created.
base::Status runDirectFileUpload(cli::Command& cmd, const buildUploadOptions& opts, bool json,
                                 const api::AppsService& apps) {
  const std::string wd = TAMSO_TRY(currentDirectory());
  // The path as typed is resolved against the working directory, and the resolved form is used
  // from here on.
  auto resolved = build::ResolveArtifactPath(wd, opts.file);
  if (!resolved.ok()) {
    ui::PrintError("File not found: {}", opts.file);
    return base::Error::Wrap("file not found", resolved.error());
  }
  const std::string path = *resolved;
  const bool is_bundle = build::IsAppBundle(path);
  TAMSO_TRY(checkUploadArtifact(path, is_bundle));
  // An explicit --platform wins; the file's path is the fallback.
  std::string platform =
      TAMSO_TRY(uploadPlatformFor(opts.platform, build::PlatformFromFilePath(path)));
  if (platform.empty()) {
    ui::PrintError("Cannot determine platform from file extension '{}'", pathExtension(path));
    ui::PrintInfo("Use --platform to specify the target platform (ios or android)");
    return base::Error("unable to infer platform from file path: " + path);
  }
  uploadStart start = TAMSO_TRY(startUpload(cmd, opts, apps, wd, platform, "Direct Upload", json));
  ui::PrintInfo("Uploading: {}", std::filesystem::path(path).filename().string());
  ui::PrintInfo("Build Version: {}", start.version);

  // Declared in this frame so that the temporary file lasts through the transfer and goes away on
  // any return after it.
  temporaryUploadZip zip_file;
  // From here the hash and the transfer use upload_path, not path. They have to describe the same
  // bytes, and for a bundle those are the zip's.
  const std::string upload_path = TAMSO_TRY(uploadFileFor(path, is_bundle, json, zip_file));
  // The hash and the HTTP library's load run while git answers for the metadata.
  auto file_sha256 = api::PrepareUpload(upload_path);
  base::json::Object metadata =
      build::CollectMetadataWithContext(cmd.Context(), wd, "", platform, base::Duration(0));
  api::UploadBuildResponse uploaded = TAMSO_TRY(
      runUploadTransfer(cmd, json, "Uploading artifact...", [&](const base::Context& ctx) {
        // The request uses the guard's ctx and not cmd.Context(), which is what lets Ctrl-C reach
        // it. The current-version flag is inverted: without --no-set-current the new build becomes
        // the app's current one.
        return start.apps.UploadBuild(ctx, api::UploadBuildRequest{
                                               .AppID = start.app_id,
                                               .Version = start.version,
                                               .FilePath = upload_path,
                                               .Metadata = metadata,
                                               .SetAsCurrent = !opts.no_set_current,
                                               .FileSHA256 = file_sha256,
                                               .Warn = &ui::PrintPlainError,
                                           });
      }));
  std::string preview = finishUpload(cmd, opts, json, "Upload complete!", start, uploaded.VersionID,
                                     uploaded.Version, uploaded.PackageID, uploaded.Warnings);
  if (!json) return base::Ok();
  BuildUploadJSONBuild b;
  // Key and platform are the same here because no build profile is involved; for that reason the
  // profile and the build duration stay unset.
  b.platform_key = platform;
  b.platform = platform;
  b.app_id = start.app_id;
  b.build_version = uploaded.Version;
  b.build_id = uploaded.VersionID;
  b.artifact_path = upload_path;
  b.package_id = uploaded.PackageID;
  b.warnings = uploaded.Warnings;
  b.preview_url = preview;
  // A list of one, so the document has the entry both as "build" and inside "builds".
  return outputBuildUploadJSON({b});
}

// Follows the file upload's order but has no local artifact to check, hash or pack. The headers
// are parsed first, so a malformed one ends the command before an app is looked up.
base::Status runURLUpload(cli::Command& cmd, const buildUploadOptions& opts, bool json,
                          const api::AppsService& apps) {
  const std::string wd = TAMSO_TRY(currentDirectory());
  std::map<std::string, std::string> headers = TAMSO_TRY(parseHeaderFlags(opts.headers));
  // The address as shown and recorded: without the parts that carry tokens.
  const std::string shown = displayedSourceURL(opts.url);
  // Taken from the full address because the function cuts the query itself; the name serves only
  // to infer the platform.
  const std::string file_name = urlFileName(opts.url);
  std::string platform =
      TAMSO_TRY(uploadPlatformFor(opts.platform, build::PlatformFromFilePath(file_name)));
  if (platform.empty()) {
    ui::PrintError("Cannot determine platform from URL filename '{}'", file_name);
    ui::PrintInfo("Use --platform to specify the target platform (ios or android)");
    // The error uses the shortened address, so the query and login parts do not end up in
    // messages.
    return base::Error("unable to infer platform from URL: " + shown);
  }
  uploadStart start = TAMSO_TRY(startUpload(cmd, opts, apps, wd, platform, "URL Upload", json));
  ui::PrintInfo("Uploading from: {}", shown);
  ui::PrintInfo("Build Version:  {}", start.version);

  base::json::Object metadata =
      build::CollectMetadataWithContext(cmd.Context(), wd, "", platform, base::Duration(0));
  // The collected build metadata, an open object that the upload passes on.
  metadata["source"] = "cli_url_upload";
  auto made = TAMSO_TRY(
      runUploadTransfer(cmd, json, "Ingesting artifact from URL...", [&](const base::Context& ctx) {
        // The request needs the complete address and the headers, since a signed query may be what
        // grants the download. Use shown for output only.
        return start.apps.CreateBuildFromURL(ctx, api::CreateBuildFromURLRequest{
                                                      .AppID = start.app_id,
                                                      .FromURL = opts.url,
                                                      .Headers = headers,
                                                      .Version = start.version,
                                                      .Metadata = metadata,
                                                      .SetAsCurrent = !opts.no_set_current,
                                                  });
      }));
  // An answer that does not say whether the version was reused counts as a new one.
  const bool reused = made.WasReused.value_or(false);
  const std::string package = made.PackageName.value_or("");
  // Reuse changes the headline and the was_reused field; the command still succeeds, so repeating
  // it is harmless to a script. There are no warnings to pass, hence the empty list.
  std::string preview = finishUpload(
      cmd, opts, json, reused ? "Version already exists (idempotent)" : "Upload complete!", start,
      made.ID, made.Version, package, {});
  if (!json) return base::Ok();
  return outputURLUploadJSON(platform, start.app_id, made.Version, made.ID, package, reused, shown,
                             preview);
}

// Checks the credential and flags, then hands over to the file or URL upload. The order decides
// which error is seen: a missing API key is reported before conflicting source flags, and those
// before the retired options.
base::Status runBuildUpload(cli::Command& cmd, const buildUploadOptions& opts) {
  TAMSO_TRY(applyBuildUploadSCMFlags(cmd, opts.scm));
  const bool json = jsonOutput(cmd, opts.json);
  // Named so that it lasts until the chosen upload has returned.
  reportQuietScope quiet(json);
  api::Credential api_key = TAMSO_TRY(getAPIKey());
  TAMSO_TRY(validateUploadSourceFlags(opts.file, opts.url, opts.headers));
  if (opts.remote) return deprecatedBuildUploadRemoteError();
  // These options belong to building from source. They are refused even beside --file, so they are
  // never silently ignored.
  if (opts.skip_build || opts.dry_run || opts.clean || opts.include_dirty) {
    return deprecatedBuildUploadLocalBuildError();
  }
  // The command's one client: the app's lookup and the upload share it.
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(api_key, rootFlags(cmd).dev);
  // The upload gets a plain reference to the apps service; the shared pointer in this frame keeps
  // it valid until the upload returns.
  if (!opts.file.empty()) return runDirectFileUpload(cmd, opts, json, families->apps);
  if (!opts.url.empty()) return runURLUpload(cmd, opts, json, families->apps);
  // Reached when neither --file nor --url was given; the message lists both and the command that
  // builds from source.
  return deprecatedBuildUploadLocalBuildError();
}

// Each flag stores its result through a pointer into opts, so opts must live as long as the
// command that owns the flags.
void addBuildUploadFlags(cli::FlagSet& f, buildUploadOptions& opts) {
  f.String("version", "", "Version string for the uploaded artifact (default: auto-generated)",
           &opts.version);
  f.Bool("no-set-current", false, "Do not set this build version as the app's current version",
         &opts.no_set_current);
  f.String("app", "", "App name or ID to upload to", &opts.app);
  f.String("platform", "", "Mobile platform (ios or android)", &opts.platform);
  f.String("name", "", "Name for new app (used when creating)", &opts.name);
  f.Bool("yes", false, "Automatically confirm prompts (e.g., save to config)", &opts.yes)
      .Short('y');
  f.Bool("json", false, "Output results as JSON", &opts.json);
  f.Bool("preview", false, "Print a URL that starts a simulator with this build when opened",
         &opts.preview);
  f.String("file", "", "Path to a build artifact to upload directly (skips config-based build)",
           &opts.file)
      .Short('f');
  f.String("url", "", "URL of a remote artifact to register (Artifactory, S3, GCS, GitHub Actions)",
           &opts.url);
  f.StringArray("header", {},
                "HTTP header for authenticated URL downloads (repeatable, format \"Name: value\")",
                &opts.headers);
  addBuildUploadSCMFlags(f, opts.scm);
  // The hidden flags still parse, so an old command line using --remote or --clean reaches the
  // message that explains the replacement instead of failing as an unknown flag.
  f.Bool("remote", false, "Build remotely on Tamso's cloud build runners", &opts.remote).Hide();
  f.Bool("skip-build", false, "Deprecated", &opts.skip_build).Hide();
  f.Bool("dry-run", false, "Deprecated", &opts.dry_run).Hide();
  f.Bool("clean", false, "Deprecated", &opts.clean).Hide();
  f.Bool("include-dirty", false, "Deprecated", &opts.include_dirty).Hide();
  f.Bool("set-current", true, "Deprecated", &opts.set_current).Hide();
}

}  // namespace

// Drops the query, the fragment and the login part. After the scheme, "u:p@host/a/app.apk?k=1"
// becomes "host/a/app.apk".
std::string displayedSourceURL(std::string_view url) {
  std::string_view rest = url;
  // Cutting here first also means that a "://" inside a query cannot be taken for the address's
  // own scheme.
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  size_t scheme = rest.find("://");
  if (scheme == std::string_view::npos) return std::string(rest);
  // Skips the three characters of "://".
  size_t host_start = scheme + 3;
  size_t path_start = rest.find('/', host_start);
  std::string_view authority =
      rest.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos
                                                                   : path_start - host_start);
  // The last "@" is the one before the host, so in "a@b@host" the whole of "a@b" is dropped.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(rest);
  std::string out(rest.substr(0, host_start));
  out += authority.substr(at + 1);
  // Guarded because substr with npos as its start would throw when the address has no path.
  if (path_start != std::string_view::npos) out += rest.substr(path_start);
  return out;
}

// Having neither source passes here, as runBuildUpload answers that case itself. Headers without a
// URL are refused because a file upload has no use for them.
base::Status validateUploadSourceFlags(const std::string& file, const std::string& url,
                                       const std::vector<std::string>& headers) {
  if (!file.empty() && !url.empty()) return base::Error("--file and --url are mutually exclusive");
  if (!headers.empty() && url.empty()) return base::Error("--header requires --url");
  return base::Ok();
}

// Turns "Name: value" texts into a map and stops at the first malformed one.
base::Result<std::map<std::string, std::string>> parseHeaderFlags(
    const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  for (const std::string& v : values) {
    // The first colon splits, so a value may contain more: "X-Time: 10:30" gives "X-Time" and
    // "10:30".
    size_t colon = v.find(':');
    if (colon == std::string::npos || colon == 0) {
      return base::Error(
          fmt::format("invalid --header format {}: expected \"Name: value\"", base::Quote(v)));
    }
    std::string name(base::text::TrimSpace(std::string_view(v).substr(0, colon)));
    // Catches what the position test cannot: in " : v" the colon is at index 1, yet the name is
    // blank once trimmed.
    if (name.empty()) {
      return base::Error(
          fmt::format("invalid --header format {}: header name is empty", base::Quote(v)));
    }
    // A repeated name keeps its last value. Names are compared with case, so "Accept" and "accept"
    // are separate entries; an empty value, as in "X:", is accepted.
    out[name] = base::text::Trimmed(std::string_view(v).substr(colon + 1));
  }
  return out;
}

// Finds which app and which profile the configuration ties to a platform. The two halves of the
// result are independent: there can be an id without an invocation, when several profiles share
// it, or an invocation without an id, when the one matching entry lacks it.
base::Result<uploadBinding> resolveUploadBinding(const std::string& working_directory,
                                                 const std::string& platform) {
  auto project = config::ResolveProjectContext(working_directory, "");
  if (!project.ok()) {
    const config::ConfigError* ce = config::AsConfigError(project.error());
    // Having no project here is normal for an upload, so these two codes at the read stage give an
    // empty binding. Other failures are returned, so a broken configuration is not mistaken for an
    // absent one.
    if (ce && ce->Stage == "read" &&
        (ce->Code == "config_not_found" || ce->Code == "git_worktree_unavailable")) {
      return uploadBinding{};
    }
    return project.error();
  }
  // Holds the distinct non-blank ids in the order found, while matches below counts every entry
  // for the platform, with or without an id.
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> matches;  // profile, app id
  for (const config::NormalizedBuildProfile& p : project->Aggregate.Profiles) {
    for (const config::NormalizedPlatformConfiguration& c : p.Configurations) {
      if (c.Platform != platform) continue;
      std::string id(base::text::TrimSpace(c.AppID.value_or("")));
      matches.emplace_back(p.Name, id);
      // Three entries with ids A, A and blank leave one id and three matches: A is used, and no
      // invocation is set.
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  // Two different ids leave no basis for choosing, so the user has to decide with --app.
  if (ids.size() > 1) {
    return base::Error(fmt::format(
        "multiple app IDs are configured for {} build profiles; pass --app <name-or-id>",
        platform));
  }
  uploadBinding out;
  if (!ids.empty()) out.configuredAppID = ids.front();
  // One match makes clear where a newly chosen id belongs in the file. With several, the
  // invocation stays unset and no offer to save is made.
  if (matches.size() == 1) {
    projectBuildInvocation inv;
    inv.ProjectRoot = project->ProjectRoot;
    inv.ConfigPath = project->ConfigPath;
    inv.OriginalConfigBytes = project->OriginalBytes;
    inv.Profile = matches[0].first;
    inv.Platform = platform;
    // May be blank: that is the case in which the user is asked for an app and the answer can be
    // saved.
    inv.AppID = matches[0].second;
    out.invocation = std::move(inv);
  }
  return out;
}

TAMSO_JSON_RECORD(BuildUploadJSONBuild) {
  // The fields marked kOmitEmpty do not apply to every upload; a direct file upload, for example,
  // has no profile. The unmarked ones are part of each entry.
  field("profile", &Self::profile, kOmitEmpty);
  field("platform_key", &Self::platform_key);
  field("platform", &Self::platform);
  field("app_id", &Self::app_id);
  field("build_version", &Self::build_version);
  field("build_id", &Self::build_id);
  field("artifact_path", &Self::artifact_path);
  field("build_duration_seconds", &Self::build_duration_seconds, kOmitEmpty);
  field("package_id", &Self::package_id, kOmitEmpty);
  field("warnings", &Self::warnings, kOmitEmpty);
  field("preview_url", &Self::preview_url, kOmitEmpty);
}

namespace {

struct BuildUploadJSONOutput {
  // Stays true: the document is written after the uploads have succeeded, and failures leave the
  // command as errors.
  bool success = true;
  int64_t count = 0;
  std::optional<BuildUploadJSONBuild> build;  // when there is only one
  std::vector<BuildUploadJSONBuild> builds;
};
TAMSO_JSON_RECORD(BuildUploadJSONOutput) {
  field("success", &Self::success);
  field("count", &Self::count);
  // Left out unless there is exactly one build, so a reader that handles several should use
  // "builds".
  field("build", &Self::build, kOptional);
  field("builds", &Self::builds);
}

// Filled by position in outputURLUploadJSON and made up mostly of strings, so a change of field
// order must be repeated there; the compiler would not notice a swap.
struct urlUploadJSON {
  std::string platform;
  std::string app_id;
  std::string version;
  std::string version_id;
  std::string package_name;
  bool was_reused = false;
  // Receives the shortened address from displayedSourceURL, not the one the user typed.
  std::string source_url;
  std::string preview_url;
};
TAMSO_JSON_RECORD(urlUploadJSON) {
  field("platform", &Self::platform);
  field("app_id", &Self::app_id);
  field("version", &Self::version);
  field("version_id", &Self::version_id);
  field("package_name", &Self::package_name);
  field("was_reused", &Self::was_reused);
  field("source_url", &Self::source_url);
  field("preview_url", &Self::preview_url, kOmitEmpty);
}

}  // namespace

// The BuildUploadJSONOutput document: success, count, build (one only) and
// builds sorted by platform key.
base::Status outputBuildUploadJSON(std::vector<BuildUploadJSONBuild> builds) {
  // The stable sort keeps entries with the same platform key in the caller's order.
  std::stable_sort(builds.begin(), builds.end(),
                   [](const BuildUploadJSONBuild& a, const BuildUploadJSONBuild& b) {
                     return a.platform_key < b.platform_key;
                   });
  BuildUploadJSONOutput doc;
  // The count and the single copy have to be taken before builds is moved into the document, which
  // leaves the vector without dependable contents.
  doc.count = static_cast<int64_t>(builds.size());
  if (builds.size() == 1) doc.build = builds[0];
  doc.builds = std::move(builds);
  return encodeRecordJSON(doc);
}

// The urlUploadJSON document of a URL upload.
base::Status outputURLUploadJSON(const std::string& platform, const std::string& app_id,
                                 const std::string& version, const std::string& version_id,
                                 const std::string& package_name, bool reused,
                                 const std::string& source_url, const std::string& preview_url) {
  return encodeRecordJSON(urlUploadJSON{platform, app_id, version, version_id, package_name, reused,
                                        source_url, preview_url});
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

// Returned for the hidden --remote flag, whether or not a source was given as well.
base::Error deprecatedBuildUploadRemoteError() {
  return base::Error(
      "`tamso build upload --remote` has been replaced.\n"
      "\n"
      "Use:\n"
      "  tamso build --remote");
}

// Serves two cases, the retired build options and a run with no source, so the text names what is
// required and not what was wrong.
base::Error deprecatedBuildUploadLocalBuildError() {
  return base::Error(
      "`tamso build upload` requires --file or --url.\n"
      "\n"
      "Use:\n"
      "  tamso build                         Build from source and upload\n"
      "  tamso build upload --file ./app.apk Upload an existing artifact\n"
      "  tamso build upload --url <url>      Ingest an artifact from a URL");
}

// The lambda's shared pointer keeps the options alive for the flags, which hold plain pointers
// into them once this function has returned.
std::unique_ptr<cli::Command> newBuildUploadCmd() {
  auto opts = std::make_shared<buildUploadOptions>();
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
      .run = [opts](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        return runBuildUpload(cmd, *opts);
      },
      .keep_flag_order = true,
  });
  addBuildUploadFlags(cmd->Flags(), *opts);
  return cmd;
}

// Keeps the retired command recognisable but hidden from help. Running it does no work and returns
// the text that names its replacement.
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
  // The old flags are registered without a target, since their values are not used. They have to
  // parse, or an old command line would stop at an unknown flag and never reach the explanation.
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
