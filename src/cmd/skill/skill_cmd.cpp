#include "cmd/skill/skill_cmd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/skill_install/skill_install_steps.h"
#include "cmd/skill_install/skill_targets.h"
#include "platform/fs/fs.h"
#include "skillinstall/skillinstall.h"
#include "ui/output.h"
#include "ui/prompt.h"

namespace tamso::cmd {

namespace {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;
using skillcatalog::Skill;
using skillinstall::skillInstallEntry;
using skillinstall::skillInstallResult;

constexpr std::string_view supportedSkillTools[] = {"cursor", "claude", "codex"};

struct catalogEntry {
  std::string name;
  std::string description;
};
TAMSO_JSON_RECORD(catalogEntry) {
  field("name", &Self::name);
  field("description", &Self::description);
}
struct catalogDocument {
  std::vector<catalogEntry> skills;
};
TAMSO_JSON_RECORD(catalogDocument) {
  field("skills", &Self::skills);
}

std::string availableSkills() {
  return base::text::Join(skillcatalog::Names(), ", ");
}

template <class T>
base::Status writeCompactJSON(const cli::Command& cmd, const T& doc) {
  std::string text = TAMSO_TRY(base::json::Encode(doc, base::json::kCompactLine));
  cmd.DocumentOut() << text << std::flush;
  return base::Ok();
}

// The user scope's root; why it cannot be used when HOME is not.
base::Result<std::string> homeRoot() {
  return userHome();
}

// --- list, show, export ---

struct listFlags {
  bool all = false;
  bool installed = false;
  bool json = false;
};

base::Status printSkillCatalog(const cli::Command& cmd, const listFlags& flags) {
  if (flags.installed) {
    skillInstallResult result;
    std::vector<std::string> seen;
    std::vector<std::string> roots = {"."};
    // Without a home folder there is no user scope to list.
    if (base::Result<std::string> home = homeRoot(); home.ok()) roots.push_back(*home);
    for (const std::string& root : roots) {
      std::vector<skillInstallEntry> entries = TAMSO_TRY(skillinstall::installedSkillPaths(root));
      for (skillInstallEntry& e : entries) {
        if (std::find(seen.begin(), seen.end(), e.Path) != seen.end()) continue;
        seen.push_back(e.Path);
        result.Skills.push_back(std::move(e));
      }
    }
    if (flags.json) return writeCompactJSON(cmd, result);
    for (const skillInstallEntry& e : result.Skills)
      cmd.Out() << e.Name << "\t" << e.Path << "\n";
    cmd.Out() << std::flush;
    return base::Ok();
  }
  std::vector<Skill> shown = flags.all ? skillcatalog::All() : skillcatalog::Public();
  if (flags.json) {
    catalogDocument doc;
    for (const Skill& s : shown)
      doc.skills.push_back({s.Name, s.Description});
    return writeCompactJSON(cmd, doc);
  }
  for (const Skill& s : shown)
    cmd.Out() << s.Name << " \u2014 " << s.Description << "\n";
  cmd.Out() << std::flush;
  ui::PrintDim(
      "Choose skills with tamso skill install, or pass --name <skill>. Use list --all for "
      "optional skills.");
  return base::Ok();
}

base::Result<Skill> resolveNamedSkill(std::string_view raw) {
  std::string_view name = base::text::TrimSpace(raw);
  if (name.empty())
    return base::Error("--name is required. Available skills: " + availableSkills());
  std::optional<Skill> skill = skillcatalog::Get(name);
  if (!skill) {
    return base::Error("unknown skill " + base::Quote(name) +
                       ". Available skills: " + availableSkills());
  }
  return *skill;
}

base::Status runSkillList(const cli::Command& cmd, const listFlags& flags) {
  return printSkillCatalog(cmd, flags);
}

base::Status runSkillShow(const cli::Command& cmd, std::string_view name) {
  Skill skill = TAMSO_TRY(resolveNamedSkill(name));
  cmd.Out() << skill.Content << std::flush;
  return base::Ok();
}

struct exportFlags {
  std::string name;
  std::string output = "SKILL.md";
  bool force = false;
};

base::Status runSkillExport(const cli::Command& cmd, const exportFlags& flags) {
  Skill skill = TAMSO_TRY(resolveNamedSkill(flags.name));
  std::string dir = stdfs::path(flags.output).parent_path().string();
  if (!dir.empty() && dir != ".") {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) {
      return base::Error::WithCause("failed to create directory " + dir + ": " + ec.message(),
                                    fs::PathError("mkdir", dir, ec.value()));
    }
  }
  base::Status written = flags.force
                             ? fs::ReplaceFile(flags.output, skill.Content, {.perm = 0644})
                             : fs::CreateIfAbsent(flags.output, skill.Content, {.perm = 0644});
  if (!written.ok()) {
    if (!flags.force && fs::IsExist(written.error())) {
      return base::Error(flags.output + " already exists; pass --force to replace it");
    }
    return base::Error::Wrap("failed to write skill file", written.error());
  }
  ui::PrintSuccess("Exported " + skill.Name + " to " + flags.output);
  return base::Ok();
}

// --- install ---

struct installFlags {
  std::vector<std::string> name;
  std::vector<std::string> skill;
  bool cli = false;
  bool mcp = false;
  bool cursor = false;
  bool claude = false;
  bool codex = false;
  bool global = false;
  bool force = false;
  bool all = false;
  bool yes = false;
  bool copy = false;
  bool json = false;
  std::vector<std::string> agent;
};

bool mayPrompt(const Services& s, const installFlags& flags) {
  return !flags.yes && !flags.json && s.skillInputIsTTY && s.skillInputIsTTY();
}

base::Result<std::vector<Skill>> resolveInstallSkillsByFamily(bool cli, bool mcp) {
  if (!cli && !mcp) return base::Error("no skill families selected");
  std::vector<Skill> out;
  for (const Skill& skill : skillcatalog::All()) {
    if ((cli && skill.Name.starts_with("tamso-cli")) ||
        (mcp && skill.Name.starts_with("tamso-mcp"))) {
      out.push_back(skill);
    }
  }
  if (out.empty()) return base::Error("no skills matched the selected family filters");
  return out;
}

base::Result<std::vector<Skill>> resolveInstallSkills(const installFlags& flags,
                                                      const std::vector<std::string>& names) {
  if (!names.empty() && (flags.cli || flags.mcp)) {
    return base::Error("--name cannot be combined with --cli or --mcp");
  }
  if (names.empty()) return resolveInstallSkillsByFamily(flags.cli, flags.mcp);
  std::vector<Skill> out;
  for (const std::string& raw : names) {
    std::string_view name = base::text::TrimSpace(raw);
    if (name.empty()) continue;
    std::optional<Skill> skill = skillcatalog::Get(name);
    if (!skill) {
      return base::Error("unknown skill " + base::Quote(name) +
                         ". Available skills: " + availableSkills());
    }
    bool repeated =
        std::any_of(out.begin(), out.end(), [&](const Skill& k) { return k.Name == skill->Name; });
    if (!repeated) out.push_back(std::move(*skill));
  }
  if (out.empty()) {
    return base::Error("no valid skill names provided. Available skills: " + availableSkills());
  }
  return out;
}

base::Result<std::vector<Skill>> chooseInstallSkills(const Services& s, const installFlags& flags,
                                                     const std::vector<std::string>& names) {
  if (flags.all) {
    if (!names.empty() || flags.cli || flags.mcp) {
      return base::Error("--all cannot be combined with --name, --skill, --cli, or --mcp");
    }
    return skillcatalog::All();
  }
  if (!names.empty() || flags.cli || flags.mcp) return resolveInstallSkills(flags, names);
  if (mayPrompt(s, flags)) return promptSkillSelectionWith(s);
  return base::Error(
      "choose skills explicitly with --name <skill> or --all; --yes does not select skills");
}

bool isDirectory(const std::string& path) {
  auto info = fs::Stat(path);
  return info.ok() && info->IsDir();
}

bool skillToolPresent(std::string_view tool) {
  for (bool global : {false, true}) {
    for (const skillInstallTarget& t : resolveDirectoriesForScope({std::string(tool)}, global)) {
      if (isDirectory(t.path) || isDirectory(stdfs::path(t.path).parent_path().string())) {
        return true;
      }
    }
  }
  return false;
}

// The targets of the three switches, or of the detected tools without any.
std::vector<skillInstallTarget> resolveInstallTargets(const installFlags& flags) {
  std::vector<std::string> tools;
  if (flags.cursor || flags.claude || flags.codex) {
    if (flags.cursor) tools.push_back("cursor");
    if (flags.claude) tools.push_back("claude");
    if (flags.codex) tools.push_back("codex");
  } else {
    for (std::string_view tool : supportedSkillTools) {
      if (skillToolPresent(tool)) tools.emplace_back(tool);
    }
  }
  return resolveDirectoriesForScope(tools, flags.global);
}

base::Result<std::vector<skillInstallTarget>> chooseSkillTargets(const Services& s,
                                                                 const installFlags& flags) {
  // The user scope lives below the home folder: none, no install there.
  if (flags.global) TAMSO_TRY(homeRoot());
  std::vector<std::string> tools;
  for (const std::string& value : flags.agent) {
    if (value == "cursor") {
      tools.push_back("cursor");
    } else if (value == "codex") {
      tools.push_back("codex");
    } else if (value == "claude-code" || value == "claude") {
      tools.push_back("claude");
    } else {
      return base::Error("unknown agent " + base::Quote(value) +
                         "; choose cursor, codex, or claude-code");
    }
  }
  bool explicit_choice = flags.cursor || flags.claude || flags.codex || !flags.agent.empty();
  if (explicit_choice) {
    if (flags.cursor || flags.claude || flags.codex) {
      for (const skillInstallTarget& t : resolveInstallTargets(flags))
        tools.push_back(t.tool);
    }
  } else {
    for (const skillInstallTarget& t : resolveInstallTargets(flags))
      tools.push_back(t.tool);
    if (mayPrompt(s, flags)) {
      tools = TAMSO_TRY(s.selectAgentSkills(
          "Choose agent integrations",
          {{"Cursor", "cursor", "Discovers the shared .agents/skills directory"},
           {"Claude Code", "claude", "Uses per-skill compatibility links in .claude/skills"},
           {"Codex", "codex", "Discovers the shared .agents/skills directory"}},
          tools));
    }
  }
  std::sort(tools.begin(), tools.end());
  tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
  if (tools.empty()) {
    return base::Error(
        "no agent selected or detected; pass --agent cursor, --agent codex, or --agent "
        "claude-code");
  }
  return resolveDirectoriesForScope(tools, flags.global);
}

void completeInstall(const cli::Command& cmd, std::string status, int exit_code = 0) {
  analytics::SetCommandCompletion(
      cmd.Context(),
      analytics::CommandCompletion{
          .ExitCode = exit_code, .Domain = "skill_install", .DomainStatus = std::move(status)});
}

base::Status installSelectedSkillsSteps(const cli::Command& cmd, const installFlags& flags,
                                        const std::vector<std::string>& names) {
  const Services& s = services(cmd);
  std::vector<Skill> skills = TAMSO_TRY(chooseInstallSkills(s, flags, names));
  if (skills.empty()) {
    completeInstall(cmd, "skipped");
    ui::PrintInfo("No skills selected; nothing changed.");
    return base::Ok();
  }
  std::vector<skillInstallTarget> targets = TAMSO_TRY(chooseSkillTargets(s, flags));
  if (mayPrompt(s, flags)) {
    for (const Skill& skill : skills)
      ui::PrintInfo("  " + skill.Name);
    if (flags.copy) {
      ui::PrintInfo("Copy packages to the selected agent directories.");
    } else {
      ui::PrintInfo("Shared packages: " + skillinstall::skillCanonicalBase(targets.front()));
      ui::PrintDim("Other agents that read .agents/skills can also discover these packages.");
    }
    for (const skillInstallTarget& t : targets)
      ui::PrintDim("  Agent: " + t.tool);
    if (flags.force) {
      ui::PrintWarning("--force replaces the selected existing packages, including local edits.");
    }
    bool yes = TAMSO_TRY(s.confirmSkillPlan("Install the selected skills?", true));
    if (!yes) {
      completeInstall(cmd, "skipped");
      return base::Ok();
    }
  }
  skillinstall::applyOutcome result =
      skillinstall::applySkillInstall(skillInstallEnv(), targets, skills, flags.force, flags.copy);
  if (flags.json) {
    TAMSO_TRY(writeCompactJSON(cmd, skillInstallResult{.Skills = result.entries}));
  }
  if (result.error) return *result.error;
  bool any_installed =
      std::any_of(result.entries.begin(), result.entries.end(),
                  [](const skillInstallEntry& e) { return e.Status == "installed"; });
  completeInstall(cmd, any_installed ? "installed" : "unchanged");
  return base::Ok();
}

base::Status installSelectedSkills(const cli::Command& cmd, const installFlags& flags,
                                   const std::vector<std::string>& names) {
  completeInstall(cmd, "failed");
  base::Status st = installSelectedSkillsSteps(cmd, flags, names);
  if (!st.ok() && base::Is(st.error(), ui::ErrSelectionCancelled())) {
    analytics::CommandCompletion cancelled{
        .ExitCode = 1, .Domain = "skill_install", .DomainStatus = "cancelled"};
    analytics::SetCommandCompletion(cmd.Context(), cancelled);
    return analytics::CompletedWithExitCode(st.error(), cancelled);
  }
  return st;
}

void addInstallTargetFlags(cli::Command& cmd, installFlags& f) {
  cli::FlagSet& flags = cmd.Flags();
  flags.Bool("cli", false, "Install CLI skill family", &f.cli);
  flags.Bool("mcp", false, "Install MCP skill family", &f.mcp);
  flags.Bool("cursor", false, "Install for Cursor", &f.cursor);
  flags.Bool("claude", false, "Install for Claude Code", &f.claude);
  flags.Bool("codex", false, "Install for Codex", &f.codex);
  flags.Bool("global", false, "Install to user-level (global) directory instead of project-level",
             &f.global);
  flags.Bool("force", false, "Overwrite existing skill installations", &f.force);
  flags.Bool("all", false, "Explicitly select every CLI and MCP skill", &f.all);
  flags.Bool("yes", false, "Skip confirmation without selecting additional skills", &f.yes)
      .Short('y');
  flags.Bool("copy", false, "Copy to agent directories instead of using shared storage and links",
             &f.copy);
  flags.Bool("json", false, "Output structured JSON without interactive prompts", &f.json);
  flags.StringSlice("agent", {}, "Agent integration(s): cursor, codex, claude-code", &f.agent)
      .Short('a');
}

base::Status runSkillInstall(const cli::Command& cmd, const installFlags& flags) {
  std::vector<std::string> names = flags.name;
  names.insert(names.end(), flags.skill.begin(), flags.skill.end());
  return installSelectedSkills(cmd, flags, names);
}

// One group per catalogue skill, with its install command.
void registerSkillShortcutCommands(cli::Command& skill) {
  for (const std::string& name : skillcatalog::Names()) {
    cli::Command& shortcut = skill.AddCommand(
        cli::CommandSpec{.use = name, .short_help = "Operations for " + name, .run = printOwnHelp});
    auto flags = std::make_shared<installFlags>();
    cli::Command& shortcut_install = shortcut.AddCommand(cli::CommandSpec{
        .use = "install",
        .short_help = "Install only " + name,
        .args = cli::NoArgs(),
        .run =
            [flags, name](cli::Command& cmd, const std::vector<std::string>&) {
              return installSelectedSkills(cmd, *flags, {name});
            },
    });
    addInstallTargetFlags(shortcut_install, *flags);
  }
}

// --- update ---

struct updateFlags {
  bool global = false;
  bool json = false;
};

base::Status runSkillUpdate(const cli::Command& cmd, const updateFlags& flags,
                            const std::vector<std::string>& names) {
  analytics::SetCommandCompletion(
      cmd.Context(), analytics::CommandCompletion{
                         .ExitCode = 0, .Domain = "skill_update", .DomainStatus = "failed"});
  std::string root = flags.global ? TAMSO_TRY(homeRoot()) : std::string(".");
  skillinstall::updateOutcome result =
      TAMSO_TRY(skillinstall::updateInstalledSkills(skillInstallEnv(), root, names));
  if (flags.json) TAMSO_TRY(writeCompactJSON(cmd, skillInstallResult{.Skills = result.entries}));
  if (result.error) return *result.error;
  analytics::SetCommandCompletion(
      cmd.Context(), analytics::CommandCompletion{
                         .ExitCode = 0, .Domain = "skill_update", .DomainStatus = "completed"});
  return base::Ok();
}

// --- tree ---

void addReadingCommands(cli::Command& skill) {
  auto list_flags = std::make_shared<listFlags>();
  cli::Command& list = skill.AddCommand(cli::CommandSpec{
      .use = "list",
      .short_help = "List first-class Tamso skills",
      .long_help = "List first-class Tamso skills that can be installed.\n"
                   "EXAMPLES:\n"
                   "  tamso skill list",
      .args = cli::NoArgs(),
      .run = [list_flags](
                 cli::Command& cmd,
                 const std::vector<std::string>&) { return runSkillList(cmd, *list_flags); },
  });
  list.Flags().Bool("all", false, "Include optional and compatibility skills", &list_flags->all);
  list.Flags().Bool("installed", false, "List installed project and global skills",
                    &list_flags->installed);
  list.Flags().Bool("json", false, "Output structured JSON", &list_flags->json);

  auto show_name = std::make_shared<std::string>();
  cli::Command& show = skill.AddCommand(cli::CommandSpec{
      .use = "show --name <skill-name>",
      .short_help = "Print a skill content to stdout",
      .long_help = "Print an embedded SKILL.md content to stdout.\n"
                   "EXAMPLES:\n"
                   "  tamso skill show --name tamso-cli-dev-loop\n"
                   "  tamso skill show --name tamso-cli-auth-bypass\n"
                   "  tamso skill show --name tamso-cli-create | pbcopy",
      .args = cli::NoArgs(),
      .run = [show_name](cli::Command& cmd,
                         const std::vector<std::string>&) { return runSkillShow(cmd, *show_name); },
  });
  show.Flags().String("name", "", "Skill name to print (required)", show_name.get());

  auto export_flags = std::make_shared<exportFlags>();
  cli::Command& exported = skill.AddCommand(cli::CommandSpec{
      .use = "export --name <skill-name>",
      .short_help = "Export a skill to a file",
      .long_help = "Export an embedded SKILL.md to a file on disk.\n"
                   "EXAMPLES:\n"
                   "  tamso skill export --name tamso-cli-dev-loop -o "
                   "/tmp/tamso-cli-dev-loop-SKILL.md\n"
                   "  tamso skill export --name tamso-cli-create -o SKILL.md",
      .args = cli::NoArgs(),
      .run = [export_flags](
                 cli::Command& cmd,
                 const std::vector<std::string>&) { return runSkillExport(cmd, *export_flags); },
  });
  exported.Flags().String("name", "", "Skill name to export (required)", &export_flags->name);
  exported.Flags()
      .String("output", "SKILL.md", "Output file path", &export_flags->output)
      .Short('o');
  exported.Flags().Bool("force", false, "Replace an existing output file", &export_flags->force);
}

}  // namespace

