// The profile and platform of a project command and their recipe.
#include "cmd/build_start/profile_recipe_choice.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/trimmed.h"
#include "cmd/build_start/build_continuation.h"
#include "config/project_context.h"
#include "config/selection.h"
#include "ui/ui.h"

namespace tamso::cmd {

// Turns optional profile and platform flags into one validated recipe and packs it into the
// invocation a build runs from. resolveBuildInvocation loads the project, has chooseProfileRecipe
// settle the pair, asking through the supplied select callback where the flags leave it open, and
// passes both to invocationOfChoice. The choice holds a pointer into the project's own
// configuration list, so the project has to outlive the choice. The recipe in the invocation is a
// copy and has no such tie.
config::EffectiveBuildRecipe cloneEffectiveBuildRecipe(const config::EffectiveBuildRecipe& recipe) {
  // Every member is a value type, so a copy shares nothing with the source.
  config::EffectiveBuildRecipe copy = recipe;
  return copy;
}

buildSelect uiBuildSelect() {
  return [](std::string_view title, const std::vector<buildSelectOption>& options,
            int default_index) -> base::Result<std::pair<int, std::string>> {
    std::vector<ui::SelectOption> ui_options;
    for (const buildSelectOption& o : options)
      ui_options.push_back({o.Label, o.Value, ""});
    ui::Selection chosen = TAMSO_TRY(ui::Select(
        title, ui_options, default_index, "pass --profile and --platform to choose the build"));
    return std::make_pair(chosen.Index, chosen.Value);
  };
}

base::Result<profileRecipeChoice> chooseProfileRecipe(const config::ProjectContext& project,
                                                      std::string profile, std::string platform,
                                                      bool development, bool interactive,
                                                      const buildSelect& select) {
  const std::string_view noun = development ? "development" : "build";
  profileRecipeChoice out;
  // Decided before the loop, because an answer in the loop overwrites profile or platform and the
  // flags could no longer be told from answers.
  out.Source = (!profile.empty() || !platform.empty()) ? "explicit" : "inferred";
  // Each pass resolves with what is known so far and settles at most one ambiguity. With neither
  // flag given, the first answer can fill profile, and the second pass can still ask for the
  // platform before the pair resolves.
  while (true) {
    config::ProfilePlatformSelection sel = TAMSO_TRY(
        config::ResolveProfilePlatform(profile, platform, development, project.Aggregate));
    if (sel.Resolved) {
      out.Pair = *sel.Resolved;
      break;
    }
    if (!sel.Ambiguity) {
      return base::Error(fmt::format("{} profile and platform selection did not resolve", noun));
    }
    const config::SelectionAmbiguity& amb = *sel.Ambiguity;
    // An empty select counts as no terminal, since calling an empty std::function would throw.
    if (!interactive || !select) {
      return base::Error(fmt::format("multiple {} choices require {} (available: {})", noun,
                                     amb.RequiredFlag, fmt::join(amb.Choices, ", ")));
    }
    std::vector<buildSelectOption> options;
    for (const std::string& c : amb.Choices)
      options.push_back({c, c});
    // Any flag other than --platform is taken to mean the profile; the same test picks the
    // variable that receives the answer below.
    const bool asks_platform = amb.RequiredFlag == "--platform";
    auto chosen = select(fmt::format("Select {} {}:", noun, asks_platform ? "platform" : "profile"),
                         options, 0);
    if (!chosen.ok()) return base::Error::Wrap(fmt::format("{} selection", noun), chosen.error());
    (asks_platform ? platform : profile) = chosen->second;
    // One answer is enough to change the source: --profile given and the platform asked for still
    // ends as "prompted".
    out.Source = "prompted";
  }
  // Both loops go by reference because the address of the matching element is kept; the address of
  // a loop copy would dangle.
  for (const config::NormalizedBuildProfile& p : project.Aggregate.Profiles) {
    if (p.Name != out.Pair.Profile) continue;
    for (const config::NormalizedPlatformConfiguration& c : p.Configurations) {
      if (c.Platform == out.Pair.Platform) {
        out.Configuration = &c;
        break;
      }
    }
    break;
  }
  // Guards invocationOfChoice, which dereferences the pointer without a check.
  if (!out.Configuration) {
    return base::Error(fmt::format("resolved {} recipe is unavailable", noun));
  }
  TAMSO_TRY(config::ValidateExecutionRecipe(out.Configuration->Recipe));
  return out;
}

// Needs a choice returned by chooseProfileRecipe, whose Configuration is set. An absent app ID
// becomes an empty string, and so does one made only of whitespace.
projectBuildInvocation invocationOfChoice(const config::ProjectContext& project,
                                          const profileRecipeChoice& choice) {
  const config::NormalizedPlatformConfiguration& configuration = *choice.Configuration;
  return {.ProjectRoot = project.ProjectRoot,
          .WorktreeRoot = project.WorktreeRoot,
          .ConfigPath = project.ConfigPath,
          .OriginalConfigBytes = project.OriginalBytes,
          .Profile = choice.Pair.Profile,
          .Platform = choice.Pair.Platform,
          .AppID = base::text::Trimmed(configuration.AppID.value_or("")),
          .Recipe = cloneEffectiveBuildRecipe(configuration.Recipe),
          .BuildDefinitionHash = configuration.BuildDefinitionHash,
          .SelectionSource = choice.Source};
}

base::Result<projectBuildInvocation> resolveBuildInvocation(const std::string& working_directory,
                                                            const std::string& change_directory,
                                                            const std::string& profile,
                                                            const std::string& platform,
                                                            bool interactive,
                                                            const buildSelect& select) {
  config::ProjectContext project =
      TAMSO_TRY(config::ResolveProjectContext(working_directory, change_directory));
  profileRecipeChoice choice =
      TAMSO_TRY(chooseProfileRecipe(project, profile, platform, false, interactive, select));
  return invocationOfChoice(project, choice);
}

}  // namespace tamso::cmd
