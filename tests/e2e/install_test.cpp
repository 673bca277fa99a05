// `cmake --install <tree> --prefix ~/.local`, as the README says: the program
// in ~/.local/bin runs, and bash (through bash-completion), zsh (with the
// prefix's site-functions on its fpath) and fish find its completion scripts
// under that prefix with no `completion` line in their start-up files; under
// another prefix, bash and fish find them once XDG_DATA_DIRS names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/completion_shell.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string InstalledFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct InstalledScript {
  const char* shell;
  const char* path;  // below the prefix
};

const InstalledScript kInstalledScripts[] = {
    {"bash", "share/bash-completion/completions/tamso"},
    {"zsh", "share/zsh/site-functions/_tamso"},
    {"fish", "share/fish/vendor_completions.d/tamso.fish"},
};

// One install (the program is some hundreds of megabytes in this tree),
// then what each shell finds there.
TEST(Install, IntoAPrefixWhoseCompletionScriptsTheShellsFind) {
  TempDir home("install-home-");
  const std::string prefix = home.Path(".local");
  const std::string program = prefix + "/bin/tamso";
  RunResult installed =
      RunProgram("cmake", {.args = {"--install", BinaryDir(), "--prefix", prefix}});
  ASSERT_EQ(installed.exit_code, 0) << installed.Describe();

  RunResult version = RunProgram(program, {.args = {"version"}});
  EXPECT_EQ(version.exit_code, 0) << version.Describe();
  EXPECT_THAT(version.out, HasSubstr("tamso version")) << version.Describe();
  for (const auto& script : kInstalledScripts) {
    RunResult generated = RunProgram(program, {.args = {"completion", script.shell}});
    ASSERT_EQ(generated.exit_code, 0) << generated.Describe();
    EXPECT_EQ(InstalledFile(prefix + "/" + script.path), generated.out) << script.path;
  }

  // The shells find the installed program first on PATH, with the HOME that
  // holds the prefix, and nothing in their set-up names the completion.
  CompletionShell shell(
      program, {"HOME=" + home.path(), "TAMSO_TELEMETRY_DISABLED=1", "TAMSO_NO_UPDATE_NOTIFIER=1"});
  const std::vector<std::string> lines = {"tamso conf", "tamso version --js"};
  constexpr char kWant[] =
      "BUF[tamso config ]\n"
      "BUF[tamso version --json ]\n";
  shell.Write("setup.bash", BashInstalledCompletionSetup());
  EXPECT_EQ(shell.Interactive("bash --norc --noprofile -i", "setup.bash", lines), kWant) << "bash";
  shell.Write("setup.zsh", ZshInstalledCompletionSetup(prefix + "/share/zsh/site-functions"));
  EXPECT_EQ(shell.Interactive("zsh -f -i", "setup.zsh", lines), kWant) << "zsh";
  shell.Write("check.fish",
              "for line in 'tamso conf' 'tamso version --js'\n"
              "  complete -C \"$line\"\n"
              "end\n");
  const std::string fish_want =
      "config\tInspect and synchronize project configuration\n"
      "--json\tOutput results as JSON (where supported)\n";
  EXPECT_EQ(shell.Run("fish '" + shell.Path("check.fish") + "'"), fish_want) << "fish";

  // Any other prefix (here the same one, for a user whose home it is not):
  // bash and fish read <prefix>/share only when XDG_DATA_DIRS names it, with
  // the system's folders after it, as the README says.
  TempDir other_home("install-other-home-");
  const std::string data_dirs = "XDG_DATA_DIRS=" + prefix + "/share:/usr/local/share:/usr/share";
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "with XDG_DATA_DIRS" : "without XDG_DATA_DIRS");
    std::vector<std::string> env = {"HOME=" + other_home.path(), "TAMSO_TELEMETRY_DISABLED=1",
                                    "TAMSO_NO_UPDATE_NOTIFIER=1"};
    if (named) env.push_back(data_dirs);
    CompletionShell elsewhere(program, env);
    elsewhere.Write("setup.bash", BashInstalledCompletionSetup());
    elsewhere.Write("check.fish", "complete -C 'tamso conf'\n");
    const std::string bash =
        elsewhere.Interactive("bash --norc --noprofile -i", "setup.bash", {"tamso conf"});
    const std::string fish = elsewhere.Run("fish '" + elsewhere.Path("check.fish") + "'");
    if (named) {
      EXPECT_EQ(bash, "BUF[tamso config ]\n") << "bash";
      EXPECT_EQ(fish, "config\tInspect and synchronize project configuration\n") << "fish";
    } else {
      EXPECT_NE(bash, "BUF[tamso config ]\n") << "bash";
      EXPECT_THAT(fish, Not(HasSubstr("Inspect and synchronize"))) << "fish";
    }
  }
}

}  // namespace
}  // namespace tamso::harness
