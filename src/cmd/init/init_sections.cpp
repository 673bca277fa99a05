// The sections of the interactive init run between the Project Setup menu
// and the closing choice: sign-in with the stored credentials, linking each
// buildable stream to an app, agent skills and the first build.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "api/account_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/errors.h"
#include "api/families.h"
#include "auth/active_key.h"
#include "auth/browser_auth.h"
#include "auth/manager.h"
#include "base/context.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build_start/app_choice.h"
#include "cmd/init/init.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/skill_install/skill_install_steps.h"
#include "cmd/skill_install/skill_targets.h"
#include "config/base_urls.h"
#include "firstbuild/expo_streams.h"
#include "firstbuild/named_app.h"
#include "projectinit/config_writer.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"
#include "ui/terminal_text.h"

namespace tamso::cmd {

using projectinit::initConfigDraft;

namespace {

// The browser login is given 300 seconds, five minutes, to finish. The lifetime below is 1800
// seconds, half an hour, and is used only when a login is stored as a token rather than as an API
// key.
constexpr auto kInitBrowserLoginTimeout = std::chrono::seconds(300);
constexpr auto kInitBrowserTokenLifetime = std::chrono::seconds(1800);

// The service refused the credential itself, as opposed to not answering.
bool isRefusedIdentity(const base::Error& err) {
  // AsAPIError gives null for an error that is not an answer from the service, and such an error
  // is not a refusal. A 401 or 403 is one; a 500 is not, so initBrowserLogin keeps the new login
  // in that case.
  const api::APIError* api_err = api::AsAPIError(err);
  return api_err != nullptr && (api_err->StatusCode == 401 || api_err->StatusCode == 403);
}

// Chooses the form of storage. A result marked as an API key and carrying a key id is saved as a
// key; a result missing either of these is saved as a token with a limited lifetime.
base::Status saveInitBrowserLogin(const auth::Manager& manager,
                                  const auth::BrowserAuthResult& result) {
  if (result.AuthMethod == auth::kAuthMethodAPIKey && !result.APIKeyID.empty()) {
    return manager.SaveBrowserAPIKeyCredentials(result, result.APIKeyID);
  }
  return manager.SaveBrowserCredentials(result, kInitBrowserTokenLifetime);
}

// The browser login and its storing. Nothing when the login did not happen
// (the caller may fall back); a result, possibly a failure, otherwise.
std::optional<initAuthResult> initBrowserLogin(const base::Context& ctx, const Services& services,
                                               bool dev_mode, const auth::Manager& manager) {
  ui::StartSpinner("Waiting for browser authentication...");
  base::Result<std::string> instance_id = manager.GetOrCreateClientInstanceID();
  if (!instance_id.ok()) {
    // The spinner is stopped before anything is printed, here and after the login, so that
    // messages do not mix with its animation.
    ui::StopSpinner();
    ui::PrintWarning("Failed to prepare local CLI identity: {}", instance_id.error().text());
    return std::nullopt;
  }
  auth::BrowserAuth login = auth::NewBrowserAuth({.AppURL = config::GetAppURL(dev_mode),
                                                  .Timeout = kInitBrowserLoginTimeout,
                                                  .ClientInstanceID = *instance_id,
                                                  .DeviceLabel = auth::CurrentDeviceLabel()});
  // Blocks until the browser login ends, fails or times out. There are two kinds of failure below:
  // the call itself failing, and a call that succeeds but carries an error text. Both give
  // nothing, which lets wizardAuth offer the old account.
  base::Result<auth::BrowserAuthResult> result = login.Authenticate(ctx);
  ui::StopSpinner();
  if (!result.ok()) {
    ui::PrintWarning("Authentication failed: {}", result.error().text());
    return std::nullopt;
  }
  if (!result->Error.empty()) {
    ui::PrintWarning("Authentication error: {}", result->Error);
    return std::nullopt;
  }

  // The identity check comes before storing, so that a credential the
  // service refuses never replaces the stored one.
  std::shared_ptr<const api::Families> families =
      services.serviceFamiliesFor(api::Credential{result->Token}, dev_mode);
  base::Result<api::ValidateAPIKeyResponse> who = families->account.ValidateAPIKey(ctx);
  // Only a clear refusal ends here. It is returned as a result with a failure, not as nothing, so
  // wizardAuth passes it on and does not offer the earlier account.
  if (!who.ok() && isRefusedIdentity(who.error())) {
    initAuthResult failed;
    failed.failure =
        base::Error::Wrap("sign-in failed: the service refused the new credentials", who.error());
    return failed;
  }
  // A failed save is only a warning, because the families already hold the token and the present
  // run can go on without the stored copy.
  if (base::Status saved = saveInitBrowserLogin(manager, *result); !saved.ok()) {
    ui::PrintWarning("Failed to save credentials: {}", saved.error().text());
  }
  initAuthResult out;
  out.families = std::move(families);
  out.ok = true;
  // The service could not confirm the login but did not refuse it either. The run counts as signed
  // in, with identity left unset, so a caller must not assume that ok implies known user details.
  if (!who.ok()) {
    ui::PrintWarning("Could not validate token: {}", who.error().text());
    ui::PrintSuccess("Authenticated (could not fetch user details)");
    return out;
  }
  // The login is stored a second time, now with the email, organisation and user id from the
  // check. The first save already holds the credential, so the outcome of this one is ignored.
  auth::BrowserAuthResult enriched = *result;
  enriched.Email = who->email;
  enriched.OrgID = who->org_id;
  enriched.UserID = who->user_id;
  (void)saveInitBrowserLogin(manager, enriched);
  ui::PrintSuccess("Authenticated as {}", who->email);
  // Reached only after the identity is confirmed. When the manager reports a key from the
  // environment, the local login is also marked as an override. If that fails, this run still uses
  // the new families.
  if (manager.EnvironmentAPIKey()) {
    if (base::Status marked = manager.SetLocalAuthOverride(); !marked.ok()) {
      ui::PrintWarning("Could not persist local auth override: {}", marked.error().text());
    }
  }
  // The move comes last because the messages and the enriched copy above still read from who.
  out.identity = std::move(who).value();
  return out;
}

// Offers the account that was valid before the user asked to switch. Only an explicit "skip"
// leaves the run signed out; a prompt that fails counts as consent to go on with the existing
// account.
initAuthResult wizardAuthFallback(std::shared_ptr<const api::Families> families,
                                  api::ValidateAPIKeyResponse identity) {
  base::Result<ui::Selection> chosen =
      ui::Select("Fall back to existing credentials?",
                 {{fmt::format("Continue as {}", identity.email), "continue", ""},
                  {"Skip authentication", "skip", ""}},
                 0, kInitWithoutAsking);
  if (chosen.ok() && chosen->Value == "skip") {
    ui::PrintWarning("Authentication skipped");
    // The empty result stands for "not signed in" and carries no failure, which sets it apart from
    // a credential that the service refused.
    return {};
  }
  if (chosen.ok()) {
    ui::PrintSuccess("Continuing as {}", identity.email);
  } else {
    ui::PrintDim("Falling back to {} (prompt interrupted)", identity.email);
  }
  initAuthResult out;
  out.families = std::move(families);
  out.identity = std::move(identity);
  out.ok = true;
  return out;
}

}  // namespace

// Runs in up to three stages: check the stored key, log in through the browser, then fall back to
// the stored account. The first stage ends the function if the user keeps the account, and the
// last is open only to a user who chose to switch.
initAuthResult wizardAuth(const base::Context& ctx, const Services& services, bool dev_mode,
                          const std::string&) {
  // Created early but checked only just before the browser login, so a manager that cannot be set
  // up does not keep a user with a working stored key from continuing.
  base::Result<auth::Manager> manager = auth::NewManager();
  const auth::ActiveKey active = activeKey();
  const std::string& token = active.Key;
  std::shared_ptr<const api::Families> stored_families;
  std::optional<api::ValidateAPIKeyResponse> stored_identity;
  bool switching = false;
  if (!token.empty()) {
    ui::PrintDim("Found existing credentials, validating...");
    std::shared_ptr<const api::Families> families =
        services.serviceFamiliesFor(active.credential(), dev_mode);
    base::Result<api::ValidateAPIKeyResponse> who = families->account.ValidateAPIKey(ctx);
    if (who.ok()) {
      ui::PrintSuccess("Authenticated as {}", who->email);
      if (active.Source == auth::KeySource::kEnvironment) {
        ui::PrintDim("  Auth source: TAMSO_API_KEY environment variable");
      }
      base::Result<ui::Selection> chosen =
          ui::Select("",
                     {{fmt::format("Continue as {}", who->email), "continue", ""},
                      {"Switch to a different account", "switch", ""}},
                     0, kInitWithoutAsking);
      // Anything other than a clear "switch" keeps the current account, including a prompt that
      // could not be answered.
      if (!chosen.ok() || chosen->Value != "switch") {
        initAuthResult out;
        out.families = std::move(families);
        out.identity = std::move(who).value();
        out.ok = true;
        return out;
      }
      ui::PrintDim("Opening browser to log in with a different account...");
      // Both values are kept for the fallback and set together with switching. That is what makes
      // it valid to dereference stored_identity at the end: switching is true only when it holds a
      // value.
      stored_families = std::move(families);
      stored_identity = std::move(who).value();
      switching = true;
    } else {
      ui::PrintWarning("Existing credentials invalid, need to re-authenticate");
    }
  }
  // Someone who picked "Switch to a different account" has already agreed to the browser login, so
  // the question is put only to users with no key or one that did not validate.
  if (!switching) {
    base::Result<bool> login = ui::PromptConfirm("Log in via browser?", true, kInitWithoutAsking);
    if (!login.ok() || !*login) {
      ui::PrintWarning("Authentication skipped");
      return {};
    }
  }
  if (!manager.ok()) {
    ui::PrintWarning("Failed to prepare local CLI identity: {}", manager.error().text());
  } else if (std::optional<initAuthResult> signed_in =
                 initBrowserLogin(ctx, services, dev_mode, *manager)) {
    return std::move(signed_in).value();
  }
  if (switching) return wizardAuthFallback(std::move(stored_families), std::move(*stored_identity));
  return {};
}

namespace {

void printInitPlatformTitle(const std::string& key) {
  ui::PrintStyledPlain(ui::TitleStyle.Render("Platform: " + ui::TerminalSafeLine(key, 1)) + "\n");
}

// The app chosen for one stream from the organisation's apps, ten a page.
std::string chooseInitApp(const base::Context& ctx, const api::AppsService& family,
                          const initConfigDraft& draft, const std::string& key,
                          const std::string& platform) {
  // Returns the id of the chosen or newly created app. An empty string means no link was made,
  // whether through a skip, a failed prompt or a failed listing, and wizardCreateApps then moves
  // on to the next platform.
  int page = 1;
  base::Result<api::CLIPaginatedAppsResponse> first = family.ListApps(ctx, platform, page, 10);
  if (!first.ok()) {
    ui::PrintWarning("Could not list apps for {}: {}", key, first.error().text());
    return "";
  }
  std::vector<api::App> apps = first->items;
  bool has_next = first->has_next;
  // With nothing to choose from, a yes/no question replaces the menu. Declining it, or a prompt
  // that fails, leaves the platform unlinked.
  if (apps.empty()) {
    base::Result<bool> create = ui::PromptConfirm(
        fmt::format("No apps found for {}. Create one?", key), true, kInitWithoutAsking);
    if (!create.ok() || !*create) return "";
    return createAppInteractive(ctx, family, draft.Project.Name, platform);
  }
  for (;;) {
    std::vector<ui::SelectOption> options;
    for (const api::App& app : apps) {
      // The "app:" prefix keeps ids apart from the menu's own values, so an app whose id happened
      // to be "skip" would still be selectable.
      options.push_back({fmt::format("{} (id: {})", app.name, app.id), "app:" + app.id, ""});
    }
    if (has_next) options.push_back({"Show more...", "more", ""});
    options.push_back({"Create new app", "create", ""});
    options.push_back({"Skip", "skip", ""});
    // "Create new app" is always second to last, with "Skip" after it. Ten apps plus "Show
    // more..." give 13 options and index 11; three apps without it give 5 options and index 3. An
    // entry added after "Create new app" would shift the default.
    int create_index = static_cast<int>(options.size()) - 2;
    base::Result<ui::Selection> chosen = ui::Select(fmt::format("Select app for {}:", key), options,
                                                    create_index, kInitWithoutAsking);
    if (!chosen.ok() || chosen->Value == "skip") return "";
    if (chosen->Value == "create") {
      return createAppInteractive(ctx, family, draft.Project.Name, platform);
    }
    if (chosen->Value == "more") {
      ++page;
      base::Result<api::CLIPaginatedAppsResponse> more = family.ListApps(ctx, platform, page, 10);
      if (!more.ok()) {
        ui::PrintWarning("Could not fetch more apps: {}", more.error().text());
        continue;
      }
      // New items are appended, so after a second full page the menu holds 20 apps and the earlier
      // ones can still be picked.
      apps.insert(apps.end(), more->items.begin(), more->items.end());
      has_next = more->has_next;
      continue;
    }
    // Removes the four characters of "app:", turning "app:42" into "42". The other menu values
    // have been handled above, so only app entries get here.
    std::string id = chosen->Value.substr(4);
    // The search serves the message alone, since the menu value carries the id but not the name.
    for (const api::App& app : apps) {
      if (app.id == id) {
        ui::PrintSuccess("Linked {} to app {}", key, app.name);
        break;
      }
    }
    return id;
  }
}

}  // namespace

// Returns the id of the app, or an empty string if the prompt or the creation fails; the reason
// has then been printed. The result may be an app that already existed under that name, which the
// closing message tells apart from a new one.
std::string createAppInteractive(const base::Context& ctx, const api::AppsService& apps,
                                 const std::string& default_name, const std::string& platform) {
  base::Result<std::string> answer =
      ui::Prompt(fmt::format("App name [{}-{}]:", default_name, platform), kInitWithoutAsking);
  if (!answer.ok()) {
    ui::PrintWarning("Input error: {}", answer.error().text());
    return "";
  }
  std::string name = base::text::Trimmed(*answer);
  // A blank answer takes the default shown in the prompt: for project "shop" on ios that is
  // "shop-ios". Trimming first makes an answer of only spaces count as blank.
  if (name.empty()) name = default_name + "-" + platform;
  ui::StartSpinner("Creating app...");
  base::Result<firstbuild::createOrLinkAppResult> made =
      firstbuild::createOrLinkAppByName(ctx, apps, name, platform, promptExistingAppLink);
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

// Links recipes to apps and writes the config as it goes. Expo projects are handed over to the
// stream wizard; other systems are handled platform by platform in the loop below.
void wizardCreateApps(const base::Context& ctx, const api::AppsService& apps,
                      initConfigDraft& draft, const initRun& run) {
  if (draft.Build.Recipes.empty()) {
    ui::PrintDim("No platforms detected — skipping app creation");
    ui::PrintDim("You can add platforms manually in .tamso/config.yaml");
    return;
  }
  if (draft.Build.DetectedSystem == build::BuildSystem::SystemExpo) {
    progress::Sink& out = TerminalSink();
    firstbuild::expoAppSteps steps;
    // The callbacks hold references to ctx, apps, run and draft, so they must not be kept beyond
    // this call.
    steps.ensureNamedApp = [&ctx, &apps](const std::string& name, const std::string& platform) {
      return firstbuild::ensureNamedApp(ctx, apps, name, platform, promptExistingAppLink);
    };
    // Writes the whole draft, the same object whose recipes are passed to the stream wizard, so
    // links recorded in those recipes are part of what is saved.
    steps.persist = [&run, &draft] {
      return projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
    };
    firstbuild::wizardCreateExpoAppStreams(draft.Build.Recipes, draft.Project.Name, out,
                                           initWizardPrompts(ctx), steps);
    return;
  }
  for (const std::string& key : projectinit::platformKeys(&draft)) {
    projectinit::initBuildRecipeDraft& recipe = draft.Build.Recipes[key];
    // The checks run before the title is printed, so a heading appears only for a platform the
    // user is really asked about. A recipe that already has an app is left alone, which keeps
    // links made earlier when the wizard is run again.
    if (!base::text::TrimSpace(recipe.AppID).empty()) {
      ui::PrintDim("Platform {} already linked to app {}", key, recipe.AppID);
      continue;
    }
    if (!projectinit::isRunnableInitBuildRecipe(recipe)) {
      ui::PrintDim("Skipping {} — build command/artifact path are not configured yet", key);
      continue;
    }
    // The key names a recipe, while the service needs a mobile platform to list or create apps. An
    // empty answer means the key gives no clue, and the recipe stays unlinked.
    std::string platform = projectinit::mobilePlatformForBuildKey(key);
    if (platform.empty()) {
      ui::PrintWarning("Skipping {}: could not infer platform (ios/android)", key);
      continue;
    }
    printInitPlatformTitle(key);
    std::string app_id = chooseInitApp(ctx, apps, draft, key, platform);
    if (app_id.empty()) continue;
    draft.Build.Recipes[key].AppID = app_id;
    // Saved after each link and not once at the end, so an interruption at the second platform
    // does not lose the first. If writing fails, the loop stops, and the new id remains only in
    // the draft in memory.
    if (base::Status written =
            projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
        !written.ok()) {
      ui::PrintWarning("Could not persist app link: {}", written.error().text());
      return;
    }
  }
}

namespace {

// Separates the name used for install targets and flags from the one shown to the user. The copy
// flag asks for independent packages instead of links to shared storage.
struct initAgentTool {
  std::string tool;     // "cursor", "codex" or "claude"
  std::string display;  // "Cursor", "Codex", "Claude Code"
  bool copy = false;
};

// Turns a menu value into its install settings. "claude" and "claude-copy" share the same tool and
// differ only in the copy flag. Any other value gives Cursor, so "skip" has to be handled before
// this call.
initAgentTool initAgentToolFor(const std::string& value) {
  if (value == "codex") return {"codex", "Codex", false};
  if (value == "claude") return {"claude", "Claude Code", false};
  if (value == "claude-copy") return {"claude", "Claude Code", true};
  return {"cursor", "Cursor", false};
}

}  // namespace

initSkillsOutcome wizardAgentSkillsSetup(const initRun& run) {
  // The defaults are held in a local because steps is a reference and may point at them; they have
  // to live until the function returns. A run that brings its own steps replaces the whole set,
  // not single entries.
  const initSteps defaults = defaultInitSteps();
  const initSteps& steps = run.steps != nullptr ? *run.steps : defaults;
  const std::vector<firstbuild::wizardChoice> tools = {
      {"Cursor", "cursor", "Choose Tamso skills in shared .agents/skills storage"},
      {"Codex", "codex", "Choose Tamso skills in shared .agents/skills storage"},
      {"Claude Code", "claude",
       "Choose shared Tamso skills with .claude/skills compatibility links"},
      {"Claude Code (copy mode)", "claude-copy",
       "Use independent .claude/skills packages without symlink permissions"},
      {"Skip for now", "skip", "Run tamso skill install later"},
  };
  // A step that is not set is treated as a prompt that failed, so a run without a picker ends in
  // the skipped outcome instead of calling an empty function.
  base::Result<std::string> chosen =
      steps.selectInitAgentTool
          ? steps.selectInitAgentTool("Which AI coding tool should Tamso set up?", tools)
          : base::Result<std::string>(base::Error("no terminal"));
  if (!chosen.ok() || *chosen == "skip") {
    ui::PrintDim("Skipped agent skill setup");
    ui::PrintDim("Run later: tamso skill install");
    return {"skipped", false};
  }
  const initAgentTool tool = initAgentToolFor(*chosen);
  base::Result<std::vector<skillcatalog::Skill>> skills =
      steps.promptSkillSelection
          ? steps.promptSkillSelection()
          : base::Result<std::vector<skillcatalog::Skill>>(base::Error("no skill picker"));
  // Choosing no skills has the same effect as a failed picker: nothing is installed and the later
  // command is shown.
  if (!skills.ok() || skills->empty()) {
    ui::PrintDim("Skipped agent skill setup; run tamso skill install later.");
    return {"skipped", false};
  }
  ui::PrintInfo("Installing selected Tamso skills for {}...", tool.display);
  skillinstall::applyOutcome installed = skillinstall::applySkillInstall(
      skillInstallEnv(), resolveDirectoriesForScope({tool.tool}, false), *skills, false, tool.copy);
  if (installed.error) {
    ui::PrintWarning("Could not install agent skills for {}: {}", tool.display,
                     installed.error->text());
    // Rebuilds the user's choice as a command to run by hand. For Claude Code in copy mode the
    // pieces are tamso, skill, install, --claude and --copy. The outcome still names the tool but
    // is marked as not installed, unlike a skip.
    base::ShownCommand manual =
        base::ShownCommand::Of("tamso", "skill", "install").Word("--" + tool.tool);
    if (tool.copy) manual.Arg("--copy");
    ui::PrintDim("Run manually: {}", manual.Shown());
    return {tool.display, false};
  }
  return {tool.display, true};
}

}  // namespace tamso::cmd
