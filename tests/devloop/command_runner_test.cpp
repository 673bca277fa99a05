// The dev-loop command runner against a shell script that stands in for the
// program: it records its arguments, environment and directory, and prints
// what the test put beside it.
#include "devloop/command_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/codec.h"
#include "launcharguments/launcharguments.h"
#include "support/temp_dirs.h"

namespace tamso::devloop {
namespace {

namespace fs = std::filesystem;

// Returns an empty string when the file cannot be opened, so a missing record shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Truncating matters because the same files are rewritten within a test: a shorter text must not
// keep the end of a longer one.
void writeFile(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets or removes one environment variable for the length of a scope and then restores what was
// there. The environment belongs to the whole process, so without this one test's value would
// reach the next.
class scopedEnv {
 public:
  scopedEnv(const char* key, const std::optional<std::string>& value) : key_(key) {
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = getenv(key)) old_ = old;
    if (value) {
      setenv(key, value->c_str(), 1);
    } else {
      unsetenv(key);
    }
  }
  ~scopedEnv() {
    // A variable that was unset before is removed again and not set to an empty string, since a
    // program can tell the two apart.
    if (old_) {
      setenv(key_, old_->c_str(), 1);
    } else {
      unsetenv(key_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* key_;
  std::optional<std::string> old_;
};

// A directory with the stand-in program and its script files.
class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    bin_ = dir_ / "tamso-stand-in";
    // The delimiter SH is needed because the script itself contains a closing parenthesis followed
    // by a quote, which would end a plain raw string. The script clears its args file first and
    // then writes one argument per line, so that file's existence shows that the child ran.
    writeFile(bin_, R"SH(#!/bin/sh
d="$(dirname "$0")"
: > "$d/args"
for a in "$@"; do printf '%s\n' "$a" >> "$d/args"; done
env > "$d/env"
pwd > "$d/cwd"
[ -f "$d/stderr" ] && cat "$d/stderr" >&2
[ -f "$d/stdout" ] && cat "$d/stdout"
exit "$(cat "$d/code" 2>/dev/null || echo 0)"
)SH");
    // A newly written file is not executable, so the owner's execute permission has to be added
    // before the runner can start it.
    fs::permissions(bin_, fs::perms::owner_all);
    runner_.BinaryPath = bin_.string();
  }

  // Sets what the next run prints and returns. All three files are written on each call, so an
  // exit code or error text from an earlier call in the same test cannot carry over.
  void Script(std::string_view out, int code = 0, std::string_view err = "") {
    writeFile(dir_ / "stdout", out);
    writeFile(dir_ / "code", std::to_string(code));
    writeFile(dir_ / "stderr", err);
  }
  // Gives the arguments of the latest run, without the program name. An empty argument was written
  // as an empty line and comes back as an empty string, so it is not lost.
  std::vector<std::string> Args() {
    std::vector<std::string> lines;
    std::stringstream ss(readFile(dir_ / "args"));
    for (std::string line; std::getline(ss, line);)
      lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Env() {
    std::vector<std::string> lines;
    std::stringstream ss(readFile(dir_ / "env"));
    for (std::string line; std::getline(ss, line);)
      lines.push_back(line);
    return lines;
  }
  // Compares the whole NAME=value entry, so a test can also assert that an old value is gone.
  bool HasEnv(const std::string& entry) {
    for (const std::string& e : Env()) {
      if (e == entry) return true;
    }
    return false;
  }
  std::string Work() const { return (dir_ / "work").string(); }

  harness::TempDir tmp_{"tamso-runner-"};
  // Initialised from tmp_, which therefore has to be declared first: members are initialised in
  // the order of declaration.
  fs::path dir_ = tmp_.path();
  fs::path bin_;
  CommandRunner runner_;
};

TEST_F(CommandRunnerTest, StartCommandLineInDevModeWithTrimmedFlags) {
  // The nested build has a status and a job id but no state, so decoding must derive one:
  // "running" with a job becomes "building".
  Script(R"({"context":"ctx","state":"ready","pid":42,"platform":"ios","session_id":"s-1",
             "session_index":2,"viewer_url":"https://v","opened_browser":false,
             "build":{"status":"running","remote_job_id":"j-1"}})");
  runner_.DevMode = true;
  StartRequest req;
  req.Context = "  ctx ";
  req.Port = 0;
  base::Result<StartResult> r = runner_.Start(base::Background(), Work(), req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The global options --dev and -C come before the subcommand. The context is passed without its
  // spaces, and port 0 adds no --port.
  std::vector<std::string> expected = {"--dev",  "-C",        Work(),      "dev", "--detach",
                                       "--json", "--no-open", "--context", "ctx"};
  EXPECT_EQ(Args(), expected);
  EXPECT_EQ(readFile(dir_ / "cwd"), Work() + "\n");
  EXPECT_EQ(r->context, "ctx");
  EXPECT_EQ(r->pid, 42);
  EXPECT_EQ(r->session_index, 2);
  EXPECT_EQ(r->build.state, "building");
  EXPECT_EQ(r->build.remote_job_id, "j-1");
}

// Fills almost every field of the request to fix the order of the flags. The empty working
// directory leaves out -C.
TEST_F(CommandRunnerTest, StartListsAndSwitches) {
  Script("{}");
  StartRequest req;
  req.Profile = " dev ";
  req.Platform = "android";
  req.AppID = "app-1";
  // A value of only spaces counts as not given, so no flag for it appears. The lists below follow
  // the same rule for each entry: the blank launch variable and the empty argument set vanish, and
  // " B=2 " is passed as B=2.
  req.BuildVersionID = " ";
  req.LaunchVars = {"A=1", "  ", " B=2 "};
  req.LaunchArgSets = {"", "set1"};
  req.LaunchArguments = {"-a", "-b"};
  req.DisableInheritedLaunchVars = true;
  req.Port = 8082;
  req.TimeoutSeconds = 60;
  req.Remote = true;
  req.SeedLatest = true;
  base::Result<StartResult> started = runner_.Start(base::Background(), "", req);
  ASSERT_TRUE(started.ok()) << started.error().text();
  std::vector<std::string> expected = {"dev",          "--detach",     "--json",
                                       "--no-open",    "--profile",    "dev",
                                       "--platform",   "android",      "--app-id",
                                       "app-1",        "--launch-var", "A=1",
                                       "--launch-var", "B=2",          "--launch-arg-set",
                                       "set1",         "--launch-arg", "-a",
                                       "--launch-arg", "-b",           "--no-inherited-launch-vars",
                                       "--port",       "8082",         "--timeout",
                                       "60",           "--remote",     "--seed-latest"};
  EXPECT_EQ(Args(), expected);
}

// Launch arguments are not trimmed or dropped like the other lists, since an empty string can be a
// real argument. startArgs keeps it, and Start rejects the list before any child runs.
TEST_F(CommandRunnerTest, LaunchArgumentsPassUnchangedButAreValidatedFirst) {
  StartRequest req;
  req.LaunchArguments = {"-a", ""};
  std::vector<std::string> expected = {"dev",          "--detach", "--json",       "--no-open",
                                       "--launch-arg", "-a",       "--launch-arg", ""};
  EXPECT_EQ(startArgs("", req), expected);
  base::Result<StartResult> r = runner_.Start(base::Background(), "", req);
  ASSERT_FALSE(r.ok());
  // Takes the expected text from the validator itself, which shows that Start hands its error on
  // without adding to it.
  EXPECT_EQ(r.error().text(), launcharguments::Validate(req.LaunchArguments).error().text());
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

// The old field is refused outright and not ignored, and the missing args file proves that this
// happens before the program is started.
TEST_F(CommandRunnerTest, StartRefusesPlatformKeyBeforeRunning) {
  StartRequest req;
  req.PlatformKey = "ios-dev";
  base::Result<StartResult> r = runner_.Start(base::Background(), Work(), req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "platform_key/--platform-key is no longer supported; use profile/--profile to select "
            "a named build profile and platform/--platform to select ios or android");
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(CommandRunnerTest, RebuildTimeoutDefaultsTo300) {
  struct row {
    int64_t given;
    std::string passed;
  };
  // Zero and negative values both stand for "not given" and become 300, while 45 is passed as it
  // is.
  for (const row& r : std::vector<row>{{0, "300"}, {-5, "300"}, {45, "45"}}) {
    Script(R"({"status":"success","duration_ms":5})");
    RebuildRequest req;
    req.Context = "c1";
    req.TimeoutSeconds = r.given;
    ASSERT_TRUE(runner_.Rebuild(base::Background(), Work(), req).ok());
    std::vector<std::string> expected = {"dev",       "rebuild", "--wait",    "--json",
                                         "--timeout", r.passed,  "--context", "c1"};
    EXPECT_EQ(Args(), expected) << r.given;
  }
}

// A failing child may still print a useful record. The outcome therefore carries both: the decoded
// value and an error that describes the command.
TEST_F(CommandRunnerTest, FailedChildGivesRecordAndCommandError) {
  Script(R"({"running":true,"context":"c","state":"running","last_rebuild_status":"running",
             "remote_job_id":"","last_rebuild_error":""})",
         1, "boom\n");
  RunOutcome<StatusResult> out = runner_.StatusOutcome(base::Background(), Work(), "c");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "tamso dev status --json --context c failed: boom");
  // The concrete error type must be reachable from the general one, so a caller can read the
  // arguments without taking the message apart. They do not include the program name.
  const CommandError* ce = base::As<CommandError>(*out.error);
  ASSERT_NE(ce, nullptr);
  std::vector<std::string> args = {"dev", "status", "--json", "--context", "c"};
  EXPECT_EQ(ce->Args, args);
  EXPECT_TRUE(out.value.running);
  // The last rebuild is "running" and its job id is empty, which is classified as "preparing".
  EXPECT_EQ(out.value.build.state, "preparing");
}

TEST_F(CommandRunnerTest, FailedChildWithoutStderrEndsWithTheExitStatus) {
  // With nothing on stderr the message falls back to the exit status. The empty context name also
  // leaves out --context, as the expected text shows.
  Script("", 3);
  base::Result<StopResult> r = runner_.Stop(base::Background(), Work(), "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "tamso dev stop --json failed: exit status 3");
}

TEST_F(CommandRunnerTest, UndecodableOutput) {
  // The child exits with 0 here, so the failure comes from decoding alone. The exact decoder
  // message is not fixed, only the prefix that names the command.
  Script("not json");
  base::Result<StatusResult> r = runner_.Status(base::Background(), Work(), "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("decode tamso dev status --json output: ", 0), 0u)
      << r.error().text();
}

TEST_F(CommandRunnerTest, LongStderrKeepsTheTail) {
  std::string err(100 * 1024, 'a');
  // START is placed exactly one limit before the end of the text. The line feed added next moves
  // the window on by one byte, so the kept tail loses the S and begins with "TART". Trimming that
  // line feed then leaves one byte less than the limit.
  err.replace(err.size() - kCommandStderrTailBytes, 5, "START");
  err += "\n";
  Script("", 1, err);
  base::Result<StatusResult> r = runner_.Status(base::Background(), Work(), "");
  ASSERT_FALSE(r.ok());
  const std::string& text = r.error().text();
  const std::string head = "tamso dev status --json failed: [earlier stderr truncated]\n";
  ASSERT_EQ(text.rfind(head, 0), 0u);
  std::string kept = text.substr(head.size());
  EXPECT_EQ(kept.size(), static_cast<size_t>(kCommandStderrTailBytes) - 1);  // trimmed line feed
  EXPECT_EQ(kept.substr(0, 4), "TART");
}

TEST_F(CommandRunnerTest, StopSucceedsWithTheNameAsPassed) {
  // The output contradicts the expected result on purpose. After a successful exit, Stop reports
  // stopped as true and returns the name as the caller gave it, spaces included, while the command
  // line gets the trimmed name.
  Script(R"({"stopped":false,"context":"other"})");
  base::Result<StopResult> r = runner_.Stop(base::Background(), Work(), "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->stopped);
  EXPECT_EQ(r->context, "");
  r = runner_.Stop(base::Background(), Work(), " mine ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->context, " mine ");
  std::vector<std::string> expected = {"dev", "stop", "--json", "--context", "mine"};
  EXPECT_EQ(Args(), expected);
}

// Of five stderr lines, two hold valid progress records and reach the callback. The plain line,
// the broken JSON and the blank record stay in the error text. The last record has no line feed
// and must still be delivered.
TEST_F(CommandRunnerTest, ProgressLinesReachTheCallbackOthersTheTail) {
  Script(R"({"status":"build_failed","error":"compile error"})", 1,
         "TAMSO_REBUILD_PROGRESS {\"sequence\":3,\"status\":\"running\"}\n"
         "plain line\n"
         "TAMSO_REBUILD_PROGRESS {broken\n"
         "TAMSO_REBUILD_PROGRESS   \n"
         "TAMSO_REBUILD_PROGRESS {\"sequence\":4,\"message\":\"linking\"}");
  std::vector<RebuildProgressEvent> events;
  RebuildRequest req;
  req.OnProgress = [&](const RebuildProgressEvent& ev) { events.push_back(ev); };
  RunOutcome<RebuildResult> out = runner_.RebuildOutcome(base::Background(), Work(), req);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sequence, 3);
  EXPECT_EQ(events[0].status, "running");
  EXPECT_EQ(events[1].message, "linking");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(),
            "tamso dev rebuild --wait --json --timeout 300 failed: plain line\n"
            "TAMSO_REBUILD_PROGRESS {broken\nTAMSO_REBUILD_PROGRESS");
  // The child is told through its environment to report progress in this format.
  EXPECT_TRUE(HasEnv("TAMSO_INTERNAL_REBUILD_PROGRESS=jsonl-v1"));
  // The failing exit does not stop the output from being used: "build_failed" becomes "failed",
  // and the error becomes the reason.
  EXPECT_EQ(out.value.build.state, "failed");
  EXPECT_EQ(out.value.build.reason, "compile error");
}

TEST_F(CommandRunnerTest, OverlongProgressLineStopsReadingAndIsReported) {
  // The middle line has 1048586 bytes, 10 more than 1 MiB. The event before it is delivered and
  // the one after it is not, because reading stops at the overlong line.
  std::string err = "TAMSO_REBUILD_PROGRESS {\"sequence\":1}\n" + std::string((1 << 20) + 10, 'x') +
                    "\nTAMSO_REBUILD_PROGRESS {\"sequence\":2}\n";
  Script("", 1, err);
  int events = 0;
  RebuildRequest req;
  req.OnProgress = [&](const RebuildProgressEvent&) { ++events; };
  base::Result<RebuildResult> r = runner_.Rebuild(base::Background(), Work(), req);
  EXPECT_EQ(events, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("read rebuild progress: "), std::string::npos);
}

// Triggers a rebuild and then waits for it in a second run. The handle printed by the first run is
// the only link between the two, and the second receives it through an environment variable.
TEST_F(CommandRunnerTest, TriggerAndWaitUseTheInternalProtocol) {
  Script(R"({"project_dir":"/p","context":"c","baseline_sequence":1,"expected_sequence":2,
             "process_id":77,"requested_at":"2026-01-01T00:00:00Z"})");
  // Puts an old value into the parent's environment, which the child would normally inherit. The
  // runner has to replace it and not add a second entry of the same name.
  scopedEnv stale("TAMSO_INTERNAL_REBUILD_CONTROL", std::string("stale"));
  base::Result<RebuildHandle> h =
      runner_.TriggerRebuild(base::Background(), Work(), TriggerRebuildRequest{"c"});
  ASSERT_TRUE(h.ok()) << h.error().text();
  EXPECT_EQ(h->expected_sequence, 2);
  std::vector<std::string> trig = {"dev", "rebuild", "--context", "c"};
  EXPECT_EQ(Args(), trig);
  EXPECT_TRUE(HasEnv("TAMSO_INTERNAL_REBUILD_CONTROL=trigger-json-v1"));
  EXPECT_FALSE(HasEnv("TAMSO_INTERNAL_REBUILD_CONTROL=stale"));

  Script(R"({"status":"success","remote_build_version_id":"bv-1","remote_build_version":" 1.4 "})");
  WaitForRebuildRequest wait;
  wait.Handle = *h;
  base::Result<RebuildResult> r = runner_.WaitForRebuild(base::Background(), Work(), wait);
  ASSERT_TRUE(r.ok()) << r.error().text();
  std::vector<std::string> args = {"dev",       "rebuild", "--wait",    "--json",
                                   "--timeout", "300",     "--context", "c"};
  EXPECT_EQ(Args(), args);
  EXPECT_TRUE(HasEnv("TAMSO_INTERNAL_REBUILD_CONTROL=wait-json-v1"));
  std::string handleEntry;
  for (const std::string& e : Env()) {
    if (e.rfind("TAMSO_INTERNAL_REBUILD_HANDLE=", 0) == 0) handleEntry = e;
  }
  // The handle is decoded again and compared as a value, so the test does not depend on how its
  // JSON is written.
  base::Result<RebuildHandle> sent = base::json::Decode<RebuildHandle>(
      handleEntry.substr(std::string("TAMSO_INTERNAL_REBUILD_HANDLE=").size()));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, *h);
  EXPECT_EQ(r->build.state, "success");
  EXPECT_TRUE(r->build.fresh_build_applied);
  EXPECT_EQ(r->build.built_version, "1.4");
}

// Fixes the order in which the program is found. TAMSO_BINARY comes first, and BinaryPath is used
// only when the variable is absent.
TEST_F(CommandRunnerTest, BinaryResolution) {
  {
    // runner_ has a working BinaryPath, but the bad variable still makes the call fail, so there
    // is no fallback. The quoted path in the message shows that the spaces were trimmed.
    scopedEnv missing("TAMSO_BINARY", std::string(" /nonexistent/tamso "));
    base::Result<StatusResult> r = runner_.Status(base::Background(), Work(), "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("resolve TAMSO_BINARY \"/nonexistent/tamso\": ", 0), 0u)
        << r.error().text();
    EXPECT_FALSE(fs::exists(dir_ / "args"));
  }
  {
    // This runner has no path of its own, so success proves that the variable is enough.
    scopedEnv over("TAMSO_BINARY", bin_.string());
    CommandRunner bare;
    Script(R"({"running":false})");
    EXPECT_TRUE(bare.Status(base::Background(), Work(), "").ok());
  }
  // Removes the variable for the rest of the test, in case the machine running it has one set. The
  // two errors below then depend on BinaryPath alone, first empty and then naming a program that
  // cannot be found.
  scopedEnv none("TAMSO_BINARY", std::nullopt);
  CommandRunner bare;
  base::Result<StatusResult> r = bare.Status(base::Background(), Work(), "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "resolve Tamso executable: no binary path configured");
  bare.BinaryPath = "no-such-tamso-program";
  r = bare.Status(base::Background(), Work(), "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("resolve Tamso executable \"no-such-tamso-program\": ", 0), 0u);
}

TEST_F(CommandRunnerTest, EndedContextKillsTheChild) {
  // Rewriting the script keeps its permissions, so it can still be executed.
  writeFile(bin_, "#!/bin/sh\nsleep 30\n");
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(200));
  auto began = std::chrono::steady_clock::now();
  base::Result<StatusResult> r = runner_.Status(ctx, Work(), "");
  cancel();
  EXPECT_FALSE(r.ok());
  // The limit lies well between the 200 ms timeout and the 30 second sleep. A slow machine still
  // passes, but waiting for the child to finish does not.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_NE(base::As<CommandError>(r.error()), nullptr);
}

// Checks the derivation without running a program: first for a status record, then for a rebuild
// result.
TEST(DevStatusBuild, DerivedOnlyWithoutAState) {
  struct row {
    std::string status;
    std::string job;
    std::string error;
    std::string state;
    bool retryable;
  };
  for (const row& r :
       std::vector<row>{{"running", "", "", "preparing", false},
                        {"running", "j-1", "", "building", false},
                        {"build_failed", "", "no capacity left", "capacity_blocked", true}}) {
    StatusResult s;
    s.last_rebuild_status = r.status;
    s.remote_job_id = r.job;
    s.last_rebuild_error = r.error;
    s.seeded_version = "0.9";
    deriveStatusBuild(s);
    EXPECT_EQ(s.build.state, r.state) << r.status;
    EXPECT_EQ(s.build.retryable, r.retryable) << r.status;
    EXPECT_EQ(s.build.seeded_version, "0.9");
    EXPECT_EQ(s.build.reason, r.error);
    EXPECT_FALSE(s.build.fresh_build_applied);
  }
  // A state that is already set must survive. Derivation would have given "preparing" here, since
  // the rebuild is running and has no job id.
  StatusResult kept;
  kept.build.state = "installing";
  kept.last_rebuild_status = "running";
  deriveStatusBuild(kept);
  EXPECT_EQ(kept.build.state, "installing");

  // Words are matched without regard to case, the ending in "link_error" counts as a failure, and
  // an unknown word such as "waiting" is kept.
  for (auto [word, state] :
       std::vector<std::pair<std::string, std::string>>{{"Canceled", "cancelled"},
                                                        {"COMPLETED", "success"},
                                                        {"link_error", "failed"},
                                                        {"waiting", "waiting"}}) {
    RebuildResult rr;
    rr.status = word;
    deriveRebuildBuild(rr);
    EXPECT_EQ(rr.build.state, state) << word;
  }
}

TEST(BoundedTailBuffer, KeepsTheLastBytes) {
  // With a limit of 0 nothing can be kept, yet Write still returns the full length, as if all of
  // it had been taken. An empty write loses nothing and so does not count as truncation.
  boundedTailBuffer zero(0);
  EXPECT_EQ(zero.Write(""), 0u);
  EXPECT_FALSE(zero.truncated());
  EXPECT_EQ(zero.Write("abc"), 3u);
  EXPECT_EQ(zero.String(), "[earlier stderr truncated]\n");

  // The two writes form "abcde", five bytes against a limit of four. The oldest byte is dropped
  // and "bcde" remains, so the limit applies across writes and not to each one.
  boundedTailBuffer b(4);
  b.Write("ab");
  EXPECT_EQ(b.String(), "ab");
  b.Write("cde");
  EXPECT_EQ(b.String(), "[earlier stderr truncated]\nbcde");
  // A single write as long as the limit sets the truncated flag, although all four bytes are kept.
  boundedTailBuffer whole(4);
  EXPECT_EQ(whole.Write("wxyz"), 4u);
  EXPECT_TRUE(whole.truncated());
  EXPECT_EQ(whole.String(), "[earlier stderr truncated]\nwxyz");
}

// Both old entries for A go, while AB and a stay, because the full name is compared and case
// counts. Of the two new values for A the later one wins and takes the later place, after B.
TEST(WithEnvironmentValues, LaterValuesReplaceEarlierOnes) {
  std::vector<std::string> env = {"A=1", "AB=2", "a=3", "A=4"};
  std::vector<std::string> out = withEnvironmentValues(env, {{"A", "x"}, {"B", "y"}, {"A", "z"}});
  std::vector<std::string> expected = {"AB=2", "a=3", "B=y", "A=z"};
  EXPECT_EQ(out, expected);
  // With nothing to set, the list comes back unchanged, including its two entries for A.
  EXPECT_EQ(withEnvironmentValues(env, {}), env);
}

}  // namespace
}  // namespace tamso::devloop
