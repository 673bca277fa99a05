// `test config show|set|unset` over a test's stored run_config, and the test
// reference that every per-test settings command resolves first.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "api/errors.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/family_services.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_settings.h"
#include "config/local_tests.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Reads and edits the run configuration that the service stores with a test. A command first turns
// its test argument into an id plus the service families, through the hook that setTestServices
// installs; access for a change resolves names by exact match. Show prints the stored JSON, while
// set and unset hand an edit callback to editRunConfig, which reads the test, applies the edit to
// a copy and sends the whole configuration back with the version it read. The field rules live in
// applyConfigSet and applyConfigUnset, which touch only the JSON object they are given.
constexpr int kConfigTestSearchPageSize = 200;

}  // namespace

// A change must not land on whichever of several same-named tests the
// service happened to list first.
base::Result<resolvedName> resolveTestIDForChange(const cli::Command& cmd,
                                                  const std::string& reference,
                                                  const api::TestsService& client) {
  // A UUID is taken as the id without any lookup, so an id that matches no test shows up only in a
  // later call. The name is left empty because none is known here.
  if (workflowref::IsUUID(reference)) return resolvedName{reference, ""};
  std::error_code ec;
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  auto project = TAMSO_TRY(resolveRunTestProjectContext(cmd, wd.string(), reference));
  if (project) {
    // A local file linked to a remote test settles the name without a listing. A lookup error or
    // an empty id is not fatal: both fall through to the search of the organisation's tests.
    auto remote = config::GetLocalTestRemoteID(project->TestsDir, reference);
    if (remote.ok() && !remote->empty()) return resolvedName{*remote, reference};
  }

  ui::StartSpinner("Searching for test...");
  auto tests = client.ListAllOrgTests(cmd.Context(), kConfigTestSearchPageSize);
  ui::StopSpinner();
  if (!tests.ok()) return base::Error::Wrap("failed to search for test", tests.error());
  // Three outcomes are kept apart: an error when the name is ambiguous, a value for the one match,
  // and an empty optional for no match. The ambiguous case keeps its text and gains a cause, so it
  // is not reported as a missing test.
  auto named = testNamedExactly(*tests, reference);
  if (!named.ok())
    return base::Error::WithCause(named.error().text(), base::Error("ambiguous test name"));
  if (*named) return **named;
  return testNotFoundError(reference, project ? &*project : nullptr, *tests);
}

namespace {

// The member as an object, replacing any other value by a new empty one.
base::json::Value& objectMember(base::json::Object& object, const std::string& key) {
  base::json::Value& member = object[key];
  if (!member.is_object()) member = base::json::Value::object();
  return member;
}

// Matches whole spellings only, without trimming or folding case: "True" and "t" are accepted,
// while "tRUE", "yes" and an empty text are errors. The caller replaces the error with one that
// names the field.
base::Result<bool> parseBoolText(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return base::Error("not a boolean");
}

base::Result<api::TestSummary> getTest(const base::Context& ctx, const testClient& tc) {
  auto test = tc.families->tests.GetTest(ctx, tc.id);
  if (!test.ok()) return base::Error::Wrap("get test", test.error());
  return std::move(*test);
}

// How often an edit is read and sent again after the test changed under it.
constexpr int kRunConfigEditAttempts = 5;

// What an edit of the run configuration did: nothing to change, or sent.
enum class runConfigEdit { unchanged, sent };

// Reads the test, edits its run configuration (edit answers false when there
// is nothing to change) and sends it against the version read; when another
// change came first, reads the test again and edits that.
base::Result<runConfigEdit> editRunConfig(
    const base::Context& ctx, const testClient& tc,
    const std::function<base::Result<bool>(base::json::Object&)>& edit) {
  // The loop has no condition because each pass either returns or has met a version conflict with
  // attempts left. With the limit at 5, a conflict on attempts 1 to 4 reads the test again, and
  // one on attempt 5 is returned as the error.
  for (int attempt = 1;; ++attempt) {
    api::TestSummary test = TAMSO_TRY(getTest(ctx, tc));
    base::json::Object run_config = test.run_config;
    // The edit can run once per attempt, each time on a fresh copy, so it must depend only on the
    // object passed in and must not print or count anything. An error from it ends the loop before
    // anything is sent.
    if (!TAMSO_TRY(edit(run_config))) return runConfigEdit::unchanged;
    // A version of 0 is none the service knows: nothing to guard with.
    base::Status sent =
        tc.families->tests.ReplaceTestRunConfig(ctx, tc.id, run_config, test.version);
    if (sent.ok()) return runConfigEdit::sent;
    // Only a version conflict is worth another pass, since a new read brings the new version.
    // Other errors are returned at once.
    if (!api::IsTestVersionConflict(sent.error()) || attempt == kRunConfigEditAttempts) {
      return base::Error::Wrap("update test", sent.error());
    }
  }
}

base::Status runTestConfigShow(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::read));
  api::TestSummary test = TAMSO_TRY(getTest(cmd.Context(), tc));
  auto text = base::json::Encode(test.run_config, base::json::kIndented);
  if (!text.ok()) return text.error();
  (void)writeJSONText(*text);
  return base::Ok();
}

base::Status runTestConfigSet(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::change));
  TAMSO_TRY(
      editRunConfig(cmd.Context(), tc, [&](base::json::Object& run_config) -> base::Result<bool> {
        // A bad field or value fails inside the callback, after the test was read but before it is
        // sent, so the stored configuration stays as it was.
        TAMSO_TRY(applyConfigSet(run_config, args.at(1), args.at(2)));
        return true;
      }));
  // Printed only after the service accepted the edit. The value is shown as typed, so "Landscape"
  // appears here although "landscape" was stored.
  ui::PrintSuccess("Set {} = {} on test {}", args.at(1), args.at(2), tc.id);
  return base::Ok();
}

