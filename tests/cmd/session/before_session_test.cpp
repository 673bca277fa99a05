// The before-session runtime and how its values reach a session start and the
// auth-bypass deep link.
#include "cmd/session/before_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/context.h"
#include "beforesession/values_file.h"
#include "cmd/kit/services.h"
#include "device/start_session.h"
#include "device/worker_request.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using ::testing::ElementsAre;

// Leaving out the timeout means the script has none authored, which is not the same input as zero.
config::AuthoredBeforeScript Script(std::string path, std::optional<int64_t> timeout = {}) {
  return {std::move(path), timeout};
}

config::AuthoredAuthBypass Bypass(std::vector<std::string> vars, std::optional<std::string> link) {
  return {std::move(vars), std::move(link)};
}

class BeforeSessionRuntimeTest : public ::testing::Test {
 protected:
  // Empties both runtimes after each test. s_ is const, but its accessors give access to state
  // that can still be reset.
  ~BeforeSessionRuntimeTest() override {
    s_.devBeforeSession().reset();
    s_.devAuthBypass().reset();
  }
  // The runtimes of these services only.
  const Services s_ = defaultServices();
  // A runtime that holds values as a finished run would.
  void WithValues(sessionValues values) {
    // Initialising comes first because it creates the runtime that RestoreValues fills. The script
    // "seed.sh" is never run here.
    initDevBeforeSession(s_, Script("seed.sh"), "/repo");
    s_.devBeforeSession()->RestoreValues(values);
  }
};

TEST_F(BeforeSessionRuntimeTest, LaunchEnvironmentFromTheValues) {
  device::StartSessionOptions opts;
  opts.LaunchEnv = {{"SHARED", "explicit"}};
  // The padded " TOKEN " must still match the script's value TOKEN. SHARED is both an explicit
  // entry and a script value, and the other two have no script value.
  opts.LaunchVars = {"ORG_ONLY", " TOKEN ", "SHARED", "id-7"};
  // Without script values the options come back as they were, with even the spaces in " TOKEN "
  // kept.
  device::StartSessionOptions unchanged = applyBeforeSessionLaunchEnv(opts, std::nullopt);
  EXPECT_EQ(unchanged.LaunchEnv, opts.LaunchEnv);
  EXPECT_EQ(unchanged.LaunchVars, opts.LaunchVars);

  device::StartSessionOptions out =
      applyBeforeSessionLaunchEnv(opts, sessionValues{{"TOKEN", "t"}, {"SHARED", "script"}});
  // An explicit launch entry beats the script, so SHARED stays "explicit" while TOKEN is added.
  EXPECT_EQ(out.LaunchEnv,
            (std::map<std::string, std::string>{{"SHARED", "explicit"}, {"TOKEN", "t"}}));
  // A name that the script supplied is taken out of LaunchVars so that it has one source only.
  // This holds for SHARED too, although its explicit value won.
  EXPECT_THAT(out.LaunchVars, ElementsAre("ORG_ONLY", "id-7"));
}

TEST_F(BeforeSessionRuntimeTest, DeepLinkPlaceholders) {
  // Names are listed once, in order of first use. "${1X}" is skipped because a name cannot begin
  // with a digit, and "${C" because it is never closed.
  EXPECT_THAT(deepLinkPlaceholders("a://x?${A}&${B}&${A}&${1X}&${C"), ElementsAre("A", "B"));
  EXPECT_TRUE(deepLinkPlaceholders("plain").empty());
}

// The placeholders of one link must all come from the script or all from the organization's launch
// variables. With A and B in the link, values for both pass and values for neither pass, but a
// value for A alone is an error.
TEST_F(BeforeSessionRuntimeTest, DeepLinkValueSources) {
  sessionValues both{{"A", "1"}, {"B", "2"}};
  sessionValues first{{"A", "1"}};
  // Without an auth bypass nothing is checked.
  EXPECT_TRUE(validateDeepLinkResolution(s_, first).ok());
  initDevAuthBypass(s_, Bypass({}, "app://l?a=${A}&b=${B}&again=${A}"));
  EXPECT_TRUE(validateDeepLinkResolution(s_, both).ok());
  // No values at all and values that match no placeholder are treated alike: A and B are both left
  // to the launch variables.
  EXPECT_TRUE(validateDeepLinkResolution(s_, std::nullopt).ok());
  EXPECT_TRUE(validateDeepLinkResolution(s_, sessionValues{{"OTHER", "x"}}).ok());
  base::Status mixed = validateDeepLinkResolution(s_, first);
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.error().text(),
            "session.auth_bypass.deep_link mixes value sources: A come from session.before_script "
            "but B must resolve from org launch variables. Print every placeholder from the "
            "script, or none of them");
}

