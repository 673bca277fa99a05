// The session target of the device commands and the wording of its errors.
#include "cmd/session/session_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/errors.h"
#include "cli/command.h"
#include "device/session.h"

namespace tamso::cmd {
namespace {

// The errors arrive worded for callers of functions such as list_device_sessions(), and each is
// turned into advice that uses tamso commands. Some are rewritten in place and others keep their
// text and gain a hint.
TEST(DeviceSessionErrorsTest, RewordedForTheCommandLine) {
  cli::Command cmd({.use = "info"});
  const std::string hint = "run 'tamso device list --json' to see active sessions and their IDs";
  // In the first case the outer spaces, the count "(2)" and the function call are all dropped. The
  // last two cases differ in the capital of "Call" and "call", which is kept as "Run" and "run".
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  multiple sessions active (2). Call list_device_sessions() to see them ",
       "multiple sessions active. Specify -s <index or session ID> or " + hint},
      {"session abcd is in terminal state: completed",
       "session abcd is in terminal state: completed. Start a new session with 'tamso device "
       "start', or read results with 'tamso device report --session-id <id>'"},
      {"session abcd has no workflow run ID (may still be queued)",
       "session abcd has no workflow run ID (may still be queued). Wait for the device to finish "
       "provisioning, then retry; " +
           hint},
      {"no active device sessions. Start one with start_device_session(platform='ios') or "
       "start_device_session(platform='android')",
       "no active device sessions. Start one with 'tamso device start'"},
      {"no session at index 3. Call list_device_sessions() to see active sessions",
       "no session at index 3. Run 'tamso device list' to see active sessions"},
      {"3 sessions; call list_device_sessions() to see them",
       "3 sessions; run 'tamso device list' to see active sessions"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(humanizeDeviceSessionResolveError(cmd, base::Error(c.in)).text(), c.out) << c.in;
  }
  // The phrase is found anywhere in the text, so a prefix such as "x: " does not hide it. A wrong
  // index is another matter, as other sessions may exist.
  EXPECT_TRUE(isNoActiveDeviceSessionError(base::Error("x: no active device sessions.")));
  EXPECT_FALSE(isNoActiveDeviceSessionError(base::Error("no session at index 1")));
}

// The session sentence is for the service's "not found" only: a rejected key
// or a service that did not answer keeps its own words, cause and hint.
TEST(DeviceSessionErrorsTest, OnlyANotFoundSaysTheSessionIDMayBeWrong) {
  cli::Command cmd({.use = "info"});
  const std::string hint = "run 'tamso device list --json' to see active sessions and their IDs";
  // All the errors below share this outer text, so only the cause can decide how each one is
  // worded.
  auto lookup = [](const base::Error& cause) {
    return base::Error::Wrap("session not found or not accessible", cause);
  };
  const base::Error not_found =
      lookup(base::Error::Of(api::parseAPIErrorBody(404, R"({"error":"Session not found"})")));
  // The original text, cause included, stays in front, and the advice is added after it.
  EXPECT_EQ(
      humanizeDeviceSessionResolveError(cmd, not_found).text(),
      not_found.text() + ". The session ID may be wrong or owned by another organization; " + hint);
  const base::Error rejected =
      lookup(base::Error::Of(api::parseAPIErrorBody(401, R"({"error":"Invalid API key"})")));
  const base::Error unreached =
      lookup(base::Error("request failed: Couldn't connect to server\nHint: Run 'tamso ping' to "
                         "check the connection to http://127.0.0.1:9; TAMSO_BACKEND_URL sets the "
                         "service's address."));
  // A 401 and a failed connection say nothing about whether the session exists, so advice about
  // its ID would mislead the user.
  for (const base::Error& err : {rejected, unreached}) {
    const base::Error got = humanizeDeviceSessionResolveError(cmd, err);
    EXPECT_EQ(got.text(), err.text());
    EXPECT_THAT(got.text(), ::testing::Not(::testing::HasSubstr("session ID may be wrong")));
    // Equal text is not enough: the error itself must come through, so that later code can still
    // examine its cause.
    EXPECT_TRUE(got.SameAs(err)) << "its cause stays reachable";
  }
}

// A null session is allowed and gives "unknown". A negative index means the session has no
// position in the list, so only its ID is shown; with index 2 the label becomes "2 (s-1)".
TEST(DeviceSessionLabelTest, Forms) {
  EXPECT_EQ(sessionDisplayLabel(nullptr), "unknown");
  device::DeviceSession byID;
  byID.Index = -1;
  byID.SessionID = "s-1";
  EXPECT_EQ(sessionDisplayLabel(&byID), "s-1");
  byID.Index = 2;
  EXPECT_EQ(sessionDisplayLabel(&byID), "2 (s-1)");
}

// A command supports session targeting only once the flags are registered on it, and a null
// command does not.
TEST(SessionTargetFlagsTest, OnlyCommandsWithTheFlagsReadTheEnvironment) {
  cli::Command with({.use = "tap"});
  registerSessionTargetFlags(with);
  cli::Command without({.use = "list"});
  EXPECT_TRUE(commandSupportsSessionTargeting(&with));
  EXPECT_FALSE(commandSupportsSessionTargeting(&without));
  EXPECT_FALSE(commandSupportsSessionTargeting(nullptr));
  // Set for both commands, so the difference in the results below comes from the flags alone. The
  // value is trimmed to "env-id".
  setenv("TAMSO_SESSION_ID", " env-id ", 1);
  EXPECT_EQ(sessionTargetFromCommand(with)->SessionID, "env-id");
  // An index of -1 means that no session was chosen, and the variable is ignored here.
  EXPECT_EQ(sessionTargetFromCommand(without)->Index, -1);
  EXPECT_FALSE(sessionTargetFromCommand(without)->ByDurableID());
  // The environment belongs to the whole process, so a value left behind would reach the tests
  // that run after this one.
  unsetenv("TAMSO_SESSION_ID");
  // Upper-case hex digits count, but the first group of eight alone is not enough.
  EXPECT_TRUE(looksLikeSessionUUID("E2B927A6-723F-4DDB-B9A3-FF8F652D4C58"));
  EXPECT_FALSE(looksLikeSessionUUID("e2b927a6"));

  cli::Command stop({.use = "stop"});
  stop.Flags().Bool("all", false, "");
  // Defining --all changes nothing; the list of sessions is needed only once the flag is really
  // given.
  EXPECT_FALSE(commandNeedsSessionInventory(stop));
  ASSERT_TRUE(stop.ParseFlags({"--all"}).ok());
  EXPECT_TRUE(commandNeedsSessionInventory(stop));
}

}  // namespace
}  // namespace tamso::cmd
