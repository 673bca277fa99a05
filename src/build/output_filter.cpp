// Which build output lines are worth showing, and their short forms.
#include "build/output_filter.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "build/runner.h"
#include "util/file_paths.h"

namespace tamso::build {
namespace {

// Decides which lines of build tool output reach the user and rewrites the noisy ones into short
// forms. FilterBuildOutputLine is the entry point: it asks shouldShowBuildLine first and hands
// only accepted lines to shortenBuildLine, which pulls a file or target name out of the line. Both
// strip leading blanks themselves, so either can be called with a raw line. No state is kept
// between lines. The helpers return views into the caller's text, and owned strings appear only in
// the final results.
constexpr std::array<std::string_view, 3> kHiddenPrefixes = {
    "{ platform:", "Build settings from command line:", "SDKROOT ="};

// Matching is case-sensitive, so differently cased spellings need their own entries. The array
// size must equal the number of entries: a spare slot would be an empty view, which is a prefix of
// every line and would let everything through.
constexpr std::array<std::string_view, 32> kShownPrefixes = {
    "Compiling",
    "Linking",
    "Signing",
    "CodeSign",
    "Ld ",
    "CompileC",
    "SwiftCompile",
    "SwiftEmitModule",
    "Build Succeeded",
    "Build Failed",
    "BUILD SUCCEEDED",
    "BUILD FAILED",
    "BUILD SUCCESSFUL",
    "Build completed",
    "** BUILD",
    "warning:",
    "error:",
    "note: Building targets",
    ":app:",
    "> Task :",
    "Creating build",
    "Resolving",
    "Installing dependencies",
    "Running prebuild",
    "Generating sourcemaps",
    "Bundling",
    "Building",
    "Archiving",
    "Packaging",
    "Downloading",
    "Installing pods",
    "Running pod install",
};

constexpr std::array<std::string_view, 5> kSourceExtensions = {".swift", ".m", ".c", ".mm", ".cpp"};

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Strips spaces and tabs only, and only at the front; a trailing carriage return stays. A line of
// nothing but blanks gives an empty view.
std::string_view TrimLeadingBlanks(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The blank-separated fields of s.
std::vector<std::string_view> BlankFields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i]))
      ++i;
    size_t start = i;
    while (i < s.size() && !IsBlank(s[i]))
      ++i;
    // Trailing blanks end the scan with i equal to start, so "a b " gives "a" and "b" and no empty
    // third field.
    if (i > start) fields.push_back(s.substr(start, i - start));
  }
  return fields;
}

}  // namespace

bool shouldShowBuildLine(std::string_view line) {
  std::string_view trimmed = TrimLeadingBlanks(line);
  if (trimmed.empty()) return false;
  // Hidden prefixes are tested before anything that accepts a line; otherwise a hidden line that
  // also contains "error:" would be shown by the last test.
  for (std::string_view p : kHiddenPrefixes) {
    if (trimmed.starts_with(p)) return false;
  }
  std::string lower = base::text::ToLower(trimmed);
  // Compared in lower case so that "WARNING" and "warning" are both caught, and placed ahead of
  // the general "warning:" test, which would show the second spelling.
  if (Contains(lower, "xcodebuild: warning: using the first of multiple matching destinations")) {
    return false;
  }
  for (std::string_view p : kShownPrefixes) {
    if (trimmed.starts_with(p)) return true;
  }
  // Diagnostics usually start with a file position, as in "/src/View.swift:3:5: error: x", so
  // these markers are looked for anywhere in the line.
  return Contains(trimmed, "warning:") || Contains(trimmed, "error:") ||
         Contains(lower, "creating build") || Contains(lower, "prebuild") ||
         Contains(lower, "pod install");
}

std::string extractTarget(std::string_view line) {
  constexpr std::string_view kOpen = "in target '";
  size_t start = line.find(kOpen);
  if (start == std::string_view::npos) return "";
  // Steps over the opening quote, so the next search finds the closing one: "(in target 'App' from
  // project 'P')" gives "App".
  start += kOpen.size();
  size_t end = line.find('\'', start);
  if (end == std::string_view::npos) return "";
  return std::string(line.substr(start, end - start));
}

std::string extractFilenameFromCompileLine(std::string_view line) {
  for (std::string_view field : BlankFields(line)) {
    if (!Contains(field, "/")) continue;
    for (std::string_view ext : kSourceExtensions) {
      // Fields with a slash but another extension are passed over: in "CompileC /b/View.o
      // /src/View.m normal" the object file is skipped and "View.m" is returned.
      if (field.ends_with(ext)) return util::paths::Base(field);
    }
  }
  return "";
}

std::string extractLastPathComponent(std::string_view path) {
  return util::paths::Base(path);
}

std::string shortenBuildLine(std::string_view line) {
  std::string_view trimmed = TrimLeadingBlanks(line);
  if (trimmed.starts_with("SwiftCompile ") || trimmed.starts_with("CompileC ")) {
    std::string name = extractFilenameFromCompileLine(trimmed);
    // Without a recognised source name the whole trimmed line is kept, so no information is lost.
    return name.empty() ? std::string(trimmed) : "Compiling " + name;
  }
  if (trimmed.starts_with("SwiftEmitModule ")) {
    std::string target = extractTarget(trimmed);
    return target.empty() ? "Emitting module" : "Emitting module " + target;
  }
  if (trimmed.starts_with("Ld ")) {
    std::string target = extractTarget(trimmed);
    return target.empty() ? std::string(trimmed) : "Linking " + target;
  }
  constexpr std::string_view kCodeSign = "CodeSign ";
  if (trimmed.starts_with(kCodeSign)) {
    auto fields = BlankFields(trimmed.substr(kCodeSign.size()));
    // Covers a line with only blanks after the keyword; front() on an empty vector would be
    // undefined.
    if (fields.empty()) return std::string(trimmed);
    return "Signing " + extractLastPathComponent(fields.front());
  }
  return std::string(trimmed);
}

std::optional<std::string> FilterBuildOutputLine(std::string_view line) {
  if (!shouldShowBuildLine(line)) return std::nullopt;
  return shortenBuildLine(line);
}

}  // namespace tamso::build
