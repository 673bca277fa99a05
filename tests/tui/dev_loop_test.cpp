// The dev-loop child: the capture of its standard error, its command line,
// the check before the launch and the hub's return from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Differs from kProjectYAML by its build section, whose dev profile names an ios build command.
// The prerequisites test uses it for the row that may launch.
constexpr char kDevProject[] = R"(project:
    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01
build:
    framework: react_native
    profiles:
        dev:
            ios:
                build_commands:
                    - yarn build:ios
)";

TEST(StderrCaptureTest, KeepsTheLastKibibyteInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string want;
  };
  // Different first and last bytes make the exactly full case strict: losing one byte at either
  // end changes the result.
  std::string exact(maxStderrCapture, 'x');
  exact.front() = 'A';
  exact.back() = 'Z';
  // The alphabet repeats every 26 bytes, so a tail taken a few bytes too early or too late does
  // not compare equal.
  std::string over;
  for (int i = 0; i < 3000; ++i)
    over += static_cast<char>('a' + i % 26);
  // The pieces are 1000, 1500 and 500 bytes long, so the expected tail is the same as for one
  // write of 3000. How the output was cut up must not matter.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"short", {"abc", "def"}, "abcdef"},
      {"exactly full", {exact}, exact},
      {"3000 bytes in one write", {over}, over.substr(3000 - maxStderrCapture)},
      {"3000 bytes in pieces",
       {over.substr(0, 1000), over.substr(1000, 1500), over.substr(2500)},
       over.substr(3000 - maxStderrCapture)},
  };
  for (const Case& c : cases) {
    stderrCapture capture;
    // Write reports the full length even when only the tail is kept. A smaller count would read as
    // a failed write to its caller.
    for (const std::string& w : c.writes)
      EXPECT_EQ(capture.Write(w), w.size()) << c.name;
    EXPECT_EQ(capture.String(), c.want) << c.name;
  }
}

TEST(StderrCaptureTest, TheLastNonBlankLine) {
  struct Case {
    std::string written;
    std::string want;
  };
  // Blank means only spaces, tabs or line ends: for "text before\n   \n\t\n" the two lines after
  // the first are passed over. The carriage return and the padding are cut from the line that is
  // chosen. The last row puts 2000 bytes before the wanted line, more than a kibibyte of capture
  // holds.
  const Case cases[] = {
      {"", ""},
      {"   \n\n", ""},
      {"one line", "one line"},
      {"first\nbuild failed: missing scheme\n", "build failed: missing scheme"},
      {"text before\n   \n\t\n", "text before"},
      {"a\r\nlast\r\n", "last"},
      {"  padded  \n", "padded"},
      {std::string(2000, 'y') + "\nthe end\n", "the end"},
  };
  for (const Case& c : cases) {
    // Each row has its own devLoopExec, and its capture is written directly, without starting a
    // child.
    devLoopExec exec;
    exec.capture->Write(c.written);
    EXPECT_EQ(exec.lastStderrLine(), c.want) << ::testing::PrintToString(c.written);
  }
}

TEST(DevLoopTest, TheChildIsThisProgramRunningDev) {
  FakeWorld world;
  // The services are copied so that selfExecutable can be replaced for this test.
  auto services = std::make_shared<HubServices>(*world.Services());
  services->selfExecutable = [] { return std::string("/opt/tamso/bin/tamso"); };
  EXPECT_EQ(devLoopExecCmd(*services, false).argv,
            (std::vector<std::string>{"/opt/tamso/bin/tamso", "dev"}));
  // The flag stands before the subcommand, so it is read as an option of the program and not of
  // dev.
  EXPECT_EQ(devLoopExecCmd(*services, true).argv,
            (std::vector<std::string>{"/opt/tamso/bin/tamso", "--dev", "dev"}));
  // When the program cannot name its own executable, the bare name is used and left to the search
  // path.
  services->selfExecutable = [] { return std::string(); };
  EXPECT_EQ(devLoopExecCmd(*services, false).argv, (std::vector<std::string>{"tamso", "dev"}));
}

TEST(DevLoopTest, PrerequisitesOfTheLaunch) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::string want;  // "" ready
  };
  const Case cases[] = {
      {"ready", std::string(kDevProject), ""},
      {"no build section", std::string(kProjectYAML),
       "dev loop is not configured — run 'tamso init' first"},
      {"older layout", std::string(kProjectYAML) + "tests: {}\n",
       "Local configuration uses the legacy format; run 'tamso config migrate'"},
      {"no configuration", std::nullopt,
       "Project configuration file is missing; run 'tamso config pull' to restore an existing "
       "project, or 'tamso init' to create a new one"},
  };
  for (const Case& c : cases) {
    harness::TempWorktree project(c.config.value_or(""));
    FakeWorld world;
    world.cwd = project.root();
    // The check is called directly first and then through the key, and both must give the same
    // text.
    auto failed = validateDevLoopPrereqs(*world.Services());
    EXPECT_EQ(failed ? failed->text() : "", c.want) << c.name;

    // The quick action shows the failure on the error dashboard, or starts
    // the child.
    hubModel m = SignedIn(world);
    auto [next, cmd] = Press(m, "6");
    if (c.want.empty()) {
      EXPECT_FALSE(next.err) << c.name;
      ASSERT_TRUE(cmd) << c.name;
      term::Msg msg = cmd(base::Background());
      // The command starts nothing itself. It returns an ExecMsg describing the child, which
      // whoever receives the message has to run.
      const auto* exec = std::any_cast<term::ExecMsg>(&msg);
      ASSERT_NE(exec, nullptr);
      EXPECT_EQ(exec->spec.argv.back(), "dev");
      EXPECT_TRUE(exec->spec.stderr_sink);
    } else {
      EXPECT_FALSE(cmd) << c.name;
      ASSERT_TRUE(next.err) << c.name;
      EXPECT_EQ(next.err->text(), c.want);
      EXPECT_NE(platform::term::StripAnsi(next.View()).find("✗ "), std::string::npos);
    }
  }
}

