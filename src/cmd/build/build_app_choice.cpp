// Which app receives a build: an app named on the command line, the
// interactive picker that lists or creates apps, and the binding of the
// chosen app into the project configuration.
#include "cmd/build/build_app_choice.h"

#include <fmt/format.h>

#include <filesystem>

#include "api/apps.h"
#include "api/client.h"
#include "api/errors.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build/build_cmd.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"
#include "config/config_write.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

base::Result<resolvedBuildApp> resolveBuildAppNameOrID(cli::Command& cmd, const api::Client& client,
                                                       const std::string& ref) {
  if (workflowref::IsUUID(ref)) {
    auto app = client.GetApp(cmd.Context(), ref);
    if (app.ok()) return resolvedBuildApp{app->id, app->name};
  }
  auto found = client.SearchApps(cmd.Context(), ref, "", 20);
  if (!found.ok()) return base::Error::Wrap("failed to search apps", found.error());
  std::vector<const api::App*> matches;
  for (const api::App& a : found->items) {
    if (a.name == ref) matches.push_back(&a);
  }
  if (matches.empty()) return base::Error(fmt::format("app {} not found", base::Quote(ref)));
  if (matches.size() > 1) {
    std::string text =
        fmt::format("multiple apps named {} found. Use an app ID:", base::Quote(ref));
    for (const api::App* a : matches)
      text += fmt::format("\n  - {} ({})", a->id, a->platform);
    return base::Error(text);
  }
  return resolvedBuildApp{matches[0]->id, matches[0]->name};
}

std::string canonicalAppName(const std::string& name) {
  std::string out;
  bool gap = false;
  for (char raw : base::text::ToLower(base::text::Trimmed(name))) {
    const unsigned char c = static_cast<unsigned char>(raw);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += raw;
    } else {
      gap = true;
    }
  }
  return out;
}

base::Result<namedApp> findAppByName(const base::Context& ctx, const api::Client& client,
                                     const std::string& platform, const std::string& name) {
  const std::string wanted = canonicalAppName(name);
  if (wanted.empty()) return namedApp{};
  for (int page = 1;; ++page) {
    auto listed = client.ListApps(ctx, platform, page, 100);
    if (!listed.ok()) return listed.error();
    for (const api::App& a : listed->items) {
      if (canonicalAppName(a.name) == wanted) return namedApp{a.id, a.name};
    }
    if (!listed->has_next || listed->items.empty()) return namedApp{};
  }
}

namespace {

bool isAppAlreadyExists(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err != nullptr && api_err->StatusCode == 409) return true;
  return base::text::ToLower(err.text()).find("already exists") != std::string::npos;
}

}  // namespace

base::Result<createOrLinkAppResult> createOrLinkAppByName(const base::Context& ctx,
                                                          const api::Client& client,
                                                          const std::string& name_in,
                                                          const std::string& platform,
                                                          const confirmExistingAppLink& confirm) {
  std::string name(base::text::TrimSpace(name_in));
  if (name.empty()) return base::Error("app name cannot be empty");
  auto created = client.CreateApp(ctx, api::CreateAppRequest{.name = name, .platform = platform});
  if (created.ok()) {
    return createOrLinkAppResult{created->id, base::text::Trimmed(created->name), false};
  }
  if (!isAppAlreadyExists(created.error())) return created.error();
  auto found = findAppByName(ctx, client, platform, name);
  if (!found.ok()) return base::Error::Wrap("app already exists but lookup failed", found.error());
  if (found->id.empty()) return created.error();
  const api::APIError* api_err = api::AsAPIError(created.error());
  const bool conflict = api_err != nullptr && api_err->StatusCode == 409;
  if (conflict && base::text::Trimmed(found->name) == name) {
    return createOrLinkAppResult{found->id, name, true};
  }
  // A near name, or a refusal that is not a conflict: only the user can
  // say whether that app is the one meant.
  if (!confirm) {
    return base::Error(fmt::format(
        "{}; the existing app {} (id: {}) may be the one meant: run the command on a "
        "terminal to link it, pass --app {} to tamso build upload, or choose another name",
        created.error().text(), base::Quote(found->name), found->id, found->id));
  }
  base::Result<bool> link = confirm(found->name, found->id);
  if (!link.ok() || !*link) return created.error();
  return createOrLinkAppResult{found->id, base::text::Trimmed(found->name), true};
}

base::Result<std::string> ensureNamedApp(const base::Context& ctx, const api::Client& client,
                                         const std::string& name_in, const std::string& platform,
                                         const confirmExistingAppLink& confirm) {
  std::string name = base::text::Trimmed(name_in);
  if (name.empty()) return base::Error("app name cannot be empty");
  if (auto found = findAppByName(ctx, client, platform, name); found.ok() && !found->id.empty()) {
    return found->id;
  }
  base::Result<createOrLinkAppResult> made =
      createOrLinkAppByName(ctx, client, name, platform, confirm);
  if (!made.ok()) return made.error();
  return made->ID;
}

