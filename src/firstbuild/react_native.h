// React Native first builds: the missing JavaScript and CocoaPods
// dependencies and the offer to install them, the likely cause of a failed
// build, the default platform for the host, and the hint for the other one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "firstbuild/wizard_io.h"

namespace tamso::firstbuild {

struct rnPrerequisiteIssue {
  std::string Problem;
  std::string BootstrapCmd;  // run through the shell in the working directory

  bool operator==(const rnPrerequisiteIssue&) const = default;
};

// platform is "ios" or "android".
std::vector<rnPrerequisiteIssue> detectRNPrerequisiteIssues(const std::string& workDir,
                                                            std::string_view platform);

// True when nothing was missing, the user skipped, or every install command
// succeeded. Ending ctx kills a running install's process group.
bool offerRNBootstrap(const base::Context& ctx, const std::string& workDir,
                      std::string_view platform, progress::Sink& out, const wizardPrompts& prompts);

struct rnFailureCause {
  std::string cause;
  std::string fix;

  bool operator==(const rnFailureCause&) const = default;
};
// From the error's text and, for a failed command, its last output lines;
// both empty when nothing is recognised.
rnFailureCause classifyRNBuildFailure(const base::Error& err, std::string_view platform,
                                      const std::string& workDir);

// The first key of the host's preferred platform (iOS on "darwin"), else of
// the other, else the first key; empty for no keys.
std::string defaultRNBuildTargetForHost(const std::vector<std::string>& keys,
                                        std::string_view hostOS);

void printRNDeferredBuildHint(const std::vector<std::string>& eligible, std::string_view builtKey,
                              progress::Sink& out);

}  // namespace tamso::firstbuild
