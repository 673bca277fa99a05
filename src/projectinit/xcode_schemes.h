// Xcode schemes of the draft's build recipes: the --xcode-scheme overrides
// ("key=Scheme"), writing a scheme into a recipe's build command, and the
// order and descriptions of the build settings review.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::projectinit {

struct initConfigDraft;
struct initBuildRecipeDraft;

struct initOverrideOptions {
  bool AllowInteractivePrompts = true;
  std::map<std::string, std::string> XcodeSchemeOverrides;
};

base::Result<initOverrideOptions> newInitOverrideOptions(const std::vector<std::string>& entries,
                                                         bool allow_interactive_prompts);

// Platform key to scheme; a later entry for a key replaces an earlier one.
base::Result<std::map<std::string, std::string>> parseXcodeSchemeOverrides(
    const std::vector<std::string>& entries);

// Checks every key against the draft's recipe keys before changing any.
base::Status applyXcodeSchemeOverrides(initConfigDraft* draft,
                                       const std::map<std::string, std::string>& overrides);

// The recipe with the scheme recorded and written into its primary build
// command (the "-scheme *" placeholder, else every existing scheme argument).
initBuildRecipeDraft setBuildPlatformScheme(std::string_view scheme,
                                            const initBuildRecipeDraft& recipe);

// A runnable recipe whose primary command holds the placeholder.
bool shouldPromptForXcodeScheme(const initBuildRecipeDraft& recipe);

// The keys, in byte order, whose primary command names a scheme argument or
// whose recipe records a scheme.
std::vector<std::string> xcodeSchemePlatformKeys(const initConfigDraft* draft);

// The development and CI streams first, then the other keys in byte order.
std::vector<std::string> orderedBuildPlatformKeysForReview(const initConfigDraft* draft);

std::string describeBuildPlatformStream(std::string_view key);

// Every "-scheme <arg>" of the command (arg single-quoted, double-quoted or
// a run of non-blanks) replaced by "-scheme" and the scheme single-quoted for
// the shell; the command unchanged when it has none.
struct replacedSchemeArguments {
  std::string command;
  bool matched = false;
};
replacedSchemeArguments replaceXcodeSchemeArguments(std::string_view command,
                                                    std::string_view scheme);

}  // namespace tamso::projectinit
