// Xcode project helpers: the schemes of a project, filling the scheme
// placeholder of a proposed build command, and the newest simulator app that
// Xcode itself has built for the project in its derived-data folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::build {

struct SimulatorBuildResult {
  std::string Path;  // the ".app" bundle
  base::Time ModTime;

  // The time elapsed since ModTime.
  base::Duration Age() const;
  bool IsStale(base::Duration maxAge) const { return Age() > maxAge; }
};

// The schemes that "xcodebuild -list" reports in dir (possibly none); fails
// with "xcodebuild -list failed: %w" when the tool cannot start or fails.
base::Result<std::vector<std::string>> ListXcodeSchemes(const std::string& dir);

// The names under "Schemes:" of xcodebuild's list output, trimmed, up to the
// first blank line or the next section's heading.
std::vector<std::string> parseXcodebuildListOutput(std::string_view output);

// The command with its first "-scheme *" naming the scheme, single-quoted
// for the shell; unchanged for an empty scheme or a command without the
// placeholder.
std::string ApplySchemeToCommand(std::string_view command, std::string_view scheme);

// The newest simulator app built for the project below the user's home
// (~/Library/Developer/Xcode/DerivedData), or nothing; never fails.
std::optional<SimulatorBuildResult> FindSimulatorBuild(const std::string& projectDir);
// The same below the given home directory; an empty home finds nothing.
std::optional<SimulatorBuildResult> FindSimulatorBuild(const std::string& projectDir,
                                                       const std::string& home);

// The newest non-test app in <root>/<baseName>-*/Build/Products/
// Debug-iphonesimulator; of equal modification seconds the first met wins.
std::optional<SimulatorBuildResult> findSimulatorBuildInRoot(const std::string& root,
                                                             const std::string& baseName);

// The name of the project's workspace, else of its project, without the
// extension; empty when it has neither.
std::string xcodeProjectBaseName(const std::string& projectDir);

// Whether the bundle's name, without ".app", ends in "Tests".
bool isTestRunnerBundle(std::string_view appPath);

}  // namespace tamso::build
