// The `app` command family: create, list and delete apps, keeping the
// project's app bindings in step.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <memory>

#include "api/apps.h"
#include "api/apps_service.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/app/app_binding.h"
#include "cmd/io/helpers.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/resources/org_resources.h"
#include "cmd/resources/storekit_cmds.h"
#include "config/config_write.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The flags of `app create`, `app list` and `app delete`.
struct appCreateOptions {
  std::string name;
  std::string platform;
  bool json = false;
};
struct appListOptions {
  std::string platform;
  std::string search;
  bool json = false;
};
struct appDeleteOptions {
  bool force = false;
};

// Page size for both ways of listing. A search reads one page, so it shows at most this many apps,
// while ListAllApps receives it as the size of its pages.
constexpr int kAppListPageSize = 100;

// The JSON form of `app list`. count is the number of apps in the document and total is the number
// that exist for the request; the two differ when a search matches more than one page holds.
struct appListOutput {
  std::vector<api::App> apps;
  int64_t count = 0;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(appListOutput) {
  field("apps", &Self::apps);
  field("count", &Self::count);
  field("total", &Self::total);
}

// Written only when the deletion, and any configuration update it needed, has succeeded, so
// success is true wherever this appears; failures are returned as errors instead.
struct appDeleteOutput {
  std::string app_id;
  std::string app_name;
  bool success = true;
};
TAMSO_JSON_RECORD(appDeleteOutput) {
  field("app_id", &Self::app_id);
  field("app_name", &Self::app_name);
  field("success", &Self::success);
}

// The apps family of the active credential, in the root's dev mode.
base::Result<std::shared_ptr<const api::AppsService>> appsFamily(const cli::Command& cmd) {
  // Narrows the shared families to their apps service, which is all that the commands here need. A
  // failure to obtain the families is passed on unchanged.
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  return familyOf(families, families->apps);
}

// Creates the app, then in text mode offers to save its id in a build recipe. Everything that can
// fail locally, meaning the platform and the project lookup, is checked before the request, so
// that such a failure leaves no app behind.
base::Status runAppCreate(cli::Command& cmd, const appCreateOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::AppsService> apps = TAMSO_TRY(appsFamily(cmd));
  // Lowercased once and used from here on, so iOS is accepted and sent as ios, which is also the
  // spelling that the recipe lookup compares with. The error messages show the text as typed.
  const std::string platform = base::text::ToLower(opts.platform);
  if (platform != "ios" && platform != "android") {
    ui::PrintError("Invalid platform '{}'. Must be 'ios' or 'android'.", opts.platform);
    return base::Error("invalid platform: " + opts.platform);
  }
  std::optional<config::ProjectContext> project;
  // JSON mode asks no questions and never saves a binding, so it skips the project lookup; a
  // broken configuration therefore can't stop a scripted create.
  if (!json) {
    std::string wd = TAMSO_TRY(workingDirectory());
    auto found = resolveOptionalAppProject(cmd, wd);
    if (!found.ok()) {
      return base::Error::Wrap("cannot inspect project config before creating app", found.error());
    }
    project = std::move(found).value();
  }
  if (!json) ui::StartSpinner("Creating app...");
  auto created = apps->CreateApp(cmd.Context(), {.name = opts.name, .platform = platform});
  // Called in JSON mode too, where no spinner was started, and before the result is examined, so
  // that the error text isn't printed into a running spinner.
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create app: {}", created.error().text());
    return created.error();
  }
  if (json) return encodeRecordJSON(*created);

  ui::Println();
  ui::PrintSuccess("Created app: {}", created->name);
  ui::PrintInfo("  App ID:    {}", created->id);
  ui::PrintInfo("  Platform:  {}", platform);
  ui::Println();
  // A failed save is only a warning, because the app already exists at this point. Returning an
  // error would suggest that the create itself had failed, and running it again would ask for a
  // second app.
  if (base::Status saved =
          offerSaveAppBinding(project ? &*project : nullptr, platform, created->id);
      !saved.ok()) {
    ui::PrintWarning("Failed to save config: {}", saved.error().text());
  }
  ui::Println();
  ui::PrintInfo("Next:");
  ui::PrintDim("  {}        Build and upload to this app",
               base::ShownCommand::Of("tamso", "build", "--platform", platform).Shown());
  return base::Ok();
}

