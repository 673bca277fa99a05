// Top-level commands whose families are still to come: each has its texts,
// subcommands and flags so that help lists the whole program and every
// spelling it teaches parses. A command fails as not available; a group run
// without a word prints its help, and fails on a word that names none.
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "base/gotext.h"
#include "cmd/commands.h"
#include "cmd/device/device_cmd.h"
#include "skillcatalog/skillcatalog.h"

namespace tamso::cmd {

namespace {

std::unique_ptr<cli::Command> pending(cli::CommandSpec spec) {
  spec.run = notAvailableYet;
  return std::make_unique<cli::Command>(std::move(spec));
}

std::unique_ptr<cli::Command> pendingGroup(cli::CommandSpec spec) {
  spec.run = printOwnHelp;
  return std::make_unique<cli::Command>(std::move(spec));
}

cli::Command& addPendingGroup(cli::Command& parent, cli::CommandSpec spec) {
  return parent.AddCommand(pendingGroup(std::move(spec)));
}

// One flag of a placeholder command, declared from a table.
struct FlagDecl {
  enum Kind { kBool, kText, kInt, kDuration, kTextArray, kTextSlice };
  Kind kind;
  std::string_view name;
  std::string_view usage;
  std::string_view def = {};  // as text: "true", "840", "30m"
  char shorthand = 0;
};

void addFlags(cli::FlagSet& flags, std::initializer_list<FlagDecl> decls) {
  for (const FlagDecl& d : decls) {
    std::string name(d.name);
    std::string usage(d.usage);
    cli::Flag* flag = nullptr;
    switch (d.kind) {
      case FlagDecl::kBool:
        flag = &flags.Bool(name, d.def == "true", usage);
        break;
      case FlagDecl::kText:
        flag = &flags.String(name, std::string(d.def), usage);
        break;
      case FlagDecl::kInt:
        flag = &flags.Int(name, std::strtoll(std::string(d.def).c_str(), nullptr, 10), usage);
        break;
      case FlagDecl::kDuration: {
        auto def = base::ParseDuration(d.def);
        flag = &flags.Duration(name, def.ok() ? *def : base::Duration{}, usage);
        break;
      }
      case FlagDecl::kTextArray:
        flag = &flags.StringArray(name, {}, usage);
        break;
      case FlagDecl::kTextSlice:
        flag = &flags.StringSlice(name, {}, usage);
        break;
    }
    if (d.shorthand != 0) flag->Short(d.shorthand);
  }
}

void addFlags(cli::Command& cmd, std::initializer_list<FlagDecl> decls) {
  addFlags(cmd.Flags(), decls);
}

using K = FlagDecl;

// --- tovra annotations ---

constexpr FlagDecl kMentionFlag{
    K::kTextArray, "mention",
    "Bind @{alias} in the body to a member user id (alias=user-id, repeatable)"};
constexpr FlagDecl kExpectedVersionFlag{K::kInt, "expected-version", "Expected thread version",
                                        "0"};
constexpr FlagDecl kBodyFlag{K::kText, "body", "Plain-text comment body"};
constexpr FlagDecl kBodyFileFlag{K::kText, "body-file", "Read body from a file, or - for stdin"};
constexpr FlagDecl kClientRequestIDFlag{K::kText, "client-request-id",
                                        "UUID for idempotent retry recovery"};
constexpr FlagDecl kAttachFlag{K::kTextSlice, "attach", "Attach a local file (repeatable)"};
constexpr FlagDecl kSeverityFlag{K::kText, "severity",
                                 "Finding severity (blocker, issue, or polish)"};
constexpr FlagDecl kClearSeverityFlag{
    K::kBool, "clear", "Clear severity, demoting the finding to a plain conversation"};
constexpr FlagDecl kListStatusFlag{
    K::kText, "status", "Thread status: open, resolved, dismissed, closed, or all", "open"};
constexpr FlagDecl kListSeverityFlag{
    K::kText, "severity", "Finding severity filter: all, blocker, issue, polish, or none", "all"};
constexpr FlagDecl kListLimitFlag{K::kInt, "limit", "Maximum threads in this page (1-100)", "25"};
constexpr FlagDecl kListCursorFlag{K::kText, "cursor", "Opaque cursor returned by a previous page"};

std::string capitalized(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::unique_ptr<cli::Command> newTovraAnnotationsCmd() {
  auto group = pendingGroup(
      {.use = "annotations", .short_help = "Inspect and manage grounded Tovra feedback"});
  auto verb = [&](cli::CommandSpec spec, std::initializer_list<FlagDecl> flags) {
    cli::Command& cmd = group->AddCommand(pending(std::move(spec)));
    addFlags(cmd, {{K::kText, "app", "App name or app id"}});
    addFlags(cmd, flags);
  };
  verb({.use = "list", .short_help = "List one page of Tovra annotation threads"},
       {{K::kText, "observation", "Filter to an exact observation id"},
        kListStatusFlag,
        kListSeverityFlag,
        kListLimitFlag,
        kListCursorFlag});
  verb({.use = "members",
        .short_help = "Find organization members available for annotation mentions"},
       {{K::kText, "query", "Display name, email, or user id"},
        {K::kInt, "limit", "Maximum members to return (1-25)", "25"}});
  verb({.use = "get <thread-id>", .short_help = "Get one Tovra annotation thread"}, {});
  verb({.use = "create", .short_help = "Ground a visual target and create a Tovra annotation"},
       {{K::kText, "observation", "Exact Tovra observation id"},
        {K::kText, "target", "Visually concrete target on the observation"},
        kSeverityFlag,
        kBodyFlag,
        kBodyFileFlag,
        kClientRequestIDFlag,
        {K::kBool, "dry-run", "Ground the target without creating a thread"},
        {K::kText, "preview-out", "Write a marked screenshot during --dry-run"},
        kAttachFlag,
        kMentionFlag});
  verb({.use = "move <thread-id>",
        .short_help = "Ground a target and move an existing annotation pin"},
       {{K::kText, "target", "Visually concrete target on the thread observation"},
        kExpectedVersionFlag,
        {K::kBool, "dry-run", "Ground the target without moving the thread"},
        {K::kText, "preview-out", "Write a marked screenshot during --dry-run"}});
  verb({.use = "reply <thread-id>", .short_help = "Reply to a Tovra annotation thread"},
       {kBodyFlag, kBodyFileFlag, kClientRequestIDFlag, kAttachFlag, kMentionFlag});
  verb({.use = "edit <comment-id>", .short_help = "Edit a Tovra annotation comment"},
       {kBodyFlag,
        kBodyFileFlag,
        kAttachFlag,
        {K::kTextSlice, "remove-attachment", "Remove an attachment id (repeatable)"},
        {K::kBool, "clear-attachments", "Remove every existing attachment before additions"},
        {K::kText, "client-request-id", "UUID used to make attachment uploads retry-safe"},
        kMentionFlag});
  verb({.use = "delete <comment-id>", .short_help = "Delete a Tovra annotation comment"},
       {{K::kBool, "yes", "Confirm deletion"}});
  for (std::string_view action : {"resolve", "dismiss", "reopen"}) {
    verb({.use = std::string(action) + " <thread-id>",
          .short_help = capitalized(action) + " a Tovra annotation thread"},
         {kExpectedVersionFlag});
  }
  verb({.use = "severity <thread-id>",
        .short_help = "Set or clear the finding severity on a Tovra annotation thread"},
       {kSeverityFlag, kClearSeverityFlag, kExpectedVersionFlag});
  return group;
}

base::Status printOwnHelp(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return cli::ErrHelp();
  return base::Error("unknown command " + base::Quote(args[0]) + " for " +
                     base::Quote(cmd.CommandPath()) + cmd.FindSuggestions(args[0]));
}

base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>&) {
  return base::Error(cmd.CommandPath() + " is not available in this version");
}

cli::Command& addPendingCommand(cli::Command& parent, cli::CommandSpec spec) {
  return parent.AddCommand(pending(std::move(spec)));
}

std::unique_ptr<cli::Command> newExploreCmd() {
  auto explore =
      pendingGroup({.use = "explore", .short_help = "Explore an app and build its Tovra map"});
  cli::Command& run = addPendingCommand(
      *explore, {.use = "run [app-name|app-id]", .short_help = "Start an app exploration"});
  addFlags(run,
           {
               {K::kText, "build-id", "Explore a specific build ID (default: latest)"},
               {K::kText, "platform", "Configured platform mapping: ios or android"},
               {K::kInt, "explorers", "Number of parallel explorers", "3"},
               {K::kText, "strategy",
                "Exploration strategy: balanced, surface-sweep, journey-focus, or hard-edges",
                "balanced"},
               {K::kText, "instructions", "Instructions shared by every explorer"},
               {K::kText, "auth-instructions", "Authentication guidance shared by every explorer"},
               {K::kTextArray, "launch-var", "Stored launch variable key or ID (repeatable)"},
               {K::kTextArray, "launch-env",
                "Inline launch variable KEY=VALUE (repeatable; avoid secrets)"},
               {K::kBool, "no-inherited-launch-vars", "Ignore inherited launch variables"},
               {K::kText, "device-model", "Device model target"},
               {K::kText, "os-version", "OS version target"},
               {K::kDuration, "max-duration", "Maximum exploration duration", "30m"},
               {K::kDuration, "idle-timeout", "Stop an idle explorer after this duration", "15m"},
               {K::kDuration, "timeout", "Maximum time to wait locally", "45m"},
               {K::kBool, "no-wait", "Return after the exploration is queued"},
               {K::kBool, "open", "Open the report in a browser"},
           });
  addPendingCommand(*explore,
                    {.use = "status <run-id>", .short_help = "Show exploration progress"});
  addPendingCommand(*explore, {.use = "cancel <run-id>", .short_help = "Cancel an exploration"});
  return explore;
}

std::unique_ptr<cli::Command> newBuildCmd() {
  return newProjectBuildCmd();
}

std::unique_ptr<cli::Command> newCacheCmd() {
  return newBuildCacheCmd();
}

std::unique_ptr<cli::Command> newReportCmd() {
  auto report = pendingGroup({
      .use = "report",
      .short_help = "Run-native commands addressed at the current device session",
  });
  cli::Command& annotations = addPendingGroup(
      *report,
      {
          .use = "annotations",
          .short_help = "Annotate the current device session's screenshot evidence",
          .long_help =
              "Annotate the current device session's screenshot evidence.\n\n"
              "Unlike 'tamso tovra annotations' (observation-addressed), these verbs resolve\n"
              "against the caller's active dev/proof session: create grounds a visual target\n"
              "on the session's latest screenshot, and the remaining verbs resolve the\n"
              "session's app automatically. Pass --session-id to target a session directly,\n"
              "or --app to skip the session-to-app lookup.",
      });
  addFlags(annotations.PersistentFlags(),
           {{K::kText, "session-id", "Device session id (default: the active session)"},
            {K::kBool, "json", "Output results as JSON"}});
  constexpr FlagDecl kApp{K::kText, "app",
                          "App name or app id (default: resolved from the session)"};
  auto verb = [&](cli::CommandSpec spec, std::initializer_list<FlagDecl> flags) {
    addFlags(addPendingCommand(annotations, std::move(spec)), flags);
  };
  verb({.use = "create [body]",
        .short_help = "Ground a visual target on the current session and create an annotation"},
       {{K::kText, "target", "Visually concrete target on the session's screenshot"},
        kSeverityFlag,
        {K::kText, "action", "Pin to a specific action id's screenshot instead of the latest"},
        {K::kText, "role", "Screenshot role to pin: before or after", "after"},
        kMentionFlag,
        {K::kText, "preview-out", "Write a marked screenshot showing where the pin landed"},
        {K::kBool, "dry-run", "Ground without creating a thread"},
        {K::kText, "preview-receipt-out",
         "Write the private receipt required to create from this preview"},
        {K::kText, "preview-receipt", "Create from a private preview receipt file"},
        kClientRequestIDFlag,
        kBodyFlag,
        kBodyFileFlag});
  verb({.use = "list", .short_help = "List annotation threads for the current session"},
       {kApp, kListStatusFlag, kListSeverityFlag, kListLimitFlag, kListCursorFlag});
  verb({.use = "get <thread-id>",
        .short_help = "Get one annotation thread with its full comment history"},
       {kApp,
        {K::kText, "screenshot-out",
         "Download the thread's pinned observation screenshot to this path"}});
  verb({.use = "reply <thread-id>",
        .short_help = "Reply to an annotation thread from the current session"},
       {kApp, kBodyFlag, kBodyFileFlag, kClientRequestIDFlag, kAttachFlag, kMentionFlag});
  for (std::string_view action : {"resolve", "dismiss", "reopen"}) {
    verb({.use = std::string(action) + " <thread-id>",
          .short_help = capitalized(action) + " an annotation thread from the current session"},
         {kApp, kExpectedVersionFlag});
  }
  verb({.use = "severity <thread-id>",
        .short_help = "Set or clear a finding's severity from the current session"},
       {kApp, kSeverityFlag, kClearSeverityFlag, kExpectedVersionFlag});
  return report;
}

std::unique_ptr<cli::Command> newSchemaCmd() {
  auto schema = pending({
      .use = "schema",
      .short_help = "Output CLI schema for LLM/tooling integration",
      .long_help = "Output a machine-readable schema of all CLI commands.\n"
                   "\n"
                   "Looks at the program's own commands and prints structured documentation\n"
                   "that language models and other tools can use.\n"
                   "\n"
                   "FORMATS:\n"
                   "  json      Full JSON schema with commands, flags and examples (default)\n"
                   "  markdown  Markdown documentation for documentation sites\n"
                   "  llm       One file for a language model's context\n"
                   "\n"
                   "The schema holds all commands with their flags and examples, common\n"
                   "workflows, and the complete YAML test schema.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso schema                    # JSON on standard output\n"
                   "  tamso schema --format markdown\n"
                   "  tamso schema --format llm\n"
                   "  tamso schema > cli-schema.json",
      .example = "  tamso schema\n"
                 "  tamso schema --format llm\n"
                 "  tamso schema --format markdown",
  });
  addFlags(*schema, {{K::kText, "format", "Output format: json, markdown, llm", "json"}});
  return schema;
}

std::unique_ptr<cli::Command> newDeviceCmd() {
  return newDeviceTree();
}

namespace {

void addSkillInstallTargetFlags(cli::Command& cmd) {
  addFlags(
      cmd,
      {
          {K::kBool, "cli", "Install CLI skill family"},
          {K::kBool, "mcp", "Install MCP skill family"},
          {K::kBool, "cursor", "Install for Cursor"},
          {K::kBool, "claude", "Install for Claude Code"},
          {K::kBool, "codex", "Install for Codex"},
          {K::kBool, "global", "Install to user-level (global) directory instead of project-level"},
          {K::kBool, "force", "Overwrite existing skill installations"},
          {K::kBool, "all", "Explicitly select every CLI and MCP skill"},
          {K::kBool, "yes", "Skip confirmation without selecting additional skills", {}, 'y'},
          {K::kBool, "copy", "Copy to agent directories instead of using shared storage and links"},
          {K::kBool, "json", "Output structured JSON without interactive prompts"},
          {K::kTextSlice, "agent", "Agent integration(s): cursor, codex, claude-code", {}, 'a'},
      });
}

// list, show and export.
void addSkillReadingCmds(cli::Command& skill) {
  cli::Command& list = addPendingCommand(
      skill, {
                 .use = "list",
                 .short_help = "List first-class Tamso skills",
                 .long_help = "List first-class Tamso skills that can be installed.\n"
                              "EXAMPLES:\n"
                              "  tamso skill list",
             });
  addFlags(list, {
                     {K::kBool, "all", "Include optional and compatibility skills"},
                     {K::kBool, "installed", "List installed project and global skills"},
                     {K::kBool, "json", "Output structured JSON"},
                 });
  cli::Command& show = addPendingCommand(
      skill, {
                 .use = "show --name <skill-name>",
                 .short_help = "Print a skill content to stdout",
                 .long_help = "Print an embedded SKILL.md content to stdout.\n"
                              "EXAMPLES:\n"
                              "  tamso skill show --name tamso-cli-dev-loop\n"
                              "  tamso skill show --name tamso-cli-auth-bypass\n"
                              "  tamso skill show --name tamso-cli-create | pbcopy",
             });
  addFlags(show, {{K::kText, "name", "Skill name to print (required)"}});
  cli::Command& exported = addPendingCommand(
      skill, {
                 .use = "export --name <skill-name>",
                 .short_help = "Export a skill to a file",
                 .long_help = "Export an embedded SKILL.md to a file on disk.\n"
                              "EXAMPLES:\n"
                              "  tamso skill export --name tamso-cli-dev-loop -o "
                              "/tmp/tamso-cli-dev-loop-SKILL.md\n"
                              "  tamso skill export --name tamso-cli-create -o SKILL.md",
             });
  addFlags(exported, {
                         {K::kText, "name", "Skill name to export (required)"},
                         {K::kText, "output", "Output file path", "SKILL.md", 'o'},
                     });
}

}  // namespace

std::unique_ptr<cli::Command> newSkillCmd() {
  auto skill = pendingGroup({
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
  });
  addSkillReadingCmds(*skill);
  cli::Command& install = addPendingCommand(
      *skill,
      {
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
              "Cursor and Codex discover the shared directory directly. --copy keeps "
              "independent\n"
              "packages in each selected agent's directory instead. Use --global for user "
              "scope.\n"
              "Existing legacy installations are preserved; move them aside before switching "
              "to\n"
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
      });
  addFlags(install, {
                        {K::kTextSlice, "name", "Skill name(s) to install (repeatable)"},
                        {K::kTextSlice, "skill", "Skill name(s) to install (alias of --name)"},
                    });
  addSkillInstallTargetFlags(install);
  for (const std::string& name : skillcatalog::Names()) {
    cli::Command& shortcut =
        addPendingGroup(*skill, {.use = name, .short_help = "Operations for " + name});
    addSkillInstallTargetFlags(
        addPendingCommand(shortcut, {.use = "install", .short_help = "Install only " + name}));
  }
  cli::Command& update = addPendingCommand(
      *skill,
      {
          .use = "update [skill-name...]",
          .short_help = "Update installed Tamso-managed skills without overwriting local edits",
          .long_help = "Update installed, unmodified Tamso skill packages from this CLI version. "
                       "Unmanaged packages and local edits are preserved. No additional skills "
                       "are installed.",
      });
  addFlags(update, {
                       {K::kBool, "global", "Update global skills instead of project skills"},
                       {K::kBool, "json", "Output structured JSON"},
                   });
  return skill;
}

}  // namespace tamso::cmd
