// The sections of the interactive init run between the Project Setup menu
// and the closing choice: sign-in with the stored credentials, linking each
// buildable stream to an app, agent skills and the first build.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "api/apps.h"
#include "api/client.h"
#include "auth/manager.h"
#include "base/context.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build/build_app_choice.h"
#include "cmd/init/init.h"
#include "projectinit/config_writer.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using projectinit::initConfigDraft;

initAuthResult wizardAuth(const base::Context& ctx, bool dev_mode, const std::string&) {
  initAuthResult out;
  std::string token;
  if (base::Result<auth::Manager> manager = auth::NewManager(); manager.ok()) {
    base::Result<std::string> active = manager->GetActiveToken();
    if (active.ok()) token = *active;
  }
  if (!token.empty()) {
    ui::PrintDim("Found existing credentials, validating...");
    auto client = std::make_shared<api::Client>(api::NewClientWithDevMode(token, dev_mode));
    base::Result<api::ValidateAPIKeyResponse> who = client->ValidateAPIKey(ctx);
    if (who.ok()) {
      ui::PrintSuccess("Authenticated as {}", who->email);
      const char* env_key = std::getenv("TAMSO_API_KEY");
      if (env_key != nullptr && *env_key != '\0') {
        ui::PrintDim("  Auth source: TAMSO_API_KEY environment variable");
      }
      base::Result<ui::Selection> chosen =
          ui::Select("",
                     {{fmt::format("Continue as {}", who->email), "continue", ""},
                      {"Switch to a different account", "switch", ""}},
                     0);
      if (!chosen.ok() || chosen->Value != "switch") {
        out.client = std::move(client);
        out.identity = std::move(who).value();
        out.ok = true;
        return out;
      }
      // Signing in with another account needs the browser login of init,
      // which this version does not have: keep the account that works.
      ui::PrintWarning(
          "Signing in with a different account is not available in init in this "
          "version; run tamso auth login, then tamso init --force");
      ui::PrintSuccess("Continuing as {}", who->email);
      out.client = std::move(client);
      out.identity = std::move(who).value();
      out.ok = true;
      return out;
    }
    ui::PrintWarning("Existing credentials invalid, need to re-authenticate");
  }
  ui::PrintWarning(
      "Browser sign-in from init is not available in this version; run tamso auth login, then "
      "tamso init --force");
  ui::PrintWarning("Authentication skipped");
  return out;
}