base::Status runTestConfigUnset(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::change));
  runConfigEdit done = TAMSO_TRY(
      editRunConfig(cmd.Context(), tc, [&](base::json::Object& run_config) -> base::Result<bool> {
        // With no configuration at all there is nothing to erase, and false makes editRunConfig
        // skip the send. A non-empty one is sent back even if it did not hold the field.
        if (run_config.empty()) return false;
        TAMSO_TRY(applyConfigUnset(run_config, args.at(1)));
        return true;
      }));
  if (done == runConfigEdit::unchanged) {
    ui::PrintInfo("Field {} is already unset (no run_config on test)", args.at(1));
    return base::Ok();
  }
  ui::PrintSuccess("Cleared {} on test {}", args.at(1), tc.id);
  return base::Ok();
}

}  // namespace

// The default way from a test argument to a client. The returned testClient shares ownership of
// the families, so the services stay alive as long as it does.
base::Result<testClient> resolveTestClientDefault(const cli::Command& cmd,
                                                  const std::string& reference, testAccess access) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::TestsService& tests = families->tests;
  auto resolved = access == testAccess::change ? resolveTestIDForChange(cmd, reference, tests)
                                               : resolveTestID(cmd, reference, tests);
  if (!resolved.ok()) {
    // The full cause is printed here, because the returned error carries only a short fixed text.
    ui::PrintError("{}", resolved.error().text());
    return base::Error("test not found");
  }
  return testClient{resolved->id, std::move(families)};
}

base::Error unknownFieldError(std::string_view field) {
  return base::Error(fmt::format("unknown field {} (supported: fail-fast, location, orientation)",
                                 base::Quote(field)));
}

// Edits the test's run configuration as the service holds it, in place.
base::Status applyConfigSet(base::json::Object& run_config, std::string_view field,
                            std::string_view value) {
  if (field == "location") {
    // The value is parsed before objectMember runs, so a bad location leaves run_config without a
    // new, empty execution_mode. For "37.7749,-122.4194" the result is
    // execution_mode.initial_location with latitude 37.7749 and longitude -122.4194; other members
    // of execution_mode are kept.
    Location location = TAMSO_TRY(parseLocation(value));
    base::json::Value& mode = objectMember(run_config, "execution_mode");
    mode["initial_location"] = {{"latitude", location.latitude}, {"longitude", location.longitude}};
    return base::Ok();
  }
  if (field == "fail-fast" || field == "fail_fast") {
    auto on = parseBoolText(value);
    if (!on.ok()) {
      return base::Error(
          fmt::format("fail-fast must be true or false, got {}", base::Quote(value)));
    }
    // Unlike the other two fields, this one sits at the top level of run_config, as a JSON boolean
    // and under the underscore spelling whichever spelling was typed.
    run_config["fail_fast"] = *on;
    return base::Ok();
  }
  if (field == "orientation") {
    std::string lower = base::text::ToLower(value);
    if (lower != "portrait" && lower != "landscape") {
      return base::Error(
          fmt::format("orientation must be portrait or landscape, got {}", base::Quote(value)));
    }
    objectMember(run_config, "execution_mode")["initial_orientation"] = lower;
    return base::Ok();
  }
  return unknownFieldError(field);
}

base::Status applyConfigUnset(base::json::Object& run_config, std::string_view field) {
  // Erasing must not create or convert execution_mode, so a missing or non-object value is left
  // alone. Removing its last member leaves an empty object behind.
  auto erase_mode_member = [&](const char* key) {
    auto mode = run_config.find("execution_mode");
    if (mode != run_config.end() && mode->second.is_object()) mode->second.erase(key);
  };
  if (field == "location") {
    erase_mode_member("initial_location");
  } else if (field == "orientation") {
    erase_mode_member("initial_orientation");
  } else if (field == "fail-fast" || field == "fail_fast") {
    run_config.erase("fail_fast");
  } else {
    return unknownFieldError(field);
  }
  return base::Ok();
}

std::unique_ptr<cli::Command> newTestConfigCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "config",
      .short_help = "View and edit a test's persisted run configuration",
      .long_help =
          "View and edit a test's persisted run configuration (run_config).\n"
          "\n"
          "Values set here apply to every future run of the test unless overridden on the\n"
          "command line (for example --fail-fast or --location).\n"
          "\n"
          "Supported fields:\n"
          "  fail-fast     true|false\n"
          "  location      lat,lng (e.g. 37.7749,-122.4194)\n"
          "  orientation   portrait|landscape",
      .example = "  tamso test config show login-flow\n"
                 "  tamso test config set login-flow fail-fast true\n"
                 "  tamso test config set login-flow location 37.7749,-122.4194\n"
                 "  tamso test config unset login-flow location",
  });
  // The exact argument counts of the three subcommands are what allow their handlers to use
  // args.at without checks: 1 for show, 3 for set and 2 for unset. Change a count together with
  // its handler.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "show <test-name|id>",
      .short_help = "Print the test's persisted run_config",
      .args = cli::ExactArgs(1),
      .run = runTestConfigShow,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "set <test-name|id> <field> <value>",
      .short_help = "Set a run_config field on the test",
      .args = cli::ExactArgs(3),
      .run = runTestConfigSet,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "unset <test-name|id> <field>",
      .short_help = "Clear a run_config field on the test",
      .args = cli::ExactArgs(2),
      .run = runTestConfigUnset,
  }));
  return cmd;
}

// Commands call the resolver through Services, so this assignment must run before one of the
// config subcommands does.
void setTestServices(Services& s) {
  s.resolveTestClient = resolveTestClientDefault;
}

}  // namespace tamso::cmd