// Takes one of two routes: search text leads to a single result page, its absence to the complete
// list. Both fill the same output, which is then encoded as JSON or drawn as a table.
base::Status runAppList(cli::Command& cmd, const appListOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::AppsService> apps = TAMSO_TRY(appsFamily(cmd));
  if (!json) ui::StartSpinner("Fetching apps...");
  appListOutput out;
  // Text made only of blanks counts as no search. Otherwise the search text is passed on as typed,
  // not trimmed.
  if (!base::text::TrimSpace(opts.search).empty()) {
    auto page = apps->SearchApps(cmd.Context(), opts.search, opts.platform, kAppListPageSize);
    ui::StopSpinner();
    if (!page.ok()) {
      ui::PrintError("Failed to list apps: {}", page.error().text());
      return page.error();
    }
    out.apps = std::move(page->items);
    // Counted after the move, from the list that will be shown. With 250 matches and a page of 100
    // apps, count is 100 and total is 250, which the heading prints as "100 shown, 250 total".
    out.count = static_cast<int64_t>(out.apps.size());
    out.total = page->total;
  } else {
    auto all = apps->ListAllApps(cmd.Context(), opts.platform, kAppListPageSize);
    ui::StopSpinner();
    if (!all.ok()) {
      ui::PrintError("Failed to list apps: {}", all.error().text());
      return all.error();
    }
    out.apps = std::move(all).value();
    // The complete list was fetched, so the number shown is the total as well.
    out.count = out.total = static_cast<int64_t>(out.apps.size());
  }
  // Comes before the check for an empty list, so JSON readers get a document with a zero count
  // rather than the advice meant for people.
  if (json) return encodeRecordJSON(out);

  if (out.apps.empty()) {
    ui::PrintInfo("No apps found in your organization");
    ui::Println();
    ui::PrintInfo("Create one with:");
    ui::PrintDim("  tamso app create --name \"My App\" --platform <ios|android>");
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Apps ({} shown, {} total):", out.count, out.total);
  ui::Println();
  ui::Table table{.Headers = {"NAME", "PLATFORM", "BUILDS", "LATEST", "APP ID"},
                  .MinWidths = {{0, 20}, {1, 8}, {4, 36}}};
  for (const api::App& a : out.apps) {
    // A dash stands in for an app without a latest version, so that the column isn't blank.
    table.AddRow({a.name, a.platform, std::to_string(a.versions_count),
                  a.latest_version.empty() ? "-" : a.latest_version, a.id});
  }
  table.Render();
  ui::Println();
  ui::PrintDim("  tamso build list --app <APP ID>              List builds for an app");
  ui::PrintDim("  tamso build --platform <key>                 Build and upload a new build");
  return base::Ok();
}

// The order matters: resolve the app, prepare the new configuration, confirm, delete remotely,
// then replace the file. Preparing first means that an unreadable configuration stops the command
// while the app still exists, and replacing last means that a failed deletion leaves the bindings
// in place.
base::Status runAppDelete(cli::Command& cmd, const std::vector<std::string>& args,
                          const appDeleteOptions& opts) {
  // This command has no --json flag of its own, unlike create and list, so only the root flag is
  // consulted.
  const bool json = rootFlags(cmd).json;
  std::shared_ptr<const api::AppsService> apps = TAMSO_TRY(appsFamily(cmd));
  // args.at(0) is present because the command is declared with ExactArgs(1). From here on the
  // resolved id is used, so the prompt, the bindings and the deletion all concern the same app
  // even when a name was typed.
  resolvedApp app = TAMSO_TRY(resolveAppNameOrID(cmd, *apps, args.at(0)));

  std::string wd = TAMSO_TRY(workingDirectory());
  auto found = resolveOptionalAppProject(cmd, wd);
  if (!found.ok()) {
    return base::Error::Wrap("cannot inspect project config before deleting app", found.error());
  }
  std::optional<config::ProjectContext> project = std::move(found).value();
  // Null stands for "no project" and gives an empty removal, so a deletion outside a project goes
  // through without touching a file.
  auto removal = prepareAppBindingRemoval(project ? &*project : nullptr, app.id);
  if (!removal.ok()) {
    return base::Error::Wrap("cannot prepare project config update before deleting app",
                             removal.error());
  }
  // The same list serves the confirmation prompt and the message about entries that are left over,
  // so both name identical places.
  std::vector<std::string> places;
  for (const projectAppRecipeRef& r : removal->refs)
    places.push_back(r.String());

  // JSON mode doesn't imply consent: without --force the question is asked there too.
  if (!opts.force) {
    ui::Println();
    ui::PrintInfo("Delete app \"{}\" ({})?", app.name, app.id);
    ui::PrintDim("  - Remote: will delete app and ALL build versions");
    if (!places.empty()) {
      ui::PrintDim("  - Config: will remove app_id from profile recipes: [{}]",
                   fmt::join(places, " "));
    }
    ui::Println();
    auto confirmed = ui::PromptConfirm("Are you sure?", false, kDeleteWithoutAsking);
    // A prompt that fails ends the command with its error, whereas answering no is a normal end
    // that returns Ok. In both cases nothing has been deleted.
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }

  auto deleted = apps->DeleteApp(cmd.Context(), app.id);
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete app: {}", deleted.error().text());
    return deleted.error();
  }
  if (!json) {
    ui::PrintSuccess("Deleted from Tamso");
    if (deleted->detached_tests > 0) {
      ui::PrintInfo("Detached {} test(s) from this app", deleted->detached_tests);
    }
  }
  // Refs are non-empty only when a project was found, which is what makes the use of project below
  // valid. With no refs, removal->bytes is empty and must not be written.
  if (!removal->refs.empty()) {
    // The app is gone but the file still names it: a partial success, which
    // fails with what is left to fix, in JSON mode too.
    if (base::Status replaced = config::ReplaceConfigAtomically(project->ConfigPath, removal->bytes,
                                                                project->OriginalBytes);
        !replaced.ok()) {
      ui::PrintWarning("Failed to update config: {}", replaced.error().text());
      // Keeps the replacement failure as the cause, and names the file, the id and the recipes,
      // because the prepared text is lost once the command ends.
      return base::Error::WithCause(
          fmt::format("app \"{}\" was deleted, but {} still holds its app_id {} in profile "
                      "recipes [{}]; remove those app_id entries by hand",
                      app.name, project->ConfigPath, app.id, fmt::join(places, " ")),
          replaced.error());
    }
    if (!json) ui::PrintInfo("Removed app_id from config profiles");
  }
  if (json) {
    // Reached only after the file was replaced or needed no change, so the document never reports
    // success for a half-finished deletion.
    base::Status written = encodeRecordJSON(appDeleteOutput{app.id, app.name, true});
    if (!written.ok()) return base::Error::Wrap("failed to marshal JSON output", written.error());
    return base::Ok();
  }
  ui::Println();
  ui::PrintSuccess("App \"{}\" deleted successfully.", app.name);
  return base::Ok();
}

}  // namespace

