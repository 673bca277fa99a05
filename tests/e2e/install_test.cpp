// `cmake --install <tree> --prefix ~/.local`, as the README says: the program
// in ~/.local/bin runs, and bash (through bash-completion), zsh (with the
// prefix's site-functions on its fpath) and fish find its completion scripts
// under that prefix with no `completion` line in their start-up files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

std::string InstalledFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    installed_ = RunProgram("cmake", {.args = {"--install", BinaryDir(), "--prefix", prefix_}});
  }

  std::string program() const { return prefix_ + "/bin/tamso"; }

  TempDir home_{"install-home-"};
  std::string prefix_ = home_.Path(".local");
  // The shells find the installed program first on PATH; their HOME is the
  // one that holds the prefix.
  CompletionShell shell_{
      program(),
      {"HOME=" + home_.path(), "TAMSO_TELEMETRY_DISABLED=1", "TAMSO_NO_UPDATE_NOTIFIER=1"}};
  RunResult installed_;
};

struct InstalledScript {
  const char* shell;
  const char* path;  // below the prefix
};

const InstalledScript kInstalledScripts[] = {
    {"bash", "share/bash-completion/completions/tamso"},
    {"zsh", "share/zsh/site-functions/_tamso"},
    {"fish", "share/fish/vendor_completions.d/tamso.fish"},
};

TEST_F(InstallTest, PutsTheProgramAndItsCompletionScriptsUnderThePrefix) {
  ASSERT_EQ(installed_.exit_code, 0) << installed_.Describe();
  RunResult version = RunProgram(program(), {.args = {"version"}});
  EXPECT_EQ(version.exit_code, 0) << version.Describe();
  EXPECT_THAT(version.out, HasSubstr("tamso version")) << version.Describe();
  for (const auto& script : kInstalledScripts) {
    RunResult generated = RunProgram(program(), {.args = {"completion", script.shell}});
    ASSERT_EQ(generated.exit_code, 0) << generated.Describe();
    EXPECT_EQ(InstalledFile(prefix_ + "/" + script.path), generated.out) << script.path;
  }
}

const std::vector<std::string> kInstalledLines = {"tamso conf", "tamso version --js"};
constexpr char kInstalledWant[] =
    "BUF[tamso config ]\n"
    "BUF[tamso version --json ]\n";

TEST_F(InstallTest, BashFindsTheCompletionThroughBashCompletion) {
  ASSERT_EQ(installed_.exit_code, 0) << installed_.Describe();
  shell_.Write("setup.bash", BashInstalledCompletionSetup());
  EXPECT_EQ(shell_.Interactive("bash --norc --noprofile -i", "setup.bash", kInstalledLines),
            kInstalledWant);
}

TEST_F(InstallTest, ZshFindsTheCompletionOnItsFpath) {
  ASSERT_EQ(installed_.exit_code, 0) << installed_.Describe();
  shell_.Write("setup.zsh", ZshInstalledCompletionSetup(prefix_ + "/share/zsh/site-functions"));
  EXPECT_EQ(shell_.Interactive("zsh -f -i", "setup.zsh", kInstalledLines), kInstalledWant);
}

TEST_F(InstallTest, FishFindsTheCompletionAmongItsVendorCompletions) {
  ASSERT_EQ(installed_.exit_code, 0) << installed_.Describe();
  shell_.Write("check.fish",
               "for line in 'tamso conf' 'tamso version --js'\n"
               "  complete -C \"$line\"\n"
               "end\n");
  EXPECT_EQ(shell_.Run("fish '" + shell_.Path("check.fish") + "'"),
            "config\tInspect and synchronize project configuration\n"
            "--json\tOutput results as JSON (where supported)\n");
}

}  // namespace
}  // namespace tamso::harness
