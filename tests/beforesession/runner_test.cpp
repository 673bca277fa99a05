// The before-session program: where it may live, how it runs, and what its
// output gives.
#include "beforesession/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/proc/proc.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::beforesession {
namespace {

using harness::TempDir;
using harness::TempWorktree;
using ::testing::HasSubstr;

config::AuthoredBeforeScript Script(std::string path, std::optional<int64_t> timeout = {}) {
  return config::AuthoredBeforeScript{std::move(path), timeout};
}

// Folds a result into one string, so a failed comparison shows what really happened. The two
// bracketed texts cannot equal an expected reason, so an unexpected success or a foreign error
// type still fails the test.
std::string ReasonOf(const base::Result<Result>& r) {
  if (r.ok()) return "<ok>";
  const Error* e = base::As<Error>(r.error());
  return e ? e->Reason : "<not a runner error: " + r.error().text() + ">";
}

class RunnerTest : public ::testing::Test {
 protected:
  // The body needs no interpreter line of its own, and the mode makes the file executable. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void WriteScript(const std::string& rel, const std::string& body) {
    repo_.Write(rel, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(repo_.Path(rel).c_str(), 0755), 0);
  }
  base::Result<Result> RunScript(const std::string& rel, std::optional<int64_t> timeout = {},
                                 const base::Context& ctx = base::Background()) {
    return beforesession::Run(ctx, repo_.root(), Script(rel, timeout));
  }

  // GoogleTest builds a new fixture for each test, so scripts and marker files never carry over.
  TempWorktree repo_;
};

TEST_F(RunnerTest, NothingConfiguredRunsNothing) {
  auto none = beforesession::Run(base::Background(), repo_.root(), std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->Values);
  // A path of blanks counts as not configured: success without values, not a missing file.
  auto blank = beforesession::Run(base::Background(), repo_.root(), Script("   "));
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->Values);
}

TEST_F(RunnerTest, ValuesFromStdoutWithTheWorkingDirectoryAndNoInput) {
  // Values split at the first equals sign and keep trailing blanks, but lose the carriage return
  // of a CRLF ending. The last command writes 3,000,000 bytes to stderr, more than the stdout cap,
  // and the run must still succeed.
  WriteScript("scripts/seed.sh",
              "cat\n"  // stdin is the null device: returns at once
              "echo \"ROOT=$(pwd)\"\n"
              "echo 'TOKEN=abc=def '\n"
              "printf 'CRLF=yes\\r\\n'\n"
              "echo '# comment=1'\n"
              "echo 'not a pair'\n"
              "echo 'word KEY=ignored'\n"
              "head -c 3000000 /dev/zero >&2\n");
  auto r = RunScript("scripts/seed.sh");
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->Values);
  std::map<std::string, std::string> want = {
      {"ROOT", std::filesystem::canonical(repo_.root()).string()},
      {"TOKEN", "abc=def "},
      {"CRLF", "yes"}};
  // The working directory may be reported through a link of TMPDIR.
  auto got = *r->Values;
  got["ROOT"] = std::filesystem::canonical(got["ROOT"]).string();
  EXPECT_EQ(got, want);
}

TEST_F(RunnerTest, ParseRules) {
  std::string k128(128, 'K'), k129(129, 'K');
  // No values means that no line was a pair. A non-empty error selects the failing branch below.
  struct Case {
    std::string output;
    std::optional<std::map<std::string, std::string>> values;
    std::string error;
  } cases[] = {
      {"", std::nullopt, ""},
      {"just text\n# A=1\n", std::nullopt, ""},
      {"_A1=x\nB=\t y \n", std::map<std::string, std::string>{{"_A1", "x"}, {"B", "\t y "}}, ""},
      {k128 + "=v\n" + k129 + "=w\n", std::map<std::string, std::string>{{k128, "v"}}, ""},
      {"1A=x\nA-B=y\n", std::nullopt, ""},
      {"A=\n", std::nullopt, "session.before_script \"s.sh\" printed A with an empty value"},
      {"A=1\nA=1\n", std::nullopt, "session.before_script \"s.sh\" printed A more than once"},
  };
  for (const Case& c : cases) {
    // The blanks around the path are deliberate: the messages must quote it trimmed, as "s.sh".
    auto parsed = parseValues(c.output, " s.sh ");
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok()) << c.output;
      EXPECT_EQ(parsed.error().text(), c.error);
      EXPECT_NE(base::As<Error>(parsed.error()), nullptr);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(*parsed, c.values) << c.output;
  }
}

