// Which app receives a build: an app named on the command line, and the
// binding of the chosen app into the project configuration.
#include "cmd/build/build_app_choice.h"

#include <fmt/format.h>

#include "api/apps.h"
#include "api/apps_service.h"
#include "base/gotext.h"
#include "cmd/build/build_cmd.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"
#include "config/config_write.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// Turns an app reference into an id and name pair, and writes a chosen app ID back into the
// project configuration. The offer asks for consent where needed and hands over to the save, which
// edits a parse of the configuration bytes carried by the invocation. A failed save is a warning
// when it comes through the offer, but an error status for a direct caller.
base::Result<resolvedBuildApp> resolveBuildAppNameOrID(cli::Command& cmd,
                                                       const api::AppsService& apps,
                                                       const std::string& ref) {
  if (workflowref::IsUUID(ref)) {
    auto app = apps.GetApp(cmd.Context(), ref);
    // A failed lookup is not returned: the reference goes on to the name search, so an app whose
    // name has the form of a UUID can still be found.
    if (app.ok()) return resolvedBuildApp{app->id, app->name};
  }
  auto found = apps.SearchApps(cmd.Context(), ref, "", 20);
  if (!found.ok()) return base::Error::Wrap("failed to search apps", found.error());
  std::vector<const api::App*> matches;
  for (const api::App& a : found->items) {
    // Names must be equal byte for byte, so `myapp` does not select `MyApp`. The pointers refer
    // into found->items, which outlives them.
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

void offerBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id,
                          const appChoiceFlags& flags) {
  if (!flags.yes) {
    auto save = ui::PromptConfirm("Save this app to .tamso/config.yaml for future uploads?", true,
                                  "use --yes to save it without asking");
    // A prompt that fails counts as a refusal.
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
  // Tested before the [] lookup below, which on a standard map would add an empty profile for an
  // unknown name.
  if (!doc.Build || !doc.Build->Profiles.count(inv.Profile)) {
    return base::Error("selected build profile is unavailable");
  }
  config::AuthoredBuildProfile& profile = doc.Build->Profiles[inv.Profile];
  // A reference, so that setting AppID changes doc itself, which is then marshalled. Any platform
  // other than "ios" selects the Android recipe.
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
