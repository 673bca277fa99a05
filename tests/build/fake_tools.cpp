/*
 * Runs fake command-line tools and reads back what they were called with. The tests and the
 * scripts share no memory, only files named "<name>.<ext>" in one temporary folder: the setters
 * write files that a script looks up at each run, and the script writes files that Calls, LastCall
 * and WaitForBackgroundPid read. The constructor changes PATH for the whole process and the
 * destructor restores it, so a tool must be started while the object lives.
 */
#include "build/fake_tools.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamso::build::testing {

namespace {

// A missing file reads as empty, so a tool that never ran has 0 calls and a pid not yet written
// just means another round of waiting.
std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Each entry ends with a NUL, so the last one adds no empty part, while empty arguments are kept:
// "a\0\0" gives "a" and "".
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The redirection covers the whole if, so a call without arguments still leaves an empty argv
// file. The argv and bgpid files are written under a temporary name and then renamed, so a reader
// never sees half of one. The folder and name are pasted between single quotes and must not
// contain one.
std::string Script(const std::string& dir, const std::string& name) {
  return "#!/bin/bash\n"
         "d='" +
         dir +
         "'\n"
         "n='" +
         name +
         "'\n"
         "if [ $# -gt 0 ]; then printf '%s\\0' \"$@\"; fi > \"$d/$n.argv.tmp\"\n"
         "mv \"$d/$n.argv.tmp\" \"$d/$n.argv\"\n"
         "pwd -P > \"$d/$n.dir\"\n"
         "env -0 > \"$d/$n.env\"\n"
         "echo x >> \"$d/$n.calls\"\n"
         "if [ -f \"$d/$n.background\" ]; then\n"
         "  sleep 300 &\n"
         "  echo $! > \"$d/$n.bgpid.tmp\" && mv \"$d/$n.bgpid.tmp\" \"$d/$n.bgpid\"\n"
         "fi\n"
         "if [ -f \"$d/$n.stdout\" ]; then cat \"$d/$n.stdout\"; fi\n"
         "if [ -f \"$d/$n.stderr\" ]; then cat \"$d/$n.stderr\" >&2; fi\n"
         "if [ -f \"$d/$n.sleep\" ]; then sleep \"$(cat \"$d/$n.sleep\")\"; fi\n"
         "if [ -f \"$d/$n.exit\" ]; then exit \"$(cat \"$d/$n.exit\")\"; fi\n"
         "exit 0\n";
}

}  // namespace

// A path that can't be resolved, such as one that doesn't exist, comes back unchanged.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

FakeTools::FakeTools() : dir_("tamso-fake-tools-") {
  // Copied into a string at once, because the setenv below may invalidate the pointer from getenv.
  if (const char* old = ::getenv("PATH")) old_path_ = old;
  std::string path = dir_.path();
  // The colon is added only when there was a PATH: an empty entry at its end would mean the
  // current directory.
  if (old_path_) path += ":" + *old_path_;
  ::setenv("PATH", path.c_str(), 1);
}

FakeTools::~FakeTools() {
  // A PATH that was unset is removed again, not left as an empty string.
  if (old_path_) {
    ::setenv("PATH", old_path_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

std::string FakeTools::File(const std::string& name, const std::string& ext) const {
  return dir_.path() + "/" + name + "." + ext;
}

void FakeTools::Install(const std::string& name) {
  InstallAt(dir_.path() + "/" + name, name);
}

void FakeTools::InstallAt(const std::string& path, const std::string& name) {
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // it is made executable.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Script(dir_.path(), name);
  ::chmod(path.c_str(), 0755);
}

void FakeTools::SetExit(const std::string& name, int code) {
  std::ofstream(File(name, "exit")) << code;
}
void FakeTools::SetSleep(const std::string& name, const std::string& seconds) {
  std::ofstream(File(name, "sleep")) << seconds;
}
void FakeTools::SetStdout(const std::string& name, const std::string& text) {
  std::ofstream(File(name, "stdout"), std::ios::binary) << text;
}
void FakeTools::SetStderr(const std::string& name, const std::string& text) {
  std::ofstream(File(name, "stderr"), std::ios::binary) << text;
}
void FakeTools::SetBackgroundSleep(const std::string& name) {
  std::ofstream(File(name, "background")) << "1";
}

// Every run appends one line to the calls file, so the count of line feeds is the count of runs.
int FakeTools::Calls(const std::string& name) const {
  std::string calls = ReadAllOf(File(name, "calls"));
  int n = 0;
  for (char c : calls)
    n += c == '\n';
  return n;
}

std::optional<FakeCall> FakeTools::LastCall(const std::string& name) const {
  // The argv file marks that a call happened; without it there is nothing to report. Later calls
  // overwrite it.
  if (!Exists(File(name, "argv"))) return std::nullopt;
  FakeCall call;
  call.argv = SplitNul(ReadAllOf(File(name, "argv")));
  call.dir = ReadAllOf(File(name, "dir"));
  while (!call.dir.empty() && call.dir.back() == '\n')
    call.dir.pop_back();
  for (const std::string& entry : SplitNul(ReadAllOf(File(name, "env")))) {
    // Split at the first '=' only, as values may hold more: "A=b=c" gives A the value "b=c".
    size_t eq = entry.find('=');
    if (eq != std::string::npos) call.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return call;
}

// Polls every 10 ms, since the script writes the pid some time after the tool was started; nullopt
// means that none appeared in time.
std::optional<pid_t> FakeTools::WaitForBackgroundPid(const std::string& name) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::string text = ReadAllOf(File(name, "bgpid"));
    if (!text.empty()) return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace tamso::build::testing
