// `test duplicate`, `test versions` and `test restore`: the service's copy of
// a test only; local test files are never touched.
#include "cmd/test/test_versions_cmd.h"

#include <fmt/format.h>

#include <iostream>

#include "api/families.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "base/uuid.h"
#include "base/uuid_parse_error.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_settings.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

namespace {

// Holds what --name was given; runTestDuplicate sends it in the request and also falls back on it
// for display when the answer carries no name.
struct testDuplicateOptions {
  std::string name;
};
struct testRestoreOptions {
  int64_t version = 0;
};

// What a command needs after resolution. The shared pointer keeps the service objects alive while
// the command runs, since its request goes through families->tests. The id goes into requests, and
// display goes into messages and suggested commands.
struct resolvedTest {
  std::shared_ptr<const api::Families> families;
  std::string id;
  std::string display;
};

// Restore and duplicate act on one test: a name that several tests carry
// fails with their ids rather than taking the first listed.
base::Result<resolvedTest> resolveForCommand(cli::Command& cmd, const std::string& arg,
                                             testAccess access) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::TestsService& tests = families->tests;
  // The two resolvers take the same arguments, so the access value alone decides which lookup rule
  // applies. Duplicate and restore ask for change, versions asks for read.
  auto resolved = access == testAccess::change ? resolveTestIDForChange(cmd, arg, tests)
                                               : resolveTestID(cmd, arg, tests);
  if (!resolved.ok()) {
    // The failure is printed here once for all three commands, which is why they pass the returned
    // error on through TAMSO_TRY without printing it again.
    ui::PrintError("Failed to resolve test: {}", resolved.error().text());
    return resolved.error();
  }
  // Without a resolved name the user's own argument is shown, so messages and next steps still
  // have something to call the test.
  std::string display = resolved->name.empty() ? arg : resolved->name;
  return resolvedTest{std::move(families), resolved->id, std::move(display)};
}

// Go's uuid.Parse error texts.
base::Result<base::UUID> parseTestUUID(const std::string& id) {
  if (auto parsed = base::UUID::Parse(id)) return *parsed;
  return base::Error(base::UUIDParseErrorText(id));
}

// Compares in lower case, so "IOS-DEV" gives "iOS" and "Android" stays "Android". A platform
// outside the four known spellings is returned exactly as received.
std::string platformLabel(const std::string& platform) {
  const std::string p = base::text::ToLower(platform);
  if (p == "ios" || p == "ios-dev") return "iOS";
  if (p == "android" || p == "android-dev") return "Android";
  return platform;
}

// Prefers a non-empty email, then the user id. An absent id and an all-zero UUID both count as
// unknown and give "-", so the table cell is never blank.
std::string modifiedBy(const api::TestVersionInfo& v) {
  if (v.modified_by_email && !v.modified_by_email->empty()) return *v.modified_by_email;
  if (v.modified_by && *v.modified_by != base::UUID{}) return v.modified_by->String();
  return "-";
}

// "2006-01-02 15:04" in the timestamp's own offset.
std::string modifiedAt(const base::Time& t) {
  const std::string rfc = base::FormatRFC3339(t);
  const size_t sep = rfc.find('T');
  // With 'T' at index 10 the text needs at least 16 characters; substr(11, 5) then takes hours and
  // minutes and drops the seconds and the offset. Text of another shape is shown whole instead of
  // being cut wrongly.
  if (sep == std::string::npos || rfc.size() < sep + 6) return rfc;
  return rfc.substr(0, sep) + " " + rfc.substr(sep + 1, 5);
}

// Resolves the argument, turns the id into a UUID, sends one request and prints a summary of the
// copy. Each failure is printed before its error is returned.
base::Status runTestDuplicate(cli::Command& cmd, const std::vector<std::string>& args,
                              const testDuplicateOptions& opts) {
  resolvedTest t = TAMSO_TRY(resolveForCommand(cmd, args.at(0), testAccess::change));
  // The request takes a UUID and not text, so an id that does not parse ends the command before
  // the service is asked to copy anything.
  auto uuid = parseTestUUID(t.id);
  if (!uuid.ok()) {
    ui::PrintError("Invalid test ID {}: {}", base::Quote(t.id), uuid.error().text());
    return uuid.error();
  }
  api::DuplicateTestRequest req;
  req.test_id = *uuid;
  req.new_name = opts.name;
  ui::StartSpinner("Duplicating test...");
  auto dup = t.families->tests.DuplicateTest(cmd.Context(), req);
  // Stopped before the result is examined, so that neither the error nor the summary is written
  // while the spinner is still running.
  ui::StopSpinner();
  if (!dup.ok()) {
    ui::PrintError("Failed to duplicate test: {}", dup.error().text());
    return dup.error();
  }
  // The service's name for the copy wins over --name, since the commands suggested below look the
  // test up by this text.
  const std::string display = dup->name.empty() ? opts.name : dup->name;
  ui::Println();
  ui::PrintSuccess("Test duplicated: \"{}\" (id: {})", display, dup->test_id.String());
  ui::PrintKeyValue("Platform:", platformLabel(dup->platform));
  // A missing step count is shown as 0, while the tag and variable lines below are left out when
  // their count is missing or 0.
  ui::PrintKeyValue("Steps:", std::to_string(dup->steps_count.value_or(0)));
  if (dup->tags_copied && *dup->tags_copied > 0) {
    ui::PrintKeyValue("Tags copied:", std::to_string(*dup->tags_copied));
  }
  if (dup->variables_copied && *dup->variables_copied > 0) {
    ui::PrintKeyValue("Vars copied:", std::to_string(*dup->variables_copied));
  }
  ui::PrintNextSteps(
      {{"Run this test:", base::ShownCommand::Of("tamso", "test", "run", display)},
       {"Edit in browser:", base::ShownCommand::Of("tamso", "test", "open", display)}});
  return base::Ok();
}

