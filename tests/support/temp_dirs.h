// Temporary directories and git worktrees that remove themselves. TempDir is
// all in this header, so a test that links no harness library can use it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tamso::harness {

struct RunResult;

// A fresh directory under $TMPDIR (or /tmp), its path made canonical, removed
// with everything in it (write bits that a test took away are given back first).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tamso-test-") {
    const char* tmp = ::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string templ = base + "/" + std::string(prefix) + "XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary directory under " + base);
    }
    path_ = std::filesystem::canonical(templ).string();
  }
  ~TempDir() { Remove(); }
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Writes a file below the directory with `mode`, creating its parent folders;
  // returns its path.
  std::string Write(std::string_view rel, std::string_view content, int mode = 0644) const {
    std::filesystem::path p = Path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + p.string());
    ::chmod(p.c_str(), static_cast<mode_t>(mode));
    return p.string();
  }
  // Creates a directory below this one, with its parents; returns its path.
  std::string Mkdir(std::string_view rel) const {
    std::filesystem::create_directories(Path(rel));
    return Path(rel);
  }
  std::string Read(std::string_view rel) const {  // "" when missing
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(std::string_view rel) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Path(rel), ec));
  }
  // The names directly inside a directory below this one ("" for itself), sorted.
  std::vector<std::string> List(std::string_view rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? path_ : Path(rel)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  void Remove() {
    if (path_.empty()) return;
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::remove_all(path_, ec);
    if (!ec) return;
    // Tests take permissions away; give them back and try again.
    for (auto it = stdfs::recursive_directory_iterator(path_, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink())
        stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(path_, ec);
  }

  std::string path_;
};

// A git worktree (a fresh repository on branch "main") with an optional
// .tamso/config.yaml and other files, committed as the first commit.
class TempWorktree {
 public:
  explicit TempWorktree(std::string_view config_yaml = {},
                        const std::map<std::string, std::string>& files = {});

  const std::string& root() const { return dir_.path(); }
  std::string Path(std::string_view rel) const { return dir_.Path(rel); }
  void Write(std::string_view rel, std::string_view content) const { dir_.Write(rel, content); }
  std::string Read(std::string_view rel) const { return dir_.Read(rel); }
  bool Exists(std::string_view rel) const { return dir_.Exists(rel); }

  void WriteConfig(std::string_view yaml) const;  // .tamso/config.yaml
  // .tamso/tests/<alias>.yaml with the text as given.
  void WriteTestFile(std::string_view alias, std::string_view yaml) const;

  // Runs git in the worktree (no user or system git configuration is read).
  RunResult Git(const std::vector<std::string>& args) const;
  void CommitAll(std::string_view message = "update") const;

 private:
  TempDir dir_;
};

}  // namespace tamso::harness
