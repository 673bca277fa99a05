// `tamso build list`: the recent build versions of one app (optionally of one
// git branch), or every app of the organisation.
#include "cmd/build/build_list.h"

#include <fmt/format.h>

#include <filesystem>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/listing_walks.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "buildselection/resolve.h"
#include "cmd/build/build_app_choice.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "config/base_urls.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Shows either the builds of one app or the apps of the organisation, and the presence of --app
// decides which. An app given by name is first resolved to its ID, since the build listing works
// on IDs. Both listings fetch their data in full, stop the spinner, and only then print JSON or a
// table. The commit shown for a build is dug out of its free-form metadata by small readers that
// answer with an empty string or null when an entry is absent or has another type, so irregular
// metadata leaves a gap in the table instead of failing the command.
constexpr int kBuildsPageSize = 100;

// The flags of `tamso build list`.
struct buildListOptions {
  std::string app;
  std::string platform;
  bool json = false;
  std::string branch;
};

// Null stands for both a missing key and a value that is not an object, so callers need a single
// test. The pointer refers into m and is valid only while that entry stays in place.
const base::json::Value* objectEntry(const base::json::Object& m, std::string_view key) {
  auto it = m.find(std::string(key));
  if (it == m.end() || !it->second.is_object()) return nullptr;
  return &it->second;
}

// Works on a value that objectEntry has found to be an object. The text is trimmed, so a string of
// blanks counts as missing and lets the caller move on to its next source.
std::string stringIn(const base::json::Value& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_string()) return "";
  return base::text::Trimmed(it->get_ref<const std::string&>());
}

// `build list --json` of one app; each version as the service lists it.
struct buildVersionsOutput {
  std::string app_id;
  std::string branch_filter;
  int64_t count = 0;
  std::vector<api::BuildVersion> versions;
};
TAMSO_JSON_RECORD(buildVersionsOutput) {
  field("app_id", &Self::app_id);
  // Left out of the JSON when no branch filter applies, so its presence tells a reader that the
  // versions were narrowed.
  field("branch_filter", &Self::branch_filter, kOmitEmpty);
  field("count", &Self::count);
  field("versions", &Self::versions);
}

// One app of `build list --json` without an app: the description and the
// system prompt are written even when empty.
struct buildListApp {
  std::string id;
  std::string name;
  std::string platform;
  std::string description;
  std::string system_prompt;
  std::string current_version;
  std::string latest_version;
  int64_t versions_count = 0;
};
TAMSO_JSON_RECORD(buildListApp) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("description", &Self::description);
  field("system_prompt", &Self::system_prompt);
  field("current_version", &Self::current_version, kOmitEmpty);
  field("latest_version", &Self::latest_version, kOmitEmpty);
  field("versions_count", &Self::versions_count);
}

