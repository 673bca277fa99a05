/*
 * Checks the telemetry events that one command line produces and the settings that switch
 * telemetry off. The fixture builds a small command tree under a temporary home directory, and its
 * flusher collects payloads in batches_. A test may replace handler_, then calls run, which starts
 * the recording, calls the handler and completes the recording from the returned status. The test
 * then reads the started event and the completed or failed event that follows it from batches_ or
 * through completion.
 */
#include "analytics/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/scoped_env.h"
#include "base/uuid.h"
#include "commandanalytics/commandanalytics.h"
#include "support/temp_dirs.h"
#include "ui/ui.h"

namespace tamso::analytics {
namespace {

using auth::testing::ScopedEnv;
using base::json::Value;

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() {
    // This is the identity the events are expected to carry, with the blanks around the
    // organization's ID removed.
    home_.Write(".tamso/credentials.json",
                R"({"api_key": "key-1", "org_id": " org-1 ", "user_id": "user-1",
                    "auth_method": "api_key"})",
                0600);
    root_.PersistentFlags().Bool("json", false, "json");
    // The lambda looks up handler_ when the command runs, not now, so a test can still replace it
    // after the fixture is built.
    sub_ =
        &root_.AddCommand({.use = "sub <name>", .run = [this](cli::Command& cmd, const auto& args) {
                             return handler_(cmd, args);
                           }});
  }

  // Runs the command line through the telemetry wrapper, recording into batches_.
  base::Status run(std::vector<std::string> args) {
    // The command's own handler is set aside so that the replacement can call it. The replacement
    // refers to this local by reference, which holds because Execute returns before run does; each
    // test calls run once.
    cli::Handler original = sub_->spec().run;
    sub_->spec().run = [&](cli::Command& cmd, const std::vector<std::string>& a) {
      auto rec = NewWithFlusher({.Version = " v1.2.3 ", .Commit = "abc", .Date = ""},
                                [this](TelemetryPayload p) { batches_.push_back(std::move(p)); });
      auto run = rec->StartCommand(&cmd, a);
      // The run has to be in the context before the handler is called, since SetCommandCompletion
      // gets nothing but that context to find it by.
      cmd.SetContext(ContextWithCommandRun(cmd.Context(), run));
      ui::SetOutputObserver(
          [run](std::string_view l, std::string_view m) { run->ObserveOutput(l, m); });
      base::Status st = original(cmd, a);
      // The observer is set through a free function and not on the command, so it is taken off
      // here; otherwise output printed later would still reach this run.
      ui::SetOutputObserver(nullptr);
      commandanalytics::completeCommandAnalytics(*run, st, false);
      return st;
    };
    return root_.Execute(args).status;
  }
  const Value::object_t& completion() {
    // Expects one batch of two events and returns the properties of the second. A failed
    // expectation does not stop the test, so the elements are read with at, which throws on a
    // missing one. The result is kept in props_ so that the returned reference stays valid after
    // the call.
    EXPECT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_.at(0).events.size(), 2u);
    return props_ = Value(batches_.at(0).events.at(1).properties).get<Value::object_t>();
  }

  // Declared before env_home_, which takes its path. Members are destroyed in reverse order, so
  // the directory also outlives the variable that points to it.
  harness::TempDir home_{"recorder-home-"};
  ScopedEnv env_home_{"HOME", home_.path()};
  ScopedEnv env_key_{"TAMSO_API_KEY", std::nullopt};
  ScopedEnv env_ci_{"CI", std::nullopt};
  ScopedEnv env_gha_{"GITHUB_ACTIONS", std::nullopt};
  cli::Command root_{{.use = "tamso"}};
  cli::Command* sub_ = nullptr;
  std::function<base::Status(cli::Command&, const std::vector<std::string>&)> handler_ =
      [](cli::Command&, const auto&) { return base::Ok(); };
  std::vector<TelemetryPayload> batches_;
  Value::object_t props_;
};

