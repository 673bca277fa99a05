/*
 * Serves the built-in skills from one constant table, copying a row into an owning Skill whenever
 * a caller asks. Lookups by name run through Get, which trims the name, maps an auth-bypass alias
 * to its skill and scans the table. Public and skillsByName build on Get, while All and Names walk
 * the table directly. Nothing here changes after start-up, so there is no order of calls to keep.
 */
#include "skillcatalog/skillcatalog.h"

#include <algorithm>

#include "base/text.h"

namespace tamso::skillcatalog {

namespace {

// The row holds the address of the content, not its value, so building the table does not depend
// on the text in the other source file having been initialised already. skillOf reads through the
// pointer when a skill is requested.
struct catalogRow {
  std::string_view name;
  std::string_view description;
  const std::string_view* content;
};

// Row order is what All and Names return. Names must be unique, as Get stops at the first match.
const catalogRow kCatalog[] = {
    {"tamso-cli",
     "Base CLI skill for Tamso command workflows. Routes to CLI Tovra/create/analyze/dev-loop "
     "skills.",
     &skills::TamsoCLIContent},
    {"tamso-cli-create",
     "Create stable Tamso E2E tests using CLI commands and convert exploratory sessions into "
     "regressions.",
     &skills::TamsoCLICreateContent},
    {"tamso-cli-analyze",
     "Analyze failed Tamso test, workflow, and device-session reports, including auth/setup "
     "failures.",
     &skills::TamsoCLIAnalyzeContent},
    {"tamso-cli-optimize-tests",
     "Optimize existing Tamso tests by merging granular button-press steps into intent-driven "
     "instructions.",
     &skills::TamsoCLIOptimizeContent},
    {"tamso-cli-dev-loop",
     "CLI-first dev loop for starting sessions, exploring flows, and converting successful paths "
     "into tests.",
     &skills::TamsoCLIDevLoopContent},
    {"tamso-cli-tovra",
     "Explore an app bottom-up through observed screenshots, transition clips, and originating "
     "reports.",
     &skills::TamsoCLITovraContent},
    {"tamso-cli-tovra-review",
     "Manage grounded Tovra annotation feedback after an explicit user request.",
     &skills::TamsoCLITovraReviewContent},
    {"tamso-cli-auth-bypass",
     "Set up test-only auth bypass across mobile app stacks using Tamso launch variables and "
     "device verification.",
     &skills::TamsoCLIAuthBypassContent},
    {"tamso-mcp",
     "Base MCP skill for Tamso tool orchestration. Routes to MCP create/analyze/dev-loop skills.",
     &skills::TamsoMCPContent},
    {"tamso-mcp-create",
     "Author tests via MCP tools: validate YAML, create/update tests, execute, and iterate.",
     &skills::TamsoMCPCreateContent},
    {"tamso-mcp-analyze",
     "Analyze failed MCP-driven test executions and produce concrete remediation actions.",
     &skills::TamsoMCPAnalyzeContent},
    {"tamso-mcp-dev-loop",
     "MCP dev loop with screenshot-observe-action cycles, grounded interaction, and "
     "re-anchoring.",
     &skills::TamsoMCPDevLoopContent},
};

// Each entry must match a row's name: Public looks them up through Get, and a misspelt one would
// vanish from the result without an error.
constexpr std::string_view publicSkillNames[] = {
    "tamso-cli-dev-loop",
    "tamso-cli-tovra",
    "tamso-cli-create",
    "tamso-cli-auth-bypass",
};

// These have no rows of their own, so All and Names do not list them.
constexpr std::string_view authBypassLeafAliases[] = {
    "tamso-cli-auth-bypass-expo",    "tamso-cli-auth-bypass-react-native",
    "tamso-cli-auth-bypass-ios",     "tamso-cli-auth-bypass-android",
    "tamso-cli-auth-bypass-flutter",
};

Skill skillOf(const catalogRow& row) {
  return Skill{.Name = std::string(row.name),
               .Description = std::string(row.description),
               .Content = std::string(*row.content)};
}

}  // namespace

base::Result<std::vector<skills::File>> Skill::Files() const {
  return skills::Files(Name);
}

std::vector<Skill> All() {
  std::vector<Skill> out;
  for (const catalogRow& row : kCatalog)
    out.push_back(skillOf(row));
  return out;
}

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const catalogRow& row : kCatalog)
    out.emplace_back(row.name);
  return out;
}

// The comparison is exact and nothing is trimmed here; Get trims before calling. Unknown names
// come back unchanged and fail later, in the table scan.
std::string canonicalSkillName(std::string_view name) {
  for (std::string_view alias : authBypassLeafAliases) {
    if (name == alias) return "tamso-cli-auth-bypass";
  }
  return std::string(name);
}

// The result carries the row's name, not the one asked for: " tamso-cli-auth-bypass-ios " returns
// a skill whose Name is "tamso-cli-auth-bypass".
std::optional<Skill> Get(std::string_view name) {
  std::string wanted = canonicalSkillName(base::text::TrimSpace(name));
  for (const catalogRow& row : kCatalog) {
    if (row.name == wanted) return skillOf(row);
  }
  return std::nullopt;
}

// Duplicates are kept, so an alias given together with its main name yields the same skill twice.
std::vector<Skill> skillsByName(const std::vector<std::string>& names) {
  std::vector<Skill> out;
  for (const std::string& name : names) {
    if (std::optional<Skill> s = Get(name)) out.push_back(std::move(*s));
  }
  return out;
}

std::vector<Skill> Public() {
  return skillsByName({std::begin(publicSkillNames), std::end(publicSkillNames)});
}

std::vector<std::string> AuthBypassLeafAliases() {
  return {std::begin(authBypassLeafAliases), std::end(authBypassLeafAliases)};
}

}  // namespace tamso::skillcatalog
