/*
 * Builds a throwaway git repository and commits to it, passing each git call through one helper
 * that sets identity and configuration. Setup and commits throw when git fails; direct callers
 * check the exit code.
 */
#include "support/temp_dirs.h"

#include <stdexcept>

#include "support/run_tamso.h"

namespace tamso::harness {

TempWorktree::TempWorktree(std::string_view config_yaml,
                           const std::map<std::string, std::string>& files)
    : dir_("tamso-worktree-") {
  RunResult init = Git({"init", "-q", "-b", "main"});
  // dir_ is already constructed here, so throwing still removes the directory.
  if (init.exit_code != 0) throw std::runtime_error("git init failed: " + init.Describe());
  if (!config_yaml.empty()) WriteConfig(config_yaml);
  // Written after the config, so an entry for .tamso/config.yaml replaces it.
  for (const auto& [rel, content] : files)
    Write(rel, content);
  CommitAll("initial");
}

void TempWorktree::WriteConfig(std::string_view yaml) const {
  Write(".tamso/config.yaml", yaml);
}

void TempWorktree::WriteTestFile(std::string_view alias, std::string_view yaml) const {
  Write(".tamso/tests/" + std::string(alias) + ".yaml", yaml);
}

RunResult TempWorktree::Git(const std::vector<std::string>& args) const {
  RunOptions opts;
  // Git takes -c only before the subcommand; the identity lets commits work without a global
  // configuration.
  opts.args = {"-c", "user.name=Tamso Test", "-c", "user.email=test@example.invalid",
               "-c", "commit.gpgsign=false"};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.cwd = root();
  opts.env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  opts.timeout = std::chrono::seconds(60);
  return RunProgram("git", opts);
}

void TempWorktree::CommitAll(std::string_view message) const {
  RunResult add = Git({"add", "-A"});
  // --allow-empty lets a worktree built without files still get its first commit.
  RunResult commit = Git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  if (add.exit_code != 0 || commit.exit_code != 0) {
    throw std::runtime_error("git commit failed: " + add.Describe() + commit.Describe());
  }
}

}  // namespace tamso::harness
