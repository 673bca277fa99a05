// test config, test var and test launch-var through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Starts the binary once per command against a fake service, then checks the exit code, the
// printed text, the requests the service logged and the state it holds afterwards. The fixture
// seeds one test with a run configuration and one without, and puts "test" in front of the
// arguments each case gives. Commands inside a case build on each other: a later expectation often
// depends on what an earlier command stored. Request counts add up over the case until the log is
// cleared, so a zero count near the end of a case covers the commands before it.
constexpr char kSettingsUpdate[] = "/api/v1/tests/update/{id}";
constexpr char kReplace[] = "/api/v1/variables/org_launch_env/test-attachments";

class TestSettingsE2E : public TamsoTest {
 protected:
  // Binding the library to the base class's service is sound here because a base is constructed
  // before the members of a derived class.
  TestSettingsE2E() : lib_(svc_) {
    defaults_ = {.args = {"test"}, .env = {{"TAMSO_API_KEY", "k"}}};
    // The nested execution_mode is there to be preserved: edits to fail-fast or orientation must
    // leave speed and retries as they were.
    id_ = lib_.AddTest({{"name", "Login"},
                        {"run_config", {{"retries", 2}, {"execution_mode", {{"speed", "fast"}}}}}});
    // With no run_config at all, this one reaches the paths where there is nothing to show or
    // unset.
    bare_ = lib_.AddTest({{"name", "Bare"}});
  }

  FakeTestLibrary lib_;
  std::string id_;
  std::string bare_;
};