TEST_F(BeforeSessionRuntimeTest, FillingTheDeepLink) {
  // No runtime exists yet, so there is nothing to fill in and the link is returned as it is.
  EXPECT_EQ(applySessionValuesToDeepLink(s_, "app://x?t=${T}"), "app://x?t=${T}");
  WithValues({{"T", "tok"}, {"U", "${T}"}});
  // Every occurrence of ${T} is filled, and ${ORG} stays in place because the script gave no value
  // for it.
  EXPECT_EQ(applySessionValuesToDeepLink(s_, "app://x?t=${T}&t2=${T}&o=${ORG}"),
            "app://x?t=tok&t2=tok&o=${ORG}");
}

// Initialising compares the effective settings, which are the trimmed script path, the timeout and
// the repository root. If they match, the runtime and its values are kept; if one differs, a new
// pending runtime takes its place. Each step below builds on the state left by the one before.
TEST_F(BeforeSessionRuntimeTest, InitialisingAgainKeepsOrReplacesTheRuntime) {
  WithValues({{"K", "v"}});
  // The path is trimmed, and 120 equals what an unset timeout comes to, so the values survive.
  initDevBeforeSession(s_, Script("  seed.sh ", 120), "/repo");  // same effective settings
  ASSERT_TRUE(s_.devBeforeSession());
  EXPECT_EQ(s_.devBeforeSession()->Status().state, "ready");
  EXPECT_THAT(s_.devBeforeSession()->Status().keys, ElementsAre("K"));
  // A negative timeout falls back to the same default, so -3 changes nothing either.
  initDevBeforeSession(s_, Script("seed.sh", -3), "/repo");
  EXPECT_EQ(s_.devBeforeSession()->Status().state, "ready");
  // 30 is a real change of timeout. The old values are dropped, since they belong to a run under
  // other settings.
  initDevBeforeSession(s_, Script("seed.sh", 30), "/repo");
  EXPECT_EQ(s_.devBeforeSession()->Status().state, "pending");
  EXPECT_FALSE(s_.devBeforeSession()->Values());
  initDevBeforeSession(s_, Script("seed.sh", 30), "/other");
  // The script and timeout are equal, so only the root "/other" makes this differ.
  EXPECT_FALSE(s_.devBeforeSession()->matchesConfig(Script("seed.sh", 30), "/repo"));
  // A blank script path means no script is configured, and the existing runtime is removed.
  initDevBeforeSession(s_, Script("  "), "/repo");
  EXPECT_FALSE(s_.devBeforeSession());
}

