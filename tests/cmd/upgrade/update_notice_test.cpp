// The update notice after a command, with its cached version check, and the
// upgrade it offers on a terminal; through copies of the real program against
// a stand-in code host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cmd/upgrade/code_host.h"

namespace tamso::harness {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kNotice[] =
    "\n⚠ A new version of Tamso CLI is available: v0.2.0 (current: v0.1.0)\n"
    "  Update with: tamso upgrade\n";

std::string CacheFile(const InstalledCopy& copy) {
  return copy.home.Read(".tamso/version-check.json");
}

// A cache record checked the given time ago.
void WriteCache(const InstalledCopy& copy, std::chrono::seconds age, const std::string& tag) {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  copy.home.Write(".tamso/version-check.json",
                  nlohmann::json{{"last_checked", stamp}, {"latest_version", tag}}.dump());
}

TEST(UpdateNotice, ShownAfterTheCommandAndLookedUpOncePerDay) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");

  RunResult first = copy.Run(host, {"docs"});
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  EXPECT_THAT(first.err,
              EndsWith(std::string("Opening documentation: https://docs.tamso.dev\n") + kNotice));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
  auto lookup = host.svc.WaitForRequest("GET", kLatestPath);
  EXPECT_EQ(lookup->Header("User-Agent"), "tamso-cli/v0.1.0");
  nlohmann::json cache = nlohmann::json::parse(CacheFile(copy));
  EXPECT_EQ(cache["latest_version"], "v0.2.0");
  EXPECT_THAT(
      cache["last_checked"].get<std::string>(),
      testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]+(Z|[-+][0-9:]{5})"));

  // Within the day the cache answers: the notice again, no request.
  RunResult second = copy.Run(host, {"docs"});
  EXPECT_THAT(second.err, EndsWith(kNotice));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);

  // 23 hours old: still trusted, even for a tag the host no longer serves.
  WriteCache(copy, std::chrono::hours(23), "v0.3.0");
  RunResult trusted = copy.Run(host, {"docs"});
  EXPECT_THAT(trusted.err, HasSubstr("available: v0.3.0 (current: v0.1.0)\n"));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);

  // A day old: looked up again and rewritten.
  WriteCache(copy, std::chrono::hours(24) + std::chrono::seconds(5), "v0.3.0");
  RunResult stale = copy.Run(host, {"docs"});
  EXPECT_THAT(stale.err, EndsWith(kNotice));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 2u);
  EXPECT_EQ(nlohmann::json::parse(CacheFile(copy))["latest_version"], "v0.2.0");
}

TEST(UpdateNotice, FollowsTheErrorLineOfAFailedCommand) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");
  // Signed out, the run fails in its handler, after the check has started.
  RunResult r = copy.Run(host, {"test", "run", "Login"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  size_t error_line = r.err.find("Error: ");
  size_t notice = r.err.find(kNotice);
  ASSERT_NE(error_line, std::string::npos) << r.err;
  ASSERT_NE(notice, std::string::npos) << r.err;
  EXPECT_LT(error_line, notice) << r.err;
}

TEST(UpdateNotice, NoneWhenCurrentOrUnknown) {
  CodeHost host;
  host.Publish("v0.1.0-beta.2");
  InstalledCopy copy("v0.1.0");
  // A pre-release of the same numbers is no newer.
  RunResult same = copy.Run(host, {"docs"});
  ASSERT_EQ(same.exit_code, 0) << same.Describe();
  EXPECT_THAT(same.err, Not(HasSubstr("new version")));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);

  // A cache that holds the running version keeps the host unasked for the day.
  host.Publish("v0.5.0");
  WriteCache(copy, std::chrono::hours(1), "v0.1.0");
  RunResult cached = copy.Run(host, {"docs"});
  EXPECT_THAT(cached.err, Not(HasSubstr("new version")));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);

  // A development build checks nothing.
  InstalledCopy dev("");
  RunResult dev_run = dev.Run(host, {"docs"});
  EXPECT_THAT(dev_run.err, Not(HasSubstr("new version")));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
  EXPECT_FALSE(dev.home.Exists(".tamso/version-check.json"));
}

TEST(UpdateNotice, UnreachableHostLeavesNoCache) {
  CodeHost host;
  host.svc.On("GET", kLatestPath, Reply::Status(503));
  InstalledCopy copy("v0.1.0");
  RunResult r = copy.Run(host, {"docs"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("new version")));
  EXPECT_FALSE(copy.home.Exists(".tamso/version-check.json"));

  // The failure is a debug record. A 503 is retried with pauses that fill
  // most of the notice's 2-second wait, so the record is checked on an answer
  // that is not retried.
  host.svc.On("GET", kLatestPath, Reply::Status(404));
  RunResult debug = copy.Run(host, {"--debug", "docs"});
  EXPECT_THAT(debug.err, HasSubstr("Background version check failed error="));
  EXPECT_THAT(debug.err, HasSubstr("GitHub API returned status 404"));
  EXPECT_FALSE(copy.home.Exists(".tamso/version-check.json"));
}

