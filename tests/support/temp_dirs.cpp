#include "support/temp_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/run_tamso.h"

namespace tamso::harness {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string templ = base + "/" + std::string(prefix) + "XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory under " + base);
  }
  path_ = fs::canonical(templ).string();
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) {
    // Tests take permissions away; give them back and try again.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
}

std::string TempDir::Path(std::string_view rel) const {
  return path_ + "/" + std::string(rel);
}

void TempDir::Write(std::string_view rel, std::string_view content, int mode) const {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string TempDir::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

bool TempDir::Exists(std::string_view rel) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(Path(rel), ec));
}

TempWorktree::TempWorktree(std::string_view config_yaml,
                           const std::map<std::string, std::string>& files)
    : dir_("tamso-worktree-") {
  RunResult init = Git({"init", "-q", "-b", "main"});
  if (init.exit_code != 0) throw std::runtime_error("git init failed: " + init.Describe());
  if (!config_yaml.empty()) WriteConfig(config_yaml);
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
  RunResult commit = Git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  if (add.exit_code != 0 || commit.exit_code != 0) {
    throw std::runtime_error("git commit failed: " + add.Describe() + commit.Describe());
  }
}

}  // namespace tamso::harness
