// Temporary directories and git worktrees that remove themselves.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tamso::harness {

struct RunResult;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tamso-test-");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(std::string_view rel) const;  // path() + "/" + rel

  // Writes a file below the directory, creating its parent folders.
  void Write(std::string_view rel, std::string_view content, int mode = 0644) const;
  std::string Read(std::string_view rel) const;  // "" when missing
  bool Exists(std::string_view rel) const;

 private:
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