struct buildListAppsOutput {
  std::vector<buildListApp> apps;
  int64_t count = 0;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(buildListAppsOutput) {
  field("apps", &Self::apps);
  field("count", &Self::count);
  field("total", &Self::total);
}

base::Status listBuildVersions(cli::Command& cmd, const api::AppsService& apps,
                               const std::string& app_id, const std::string& branch, bool json) {
  if (!json) ui::StartSpinner("Fetching builds...");
  // Every build: the branch filter runs over all of them.
  auto listed = api::Whole(api::WalkBuildVersions(apps, cmd.Context(), app_id, kBuildsPageSize));
  // Called in JSON mode too, where no spinner was started, and ahead of every message, so that the
  // spinner is gone before errors or results are printed.
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to list builds: {}", listed.error().text());
    return listed.error();
  }
  std::string filter(base::text::TrimSpace(branch));
  // HEAD is accepted in any letter case and replaced by the branch of the working directory. From
  // here on filter holds the resolved name, which is also what the messages and the JSON show.
  if (base::text::EqualFold(filter, "HEAD")) {
    // The error_code overload of current_path reports a failure through ec instead of throwing, so
    // no filesystem exception leaves this command.
    std::error_code ec;
    filter = buildselection::CurrentBranch(std::filesystem::current_path(ec).string());
  }
  std::vector<api::BuildVersion> versions;
  for (api::BuildVersion& v : *listed) {
    // Without a filter every build passes. With one, the branch must be equal to it, letter case
    // included, so a build whose metadata names no branch is dropped.
    if (filter.empty() || buildselection::ExtractBranch(v.metadata) == filter) {
      // Moves the version out of listed, whose elements must not be read after this loop.
      versions.push_back(std::move(v));
    }
  }
  if (json) {
    // Read before versions is moved, so the number does not depend on where the move stands in the
    // initialiser below.
    const auto count = static_cast<int64_t>(versions.size());
    return encodeRecordJSON(buildVersionsOutput{app_id, filter, count, std::move(versions)});
  }
  if (versions.empty()) {
    // Names the filter when there is one, so that an app without a build on that branch is not
    // mistaken for an app without builds.
    if (!filter.empty()) {
      ui::PrintInfo("No builds found for branch {}", base::Quote(filter));
      ui::PrintDim("Build one with: tamso build --profile <name> --platform ios|android");
    } else {
      ui::PrintInfo("No builds found");
    }
    return base::Ok();
  }
  ui::Println();
  if (!filter.empty()) {
    ui::PrintInfo("Builds (branch: {}):", filter);
  } else {
    ui::PrintInfo("Builds:");
  }
  ui::Println();
  ui::Table table = ui::NewTable(
      {"VERSION", "BUILD ID", "UPLOADED", "BRANCH", "COMMIT", "PACKAGE ID", "CURRENT"});
  table.SetMinWidth(0, 10);
  table.SetMinWidth(1, 36);
  table.SetMinWidth(2, 12);
  for (const api::BuildVersion& v : versions) {
    std::string branch = buildselection::ExtractBranch(v.metadata);
    std::string commit = extractBuildCommit(v.metadata);
    // A dash marks an unknown branch or commit and keeps the cell from looking blank, while a
    // build that is not current has an empty last cell.
    table.AddRow({v.version, v.id, v.uploaded_at, branch.empty() ? "-" : branch,
                  commit.empty() ? "-" : commit, v.package_id, v.is_current ? "✓" : ""});
  }
  table.Render();
  ui::PrintNextSteps({{"Build and upload:", "tamso build"}});
  return base::Ok();
}

base::Status listOrgApps(cli::Command& cmd, const api::AppsService& service,
                         const std::string& platform, bool json) {
  if (!json) ui::StartSpinner("Fetching apps from organization...");
  auto apps = service.ListAllApps(cmd.Context(), platform, 100);
  ui::StopSpinner();
  if (!apps.ok()) {
    ui::PrintError("Failed to list apps: {}", apps.error().text());
    return apps.error();
  }
  // Comes before the test for an empty list, so an organisation without apps yields a record with
  // count 0 and not the hint about creating one.
  if (json) {
    buildListAppsOutput out;
    for (const api::App& a : *apps) {
      // The values are matched to buildListApp by position. Seven of them in a row are strings, so
      // a changed order in either place would still compile and put texts under the wrong keys.
      out.apps.push_back({a.id, a.name, a.platform, a.description, a.system_prompt,
                          a.current_version, a.latest_version, a.versions_count});
    }
    // Both numbers are the same because the apps are fetched as a whole: 12 apps give a count of
    // 12 and a total of 12.
    out.count = out.total = static_cast<int64_t>(apps->size());
    return encodeRecordJSON(out);
  }
  if (apps->empty()) {
    ui::PrintInfo("No apps found in your organization");
    ui::PrintInfo("Create apps at {}", config::kProductionAppURL);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Apps in your organization ({} total):", apps->size());
  ui::Println();
  ui::Table table = ui::NewTable({"NAME", "PLATFORM", "BUILDS", "LATEST", "APP ID"});
  table.SetMinWidth(0, 20);
  table.SetMinWidth(1, 8);
  table.SetMinWidth(4, 36);
  for (const api::App& a : *apps) {
    table.AddRow({a.name, a.platform, std::to_string(a.versions_count),
                  a.latest_version.empty() ? "-" : a.latest_version, a.id});
  }
  table.Render();
  ui::PrintNextSteps({{"List builds for an app:", "tamso build list --app <id>"},
                      {"Build and upload:", "tamso build"}});
  return base::Ok();
}

base::Status runBuildList(cli::Command& cmd, const buildListOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // A reference into families, which therefore has to stay in scope until the listing has
  // returned.
  const api::AppsService& apps = families->apps;
  // Only this path uses --platform, and only the path for one app uses --branch; the other flag is
  // ignored without a message.
  if (opts.app.empty()) return listOrgApps(cmd, apps, opts.platform, json);
  std::string app_id = opts.app;
  // An ID is used as it stands, with no request to look it up first, so an unknown one shows up
  // only when its builds are fetched. The resolver is reached just for names, and its error for an
  // ambiguous name lists the IDs to choose from.
  if (!workflowref::IsUUID(opts.app)) {
    auto resolved = resolveBuildAppNameOrID(cmd, apps, opts.app);
    if (!resolved.ok()) {
      ui::PrintError("Could not resolve app {}: {}", base::Quote(opts.app),
                     resolved.error().text());
      return resolved.error();
    }
    app_id = resolved->id;
  }
  return listBuildVersions(cmd, apps, app_id, opts.branch, json);
}

}  // namespace

