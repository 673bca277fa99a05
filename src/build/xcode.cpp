/*
 * Finds out what Xcode knows or has built for a project, by running xcodebuild or by reading
 * directories. Scheme listing captures the tool's output and hands it to a separate text parser.
 * The simulator lookup goes from the project directory to a base name, from there to matching
 * derived-data folders, and then to the newest app bundle in them. Lookup failures along that path
 * end in an empty optional rather than an error.
 */
#include "build/xcode.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/glob.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/xcode_lookup.h"
#include "platform/fs/home.h"
#include "platform/proc/proc.h"
#include "util/file_paths.h"

namespace tamso::build {

namespace proc = platform::proc;

namespace {

std::string StripSuffix(std::string name, std::string_view suffix) {
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

// Entry names of dir in ascending byte order; nothing when it cannot be
// listed.
std::optional<std::vector<std::string>> SortedNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// lstat does not follow links, so a symbolic link to a directory does not count.
bool IsDirEntry(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<base::Time> ModTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return base::Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
}

// The candidate with the newest modification time in whole seconds; of equal
// seconds the earlier one. Fails when a candidate's status cannot be read.
std::optional<std::string> NewestByModSecond(const std::vector<std::string>& paths) {
  std::optional<std::string> best;
  int64_t best_seconds = 0;
  for (const std::string& p : paths) {
    auto t = ModTime(p);
    if (!t) return std::nullopt;
    // Strictly greater, so a tie keeps the earlier path: times of 100.2 s and then 100.9 s both
    // count as 100, and the first one stays.
    if (!best || t->unix_seconds > best_seconds) {
      best = p;
      best_seconds = t->unix_seconds;
    }
  }
  return best;
}

}  // namespace

// Reads the clock on each call, so the same result can turn stale while it is held.
base::Duration SimulatorBuildResult::Age() const {
  return base::Time::Now().Sub(ModTime);
}

base::Result<std::vector<std::string>> ListXcodeSchemes(const std::string& dir) {
  std::string output;
  proc::Command cmd = proc::MakeCommand({"xcodebuild", "-list"});
  cmd.dir = dir;
  // Both streams go into one buffer, so the parser also sees what the tool wrote to standard
  // error. The buffer is captured by reference and is read only after Wait has returned.
  auto collect = [&output](std::string_view chunk) { output.append(chunk); };
  cmd.stdout_to = proc::Output::Chunks(collect);
  cmd.stderr_to = proc::Output::Chunks(collect);
  auto process = proc::Process::Start(cmd);
  if (!process.ok()) return base::Error::Wrap("xcodebuild -list failed", process.error());
  auto state = process->Wait();
  if (!state.ok()) return base::Error::Wrap("xcodebuild -list failed", state.error());
  if (!state->success()) {
    return base::Error::Wrap("xcodebuild -list failed",
                             base::Error::Of(proc::ExitError{*state, ""}));
  }
  return parseXcodebuildListOutput(output);
}

std::vector<std::string> parseXcodebuildListOutput(std::string_view output) {
  std::vector<std::string> schemes;
  bool in_schemes = false;
  size_t start = 0;
  // Start moves one past each line feed, so "<=" lets a last line without one through and the loop
  // still ends; empty output makes a single pass. "Schemes:", "  App", "  AppTests" and a blank
  // line give App and AppTests.
  while (start <= output.size()) {
    size_t nl = output.find('\n', start);
    if (nl == std::string_view::npos) nl = output.size();
    std::string line = base::text::Trimmed(output.substr(start, nl - start));
    start = nl + 1;
    if (!in_schemes) {
      in_schemes = line == "Schemes:";
      continue;
    }
    // Tested before the colon check below, which would take a repeated heading for the next
    // section and end the list.
    if (line == "Schemes:") continue;
    if (line.empty() || line.ends_with(':')) break;
    schemes.push_back(std::move(line));
  }
  return schemes;
}

std::string ApplySchemeToCommand(std::string_view command, std::string_view scheme) {
  constexpr std::string_view kPlaceholder = "-scheme *";
  size_t at = command.find(kPlaceholder);
  // Only the first placeholder is replaced. "xcodebuild -scheme * build" with the scheme My App
  // becomes "xcodebuild -scheme 'My App' build", the quotes keeping the name one shell word.
  if (scheme.empty() || at == std::string_view::npos) return std::string(command);
  std::string out(command.substr(0, at));
  out += "-scheme " + base::ShellSingleQuote(scheme);
  out += command.substr(at + kPlaceholder.size());
  return out;
}

// Both places are searched for a workspace before any project is considered, so
// ios/Demo.xcworkspace wins over App.xcodeproj in the directory itself and gives "Demo".
std::string xcodeProjectBaseName(const std::string& projectDir) {
  if (std::string ws = findXcodeWorkspace(projectDir); !ws.empty()) {
    return StripSuffix(util::paths::Base(ws), ".xcworkspace");
  }
  if (std::string proj = findXcodeProject(projectDir); !proj.empty()) {
    return StripSuffix(util::paths::Base(proj), ".xcodeproj");
  }
  return "";
}

bool isTestRunnerBundle(std::string_view appPath) {
  // The suffix test is case-sensitive and runs on the last path element: "AppTests.app" counts,
  // "App.app" does not.
  return StripSuffix(util::paths::Base(appPath), ".app").ends_with("Tests");
}

std::optional<SimulatorBuildResult> findSimulatorBuildInRoot(const std::string& root,
                                                             const std::string& baseName) {
  auto entries = SortedNames(root);
  if (!entries) return std::nullopt;
  // The dash ends the name, so base name "App" takes the folder "App-abc" but not "AppKit-abc".
  std::string prefix = baseName + "-";
  std::vector<std::string> candidates;
  for (const std::string& entry : *entries) {
    std::string entry_path = root + "/" + entry;
    if (!entry.starts_with(prefix) || !IsDirEntry(entry_path)) continue;
    std::string products = entry_path + "/Build/Products/Debug-iphonesimulator";
    auto apps = SortedNames(products);
    // A matching folder without simulator products is passed over and the search goes on.
    if (!apps) continue;
    for (const std::string& name : *apps) {
      auto matched = base::glob::Match("*.app", name);
      if (!matched.ok() || !*matched) continue;
      std::string app = products + "/" + name;
      if (!isTestRunnerBundle(app)) candidates.push_back(std::move(app));
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Candidates arrive in sorted folder and name order, which decides ties. If the status of one
  // candidate cannot be read, the whole search finds nothing.
  auto chosen = NewestByModSecond(candidates);
  if (!chosen) return std::nullopt;
  // Read again because the choice returns only a path; the result carries the full time, not the
  // whole seconds used for comparing.
  auto mod = ModTime(*chosen);
  if (!mod) return std::nullopt;
  return SimulatorBuildResult{*chosen, *mod};
}

std::optional<SimulatorBuildResult> FindSimulatorBuild(const std::string& projectDir,
                                                       const std::string& home) {
  std::string base_name = xcodeProjectBaseName(projectDir);
  // An empty base name would search for folders starting with a bare "-", and an empty home would
  // turn the path below into one at the file system root.
  if (base_name.empty() || home.empty()) return std::nullopt;
  return findSimulatorBuildInRoot(home + "/Library/Developer/Xcode/DerivedData", base_name);
}

std::optional<SimulatorBuildResult> FindSimulatorBuild(const std::string& projectDir) {
  // An unknown home directory becomes an empty string, which the other overload answers with
  // nothing.
  return FindSimulatorBuild(projectDir, platform::fs::HomeDirectory().value_or(""));
}

}  // namespace tamso::build