TEST_F(RecorderTest, SuccessfulRunHasStartedAndCompletedEvents) {
  ASSERT_TRUE(run({"sub", "--json"}).ok());
  ASSERT_EQ(batches_.size(), 1u);
  const auto& events = batches_[0].events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "cli_command_started");
  EXPECT_EQ(events[1].event, "cli_command_completed");
  const auto& started = events[0].properties;
  EXPECT_EQ(started.at("command"), "tamso sub");
  EXPECT_EQ(started.at("command_use"), "sub <name>");
  EXPECT_TRUE(base::IsCanonicalUUID(started.at("command_id").get<std::string>()));
  EXPECT_EQ(started.at("positional_count"), 0);
  // Without arguments the property is left out, not sent as false; the next test passes "x" and
  // expects true.
  EXPECT_FALSE(started.contains("positional_args_present"));
  EXPECT_EQ(started.at("flag_names"), Value::array({"json"}));
  EXPECT_EQ(started.at("cli_version"), "v1.2.3");
  EXPECT_EQ(started.at("cli_commit"), "abc");
  // An empty build date is left out, while the version given as " v1.2.3 " is sent trimmed.
  EXPECT_FALSE(started.contains("cli_build_date"));
  EXPECT_EQ(started.at("os"), "linux");
  EXPECT_EQ(started.at("service"), "tamso-cli");
  EXPECT_EQ(started.at("user_id"), "user-1");
  EXPECT_EQ(started.at("org_id"), "org-1");
  EXPECT_EQ(started.at("auth_method"), "api_key");
  EXPECT_EQ(started.at("client_instance_id").get<std::string>().size(), 32u);
  EXPECT_FALSE(started.contains("exit_code"));
  const auto& done = events[1].properties;
  // The shared command_id is what ties the two events of a run together.
  EXPECT_EQ(done.at("command_id"), started.at("command_id"));
  EXPECT_EQ(done.at("exit_code"), 0);
  EXPECT_TRUE(done.at("duration_ms").is_number_integer());
  EXPECT_FALSE(done.contains("error"));
}

TEST_F(RecorderTest, AttachedCompletionKeepsTheOutcomeExitCode) {
  handler_ = [](cli::Command& cmd, const auto&) {
    SetCommandCompletion(cmd.Context(), {.ExitCode = 1,
                                         .Domain = " skill_install ",
                                         .DomainStatus = "installing",
                                         .Properties = {{"a", 1}, {"b", "x"}}});
    // The second call is merged into the first. It names no domain, so "skill_install" stays; its
    // status replaces "installing"; and of the properties, a becomes 2 while b keeps "x".
    SetCommandCompletion(cmd.Context(), {.DomainStatus = "cancelled", .Properties = {{"a", 2}}});
    return base::Ok();
  };
  ASSERT_TRUE(run({"sub", "x"}).ok());
  const auto& p = completion();
  EXPECT_EQ(batches_[0].events[1].event, "cli_command_completed");
  // The handler returned success, so 0 is reported and the attached exit code 1 is not used.
  EXPECT_EQ(p.at("exit_code"), 0);
  EXPECT_EQ(p.at("domain"), "skill_install");
  EXPECT_EQ(p.at("domain_status"), "cancelled");
  EXPECT_EQ(p.at("a"), 2);
  EXPECT_EQ(p.at("b"), "x");
  EXPECT_EQ(p.at("positional_args_present"), true);
}

