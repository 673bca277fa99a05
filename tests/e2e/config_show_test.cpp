// `config show` through the real binary in real git worktrees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

// Checks what `config show` writes to each stream for a plain, a nested, a missing and a malformed
// configuration. Every test builds its own temporary worktree, runs the binary in it or points at
// it with `-C`, and compares the text, mostly by whole-string equality, so a changed word or space
// in the command's output fails here. None of the runs is handed a service.
constexpr char kConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// The printed path is compared with links resolved, since a temporary directory may itself be
// reached through one. `canonical` throws when the path does not exist, so the worktree has to be
// created first.
std::string canonicalPathOf(const std::string& p) {
  return std::filesystem::canonical(p).string();
}

TEST(ConfigShow, PrintsTheFileAsRead) {
  TempWorktree wt(kConfig);
  RunResult r = RunTamso({.args = {"config", "show"}, .cwd = wt.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, kConfig);
  EXPECT_EQ(r.err, "");

  // Without a final line feed one is added.
  std::string bare = "# team project\nproject:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
  // The leading YAML comment must survive, which shows that the text of the file is printed and
  // not a re-serialised document.
  wt.WriteConfig(bare);
  RunResult added = RunTamso({.args = {"config", "show"}, .cwd = wt.root()});
  ASSERT_EQ(added.exit_code, 0) << added.Describe();
  EXPECT_EQ(added.out, bare + "\n");

  RunResult extra = RunTamso({.args = {"config", "show", "x"}, .cwd = wt.root()});
  EXPECT_EQ(extra.exit_code, 1);
  EXPECT_EQ(extra.err, "Error: unknown command \"x\" for \"tamso config show\"\n");
}

TEST(ConfigShow, JsonAndChdirSelectTheNestedProject) {
  // The top of the worktree gets no configuration of its own. The empty file `src/a` is there so
  // that `apps/mobile/src` exists as a directory to start from.
  TempWorktree wt({}, {{"apps/mobile/.tamso/config.yaml", kConfig}, {"apps/mobile/src/a", ""}});
  // Written out by hand instead of built with a JSON library, which pins the order of the keys and
  // the absence of spaces.
  std::string want = "{\"path\":\"" + canonicalPathOf(wt.root()) +
                     "/apps/mobile/.tamso/config.yaml\",\"repository_relative_project_root\":"
                     "\"apps/mobile\",\"configuration\":{\"project\":{\"id\":\"0b9f3c52-3c1e-"
                     "4d8a-9a55-6d0f2f1a7e01\"}}}\n";
  // The lookup starts in `apps/mobile/src`, which has no configuration, and climbs to
  // `apps/mobile`. The reported project root is therefore "apps/mobile", not the directory given
  // to `-C`.
  RunResult json = RunTamso(
      {.args = {"-C", wt.Path("apps/mobile/src"), "config", "show", "--json"}, .cwd = wt.root()});
  ASSERT_EQ(json.exit_code, 0) << json.Describe();
  EXPECT_EQ(json.out, want);
  EXPECT_EQ(json.err, "");

  // Reaches the same project by working directory instead of `-C`.
  RunResult plain = RunTamso({.args = {"config", "show"}, .cwd = wt.Path("apps/mobile")});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
  EXPECT_EQ(plain.out, kConfig);
}

TEST(ConfigShow, FailuresAreOneSentence) {
  TempWorktree none;
  RunResult missing = RunTamso({.args = {"config", "show"}, .cwd = none.root()});
  EXPECT_EQ(missing.exit_code, 1) << missing.Describe();
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "Error: no .tamso/config.yaml applies to the current directory; run `tamso config "
            "pull` to restore an existing Tamso project, or run `tamso init -y` to create one\n");

  // The `extra` key sits under `project`, hence the dotted name `project.extra` in the message.
  // Standard output stays empty even with `--json`.
  TempWorktree broken("project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n    extra: 1\n");
  RunResult unknown = RunTamso({.args = {"config", "show", "--json"}, .cwd = broken.root()});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "Error: .tamso/config.yaml contains an unsupported field at project.extra; run "
            "\"tamso config path\" to locate it, remove that field, then run \"tamso config "
            "validate\"\n");

  // The recovery lines carry the -C of the invocation.
  std::string dir = broken.root();
  // No working directory is set, so `-C` is all that leads to the project. The suggested commands
  // would miss it if they left the option out.
  RunResult chdir = RunTamso({.args = {"-C", dir, "config", "show"}});
  EXPECT_EQ(chdir.exit_code, 1) << chdir.Describe();
  EXPECT_EQ(chdir.err,
            "Error: .tamso/config.yaml contains an unsupported field at project.extra; run "
            "\"tamso -C " +
                dir + " config path\" to locate it, remove that field, then run \"tamso -C " + dir +
                " config validate\"\n");
}

// A value of the wrong shape is named with its line and what it should be,
// as a test file's is, by every command that reads the configuration.
TEST(ConfigShow, AValueOfTheWrongShapeNamesItsLineAndWhatItShouldBe) {
  TempWorktree shaped(
      "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nsession:\n    "
      "idle_timeout_seconds: [1,2]\n");
  const std::string sentence =
      "Error: .tamso/config.yaml contains an invalid value at line 4: "
      "session.idle_timeout_seconds: expected a whole number from 1 to 2147483647, found a list; "
      "run `tamso config path` to locate it, correct that field, then run `tamso config "
      "validate`; to replace the file, back it up and run `tamso init --force -y`\n";
  // The sentence must be the same for all four commands, `test list` included, although it does
  // not belong to the `config` group. The key is set for each run, so a missing sign-in cannot be
  // what fails first.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"config", "show"},
                                             {"config", "show", "--json"},
                                             {"config", "validate"},
                                             {"test", "list"}}) {
    RunResult r = RunTamso({.args = args, .env = {{"TAMSO_API_KEY", "k"}}, .cwd = shaped.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, ::testing::HasSubstr(sentence)) << r.Describe();
  }
}

}  // namespace
}  // namespace tamso::harness
