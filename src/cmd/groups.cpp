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

std::unique_ptr<cli::Command> newDeviceCmd() {
  return newDeviceTree();
}

}  // namespace tamso::cmd