TEST_F(RecorderTest, CompletedErrorIsACompletionWithItsExitCode) {
  handler_ = [](cli::Command&, const auto&) -> base::Status {
    // Models a command that did its work and has a bad result to report. The caller still gets the
    // error and its text, but the event counts as completed, with exit code 3 and no error
    // properties.
    return CompletedWithExitCode(base::Error("tests failed"),
                                 {.ExitCode = 3, .Domain = "test_run", .DomainStatus = "failed"});
  };
  base::Status st = run({"sub"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "tests failed");
  const auto& p = completion();
  EXPECT_EQ(batches_[0].events[1].event, "cli_command_completed");
  EXPECT_EQ(p.at("exit_code"), 3);
  EXPECT_EQ(p.at("domain"), "test_run");
  EXPECT_FALSE(p.contains("error_message"));
  EXPECT_FALSE(p.contains("error"));
  // With no error to wrap, a stock text is used.
  EXPECT_EQ(CompletedWithExitCode(std::nullopt, {}).text(), "command completed with non-zero exit");
}

TEST_F(RecorderTest, SafeDiagnosticReplacesTheTextAndTheTail) {
  handler_ = [](cli::Command&, const auto&) -> base::Status {
    // Printed so that there is output to hold back: the diagnostic replaces the error's text,
    // which contains a path, and also keeps output_tail out of the event. The run still counts as
    // failed, with exit code 1.
    ui::PrintError("secret details");
    return WithSafeDiagnostic(base::Error("bad /home/x"),
                              "project configuration could not be used");
  };
  ASSERT_FALSE(run({"sub"}).ok());
  const auto& p = completion();
  EXPECT_EQ(batches_[0].events[1].event, "cli_command_failed");
  EXPECT_EQ(p.at("error"), true);
  EXPECT_EQ(p.at("exit_code"), 1);
  EXPECT_EQ(p.at("error_message"), "project configuration could not be used");
  EXPECT_FALSE(p.contains("output_tail"));
}

TEST_F(RecorderTest, FailureKeepsTheLast20OutputLinesScrubbed) {
  handler_ = [](cli::Command&, const auto& args) -> base::Status {
    for (int i = 0; i < 25; ++i)
      ui::PrintError("line " + std::to_string(i) + " " + args[0]);
    ui::PrintWarning("   ");
    return base::Error("failed for " + args[0]);
  };
  ASSERT_FALSE(run({"sub", "secret-name"}).ok());
  const auto& p = completion();
  // The command's argument "secret-name" is replaced both in the error text and in the output
  // lines.
  EXPECT_EQ(p.at("error_message"), "failed for <command-input>");
  const Value& tail = p.at("output_tail");
  ASSERT_EQ(tail.size(), 20u);
  EXPECT_EQ(tail[0].at("level"), "error");
  EXPECT_EQ(tail[0].at("message"), "line 5 <command-input>");
  EXPECT_EQ(tail[19].at("message"), "line 24 <command-input>");
  EXPECT_TRUE(tail[19].at("offset_ms").is_number_integer());
}

TEST(TelemetryOptOut, Variables) {
  struct Case {
    const char* disabled;
    const char* dnt;
    std::string name;
    const char* test_var;
    bool off;
  };
  // A null pointer stands for a variable that is not set. Either variable alone is enough to
  // switch telemetry off; "yes", "0" and "false" do not. A program name ending in ".test" switches
  // it off with no variable set, but "cmd.TEST" does not, and with TAMSO_ANALYTICS_TEST at "true"
  // the name "cmd.test.exe" leaves it on.
  const Case cases[] = {
      {nullptr, nullptr, "tamso", nullptr, false},
      {nullptr, "1", "tamso", nullptr, true},
      {" true ", nullptr, "tamso", nullptr, true},
      {nullptr, "yes", "tamso", nullptr, false},
      {"0", "false", "tamso", nullptr, false},
      {nullptr, nullptr, "/bin/cmd.test", nullptr, true},
      {nullptr, nullptr, "cmd.test.exe", "true", false},
      {nullptr, nullptr, "cmd.TEST", nullptr, false},
  };
  for (const Case& c : cases) {
    ScopedEnv a("TAMSO_TELEMETRY_DISABLED",
                c.disabled ? std::optional<std::string>(c.disabled) : std::nullopt);
    ScopedEnv b("DO_NOT_TRACK", c.dnt ? std::optional<std::string>(c.dnt) : std::nullopt);
    ScopedEnv t("TAMSO_ANALYTICS_TEST",
                c.test_var ? std::optional<std::string>(c.test_var) : std::nullopt);
    EXPECT_EQ(TelemetryDisabledByEnv(c.name), c.off)
        << (c.disabled ? c.disabled : "-") << " " << (c.dnt ? c.dnt : "-") << " " << c.name;
  }
}

TEST(TelemetryOptOut, DisabledRecorderReadsNoIdentity) {
  harness::TempDir home("recorder-off-");
  ScopedEnv h("HOME", home.path());
  ScopedEnv d("DO_NOT_TRACK", "1");
  auto rec = NewFromEnv({});
  EXPECT_FALSE(rec->Enabled());
  cli::Command cmd({.use = "x"});
  // A disabled recorder gives no run, so a caller has to expect null from StartCommand.
  EXPECT_EQ(rec->StartCommand(&cmd, {}), nullptr);
  // Checks that neither building the recorder nor starting a command created the settings
  // directory in the home directory.
  EXPECT_FALSE(home.Exists(".tamso"));
  // Outside a run nothing happens.
  SetCommandCompletion(base::Background(), {.Domain = "x"});
  EXPECT_FALSE(NewWithFlusher({}, nullptr)->Enabled());
}

}  // namespace
}  // namespace tamso::analytics