// Builds the command tree. The flags write through raw pointers into the option structs after this
// function has returned, so each run callback captures its shared_ptr by value to keep the struct
// alive as long as the command can run.
std::unique_ptr<cli::Command> newAppCmd() {
  auto create_opts = std::make_shared<appCreateOptions>();
  auto list_opts = std::make_shared<appListOptions>();
  auto delete_opts = std::make_shared<appDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "app",
      .short_help = "Manage apps",
      .long_help = "Manage apps in your organization.\n"
                   "\n"
                   "An app is a named container that stores versions of your app binary.\n"
                   "Tests reference an app so Tamso knows which binary to install on the device.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  create  Create a new app\n"
                   "  list    List all apps\n"
                   "  delete  Delete an app",
  });

  auto create = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create",
      .short_help = "Create a new app",
      .long_help = "Create a new app. An app stores uploaded builds so tests can reference them.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso app create --name \"My App\" --platform android\n"
                   "  tamso app create --name \"My App Dev Client\" --platform ios\n"
                   "  tamso app create --name \"My App\" --platform ios --json",
      .run = [create_opts](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        return runAppCreate(cmd, *create_opts);
      },
  });
  // Name and platform are marked as required here; runAppCreate itself checks only the platform's
  // value, not whether a name is present.
  create->Flags().String("name", "", "Name for the app (required)", &create_opts->name).Require();
  create->Flags()
      .String("platform", "", "Target platform: ios or android (required)", &create_opts->platform)
      .Require();
  create->Flags().Bool("json", false, "Output result as JSON", &create_opts->json);
  cmd->AddCommand(std::move(create));

  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all apps",
      .long_help = "List the apps of your organization.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso app list\n"
                   "  tamso app list --platform android\n"
                   "  tamso app list --json",
      .run = [list_opts](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        return runAppList(cmd, *list_opts);
      },
  });
  // Unlike the platform of create, this filter is neither lowercased nor checked here; it goes to
  // the service as typed.
  list->Flags().String("platform", "", "Filter by platform (android, ios)", &list_opts->platform);
  list->Flags().String("search", "", "Search by app name", &list_opts->search);
  list->Flags().Bool("json", false, "Output results as JSON", &list_opts->json);
  cmd->AddCommand(std::move(list));

  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete an app",
      .long_help = "Delete an app and all its build versions.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso app delete \"My App\"\n"
                   "  tamso app delete 1b4e28ba-2fa1-11d2-883f-0016d3cca427\n"
                   "  tamso app delete \"My App\" --force",
      .args = cli::ExactArgs(1),
      .run = [delete_opts](cli::Command& cmd, const std::vector<std::string>& args)
          -> base::Status { return runAppDelete(cmd, args, *delete_opts); },
  });
  del->Flags().Bool("force", false, "Skip confirmation prompt", &delete_opts->force).Short('f');
  cmd->AddCommand(std::move(del));
  cmd->AddCommand(newAppStoreKitCmd());
  return cmd;
}

}  // namespace tamso::cmd
