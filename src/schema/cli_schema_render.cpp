// The Markdown and language-model renderings of the command schema. Texts of
// the tree are written as they are; nothing is escaped.
#include <string>

#include "schema/cli_schema.h"

namespace tamso::schema {

namespace {

// Gives "-o, --output" for a flag named output with shorthand o, and "--output" when the shorthand
// is empty. The dashes are added here, so Name and Shorthand must come without them.
std::string markdownFlagLabel(const FlagInfo& f) {
  std::string label = "--" + f.Name;
  return f.Shorthand.empty() ? label : "-" + f.Shorthand + ", " + label;
}

// Writes the heading rows even for an empty list, so a caller that wants no bare table has to
// check first, as writeCommandMarkdown does.
void writeFlagTable(std::string& out, const std::vector<FlagInfo>& flags) {
  out += "| Flag | Type | Default | Description |\n";
  out += "|------|------|---------|-------------|\n";
  for (const FlagInfo& f : flags) {
    out += "| `" + markdownFlagLabel(f) + "` | " + f.Type + " | " + f.Default + " | " +
           f.Description + " |\n";
  }
  // The blank line ends the table; without it Markdown would take the next line of text as another
  // row.
  out += "\n";
}

// Appends the command and then its subtree, parents before children, one heading level deeper per
// step. ToMarkdown starts at 3, so "test" gets "###" and "test run" gets "####". Markdown headings
// go down to level 6, which is four depths of commands from that start.
void writeCommandMarkdown(std::string& out, int level, const CommandInfo& cmd) {
  // Level must not be negative, since the cast to size_t would turn it into a huge count.
  out += std::string(static_cast<size_t>(level), '#') + " `" + cmd.Path + "`\n\n";
  out += cmd.Short + "\n\n";
  if (!cmd.Long.empty()) out += cmd.Long + "\n\n";
  out += "**Usage:** `" + cmd.Usage + "`\n\n";
  if (!cmd.Flags.empty()) {
    out += "**Flags:**\n\n";
    writeFlagTable(out, cmd.Flags);
  }
  if (!cmd.Examples.empty()) {
    // The blank line before the fence separates it from the label, and each example brings its own
    // newline, so the closing fence starts on a fresh line.
    out += "**Examples:**\n\n```bash\n";
    for (const std::string& e : cmd.Examples)
      out += e + "\n";
    out += "```\n\n";
  }
  for (const CommandInfo& sub : cmd.Subcommands)
    writeCommandMarkdown(out, level + 1, sub);
}

// Keeps every command at "###" whatever its depth, so the full Path in the heading is what shows
// the nesting. Usage and flag defaults are not written here, unlike in the Markdown reference.
void writeLLMCommand(std::string& out, const CommandInfo& cmd) {
  out += "### " + cmd.Path + "\n\n";
  out += cmd.Short + "\n\n";
  if (!cmd.Long.empty()) out += cmd.Long + "\n\n";
  if (!cmd.Flags.empty()) {
    out += "Flags:\n";
    for (const FlagInfo& f : cmd.Flags) {
      std::string label = "--" + f.Name;
      // Joins with a slash, "-o/--output", where markdownFlagLabel uses a comma and a space, so
      // the two renderings do not share a label helper.
      if (!f.Shorthand.empty()) label = "-" + f.Shorthand + "/" + label;
      out += "  " + label + " (" + f.Type + "): " + f.Description + "\n";
    }
    out += "\n";
  }
  if (!cmd.Examples.empty()) {
    out += "Examples:\n";
    for (const std::string& e : cmd.Examples)
      out += "  " + e + "\n";
    out += "\n";
  }
  // Each branch above ends in a blank line, so a subcommand's heading always starts a new
  // paragraph.
  for (const CommandInfo& sub : cmd.Subcommands)
    writeLLMCommand(out, sub);
}

// Fixed text, not built from the schema: a command renamed or added in the tree has to be changed
// here by hand. The raw literal has no delimiter of its own, so the text must not contain a
// closing parenthesis directly followed by a double quote. It has to end with the "CLI Commands"
// heading and a blank line, because ToLLMFormat appends the command sections straight after it.
constexpr std::string_view kLLMGuide = R"(# Tamso CLI - Complete Reference for LLMs

This document holds everything needed to use the Tamso CLI and to generate YAML tests for it.

## Prerequisites (Check First!)

Before running any test command you MUST:

1. **Authenticate**: `tamso auth login`, or set the `TAMSO_API_KEY` environment variable
2. **Check status**: `tamso auth status`
3. **Initialise the project**: `tamso init` (creates `.tamso/config.yaml`)

If a command reports "TAMSO_API_KEY not found", run `tamso auth login` first.

## Key Concepts (Important!)

### Test Names vs YAML Files vs UUIDs

- **Test files** (`.tamso/tests/*.yaml`) define the steps of a test; they are not passed to the run command
- **Test names** are aliases defined in `.tamso/config.yaml` under `tests:`
- **UUIDs** are the service's test IDs
- `tamso test run <name>` takes the NAME, not a file path

```yaml
tests:
  login-flow: 3f2a9c1e-...   # alias -> UUID
  checkout: 8b7d4e20-...     # alias -> UUID
```

Run a test by its alias: `tamso test run login-flow`

### Build Platforms

Build platforms are defined under `build.platforms:` in `.tamso/config.yaml`:

```yaml
build:
  platforms:
    android:
      command: ./gradlew assembleDebug
      output: app/build/outputs/apk/debug/app-debug.apk
      app_id: your-android-app-id
    ios-skip-login:
      command: eas build --local --profile skip-login --platform ios
      output: build/app.tar.gz
      app_id: your-ios-app-id
```

Use one with `tamso test run <name> --build --platform ios-skip-login`.

## Common Mistakes (Don't Do This!)

| Wrong | Correct | Why |
|-------|---------|-----|
| `tamso test run login.yaml` | `tamso test run login-flow` | Runs take the test name, not the YAML file name |
| `tamso test run .tamso/tests/login.yaml` | `tamso test run login-flow` | Use the alias from config, not a file path |
| `build: name: platform` in the test YAML | `--platform android` | The build platform is chosen with the flag |
| Running tests before `tamso auth login` | `tamso auth login` first | Every test command needs credentials |
| Ctrl+C to stop a run | `tamso test cancel <task_id>` | Ctrl+C only stops the monitoring |

## Quick Reference

```
tamso auth login                              # Authenticate first
tamso auth status                             # Check authentication
tamso init                                    # Initialise the project
tamso test create <name>                      # Create a test
tamso test create --from-session <id> <name>  # Convert a session to a test
tamso test rename <old> <new>                 # Rename a test without recreating it
tamso workflow rename <old> <new>             # Rename a workflow without recreating it
tamso test run <name>                         # Run a test
tamso test run <name> --build                 # Build, upload and run
tamso test run <name> --build --platform X    # Build platform X, then run
tamso workflow run <name>                     # Run a workflow
tamso workflow run <name> --build             # Build, then run a workflow
tamso test cancel <task_id>                   # Cancel a running test
tamso workflow cancel <id>                    # Cancel a running workflow
tamso test list                               # List tests
tamso schema                                  # Get this schema
```

## Command Comparison

| Command | Builds? | Runs |
|---------|---------|------|
| `tamso test run <name>` | No | Single test |
| `tamso test run <name> --build` | Yes | Single test |
| `tamso test run <name> --build --platform X` | Yes (platform X) | Single test |
| `tamso workflow run <name>` | No | Workflow (several tests) |
| `tamso workflow run <name> --build` | Yes | Workflow |

## Early Validation

The CLI checks that the test or workflow exists before it starts an expensive build. A missing one gives an immediate error that lists the available options.

## Cancelling Running Tests

Use `tamso test cancel` or `tamso workflow cancel` to stop a run on the service.

```
tamso test cancel <task_id>        # Cancel a running test
tamso workflow cancel <task_id>    # Cancel a running workflow and all its tests
```

**Where to find the task ID:**
- The "Task ID:" line printed when a run starts
- The task ID parameter in the address of the web app's report page

**Notes:**
- A run that already completed, failed or was cancelled gives an error with its current status
- Ctrl+C only stops the monitoring; the cancel commands stop the run on the service

## CLI Commands

)";

}  // namespace

