// The server's authentication state from real credential files, the message
// of a refused call, and the reuse of a pending device authorization.
#include "mcp/auth_state.h"

#include <gtest/gtest.h>

#include <chrono>

#include "auth/manager.h"
#include "base/clock.h"
#include "base/json/codec.h"
#include "mcp_fixture.h"

namespace tamso::mcp {
namespace {

using harness::TempDir;

// The fake clock is set to this instant, so the token lifetimes below do not depend on when the
// test runs.
constexpr int64_t kNow = 1767225600;  // 2026-01-01T00:00:00Z

// Gives a timestamp relative to kNow; a negative offset lies in the past. An offset of 3600 is one
// o'clock on the same day.
std::string expiry(int64_t offset_seconds) {
  return base::FormatRFC3339(base::Time::FromUnix(kNow + offset_seconds));
}

// One row of inputs and the expected outcome. An empty file string means the file is not written,
// which is a different case from a file with unreadable content.
struct AuthCase {
  std::string name;
  std::string credentials;                 // credentials.json; empty: none
  std::string cloud;                       // cloud-runtime.json; empty: none
  // No value means the variable is unset. A row that gives a string tests the variable as present,
  // even if its text turns out to be unusable.
  std::optional<std::string> api_key_env;  // TAMSO_API_KEY
  std::string want_state;
  std::string want_token;
  // In the order of the initializers: a cloud context was read, a cloud context was invalid, and
  // the condition of the environment key as "absent", "present" or "unresolved".
  SetupEnvironmentSignals want_signals;
  // Defaults to false, so that just the two rows with malformed JSON need to set it.
  bool want_load_error = false;
};

// Shows which credential wins. A token with an hour left beats the stored key, but one with 30
// seconds left already gives way to it. An expired token with no key gives "auth_expired" instead
// of "auth_required". Stored keys are trimmed, so " key-1 " yields "key-1". A malformed file gets
// an invalid state of its own and a load error, not the state for a missing login.
TEST(ResolveMCPAuthentication, States) {
  const AuthCase cases[] = {
      {"nothing at all", "", "", std::nullopt, "auth_required", "", {false, false, "absent"}},
      {"an api key",
       R"({"api_key":" key-1 "})",
       "",
       std::nullopt,
       "authenticated",
       "key-1",
       {false, false, "absent"}},
      {"an unexpired access token wins",
       R"({"api_key":"key-1","access_token":"tok","expires_at":")" + expiry(3600) + R"("})",
       "",
       std::nullopt,
       "authenticated",
       "tok",
       {false, false, "absent"}},
      {"a token expiring in 30 seconds gives way to the key",
       R"({"api_key":"key-1","access_token":"tok","expires_at":")" + expiry(30) + R"("})",
       "",
       std::nullopt,
       "authenticated",
       "key-1",
       {false, false, "absent"}},
      {"an expired token without a key",
       R"({"access_token":"tok","expires_at":")" + expiry(-10) + R"("})",
       "",
       std::nullopt,
       "auth_expired",
       "",
       {false, false, "absent"}},
      {"the environment key",
       "",
       "",
       "env-key",
       "authenticated",
       "env-key",
       {false, false, "present"}},
      {"an unexpanded placeholder is not a key",
       "",
       "",
       "${env:TAMSO_API_KEY}",
       "auth_required",
       "",
       {false, false, "unresolved"}},
      {"a cloud context without a key",
       "",
       R"({"schema_version":1,"api_key_configured":false})",
       std::nullopt,
       "cloud_secret_required",
       "",
       {true, false, "absent"}},
      {"a cloud context with a key",
       "",
       R"({"schema_version":1,"api_key_configured":true,"api_key":"cloud-key"})",
       std::nullopt,
       "authenticated",
       "cloud-key",
       {true, false, "absent"}},
      {"an unreadable cloud context",
       "",
       "{not json",
       std::nullopt,
       "cloud_context_invalid",
       "",
       {false, true, "absent"},
       true},
      {"unreadable credentials",
       "{not json",
       "",
       std::nullopt,
       "auth_invalid",
       "",
       {false, false, "absent"},
       true},
  };
  for (const AuthCase& c : cases) {
    // A new directory for each row keeps one row's files from being picked up by the next.
    TempDir dir("tamso-mcp-auth-");
    if (!c.credentials.empty()) dir.Write("credentials.json", c.credentials, 0600);
    if (!c.cloud.empty()) dir.Write("cloud-runtime.json", c.cloud, 0600);
    std::optional<std::string> env = c.api_key_env;
    // Declared before the manager, which is given its address, so the clock is destroyed after it.
    base::FakeClock clock(base::Time::FromUnix(kNow));
    auth::Manager manager(
        dir.path(),
        [env](const std::string& name) -> std::optional<std::string> {
          // Names other than this one read as unset, so variables on the host machine cannot
          // change the outcome through this lookup.
          if (name == "TAMSO_API_KEY") return env;
          return std::nullopt;
        },
        &clock);
    mcpAuthentication got = resolveMCPAuthentication(manager);
    EXPECT_EQ(got.State, c.want_state) << c.name;
    EXPECT_EQ(got.Token, c.want_token) << c.name;
    // The encoded signals are added to the message because a failed comparison of the struct may
    // not show which field differs.
    EXPECT_EQ(got.Signals, c.want_signals) << c.name << " " << *base::json::Encode(got.Signals);
    // Checks just that an error is present; its wording is left open.
    EXPECT_EQ(got.LoadError.has_value(), c.want_load_error) << c.name;
  }
}

// The message is the problem, then the recovery. A missing cloud secret reads the same as a
// missing login, although the remediation for the two states differs. An invalid cloud context
// gets no login advice, only a fresh session.
TEST(AuthenticationFailureMessage, ProblemThenRecovery) {
  const std::string terminal =
      "run 'tamso auth login', or 'tamso auth persist-cloud-env' when TAMSO_API_KEY is set for "
      "this agent";
  EXPECT_EQ(authenticationFailureMessage("auth_expired", nullptr),
            "Tamso authentication expired; " + terminal);
  EXPECT_EQ(authenticationFailureMessage("auth_invalid", nullptr),
            "Tamso authentication state is invalid; " + terminal);
  EXPECT_EQ(authenticationFailureMessage("auth_required", nullptr),
            "Tamso authentication required; " + terminal);
  EXPECT_EQ(authenticationFailureMessage("cloud_secret_required", nullptr),
            "Tamso authentication required; " + terminal);
  EXPECT_EQ(authenticationFailureMessage("cloud_context_invalid", nullptr),
            "Tamso Cloud authentication context is invalid; start a fresh session");
  // A pending authorization changes the recovery part: the approval link and code come first, and
  // the terminal commands follow as alternatives. The null pointer in the calls above means there
  // is none.
  api::CreateCLIDeviceAuthorizationResponse pending{
      .UserCode = "ABCD-1234", .VerificationUriComplete = "https://app.example/device?c=1"};
  EXPECT_EQ(authenticationFailureMessage("auth_required", &pending),
            "Tamso authentication required; approve at https://app.example/device?c=1 (code "
            "ABCD-1234), run 'tamso auth login' to do the same from a terminal, or 'tamso auth "
            "persist-cloud-env' when TAMSO_API_KEY is set for this agent");
}

TEST(AuthenticationRemediation, PerState) {
  // Holds the variable unset for this test, since the expected commands begin with the plain name
  // "tamso".
  testing::ScopedEnv env({{"TAMSO_MCP_EXECUTABLE", std::nullopt}});
  const std::pair<std::string, std::string> cases[] = {
      {"auth_required", R"({"action_kind":"command","command":"tamso auth login",)"
                        R"("restart_required":false})"},
      {"auth_expired", R"({"action_kind":"command","command":"tamso auth login",)"
                       R"("restart_required":false})"},
      {"auth_invalid", R"({"action_kind":"command","command":"tamso auth login",)"
                       R"("restart_required":false})"},
      {"cloud_secret_required", R"({"action_kind":"command","command":"tamso auth )"
                                R"(persist-cloud-env","env_name":"TAMSO_API_KEY",)"
                                R"("restart_required":false})"},
      {"cloud_context_invalid", R"({"action_kind":"restart_session","restart_required":true})"},
  };
  for (const auto& [state, want] : cases) {
    auto remedy = authenticationRemediation(state);
    // Stops here if there is no remedy, because the next check dereferences it.
    ASSERT_TRUE(remedy) << state;
    // Compares encoded text, so member order counts, and so does leaving out members that do not
    // apply, such as env_name for a login.
    EXPECT_EQ(*base::json::Encode(*remedy), want) << state;
  }
  // With nothing to repair there is no remedy at all, rather than an empty one.
  EXPECT_FALSE(authenticationRemediation("authenticated"));
}