// A real child: its standard error reaches the given descriptor and the
// capture, whose last line becomes the message's detail.
TEST(DevLoopTest, AFailingChildReportsItsLastStandardErrorLine) {
  FakeWorld world;
  auto services = std::make_shared<HubServices>(*world.Services());
  harness::TempDir dir;
  std::string script = dir.Path("dev.sh");
  // The 60 progress lines come to 1790 bytes (10 of 29 and 50 of 30), more than a kibibyte, so the
  // capture has to drop early ones. The error line ends in a carriage return and is followed by an
  // empty line, so both have to be stripped to get the detail.
  dir.Write("dev.sh",
            "#!/bin/sh\n"
            "i=0; while [ $i -lt 60 ]; do echo \"progress line $i of the build\" >&2; "
            "i=$((i+1)); done\n"
            "printf 'error: simulator not found\\r\\n\\n' >&2\nexit 4\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // The script takes the place of this program; it is started with the argument dev and ignores
  // it.
  services->selfExecutable = [script] { return script; };

  term::Msg msg = runDevLoopProcessCmd(services, false)(base::Background());
  const auto* exec = std::any_cast<term::ExecMsg>(&msg);
  ASSERT_NE(exec, nullptr);
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  std::string passed_on;
  // The pipe is drained while the child runs. A pipe holds a limited amount, and a child blocked
  // on a full one would never exit.
  std::thread reader([&] {
    char buf[512];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
      passed_on.append(buf, static_cast<size_t>(n));
  });
  base::Status status = term::RunChildInForeground(exec->spec, 0, 1, err_pipe[1]);
  // The reader's loop ends only when no write end is open any more, so this end is closed before
  // the join; the other way round the join would wait for ever.
  close(err_pipe[1]);
  reader.join();
  close(err_pipe[0]);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "exit status 4");
  EXPECT_NE(passed_on.find("progress line 0 of the build"), std::string::npos);
  EXPECT_NE(passed_on.find("error: simulator not found"), std::string::npos);

  // The exit status becomes the message here, after the child has ended, so the capture is
  // complete when its last line is taken.
  term::Msg done = exec->done(status);
  const auto* result = std::any_cast<DevLoopDoneMsg>(&done);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->Err);
  EXPECT_EQ(result->ErrDetail, "error: simulator not found");

  // A clean child that writes nothing: neither error nor detail.
  std::string clean = dir.Path("clean.sh");
  dir.Write("clean.sh", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(clean.c_str(), 0755), 0);
  services->selfExecutable = [clean] { return clean; };
  msg = runDevLoopProcessCmd(services, false)(base::Background());
  // The old pointer referred to the former content of msg, so it has to be taken again after the
  // assignment.
  exec = std::any_cast<term::ExecMsg>(&msg);
  status = term::RunChildInForeground(exec->spec, 0, 1, 2);
  EXPECT_TRUE(status.ok()) << status.error().text();
  done = exec->done(status);
  EXPECT_FALSE(std::any_cast<DevLoopDoneMsg>(done).Err);
  EXPECT_EQ(std::any_cast<DevLoopDoneMsg>(done).ErrDetail, "");
}

TEST(DevLoopTest, TheHubsReturnFromTheDevLoop) {
  FakeWorld world;
  harness::TempWorktree project(kProjectYAML);
  world.cwd = project.root();
  hubModel m = SignedIn(world);
  // An earlier error is set so that each outcome below shows whether it is replaced or cleared.
  // The three returns all start from this same model.
  m.err = base::Error("earlier");

  auto [detailed, none] =
      m.Update(term::Msg(DevLoopDoneMsg{base::Error("exit status 1"), "build failed"}));
  EXPECT_FALSE(none);
  EXPECT_EQ(detailed.currentView, viewDashboard);
  EXPECT_EQ(detailed.err->text(), "build failed");
  EXPECT_NE(platform::term::StripAnsi(detailed.View()).find("✗ build failed"), std::string::npos);

  auto [bare, none2] = m.Update(term::Msg(DevLoopDoneMsg{base::Error("exit status 1"), ""}));
  EXPECT_EQ(bare.err->text(), "dev loop exited with error: exit status 1");

  // A clean return clears the error and loads both the tests and the dashboard data again, as the
  // dev loop may have changed them.
  auto [clean, reload] = m.Update(term::Msg(DevLoopDoneMsg{}));
  EXPECT_FALSE(clean.err);
  EXPECT_TRUE(clean.loading);
  auto msgs = RunCmd(reload);
  EXPECT_NE(Find<TestListMsg>(msgs), nullptr);
  EXPECT_NE(Find<DashboardDataMsg>(msgs), nullptr);

  // Without a client there is nothing to load with, so the model must not be left in the loading
  // state.
  hubModel signed_out = SignedOut(world);
  auto [alone, nothing] = signed_out.Update(term::Msg(DevLoopDoneMsg{}));
  EXPECT_FALSE(alone.loading);
  EXPECT_FALSE(nothing);
}

}  // namespace
}  // namespace tamso::tui
