/*
 * Lets the user pick skills from the catalog and sets up the environment the installer runs in.
 * The picker builds its options from the catalog, passes them to the services' selection step and
 * turns the returned names back into catalog entries. The environment sends the installer's lines
 * to the output kit.
 */
#include "cmd/skill_install/skill_install_steps.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/gotext.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "ui/output.h"
#include "ui/prompt.h"

namespace tamso::cmd {

base::Result<std::vector<skillcatalog::Skill>> promptSkillSelectionWith(const Services& s) {
  using skillcatalog::Skill;
  std::vector<ui::SelectOption> options;
  std::vector<Skill> pub = skillcatalog::Public();
  for (const Skill& skill : pub)
    options.push_back({skill.Name, skill.Name, skill.Description});
  for (const Skill& skill : skillcatalog::All()) {
    bool is_public =
        std::any_of(pub.begin(), pub.end(), [&](const Skill& p) { return p.Name == skill.Name; });
    // The suffix is for display; the value stays the plain name, because skillcatalog::Get looks
    // the choice up by it below.
    if (!is_public) options.push_back({skill.Name + " (optional)", skill.Name, skill.Description});
  }
  std::vector<std::string> chosen = TAMSO_TRY(s.selectAgentSkills(
      "Choose skills to install (none selected skips installation)", options, {}));
  std::vector<Skill> out;
  for (const std::string& value : chosen) {
    std::optional<Skill> skill = skillcatalog::Get(value);
    if (!skill) return base::Error("unknown selected skill " + base::Quote(value));
    out.push_back(std::move(*skill));
  }
  return out;
}

base::Result<std::vector<skillcatalog::Skill>> promptSkillSelection(const cli::Command& cmd) {
  return promptSkillSelectionWith(services(cmd));
}

skillinstall::InstallEnv skillInstallEnv() {
  skillinstall::InstallEnv env = skillinstall::DefaultInstallEnv(resolvedVersion());
  // Any level other than "warning" and "dim", an unknown one included, prints as info.
  env.print = [](std::string_view level, std::string_view text) {
    if (level == "warning") {
      ui::PrintWarning(text);
    } else if (level == "dim") {
      ui::PrintDim(text);
    } else {
      ui::PrintInfo(text);
    }
  };
  return env;
}

}  // namespace tamso::cmd