// Fetches the history and shows it either as a JSON document or as a table followed by a hint on
// restoring. It asks for read access only.
base::Status runTestVersions(cli::Command& cmd, const std::vector<std::string>& args) {
  resolvedTest t = TAMSO_TRY(resolveForCommand(cmd, args.at(0), testAccess::read));
  ui::StartSpinner("Fetching versions...");
  auto list = t.families->tests.GetTestVersions(cmd.Context(), t.id);
  ui::StopSpinner();
  if (!list.ok()) {
    ui::PrintError("Failed to fetch versions: {}", list.error().text());
    return list.error();
  }
  // Decided before the check for an empty history, so --json yields a document even when there are
  // no versions, and not the sentence meant for people.
  if (rootFlags(cmd).json) {
    std::string doc = TAMSO_TRY(base::json::Encode(*list, base::json::kIndented));
    (void)writeJSONText(doc);
    return base::Ok();
  }
  if (list->versions.empty()) {
    ui::PrintInfo("No versions found for test '{}'", t.display);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Versions for '{}' ({})", t.display, list->versions.size());
  ui::Println();
  ui::Table table = ui::NewTable({"VERSION", "MODIFIED BY", "MODIFIED AT"});
  table.SetMinWidth(0, 8);
  table.SetMinWidth(1, 20);
  table.SetMinWidth(2, 20);
  // Rows follow the order of the answer; nothing is sorted here. Version 3 appears as "v3",
  // whereas restore takes the bare number 3.
  for (const api::TestVersionInfo& v : list->versions) {
    table.AddRow({fmt::format("v{}", v.version), modifiedBy(v), modifiedAt(v.created_at)});
  }
  table.Render();
  ui::PrintNextSteps({{"Restore a version:",
                       base::ShownCommand::Of("tamso", "test", "restore", t.display, "--version")
                           .Placeholder("<n>")}});
  return base::Ok();
}

// Sends the resolved id and the chosen number in one request. It asks for no confirmation, and the
// number is not compared with the version list first.
base::Status runTestRestore(cli::Command& cmd, const std::vector<std::string>& args,
                            const testRestoreOptions& opts) {
  resolvedTest t = TAMSO_TRY(resolveForCommand(cmd, args.at(0), testAccess::change));
  ui::StartSpinner(fmt::format("Restoring '{}' to version {}...", t.display, opts.version));
  base::Status restored = t.families->tests.RestoreTestVersion(cmd.Context(), t.id, opts.version);
  ui::StopSpinner();
  if (!restored.ok()) {
    ui::PrintError("Failed to restore test: {}", restored.error().text());
    return restored.error();
  }
  ui::PrintSuccess("Test '{}' restored to version {}", t.display, opts.version);
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newTestDuplicateCmd() {
  // The flag below keeps the address of opts->name and the handler reads it once flags are parsed,
  // so the options sit on the heap and outlive this function.
  auto opts = std::make_shared<testDuplicateOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "duplicate <test>",
      .short_help = "Duplicate an existing test",
      .long_help = "Duplicate an existing test on Tamso.\n"
                   "\n"
                   "The copy gets a new ID; --name names it.",
      .example = "  tamso test duplicate login-flow --name \"Login flow (copy)\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTestDuplicate),
  });
  cmd->Flags().String("name", "", "Name for the duplicated test", &opts->name);
  return cmd;
}

std::unique_ptr<cli::Command> newTestVersionsCmd() {
  // Has no options record: the only flag it reads is --json, which belongs to the root command and
  // is fetched through rootFlags.
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "versions <test>",
      .short_help = "List version history for a test",
      .long_help = "List the saved versions of a test in the order the service keeps them.",
      .example = "  tamso test versions login-flow\n  tamso test versions login-flow --json",
      .args = cli::ExactArgs(1),
      .run = runTestVersions,
  });
}

std::unique_ptr<cli::Command> newTestRestoreCmd() {
  auto opts = std::make_shared<testRestoreOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "restore <test>",
      .short_help = "Restore a test to a specific version",
      .long_help = "Make an earlier version of a test current again on Tamso.\n"
                   "\n"
                   "--version is required; see 'tamso test versions' for the numbers.",
      .example = "  tamso test restore login-flow --version 3",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTestRestore),
  });
  // The default 0 is only a filler: the flag is marked as required, so the user has to name the
  // version to restore.
  cmd->Flags().Int("version", 0, "Version number to restore", &opts->version).Require();
  return cmd;
}

}  // namespace tamso::cmd