base::Result<bool> promptExistingAppLink(const std::string& app_name, const std::string& app_id) {
  ui::StopSpinner();
  return ui::PromptConfirm(
      fmt::format("An app named {} already exists (id: {}). Link it?", app_name, app_id), false);
}

base::Result<std::string> createNewApp(cli::Command& cmd, const api::Client& client,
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
    std::string project = project_name;
    if (base::text::TrimSpace(project).empty()) {
      std::error_code ec;
      std::string base = std::filesystem::current_path(ec).filename().string();
      project = (ec || base.empty() || base == ".") ? "Tamso" : base;
    }
    std::string def = project + " " + platform;
    if (platform.empty()) def = project;
    std::string answer = TAMSO_TRY(ui::Prompt(fmt::format("Name [{}]:", def)));
    name = answer.empty() ? def : answer;
  }
  if (!platform.empty()) {
    ui::PrintInfo("Platform: {}", platform);
  } else {
    int index = TAMSO_TRY(ui::PromptSelect("Platform:", {"ios", "android"}));
    platform = index == 0 ? "ios" : "android";
  }
  ui::Println();
  ui::StartSpinner("Creating app...");
  confirmExistingAppLink confirm;
  if (ui::IsInputTTY()) confirm = promptExistingAppLink;
  auto made = createOrLinkAppByName(cmd.Context(), client, name, platform, confirm);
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

base::Result<std::string> selectOrCreateAppChoice(cli::Command& cmd, const api::Client& client,
                                                  const std::string& project_name,
                                                  const std::string& platform,
                                                  const appChoiceFlags& flags) {
  ui::Println();
  ui::PrintWarning("No app configured for this project.");
  ui::Println();
  ui::PrintDim("An app stores your builds in Tamso so tests can run against them.");
  ui::Println();
  ui::StartSpinner("Fetching apps...");
  auto apps = client.ListAllApps(cmd.Context(), platform, 100);
  ui::StopSpinner();
  if (!apps.ok()) {
    ui::PrintError("Failed to fetch apps: {}", apps.error().text());
    return apps.error();
  }
  if (apps->empty()) {
    ui::PrintInfo("No existing apps found. Let's create one.");
    ui::Println();
    return createNewApp(cmd, client, project_name, platform, flags);
  }
  std::vector<ui::SelectOption> options{{"Create new app", "", ""}};
  for (const api::App& a : *apps) {
    options.push_back({fmt::format("{} ({})", a.name, a.platform), a.id, ""});
  }
  ui::PrintInfo("Select an app to upload to:");
  ui::Selection chosen = TAMSO_TRY(ui::Select("", options, 0));
  if (chosen.Index <= 0) return createNewApp(cmd, client, project_name, platform, flags);
  const api::App& app = (*apps)[static_cast<size_t>(chosen.Index - 1)];
  ui::PrintInfo("Selected: {}", app.name);
  return app.id;
}

void offerBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id,
                          const appChoiceFlags& flags) {
  if (!flags.yes) {
    auto save = ui::PromptConfirm("Save this app to .tamso/config.yaml for future uploads?", true);
    if (!save.ok() || !*save) return;
  }
  base::Status saved = saveBuildAppBinding(inv, app_id);
  if (!saved.ok()) {
    ui::PrintWarning("Failed to save config: {}", saved.error().text());
  } else {
    ui::PrintSuccess("Saved to .tamso/config.yaml");
  }
}

base::Status saveBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id) {
  config::AuthoredConfig doc = TAMSO_TRY(config::ParseAuthoredConfig(inv.OriginalConfigBytes));
  if (!doc.Build || !doc.Build->Profiles.count(inv.Profile)) {
    return base::Error("selected build profile is unavailable");
  }
  config::AuthoredBuildProfile& profile = doc.Build->Profiles[inv.Profile];
  std::optional<config::AuthoredBuildRecipe>& recipe =
      inv.Platform == "ios" ? profile.IOS : profile.Android;
  if (!recipe) {
    return base::Error(inv.Platform == "ios" ? "selected iOS build recipe is unavailable"
                                             : "selected Android build recipe is unavailable");
  }
  recipe->AppID = app_id;
  std::string bytes = TAMSO_TRY(config::MarshalCanonicalConfig(doc));
  return config::ReplaceConfigAtomically(inv.ConfigPath, bytes, inv.OriginalConfigBytes);
}

}  // namespace tamso::cmd
