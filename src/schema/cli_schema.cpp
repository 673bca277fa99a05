/*
 * Turns a live command tree into plain records and declares the JSON keys those records are
 * written under. GetCLISchema starts the walk at the root; extractCommands recurses through the
 * children and calls extractFlags and extractExamples for each command it keeps. The workflow list
 * is fixed text that is not checked against the tree, so a renamed command has to be changed there
 * by hand. The records own their strings and the walk keeps no state between calls.
 */
#include "schema/cli_schema.h"

#include "base/json/record.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/flag.h"

namespace tamso::schema {

// Shorthand and default carry kOmitEmpty, so a reader of the JSON has to take a missing key as an
// empty text.
TAMSO_JSON_RECORD_FIELDS(FlagInfo) {
  field("name", &Self::Name);
  field("shorthand", &Self::Shorthand, kOmitEmpty);
  field("type", &Self::Type);
  field("default", &Self::Default, kOmitEmpty);
  field("description", &Self::Description);
}

// Subcommands are CommandInfo records again, so the JSON nests as deep as the command tree, and a
// leaf command has no "subcommands" key.
TAMSO_JSON_RECORD_FIELDS(CommandInfo) {
  field("path", &Self::Path);
  field("short", &Self::Short);
  field("long", &Self::Long, kOmitEmpty);
  field("usage", &Self::Usage);
  field("examples", &Self::Examples, kOmitEmpty);
  field("flags", &Self::Flags, kOmitEmpty);
  field("subcommands", &Self::Subcommands, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(Workflow) {
  field("name", &Self::Name);
  field("description", &Self::Description, kOmitEmpty);
  field("steps", &Self::Steps);
}

TAMSO_JSON_RECORD_FIELDS(CLISchema) {
  field("name", &Self::Name);
  field("version", &Self::Version);
  field("description", &Self::Description);
  field("commands", &Self::Commands);
  field("global_flags", &Self::GlobalFlags);
  field("workflows", &Self::Workflows);
}

namespace {

constexpr std::string_view kProductDescription =
    "Tamso CLI - test iOS and Android apps on cloud devices with AI-driven tests";

// Copies each flag's texts into a record of its own, in the order given by cli::SortedByName
// rather than the order of the list passed in.
std::vector<FlagInfo> extractFlags(const std::vector<cli::Flag*>& flags) {
  std::vector<FlagInfo> out;
  for (const cli::Flag* f : cli::SortedByName(flags)) {
    if (f->hidden()) continue;
    out.push_back(FlagInfo{
        .Name = f->name(),
        .Shorthand = f->shorthand(),
        .Type = std::string(f->type()),
        .Default = f->def_value(),
        .Description = f->usage(),
    });
  }
  return out;
}

// Path holds the names above parent's children, joined by spaces. GetCLISchema passes an empty
// path, so the root's name is not part of it: child "test" gets "test", and its child "run" gets
// "test run".
std::vector<CommandInfo> extractCommands(const cli::Command& parent, const std::string& path) {
  std::vector<CommandInfo> out;
  for (const cli::Command* child : parent.Commands()) {
    std::string name = child->Name();
    // Skipping here drops the whole subtree, since the recursion below is not reached for this
    // child.
    if (name == "help" || name == "completion") continue;
    const cli::CommandSpec& spec = child->spec();
    // The initialisers must keep the declaration order of CommandInfo. Where a long_help_func is
    // set it wins over the fixed long_help and runs on each extraction.
    CommandInfo info{
        .Path = path.empty() ? name : path + " " + name,
        .Short = spec.short_help,
        .Long = spec.long_help_func ? spec.long_help_func() : spec.long_help,
        .Usage = child->UseLine(),
        .Examples = extractExamples(spec.example),
        .Flags = extractFlags(child->LocalFlags()),
    };
    // Has to come before the move below, because the recursion reads info.Path as the prefix for
    // the children.
    if (child->HasSubCommands()) info.Subcommands = extractCommands(*child, info.Path);
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

std::vector<std::string> extractExamples(std::string_view example) {
  std::vector<std::string> out;
  size_t start = 0;
  // With "a\nb" (size 3), start goes 0, 2, 4 and the loop ends after "b". When the text ends in a
  // newline, start reaches size once; substr accepts that position and gives an empty line, which
  // is dropped.
  while (start <= example.size() && !example.empty()) {
    size_t end = example.find('\n', start);
    if (end == std::string_view::npos) end = example.size();
    std::string_view line = base::text::TrimSpace(example.substr(start, end - start));
    // The empty check must come first, as front() needs a character. Trimming has already
    // happened, so an indented "#" line is dropped too, while "tamso init # note" is kept whole.
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

// Unlike extractExamples, the steps keep their "#" lines; ToMarkdown prints them inside a bash
// block, where they read as shell comments.
std::vector<Workflow> getCommonWorkflows() {
  return {
      {"Check authentication (do this first!)",
       "Verify you are authenticated before running tests",
       {"tamso auth status", "# If not authenticated:", "tamso auth login",
        "# Or set environment variable:", "export TAMSO_API_KEY=your-api-key"}},
      {"First-time setup",
       "Set up Tamso for a new project",
       {"tamso auth login", "tamso init", "tamso test create <name>",
        "tamso test create --from-session <session-id> <name> --app <app-id>"}},
      {"List available tests",
       "See what tests are available to run",
       {"tamso test list", "# Or see all tests in your organization:", "tamso test remote"}},
      {"Build and run single test",
       "Build, upload, and run a test (full pipeline)",
       {"# Use test NAME from config, not file path:", "tamso test run <name> --build",
        "# With a specific build platform:", "tamso test run <name> --build --platform android",
        "tamso test run <name> --build --platform ios-skip-login"}},
      {"Run test with specific build platform",
       "Use a named build platform from config",
       {"# List available platforms in .tamso/config.yaml under build.platforms",
        "tamso test run login-flow --build --platform android",
        "tamso test run login-flow --build --platform ios-skip-login",
        "tamso workflow run smoke-tests --build --platform android"}},
      {"Build and run workflow",
       "Build, upload, and run a workflow (multiple tests)",
       {"tamso workflow run <name>", "# Or with a specific build platform:",
        "tamso workflow run <name> --build --platform android"}},
      {"Run test without building",
       "Run a test using existing build (no build step)",
       {"# Use test NAME from config, not file path:", "tamso test run <name>"}},
      {"Run workflow without building",
       "Run a workflow using existing build",
       {"tamso workflow run <name>"}},
      {"Run workflow with optional build",
       "Run a workflow, optionally building first",
       {"# Without build:", "tamso workflow run <name>",
        "# With build:", "tamso workflow run <name> --build --platform android"}},
      {"CI/CD integration",
       "Run tests in CI with JSON output",
       {"tamso test run <name> --json", "# Or for workflows:", "tamso workflow run <name> --json"}},
      {"MCP server for AI agents", "Start MCP server for AI integration", {"tamso mcp serve"}},
  };
}

// The root itself gets no CommandInfo; its persistent flags become GlobalFlags. Version is copied,
// so the view need only last for the call.
CLISchema GetCLISchema(const cli::Command& root, std::string_view version) {
  return CLISchema{
      .Name = "tamso",
      .Version = std::string(version),
      .Description = std::string(kProductDescription),
      .Commands = extractCommands(root, ""),
      .GlobalFlags = extractFlags(root.PersistentFlags().All()),
      .Workflows = getCommonWorkflows(),
  };
}

}  // namespace tamso::schema
