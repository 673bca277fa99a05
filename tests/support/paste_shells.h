// Text pasted into the four shells a shown command must mean the same in: sh,
// bash, zsh and fish, each interactive and reading the pasted text as a user's
// input (history expansion included), with recorders of the programs' argv
// first on PATH. Header-only, so that any test may use it without linking the
// harness.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamso::harness {

// The shells, each as its interactive command without its start-up files.
struct PasteShell {
  std::string name;
  std::string command;
};
inline const std::vector<PasteShell>& PasteShells() {
  static const std::vector<PasteShell> shells = {
      {"sh", "sh -i"},
      {"bash", "bash --norc --noprofile -i"},
      {"zsh", "zsh -f -i"},
      {"fish", "fish --no-config -i"},
  };
  return shells;
}

// A folder with recorders named after the programs a command runs ("tamso",
// "git"): each run appends its name, each argument as "<arg>" and a line feed
// to a log.
class PasteBench {
 public:
  explicit PasteBench(const std::vector<std::string>& programs = {"tamso", "git"}) {
    char pattern[] = "/tmp/tamso-paste-XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made != nullptr ? made : "/tmp";
    for (const char* sub : {"bin", "cwd", "home"})
      std::filesystem::create_directories(root_ / sub);
    const std::string log = quoted((root_ / "argv.log").string());
    for (const std::string& program : programs) {
      std::filesystem::path path = root_ / "bin" / program;
      std::ofstream(path) << "#!/bin/sh\nprintf '%s' " << quoted(program) << " >> " << log
                          << "\nfor a in \"$@\"; do printf '<%s>' \"$a\" >> " << log
                          << "; done\necho >> " << log << "\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }
  ~PasteBench() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  PasteBench(const PasteBench&) = delete;
  PasteBench& operator=(const PasteBench&) = delete;

  // What the recorders logged when text, followed by a line feed, was pasted
  // into the shell, in the bench's empty working folder.
  std::string Paste(const PasteShell& shell, const std::string& text) const {
    std::filesystem::remove(root_ / "argv.log");
    std::ofstream(root_ / "input") << text << "\n";
    const std::string home = quoted((root_ / "home").string());
    std::string line = "cd " + quoted((root_ / "cwd").string()) + " && HOME=" + home +
                       " XDG_DATA_HOME=" + home + " XDG_CONFIG_HOME=" + home +
                       " PATH=" + quoted((root_ / "bin").string()) + ":\"$PATH\" " + shell.command +
                       " < " + quoted((root_ / "input").string()) + " > /dev/null 2>&1";
    int status = std::system(line.c_str());
    (void)status;
    std::ifstream in(root_ / "argv.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether a file named PWNED (what the hostile names make) appeared in the
  // bench since the last call; it is removed, so that each paste is judged
  // on its own.
  bool Pwned() const {
    bool found = false;
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.path().filename() == "PWNED") made.push_back(entry.path());
    }
    for (const auto& path : made) {
      found = true;
      std::filesystem::remove(path);
    }
    return found;
  }

  // The log of the commands, each a program and its arguments.
  static std::string Log(const std::vector<std::vector<std::string>>& commands) {
    std::string out;
    for (const auto& argv : commands) {
      for (size_t i = 0; i < argv.size(); ++i)
        out += i == 0 ? argv[i] : "<" + argv[i] + ">";
      out += "\n";
    }
    return out;
  }

  std::filesystem::path root() const { return root_; }

 private:
  static std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
      out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::filesystem::path root_;
};

}  // namespace tamso::harness
