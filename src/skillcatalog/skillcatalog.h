// The catalogue of the agent skills the program ships: name, one-line
// description and SKILL.md text of each, with lookups by name and alias.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "skills/skills.h"

namespace tamso::skillcatalog {

struct Skill {
  std::string Name;
  std::string Description;
  std::string Content;  // the package's SKILL.md

  // The package's files (skills::Files of Name).
  base::Result<std::vector<skills::File>> Files() const;
};

// The twelve skills in catalogue order; a new copy.
std::vector<Skill> All();
// Their names, in catalogue order.
std::vector<std::string> Names();
// The public skills, in the order pickers and listings show them.
std::vector<Skill> Public();
// The skill of a name or one of the auth-bypass aliases, after trimming
// blanks; exact and case-sensitive otherwise.
std::optional<Skill> Get(std::string_view name);
// The auth-bypass leaf aliases, in order; a new copy.
std::vector<std::string> AuthBypassLeafAliases();

// The records Get finds for names, in the given order; others are skipped.
std::vector<Skill> skillsByName(const std::vector<std::string>& names);
// "tamso-cli-auth-bypass" for one of its aliases, else name.
std::string canonicalSkillName(std::string_view name);

}  // namespace tamso::skillcatalog