namespace {

void printInitPlatformTitle(const std::string& key) {
  std::string line = ui::TitleStyle.Render("Platform: " + key) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string createInitAppInteractive(const base::Context& ctx, const api::Client& client,
                                     const std::string& default_name, const std::string& platform) {
  base::Result<std::string> answer =
      ui::Prompt(fmt::format("App name [{}-{}]:", default_name, platform));
  if (!answer.ok()) {
    ui::PrintWarning("Input error: {}", answer.error().text());
    return "";
  }
  std::string name = base::text::Trimmed(*answer);
  if (name.empty()) name = default_name + "-" + platform;
  ui::StartSpinner("Creating app...");
  base::Result<createOrLinkAppResult> made = createOrLinkAppByName(ctx, client, name, platform);
  ui::StopSpinner();
  if (!made.ok()) {
    ui::PrintWarning("Failed to create app: {}", made.error().text());
    return "";
  }
  if (made->LinkedExisting) {
    ui::PrintSuccess("Linked to existing app {} (id: {})", made->Name, made->ID);
  } else {
    ui::PrintSuccess("Created app {} (id: {})", made->Name, made->ID);
  }
  return made->ID;
}

// The app chosen for one stream from the organisation's apps, ten a page.
std::string chooseInitApp(const base::Context& ctx, const api::Client& client,
                          const initConfigDraft& draft, const std::string& key,
                          const std::string& platform) {
  int page = 1;
  base::Result<api::CLIPaginatedAppsResponse> first = client.ListApps(ctx, platform, page, 10);
  if (!first.ok()) {
    ui::PrintWarning("Could not list apps for {}: {}", key, first.error().text());
    return "";
  }
  std::vector<api::App> apps = first->items;
  bool has_next = first->has_next;
  if (apps.empty()) {
    base::Result<bool> create =
        ui::PromptConfirm(fmt::format("No apps found for {}. Create one?", key), true);
    if (!create.ok() || !*create) return "";
    return createInitAppInteractive(ctx, client, draft.Project.Name, platform);
  }
  for (;;) {
    std::vector<ui::SelectOption> options;
    for (const api::App& app : apps) {
      options.push_back({fmt::format("{} (id: {})", app.name, app.id), "app:" + app.id, ""});
    }
    if (has_next) options.push_back({"Show more...", "more", ""});
    options.push_back({"Create new app", "create", ""});
    options.push_back({"Skip", "skip", ""});
    int create_index = static_cast<int>(options.size()) - 2;
    base::Result<ui::Selection> chosen =
        ui::Select(fmt::format("Select app for {}:", key), options, create_index);
    if (!chosen.ok() || chosen->Value == "skip") return "";
    if (chosen->Value == "create") {
      return createInitAppInteractive(ctx, client, draft.Project.Name, platform);
    }
    if (chosen->Value == "more") {
      ++page;
      base::Result<api::CLIPaginatedAppsResponse> more = client.ListApps(ctx, platform, page, 10);
      if (!more.ok()) {
        ui::PrintWarning("Could not fetch more apps: {}", more.error().text());
        continue;
      }
      apps.insert(apps.end(), more->items.begin(), more->items.end());
      has_next = more->has_next;
      continue;
    }
    return chosen->Value.substr(4);
  }
}

}  // namespace

void wizardCreateApps(const base::Context& ctx, const api::Client& client, initConfigDraft& draft,
                      const initRun& run) {
  if (draft.Build.Recipes.empty()) {
    ui::PrintDim("No platforms detected — skipping app creation");
    ui::PrintDim("You can add platforms manually in .tamso/config.yaml");
    return;
  }
  if (draft.Build.DetectedSystem == build::BuildSystem::SystemExpo) {
    ui::PrintWarning(
        "Linking Expo build streams to apps is not available in this version; run tamso build "
        "to choose an app");
    return;
  }
  for (const std::string& key : projectinit::platformKeys(&draft)) {
    projectinit::initBuildRecipeDraft& recipe = draft.Build.Recipes[key];
    if (!base::text::TrimSpace(recipe.AppID).empty()) {
      ui::PrintDim("Platform {} already linked to app {}", key, recipe.AppID);
      continue;
    }
    if (!projectinit::isRunnableInitBuildRecipe(recipe)) {
      ui::PrintDim("Skipping {} — build command/artifact path are not configured yet", key);
      continue;
    }
    std::string platform = projectinit::mobilePlatformForBuildKey(key);
    if (platform.empty()) {
      ui::PrintWarning("Skipping {}: could not infer platform (ios/android)", key);
      continue;
    }
    printInitPlatformTitle(key);
    std::string app_id = chooseInitApp(ctx, client, draft, key, platform);
    if (app_id.empty()) continue;
    draft.Build.Recipes[key].AppID = app_id;
    if (base::Status written =
            projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
        !written.ok()) {
      ui::PrintWarning("Could not persist app link: {}", written.error().text());
      return;
    }
  }
}

initSkillsOutcome wizardAgentSkillsSetup() {
  ui::PrintWarning("Installing agent skills from init is not available in this version");
  ui::PrintDim("Run later: tamso skill install");
  return {"skipped", false};
}

void wizardFirstBuild(const base::Context&, const api::Client&, initConfigDraft& draft,
                      const initRun&, firstBuildOutcome&) {
  if (!projectinit::hasRunnableInitBuild(&draft)) {
    ui::PrintDim("No buildable platform yet — skipping the first build");
    return;
  }
  ui::PrintWarning("The first build from init is not available in this version");
  ui::PrintDim("Build and upload later: tamso build");
}

}  // namespace tamso::cmd