// An authorization is reused while more than 60 seconds of its life remain. With a life of 600
// seconds it is offered at 539 and gone at 540, since 600 - 540 is exactly 60.
TEST(PendingAuthorization, ReusedUntilSixtySecondsBeforeExpiry) {
  base::FakeClock clock;
  pendingAuthorization pending(clock);
  // Nothing has been stored yet, so there is nothing to offer.
  EXPECT_FALSE(pending.current());
  pending.store(api::CreateCLIDeviceAuthorizationResponse{.ExpiresIn = 600, .UserCode = "A"});
  ASSERT_TRUE(pending.current());
  EXPECT_EQ(pending.current()->UserCode, "A");
  clock.Advance(std::chrono::seconds(539));
  EXPECT_TRUE(pending.current());
  // This single second crosses the boundary, which catches a comparison that is off by one.
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(pending.current());

  // Storing again replaces the earlier entry. With 60 seconds in total the margin is used up from
  // the start, so it is not offered even with no time passed.
  pending.store(api::CreateCLIDeviceAuthorizationResponse{.ExpiresIn = 60, .UserCode = "B"});
  EXPECT_FALSE(pending.current()) << "a 60-second authorization is never reused";
}

TEST(SetupEnvironment, CloudOrLocal) {
  EXPECT_EQ(setupEnvironment(true), "cloud");
  EXPECT_EQ(setupEnvironment(false), "local");
}

}  // namespace
}  // namespace tamso::mcp