// Reads an entry at the top level of the metadata, while stringIn reads inside a nested object.
// Both trim the text and treat a value that is not a string as missing.
std::string readMetadataString(const base::json::Object& metadata, std::string_view key) {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_string()) return "";
  return base::text::Trimmed(it->second.get_ref<const std::string&>());
}

// Tries the sources in a fixed order: git.commit_short, then git.commit, then
// source_metadata.commit_sha. A git object without a usable commit does not end the search.
std::string extractBuildCommit(const base::json::Object& metadata) {
  if (metadata.empty()) return "";
  if (const base::json::Value* git = objectEntry(metadata, "git")) {
    std::string short_commit = stringIn(*git, "commit_short");
    // Returned at its full length; the cut to 12 characters applies only to the two longer forms.
    if (!short_commit.empty()) return short_commit;
    std::string commit = stringIn(*git, "commit");
    // A commit of 40 characters is cut to its first 12, and one of 7 is returned whole, since
    // substr stops at the end of the string.
    if (!commit.empty()) return commit.substr(0, 12);
  }
  if (const base::json::Value* source = objectEntry(metadata, "source_metadata")) {
    std::string sha = stringIn(*source, "commit_sha");
    if (!sha.empty()) return sha.substr(0, 12);
  }
  return "";
}

std::unique_ptr<cli::Command> newBuildListCmd() {
  // The flags store their values through raw pointers into this object, and the run function holds
  // a shared copy of the pointer. That keeps the options alive after this function returns, until
  // the command is parsed and run.
  auto opts = std::make_shared<buildListOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List uploaded build versions",
      .long_help = "List uploaded build versions of an app, or show all apps of your "
                   "organization.\n"
                   "\n"
                   "  tamso build list                      # all apps with build counts\n"
                   "  tamso build list --app <id> --json    # build versions of one app\n"
                   "  tamso build list --platform android   # Android apps only",
      .example = "  tamso build list\n"
                 "  tamso build list --app <id> --json\n"
                 "  tamso build list --platform android",
      .run = [opts](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        return runBuildList(cmd, *opts);
      },
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("app", "", "App name or ID to list builds for", &opts->app);
  f.String("platform", "", "Filter by platform (android, ios) when listing org apps",
           &opts->platform);
  f.Bool("json", false, "Output results as JSON", &opts->json);
  f.String("branch", "", "Filter builds by git branch (use HEAD for current branch)",
           &opts->branch);
  return cmd;
}

}  // namespace tamso::cmd