TEST_F(BeforeSessionRuntimeTest, ARunRecordsItsOutcome) {
  harness::TempWorktree repo;
  // The script prints B before A, while the status lists its keys in sorted order.
  repo.Write("ok.sh", "#!/bin/sh\necho B=2\necho A=1\n");
  repo.Write("bad.sh", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(::chmod(repo.Path("ok.sh").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(repo.Path("bad.sh").c_str(), 0755), 0);
  initDevBeforeSession(s_, Script("ok.sh"), repo.root());
  ASSERT_TRUE(s_.devBeforeSession()->Run(base::Background()).ok());
  beforeSessionStatus ready = s_.devBeforeSession()->Status();
  EXPECT_EQ(ready.script, "ok.sh");
  EXPECT_THAT(ready.keys, ElementsAre("A", "B"));
  EXPECT_EQ(ready.state, "ready");
  EXPECT_EQ(ready.error, "");

  // Another script is another setting, so the keys of the successful run do not carry over into
  // this one.
  initDevBeforeSession(s_, Script("bad.sh"), repo.root());
  base::Status failed = s_.devBeforeSession()->Run(base::Background());
  ASSERT_FALSE(failed.ok());
  // A failed run both returns its error and records it, so a later status call can still report
  // the script's name and exit code 4.
  beforeSessionStatus status = s_.devBeforeSession()->Status();
  EXPECT_EQ(status.state, "failed");
  EXPECT_EQ(status.error, "session.before_script \"bad.sh\" failed (exit 4)");
  EXPECT_TRUE(status.keys.empty());
}

TEST_F(BeforeSessionRuntimeTest, PreparingAStart) {
  harness::TempWorktree repo;
  repo.Write("seed.sh", "#!/bin/sh\necho TOKEN=t\n");
  ASSERT_EQ(::chmod(repo.Path("seed.sh").c_str(), 0755), 0);
  config::AuthoredSession session;
  session.BeforeScript = Script("seed.sh");
  // LOGIN is listed twice to test that duplicates are dropped, and TOKEN is also printed by the
  // script, so both sources offer it.
  session.AuthBypass = Bypass({"LOGIN", "TOKEN", "LOGIN"}, std::nullopt);
  initDevSession(s_, repo.root(), session);
  device::StartSessionOptions opts;
  opts.LaunchVars = {"EXISTING"};
  // Nothing has run the script so far; preparing the start does it. The bypass's names are merged
  // into LaunchVars and the script's values are applied, which moves TOKEN into LaunchEnv.
  base::Result<device::StartSessionOptions> out =
      prepareSessionStartOptions(s_, base::Background(), opts);
  ASSERT_TRUE(out.ok()) << out.error().text();
  // The bypass's variables are added once each; the script's TOKEN replaces its own.
  EXPECT_THAT(out->LaunchVars, ElementsAre("EXISTING", "LOGIN"));
  EXPECT_EQ(out->LaunchEnv, (std::map<std::string, std::string>{{"TOKEN", "t"}}));

  // Remembered per session, and read back by a later process.
  rememberBeforeSessionBootValues(s_, repo.root(), "s-1");
  // Dropping the runtime loses the values in memory, so whatever is read back below must come from
  // what was saved for this root and session.
  s_.devBeforeSession().reset();
  // Hydrating fills an existing runtime, so a new one has to be set up first. It then becomes
  // "ready" without another run of the script.
  initDevBeforeSession(s_, Script("seed.sh"), repo.root());
  ASSERT_TRUE(hydrateBeforeSessionForRefresh(s_, repo.root(), "s-1").ok());
  EXPECT_EQ(s_.devBeforeSession()->Values(), (sessionValues{{"TOKEN", "t"}}));
  EXPECT_EQ(s_.devBeforeSession()->Status().state, "ready");
}

// A blank link with no variables creates no runtime. Variables alone are "configured" because no
// link has to be opened, while a link starts as "pending" until an attempt is recorded.
TEST_F(BeforeSessionRuntimeTest, AuthBypassSettings) {
  initDevAuthBypass(s_, Bypass({}, "  "));
  EXPECT_FALSE(s_.devAuthBypass());
  initDevAuthBypass(s_, Bypass({"A"}, std::nullopt));
  ASSERT_TRUE(s_.devAuthBypass());
  EXPECT_EQ(s_.devAuthBypass()->State(), "configured");
  initDevAuthBypass(s_, Bypass({"A"}, "app://x"));
  EXPECT_EQ(s_.devAuthBypass()->State(), "pending");
}

TEST_F(BeforeSessionRuntimeTest, AuthBypassStateSurvivesTheSameSettingsAndResetsOnNewOnes) {
  initDevAuthBypass(s_, Bypass({"A", "B"}, " app://x "));
  // The error text is trimmed when it is stored, as the status below shows.
  s_.devAuthBypass()->setAttemptState("failed", " auth bypass deep link failed to open ");
  authBypassStatus st = s_.devAuthBypass()->Status();
  EXPECT_TRUE(st.configured);
  EXPECT_EQ(st.launch_vars, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(st.deep_link_configured);
  EXPECT_EQ(st.state, "failed");
  EXPECT_EQ(st.error, "auth bypass deep link failed to open");

  initDevAuthBypass(s_, Bypass({"A", "B"}, "app://x"));  // the deep links match once trimmed
  EXPECT_EQ(s_.devAuthBypass()->State(), "failed");
  initDevAuthBypass(s_, Bypass({"B", "A"}, "app://x"));  // another order is another setting
  // The new runtime starts over, so the recorded failure and its error text are both gone.
  EXPECT_EQ(s_.devAuthBypass()->State(), "pending");
  EXPECT_EQ(s_.devAuthBypass()->Status().error, "");
  // A runtime that exists never matches absent settings.
  EXPECT_FALSE(s_.devAuthBypass()->matchesConfig(std::nullopt));
  EXPECT_FALSE(authoredAuthBypassConfigured(Bypass({}, " ")));
  EXPECT_TRUE(authoredAuthBypassConfigured(Bypass({"A"}, std::nullopt)));
}

TEST(AuthBypassPublicErrorTest, FixedTextsNeverTheAnswerOrTheLink) {
  // The cancellation is recognised through the wrapping, so callers may add context to the error
  // first.
  EXPECT_EQ(authBypassPublicError(base::Error::Wrap("open", base::Canceled())),
            "auth bypass deep link request was cancelled");
  EXPECT_EQ(authBypassPublicError(base::DeadlineExceeded()),
            "auth bypass deep link request timed out");
  // Of the worker's answer only the status number 500 is passed on. The path and the body, which
  // holds a token here, are left out.
  EXPECT_EQ(authBypassPublicError(base::Error::Wrap(
                "request",
                base::Error::Of(device::WorkerHTTPError{500, "/open_url", "secret token t0k"}))),
            "auth bypass deep link failed to open (worker status 500)");
  // An error of an unknown kind gets a general text, because its own words may contain the link
  // with its token.
  EXPECT_EQ(authBypassPublicError(base::Error("app://login?token=t0k refused")),
            "auth bypass deep link failed to open");
}

}  // namespace
}  // namespace tamso::cmd
