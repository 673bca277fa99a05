/*
 * Finds the app ID for a build by asking on the terminal. The organisation's apps are fetched for
 * the platform and shown below a "Create new app" row; an empty list skips the menu and goes
 * straight to creation. Creation settles a name and a platform, then creates the app or links one
 * that already has the name, with promptExistingAppLink as the callback that asks first. Both
 * roads end in an app ID or an error, and a spinner has to be stopped before anything else is
 * printed or asked.
 */
#include "cmd/build_start/app_choice.h"

#include <fmt/format.h>

#include <filesystem>

#include "api/apps.h"
#include "api/apps_service.h"
#include "base/text.h"
#include "cli/command.h"
#include "firstbuild/named_app.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Handed to each prompt in this file, so that a question that cannot be put names the two ways to
// choose the app without one.
constexpr std::string_view kAppWithoutAsking =
    "name the app with --app, or set app_id in the build recipe of .tamso/config.yaml";

}  // namespace

base::Result<bool> promptExistingAppLink(const std::string& app_name, const std::string& app_id) {
  // The question comes up from inside createOrLinkAppByName, while the "Creating app..." spinner
  // is still running.
  ui::StopSpinner();
  return ui::PromptConfirm(
      fmt::format("An app named {} already exists (id: {}). Link it?", app_name, app_id), false,
      kAppWithoutAsking);
}

namespace {

base::Result<std::string> createNewApp(cli::Command& cmd, const api::AppsService& apps,
                                       const std::string& project_name,
                                       const std::string& platform_in,
                                       const appChoiceFlags& flags) {
  ui::Println();
  ui::PrintInfo("Creating new app...");
  ui::Println();
  std::string platform = platform_in;
  std::string name;
  if (!flags.name.empty()) {
    name = flags.name;
    ui::PrintInfo("Name: {}", name);
  } else {
    // The default name is built from the project name, else from the current directory's name,
    // else from "Tamso" when the directory cannot be read or has no last part, as at the file
    // system root.
    std::string project = project_name;
    if (base::text::TrimSpace(project).empty()) {
      std::error_code ec;
      std::string base = std::filesystem::current_path(ec).filename().string();
      project = (ec || base.empty() || base == ".") ? "Tamso" : base;
    }
    // Project "Shop" on "ios" suggests "Shop ios"; without a platform it suggests "Shop" alone,
    // which avoids a trailing space.
    std::string def = project + " " + platform;
    if (platform.empty()) def = project;
    std::string answer = TAMSO_TRY(ui::Prompt(fmt::format("Name [{}]:", def), kAppWithoutAsking));
    name = answer.empty() ? def : answer;
  }
  if (!platform.empty()) {
    ui::PrintInfo("Platform: {}", platform);
  } else {
    // Asked after the name, so a default name suggested without a platform never mentions the one
    // picked here.
    int index = TAMSO_TRY(ui::PromptSelect("Platform:", {"ios", "android"}, kAppWithoutAsking));
    platform = index == 0 ? "ios" : "android";
  }
  ui::Println();
  ui::StartSpinner("Creating app...");
  firstbuild::confirmExistingAppLink confirm;
  // Without a terminal to ask on, confirm stays unset instead of pointing at a prompt that could
  // not be answered.
  if (ui::CanAsk()) confirm = promptExistingAppLink;
  auto made = firstbuild::createOrLinkAppByName(cmd.Context(), apps, name, platform, confirm);
  ui::StopSpinner();
  if (!made.ok()) {
    ui::PrintError("Failed to create app: {}", made.error().text());
    return made.error();
  }
  if (made->LinkedExisting) {
    ui::PrintSuccess("Linked existing app: {} ({})", made->Name, made->ID);
  } else {
    ui::PrintSuccess("Created: {} ({})", made->Name, made->ID);
  }
  return made->ID;
}

}  // namespace

base::Result<std::string> selectOrCreateAppChoice(cli::Command& cmd, const api::AppsService& family,
                                                  const std::string& project_name,
                                                  const std::string& platform,
                                                  const appChoiceFlags& flags) {
  ui::Println();
  ui::PrintWarning("No app configured for this project.");
  ui::Println();
  ui::PrintDim("An app stores your builds in Tamso so tests can run against them.");
  ui::Println();
  ui::StartSpinner("Fetching apps...");
  auto apps = family.ListAllApps(cmd.Context(), platform, 100);
  ui::StopSpinner();
  if (!apps.ok()) {
    ui::PrintError("Failed to fetch apps: {}", apps.error().text());
    return apps.error();
  }
  if (apps->empty()) {
    ui::PrintInfo("No existing apps found. Let's create one.");
    ui::Println();
    return createNewApp(cmd, family, project_name, platform, flags);
  }
  // Row 0 is the create entry, so the app at position i of the list sits in row i + 1.
  std::vector<ui::SelectOption> options{{"Create new app", "", ""}};
  for (const api::App& a : *apps) {
    options.push_back({fmt::format("{} ({})", a.name, a.platform), a.id, ""});
  }
  ui::PrintInfo("Select an app to upload to:");
  ui::Selection chosen = TAMSO_TRY(ui::Select("", options, 0, kAppWithoutAsking));
  // Row 0 or a negative index means creation, which also keeps the subtraction below from going
  // under zero: row 2 gives (*apps)[1].
  if (chosen.Index <= 0) return createNewApp(cmd, family, project_name, platform, flags);
  const api::App& app = (*apps)[static_cast<size_t>(chosen.Index - 1)];
  ui::PrintInfo("Selected: {}", app.name);
  return app.id;
}

}  // namespace tamso::cmd