TEST_F(RunnerTest, WhereTheProgramMayLive) {
  TempDir outside;
  // The outside script exists and is executable, so only its location can be the reason for
  // refusing it.
  outside.Write("evil.sh", "#!/bin/sh\necho PWNED=1\n");
  ASSERT_EQ(::chmod(outside.Path("evil.sh").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.Path("evil.sh").c_str(), repo_.Path("link.sh").c_str()), 0);
  repo_.Write("dir/keep", "");
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {"link.sh", "session.before_script \"link.sh\" resolves outside the repository"},
      {outside.Path("evil.sh"),
       "session.before_script \"" + outside.Path("evil.sh") + "\" resolves outside the repository"},
      {"../x.sh", "session.before_script \"../x.sh\" was not found in the repository"},
      {"missing.sh", "session.before_script \"missing.sh\" was not found in the repository"},
      {"dir", "session.before_script \"dir\" is not a regular file"},
  };
  // The path "../x.sh" leaves the repository but does not exist, and is reported as not found
  // rather than as outside.
  for (const Case& c : cases)
    EXPECT_EQ(ReasonOf(RunScript(c.path)), c.reason) << c.path;
  // The expected root is cut from the front of the path of dir, so both sides spell the temporary
  // directory the same way.
  EXPECT_EQ(gitWorktreeRoot(repo_.Path("dir")), repo_.Path("dir").substr(0, repo_.root().size()));
}