// Builds the whole reference in one string from the schema alone. The version and texts appear as
// they stand in the record, so equal schemas give equal output.
std::string ToMarkdown(const CLISchema& schema) {
  std::string out;
  out += "# " + schema.Name + " CLI Reference\n\n";
  out += "**Version:** " + schema.Version + "\n\n";
  out += schema.Description + "\n\n";
  out += "## Global Flags\n\n";
  // Called without an empty check: a schema with no global flags still gets the heading rows under
  // this section.
  writeFlagTable(out, schema.GlobalFlags);
  out += "## Commands\n\n";
  // Level 3 places the top commands directly under the level 2 "Commands" heading.
  for (const CommandInfo& cmd : schema.Commands)
    writeCommandMarkdown(out, 3, cmd);
  out += "## Common Workflows\n\n";
  for (const Workflow& w : schema.Workflows) {
    out += "### " + w.Name + "\n\n";
    if (!w.Description.empty()) out += w.Description + "\n\n";
    out += "```bash\n";
    // All steps of a workflow share one bash block, so command steps and "#" steps stay in list
    // order and can be read as one script.
    for (const std::string& step : w.Steps)
      out += step + "\n";
    out += "```\n\n";
  }
  return out;
}

// Takes only Commands from the schema; its name, version, global flags and workflows do not reach
// this output, whose introduction comes from kLLMGuide.
std::string ToLLMFormat(const CLISchema& schema, std::string_view appended) {
  std::string out(kLLMGuide);
  for (const CommandInfo& cmd : schema.Commands)
    writeLLMCommand(out, cmd);
  // The guide and every command section end in a blank line, which this rule depends on: in
  // Markdown, "---" directly under a line of text would make that text a heading.
  out += "---\n\n";
  out += appended;
  return out;
}

}  // namespace tamso::schema