std::unique_ptr<cli::Command> newSkillTree() {
  auto skill = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "skill",
      .short_help = "Manage Tamso agent skills",
      .long_help =
          "Manage Tamso agent skills for AI coding tools.\n"
          "Tamso ships embedded skills:\n"
          "- tamso-cli-dev-loop: agents run or attach to tamso dev, observe the app, and act "
          "through device commands\n"
          "- tamso-cli-tovra: agents inspect Tovra screenshots, transition clips or frames, and "
          "originating reports\n"
          "- tamso-cli-tovra-review: agents manage grounded Tovra feedback after an explicit user "
          "request\n"
          "- tamso-cli-create: agents create or refine stable Tamso tests from YAML, source, or "
          "successful flows\n"
          "- tamso-cli-auth-bypass: agents set up test-only auth bypass across mobile app stacks\n"
          "- auth-bypass references: platform recipes loaded only after stack detection\n"
          "- tamso-cli-optimize-tests for merging granular button-press steps in an existing test "
          "into intent-driven instructions when installed by name.\n"
          "Additional optional and compatibility skills remain available by exact name.\n"
          "EXAMPLES:\n"
          "  tamso skill list\n"
          "  tamso skill install\n"
          "  tamso skill install --name tamso-cli-dev-loop --cursor\n"
          "  tamso skill install --name tamso-cli-create --codex\n"
          "  tamso skill install --name tamso-cli-auth-bypass --claude\n"
          "  tamso skill show --name tamso-cli-dev-loop\n"
          "  tamso skill show --name tamso-cli-tovra\n"
          "  tamso skill install --name tamso-cli-tovra-review\n"
          "  tamso skill update\n"
          "  tamso skill export --name tamso-cli-create -o SKILL.md",
      .run = printOwnHelp,
  });
  addReadingCommands(*skill);

  auto install_flags = std::make_shared<installFlags>();
  cli::Command& install = skill->AddCommand(cli::CommandSpec{
      .use = "install",
      .aliases = {"add"},
      .short_help = "Install Tamso agent skills for your AI coding tool",
      .long_help =
          "Choose and install Tamso agent skill packages.\n"
          "\n"
          "Without skill selectors, opens an interactive picker with no skills selected.\n"
          "In scripts, specify --name (or --skill), --cli, --mcp, or --all explicitly.\n"
          "--yes skips confirmation, but never selects the entire catalog implicitly.\n"
          "\n"
          "Packages are shared in .agents/skills, with per-skill Claude compatibility links.\n"
          "Cursor and Codex discover the shared directory directly. --copy keeps independent\n"
          "packages in each selected agent's directory instead. Use --global for user scope.\n"
          "Existing legacy installations are preserved; move them aside before switching to\n"
          "shared storage, or use --copy to keep their existing locations.\n"
          "Cursor Marketplace plugin users do not need this command because the plugin\n"
          "already bundles its CLI-first skills and routing rule.\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso skill install\n"
          "  tamso skill install --name tamso-cli-dev-loop --cursor\n"
          "  tamso skill install --skill tamso-cli-create --agent codex --yes\n"
          "  tamso skill install --name tamso-cli-auth-bypass --claude --global\n"
          "  tamso skill install --all --cursor --yes",
      .args = cli::NoArgs(),
      .run = [install_flags](
                 cli::Command& cmd,
                 const std::vector<std::string>&) { return runSkillInstall(cmd, *install_flags); },
  });
  install.Flags().StringSlice("name", {}, "Skill name(s) to install (repeatable)",
                              &install_flags->name);
  install.Flags().StringSlice("skill", {}, "Skill name(s) to install (alias of --name)",
                              &install_flags->skill);
  addInstallTargetFlags(install, *install_flags);

  registerSkillShortcutCommands(*skill);

  auto update_flags = std::make_shared<updateFlags>();
  cli::Command& update = skill->AddCommand(cli::CommandSpec{
      .use = "update [skill-name...]",
      .short_help = "Update installed Tamso-managed skills without overwriting local edits",
      .long_help = "Update installed, unmodified Tamso skill packages from this CLI version. "
                   "Unmanaged packages and local edits are preserved. No additional skills "
                   "are installed.",
      .args = cli::ArbitraryArgs(),
      .run =
          [update_flags](cli::Command& cmd, const std::vector<std::string>& args) {
            return runSkillUpdate(cmd, *update_flags, args);
          },
  });
  update.Flags().Bool("global", false, "Update global skills instead of project skills",
                      &update_flags->global);
  update.Flags().Bool("json", false, "Output structured JSON", &update_flags->json);
  return skill;
}

std::unique_ptr<cli::Command> newSkillCmd() {
  return newSkillTree();
}

}  // namespace tamso::cmd