TEST_F(RunnerTest, AProjectBelowTheRepositoryMayRunAScriptElsewhereInIt) {
  WriteScript("tools/seed.sh", "echo A=1\n");
  repo_.Write("app/.keep", "");
  // The relative path starts from the project directory app. It may leave app because the target
  // is still inside the worktree.
  auto r = beforesession::Run(base::Background(), repo_.Path("app"), Script("../tools/seed.sh"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Values->at("A"), "1");
}

TEST_F(RunnerTest, StartedDirectlyNotThroughAShell) {
  // Without an interpreter line the file is no program, and no shell steps in.
  repo_.Write("plain.sh", "echo A=1\n");
  // The file is made executable so that the missing interpreter line is the only thing that can
  // stop it.
  ASSERT_EQ(::chmod(repo_.Path("plain.sh").c_str(), 0755), 0);
  EXPECT_EQ(ReasonOf(RunScript("plain.sh")), "session.before_script \"plain.sh\" could not be run");
  // Not executable at all.
  repo_.Write("noexec.sh", "#!/bin/sh\necho A=1\n");
  EXPECT_EQ(ReasonOf(RunScript("noexec.sh")),
            "session.before_script \"noexec.sh\" could not be run");
}

TEST_F(RunnerTest, ExitStatus) {
  WriteScript("fail.sh", "echo A=1\nexit 3\n");
  EXPECT_EQ(ReasonOf(RunScript("fail.sh")), "session.before_script \"fail.sh\" failed (exit 3)");
  // The shell kills itself by signal, so there is no exit code and -1 is reported.
  WriteScript("killed.sh", "kill -9 $$\n");
  EXPECT_EQ(ReasonOf(RunScript("killed.sh")),
            "session.before_script \"killed.sh\" failed (exit -1)");
}

TEST_F(RunnerTest, TheTimeLimitKillsTheProgramAndItsChildren) {
  // The background sleep is a grandchild of the runner. Its process id is saved so that the test
  // can look for it after the timeout.
  WriteScript("slow.sh", "sleep 60 &\necho $! > child.pid\nsleep 60\n");
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(ReasonOf(RunScript("slow.sh", 1)), "session.before_script \"slow.sh\" timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  pid_t child = std::stoi(repo_.Read("child.pid"));
  // Polls, since the child's end may become visible only a little after the run returns.
  EXPECT_TRUE(harness::WaitFor([&] { return !platform::proc::IsAlive(child); }, "the child's end"));
  // Zero and negative limits fall back to 120 seconds; a positive one is taken as it is.
  EXPECT_EQ(effectiveTimeout(Script("x", 0)), std::chrono::seconds(120));
  EXPECT_EQ(effectiveTimeout(Script("x", -5)), std::chrono::seconds(120));
  EXPECT_EQ(effectiveTimeout(Script("x", 7)), std::chrono::seconds(7));
}

TEST_F(RunnerTest, CancelledByTheCaller) {
  // The marker file appears once the script is running. The canceller waits for it, so the cancel
  // meets a live program and not one yet to start.
  WriteScript("slow.sh", ": >started\nsleep 60\n");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread canceller([cancel = cancel, started = repo_.Path("started")] {
    EXPECT_TRUE(harness::WaitForPath(started));
    cancel();
  });
  EXPECT_EQ(ReasonOf(RunScript("slow.sh", 30, ctx)),
            "session.before_script \"slow.sh\" was cancelled");
  // A std::thread that is still joinable when destroyed ends the process, so the join must be
  // reached on each path.
  canceller.join();
}

TEST_F(RunnerTest, OutputThatOutlivesTheProgramPastTheGraceIsAFailure) {
  // The program ends at once, but a child it leaves holds standard output.
  WriteScript("linger.sh", "echo A=1\n(sleep 8; echo B=2) &\n");
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(ReasonOf(RunScript("linger.sh")),
            "session.before_script \"linger.sh\" could not be run");
  auto took = std::chrono::steady_clock::now() - began;
  // The lower bound shows that the runner waited for the output to close, the upper one that it
  // gave up before the child's 8 seconds were over. The A=1 already printed does not rescue the
  // run.
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::seconds(8));
}

TEST_F(RunnerTest, StandardOutputIsCappedAtOneMebibyte) {
  // 1048576 is 1024 * 1024, exactly the cap. The output is one long line without an equals sign,
  // so it succeeds and yields no values.
  WriteScript("exact.sh", "head -c 1048576 /dev/zero | tr '\\0' 'a'\n");
  auto exact = RunScript("exact.sh");
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_FALSE(exact->Values);
  // One byte more fails, after the program ran to its end.
  WriteScript("over.sh", "head -c 1048577 /dev/zero | tr '\\0' 'a'\necho done > finished\n");
  EXPECT_EQ(ReasonOf(RunScript("over.sh")),
            "session.before_script \"over.sh\" produced more than 1MiB of stdout");
  EXPECT_EQ(repo_.Read("finished"), "done\n");
}

TEST(LimitedWriterTest, StoresWhatFitsAndTakesEverything) {
  limitedWriter w(5);
  EXPECT_EQ(w.Write(""), 0u);
  EXPECT_FALSE(w.truncated());
  EXPECT_EQ(w.Write("abc"), 3u);
  EXPECT_FALSE(w.truncated());
  // Three of five bytes are used, so only "de" is stored, yet the full count of 4 is returned. The
  // caller sees no short write and keeps draining the program's output.
  EXPECT_EQ(w.Write("defg"), 4u);
  EXPECT_TRUE(w.truncated());
  EXPECT_EQ(w.Write("h"), 1u);
  EXPECT_EQ(w.buf(), "abcde");
}

}  // namespace
}  // namespace tamso::beforesession