TEST(UpdateNotice, NeverForMachineOrQuietRunsAndTheExemptCommands) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  for (const Case& c : std::vector<Case>{
           {{"--json", "docs"}, {}},
           {{"-q", "docs"}, {}},
           {{"--quiet", "docs"}, {}},
           {{"docs"}, {{"TAMSO_NO_UPDATE_NOTIFIER", "1"}}},
           {{"version"}, {}},
           {{"completion", "bash"}, {}},
           // A shell's completion request neither looks up nor waits for one.
           {{"__complete", "test", "r"}, {}},
           {{"__completeNoDesc", "test", "r"}, {}},
           {{"mcp"}, {}},
           {{"--version"}, {}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = copy.Run(host, c.args, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("new version")));
    EXPECT_EQ(host.svc.Count("GET", kLatestPath), 0u);
  }
  // upgrade looks up the release itself but shows no notice.
  RunResult upgrade = copy.Run(host, {"upgrade", "--check"});
  EXPECT_THAT(upgrade.err, Not(HasSubstr("new version")));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
  EXPECT_FALSE(copy.home.Exists(".tamso/version-check.json"));
}

// The offer follows the notice, which waits 2 s at most for a lookup; on a
// busy machine a lookup can take longer, so these runs start from a fresh
// cache record (the lookup itself is checked above).
TEST(InlineUpgrade, OfferedOnATerminal) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");
  WriteCache(copy, std::chrono::seconds(0), "v0.2.0");
  std::map<std::string, std::string> env = host.Env();

  {
    SCOPED_TRACE("declined");
    PtySession term(copy.path(), {.args = {"docs"},
                                  .env = env,
                                  .home = copy.home.path(),
                                  .unset = {"TAMSO_NO_UPDATE_NOTIFIER"},
                                  .cols = 120});
    ASSERT_TRUE(term.WaitForText("Update now?")) << term.Screen();
    term.Send("n" + keys::kEnter);
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.screen, HasSubstr("Update later with: tamso upgrade"));
    EXPECT_EQ(copy.Bytes(), BuiltBytes());
  }
  {
    SCOPED_TRACE("on CI the hint instead");
    std::map<std::string, std::string> ci = env;
    ci["CI"] = "true";
    PtySession term(copy.path(), {.args = {"docs"},
                                  .env = ci,
                                  .home = copy.home.path(),
                                  .unset = {"TAMSO_NO_UPDATE_NOTIFIER"},
                                  .cols = 120});
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.screen, HasSubstr("Update with: tamso upgrade"));
    EXPECT_THAT(r.screen, Not(HasSubstr("Update now?")));
  }
  {
    SCOPED_TRACE("accepted with Enter");
    PtySession term(copy.path(), {.args = {"docs"},
                                  .env = env,
                                  .home = copy.home.path(),
                                  .unset = {"TAMSO_NO_UPDATE_NOTIFIER"},
                                  .cols = 120});
    ASSERT_TRUE(term.WaitForText("Update now?")) << term.Screen();
    term.Send(keys::kEnter);
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("Successfully upgraded to v0.2.0"));
    EXPECT_THAT(r.out, HasSubstr("Verified Tamso CLI v0.2.0."));
    EXPECT_THAT(r.out, HasSubstr("The update did not change project configuration or rerun your "
                                 "previous command."));
    EXPECT_EQ(copy.Bytes(), ReleaseExecutable("v0.2.0"));
  }
}

TEST(InlineUpgrade, AFailedUpgradeKeepsTheCommandsOutcome) {
  CodeHost host;
  host.Publish("v0.2.0", ReleaseExecutable("v0.2.0"), "0000  " + std::string(kAsset) + "\n");
  InstalledCopy copy("v0.1.0");
  WriteCache(copy, std::chrono::seconds(0), "v0.2.0");
  PtySession term(copy.path(), {.args = {"docs"},
                                .env = host.Env(),
                                .home = copy.home.path(),
                                .unset = {"TAMSO_NO_UPDATE_NOTIFIER"},
                                .cols = 120});
  ASSERT_TRUE(term.WaitForText("Update now?")) << term.Screen();
  term.Send("y" + keys::kEnter);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Update did not complete: checksum verification failed"));
  EXPECT_EQ(copy.Bytes(), BuiltBytes());
}

}  // namespace
}  // namespace tamso::harness