TEST_F(TestSettingsE2E, ConfigSetSendsTheWholeEditedRunConfig) {
  // "1" is accepted as a boolean: the request carries true, while the message repeats the value as
  // typed.
  RunResult r = run({"config", "set", "Login", "fail-fast", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Set fail-fast = 1 on test " + id_));
  // The update carries the untouched fields too, plus the version the edit was based on, so the
  // service can refuse an edit made on an older one.
  json body = svc_.WaitForRequest("PUT", kSettingsUpdate)->Json();
  EXPECT_EQ(body,
            (json{{"run_config",
                   {{"fail_fast", true}, {"retries", 2}, {"execution_mode", {{"speed", "fast"}}}}},
                  {"expected_version", 1}}));

  // Addressed by id this time. The upper-case value is stored in lower case, under
  // initial_orientation inside execution_mode.
  RunResult o = run({"config", "set", id_, "orientation", "LANDSCAPE"});
  ASSERT_EQ(o.exit_code, 0) << o.Describe();
  EXPECT_THAT(o.err, HasSubstr("Set orientation = LANDSCAPE on test " + id_));
  EXPECT_EQ(lib_.Test(id_)["run_config"]["execution_mode"],
            (json{{"speed", "fast"}, {"initial_orientation", "landscape"}}));

  RunResult show = run({"config", "show", "Login"});
  ASSERT_EQ(show.exit_code, 0) << show.Describe();
  // Compared exactly, so sorted keys and two-space indents are part of the contract. fail_fast
  // comes from the first command and the orientation from the second.
  EXPECT_EQ(show.out,
            "{\n  \"execution_mode\": {\n    \"initial_orientation\": \"landscape\",\n"
            "    \"speed\": \"fast\"\n  },\n  \"fail_fast\": true,\n  \"retries\": 2\n}\n");
}

TEST_F(TestSettingsE2E, ConfigRefusalsSendNothing) {
  RunResult bad = run({"config", "set", "Login", "fail-fast", "yes"});
  EXPECT_EQ(bad.exit_code, 1) << bad.Describe();
  EXPECT_THAT(bad.err, HasSubstr("Error: fail-fast must be true or false, got \"yes\""));
  // Login does hold a speed, inside execution_mode, but that is not a field name the command
  // accepts.
  RunResult unknown = run({"config", "unset", "Login", "speed"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("unknown field \"speed\""));
  RunResult missing = run({"config", "show", "Nobody"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("test 'Nobody' not found"));
  EXPECT_THAT(missing.err, HasSubstr("Error: test not found"));
  // Covers all three refusals above, since nothing cleared the log between them.
  EXPECT_EQ(svc_.Count("PUT", kSettingsUpdate), 0u);
}

TEST_F(TestSettingsE2E, ConfigWithoutRunConfig) {
  RunResult show = run({"config", "show", "Bare"});
  ASSERT_EQ(show.exit_code, 0) << show.Describe();
  EXPECT_EQ(show.out, "{}\n");
  // "anything" is no known field, yet this succeeds: a test without run_config is answered before
  // the name matters, unlike "speed" on Login above.
  RunResult unset = run({"config", "unset", "Bare", "anything"});
  ASSERT_EQ(unset.exit_code, 0) << unset.Describe();
  EXPECT_THAT(unset.err, HasSubstr("Field anything is already unset (no run_config on test)"));
  EXPECT_EQ(svc_.Count("PUT", kSettingsUpdate), 0u);
}

TEST_F(TestSettingsE2E, ClearingTheLastFieldSendsAnEmptyRunConfig) {
  // Replaces the stored test, leaving exactly one field to clear and a known version to expect.
  lib_.SetTest(bare_, {{"name", "Bare"}, {"version", 1}, {"run_config", {{"fail_fast", true}}}});
  // The underscore spelling works as well as fail-fast, and the message repeats the spelling used.
  RunResult r = run({"config", "unset", "Bare", "fail_fast"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Cleared fail_fast on test " + bare_));
  // The emptied configuration goes out as {} and is not left out of the body, so the service
  // learns that the last field is gone.
  EXPECT_EQ(svc_.WaitForRequest("PUT", kSettingsUpdate)->Json(),
            (json{{"run_config", json::object()}, {"expected_version", 1}}));
}

// Another change lands between the read and the update: the update is
// refused for its version, and the edit is made again on what the service
// holds now, keeping the other change; one that never settles gives up.
TEST_F(TestSettingsE2E, AnEditMetByAnotherChangeIsMadeAgainOnIt) {
  struct Case {
    std::vector<std::string> args;
    json expected;  // the run configuration after the command
  };
  // Both expectations have retries at 3, a value only the other writer sets. A command that resent
  // its first edit would put 2 back.
  const Case cases[] = {
      {{"config", "set", "Login", "fail-fast", "true"},
       {{"retries", 3},
        {"execution_mode", {{"speed", "fast"}, {"initial_orientation", "landscape"}}},
        {"fail_fast", true}}},
      {{"config", "unset", "Login", "orientation"},
       {{"retries", 3}, {"execution_mode", {{"speed", "fast"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Puts the version back to 1 and the configuration to its start, because the previous round
    // changed both.
    lib_.SetTest(
        id_, {{"name", "Login"},
              {"version", 1},
              {"run_config",
               {{"retries", 2},
                {"execution_mode", {{"speed", "fast"}, {"initial_orientation", "landscape"}}}}}});
    // The gate below holds this counter by reference, so it has to be replaced before an update
    // arrives after the round ends. The next round and the block after the loop both do so before
    // running a command.
    std::atomic<int> updates{0};
    // The first update meets another writer's change of retries.
    lib_.GateUpdate(id_, [&] {
      // The post-increment gives 0 for the first update, which goes on to make the change, and 1
      // for the retry, which passes untouched.
      if (updates++ > 0) return;
      json other = lib_.Test(id_);
      // Moving the stored version to 2 makes the expected_version of 1 already in flight stale.
      other["version"] = 2;
      other["run_config"]["retries"] = 3;
      lib_.SetTest(id_, other);
    });
    // Drops the previous round's updates, so the exact count of two below belongs to this command.
    svc_.ClearLog();
    RunResult r = run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(lib_.Test(id_)["run_config"], c.expected);
    std::vector<RecordedRequest> sent = svc_.Requests("PUT", kSettingsUpdate);
    ASSERT_EQ(sent.size(), 2u) << svc_.Describe();
    EXPECT_EQ(sent[0].Json()["expected_version"], 1);
    EXPECT_EQ(sent[1].Json()["expected_version"], 2);
  }

  // A test that changes before every update: the command stops, saying so.
  lib_.GateUpdate(id_, [&] {
    json other = lib_.Test(id_);
    // The version moves on at each attempt, so whatever version the command has just read is stale
    // by the time its update is judged.
    other["version"] = other["version"].get<int>() + 1;
    lib_.SetTest(id_, other);
  });
  svc_.ClearLog();
  RunResult busy = run({"config", "set", "Login", "fail-fast", "false"});
  EXPECT_EQ(busy.exit_code, 1) << busy.Describe();
  EXPECT_THAT(busy.err, HasSubstr("update test: "));
  EXPECT_THAT(busy.err, Not(HasSubstr("✓ Set")));
  // Five updates are sent before the command gives up, so this number changes with the retry
  // limit.
  EXPECT_EQ(svc_.Count("PUT", kSettingsUpdate), 5u) << svc_.Describe();
}

TEST_F(TestSettingsE2E, AChangeToANameSeveralTestsCarryIsRefused) {
  std::string a = lib_.AddTest({{"name", "Twin"}});
  std::string b = lib_.AddTest({{"name", "Twin"}});
  RunResult r = run({"config", "set", "Twin", "fail-fast", "true"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("multiple tests named \"Twin\" found"));
  // Both ids are listed, which lets the user repeat the command with one of them.
  EXPECT_THAT(r.err, HasSubstr("  - " + a));
  EXPECT_THAT(r.err, HasSubstr("  - " + b));
  EXPECT_EQ(svc_.Count("PUT", kSettingsUpdate), 0u);
  // Reading still takes the first, as the reference rule says.
  EXPECT_EQ(run({"config", "show", "Twin"}).exit_code, 0);
}

TEST_F(TestSettingsE2E, VarSetListGetRenameDeleteClear) {
  RunResult add = run({"var", "set", "Login", "password=my secret"});
  ASSERT_EQ(add.exit_code, 0) << add.Describe();
  EXPECT_THAT(
      add.err,
      HasSubstr("Added 'password' for test 'Login' (use as {{password}} in step descriptions)"));
  auto sent = svc_.WaitForRequest("POST", "/api/v1/variables/custom/add")->Json();
  EXPECT_EQ(sent["variable_value"], "my secret");
  EXPECT_EQ(sent["test_uid"], id_);

  // The first "=" ends the name, leaving "a=b" as the value. The later set of url reports an
  // update, which shows that the name was stored as url.
  ASSERT_EQ(run({"var", "set", "Login", "url=a=b"}).exit_code, 0);
  // Without "=" the variable is still created, holding no value, and is shown as (empty) by list
  // and get.
  ASSERT_EQ(run({"var", "set", "Login", "otp-code"}).exit_code, 0);
  RunResult update = run({"var", "set", "Login", "url=c"});
  ASSERT_EQ(update.exit_code, 0) << update.Describe();
  EXPECT_THAT(update.err, HasSubstr("Updated 'url' for test 'Login'"));

  RunResult list = run({"var", "list", "Login"});
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  // password, url and otp-code make three; setting url a second time added no row.
  EXPECT_THAT(list.err, HasSubstr("Variables for 'Login' (3)"));
  EXPECT_THAT(list.err, HasSubstr("{{otp-code}}"));
  EXPECT_THAT(list.err, HasSubstr("(empty)"));

  RunResult get = run({"var", "get", "Login", "otp-code"});
  EXPECT_EQ(get.out, "(empty)\n");
  // The value goes to stdout by itself, so a script can capture it.
  RunResult quiet = run({"-q", "var", "get", "Login", "url"});
  EXPECT_EQ(quiet.out, "c\n");
  RunResult quiet_list = run({"-q", "var", "list", "Login"});
  EXPECT_THAT(quiet_list.err, Not(HasSubstr("Variables for")));

  RunResult renamed = run({"var", "rename", "Login", "url", "base_url"});
  ASSERT_EQ(renamed.exit_code, 0) << renamed.Describe();
  EXPECT_THAT(renamed.err, HasSubstr("Renamed 'url' to 'base_url' on test 'Login'"));
  RunResult gone = run({"var", "get", "Login", "url"});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_THAT(gone.err, HasSubstr("Variable 'url' not found on test 'Login'"));
  EXPECT_THAT(gone.err, HasSubstr("Error: variable not found"));

  // Deleting an unknown name still sends the request and succeeds, whereas get on a missing name
  // fails.
  RunResult del = run({"var", "delete", "Login", "never-there"});
  ASSERT_EQ(del.exit_code, 0) << del.Describe();
  EXPECT_EQ(
      svc_.WaitForRequest("DELETE", "/api/v1/variables/custom/delete")->Query("variable_name"),
      "never-there");

  // The question needs a terminal, hence the pty. Its text is then read from out, not err.
  RunResult declined = run({"var", "clear", "Login"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  ASSERT_EQ(declined.exit_code, 0) << declined.Describe();
  EXPECT_THAT(declined.out, HasSubstr("This will delete ALL variables for test 'Login'"));
  EXPECT_THAT(declined.out, HasSubstr("Cancelled"));
  // With no terminal to ask on, the command fails and points to --force instead of assuming an
  // answer.
  RunResult unanswered = run({"var", "clear", "Login"});
  EXPECT_EQ(unanswered.exit_code, 1) << unanswered.Describe();
  EXPECT_THAT(unanswered.err, HasSubstr("--force"));
  // Neither the declined nor the unanswered run may have reached the service.
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/variables/custom/delete_all"), 0u);
  RunResult cleared = run({"var", "clear", "Login", "--force"});
  ASSERT_EQ(cleared.exit_code, 0) << cleared.Describe();
  EXPECT_THAT(cleared.err, HasSubstr("Cleared all variables for test 'Login'"));
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/variables/custom/delete_all"), 1u);
}

TEST_F(TestSettingsE2E, VarNamesAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {{"set", "Login", "=x"}, "Variable name cannot be empty", "empty variable name"},
      {{"set", "Login", "a--b=1"},
       "Invalid variable name 'a--b': must use letters, numbers, hyphens, or underscores",
       "invalid variable name"},
      {{"set", "Login", "user name=1"},
       "Invalid variable name 'user name'",
       "invalid variable name"},
      {{"rename", "Login", "x", "_x"}, "Invalid new name '_x'", "invalid variable name"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "var");
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.line));
    EXPECT_THAT(r.err, HasSubstr(std::string("Error: ") + c.error));
  }
  // Not even the lookup of Login is made, so a bad name is reported whether or not the test
  // exists.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_simple_tests"), 0u);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/variables/custom/read_variables"), 0u);
}

TEST_F(TestSettingsE2E, LaunchVarAttachDetachSetAndList) {
  lib_.AddLaunchVariable("lv-1", "API_URL");
  lib_.AddLaunchVariable("lv-2", "TOKEN");
  lib_.AddLaunchVariable("API_URL", "SHADOW");  // an id equal to a key's text
  lib_.SetAttachments(id_, {"lv-2"});

  // TOKEN resolves to lv-2, which is attached already and is not added twice. One existing plus
  // two new gives the three reported.
  RunResult attach = run({"launch-var", "attach", "Login", "TOKEN", "API_URL", "lv-1"});
  ASSERT_EQ(attach.exit_code, 0) << attach.Describe();
  EXPECT_THAT(attach.err, HasSubstr("Attached 3 variable(s); test now has 3 attachment(s)"));
  // The request replaces the whole list, so the existing attachment has to be sent along with the
  // new ones.
  json body = svc_.WaitForRequest("PUT", kReplace)->Json();
  EXPECT_EQ(body["test_id"], id_);
  // "API_URL" is an id of the organisation, which wins over the key.
  EXPECT_EQ(body["env_var_ids"], (json{"lv-2", "API_URL", "lv-1"}));

  const std::string lines =
      "  TOKEN                             lv-2\n"
      "  SHADOW                            API_URL\n"
      "  API_URL                           lv-1\n";
  for (const char* group : {"launch-var", "launch-vars", "launch-variable"}) {
    RunResult listed = run({"-q", group, "list", "Login"});
    ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
    EXPECT_EQ(listed.out, lines) << group;
  }

  // Keys match by exact case, so api_url does not find API_URL.
  RunResult unknown = run({"launch-var", "detach", "Login", "api_url"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err,
              HasSubstr("launch variable \"api_url\" not found in this org (run `tamso global "
                        "launch-var list` to see available)"));
  RunResult detach = run({"launch-var", "detach", "Login", "TOKEN"});
  ASSERT_EQ(detach.exit_code, 0) << detach.Describe();
  EXPECT_THAT(detach.err, HasSubstr("Detached TOKEN; test now has 2 attachment(s)"));

  // Naming no variables is a valid set and detaches everything.
  RunResult cleared = run({"launch-var", "set", "Login"});
  ASSERT_EQ(cleared.exit_code, 0) << cleared.Describe();
  EXPECT_THAT(cleared.err, HasSubstr("Test now has 0 attachment(s)"));
  // Attach sent its own replacement earlier, so the last request is the one to look at.
  EXPECT_EQ(svc_.Requests("PUT", kReplace).back().Json()["env_var_ids"], json::array());
  RunResult none = run({"launch-var", "list", "Login"});
  EXPECT_THAT(none.err, HasSubstr("No launch variables attached to test " + id_));
}

}  // namespace
}  // namespace tamso::harness
