// The older configuration layout: the keys each section may hold and how a
// platform key names a platform and a profile. Private to config.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tamso::config {

using LegacyKeys = std::initializer_list<std::string_view>;

inline constexpr LegacyKeys kLegacyTopLevelKeys = {
    "project",        "build",       "defaults",       "hotreload", "pr_review",
    "before_session", "auth_bypass", "last_synced_at", "tests",     "workflows"};
inline constexpr LegacyKeys kLegacyProjectKeys = {"id"};
inline constexpr LegacyKeys kLegacyDefaultsKeys = {"timeout"};
inline constexpr LegacyKeys kLegacyBeforeSessionKeys = {"script", "timeout_seconds"};
inline constexpr LegacyKeys kLegacyAuthBypassKeys = {"launch_vars", "deep_link"};
inline constexpr LegacyKeys kLegacyBuildKeys = {"system", "command", "output", "caches",
                                                "platforms"};
inline constexpr LegacyKeys kLegacyRecipeKeys = {"command", "commands", "output", "image",
                                                 "app_id",  "scheme",   "setup",  "timeout",
                                                 "env",     "secrets",  "caches"};
inline constexpr LegacyKeys kLegacyReviewKeys = {
    "enabled", "preset", "skip_drafts", "path_filters", "label_filters", "actions", "builds"};
inline constexpr LegacyKeys kLegacyReviewActionKeys = {
    "strict_build_checks", "proof_of_changes", "checks",
    "system_prompt",       "workflows",        "proof_harness"};
inline constexpr LegacyKeys kLegacyProofHarnessKeys = {"kind", "model_id"};
inline constexpr LegacyKeys kLegacyReviewBuildsKeys = {"ios", "android"};
inline constexpr LegacyKeys kLegacyReviewBuildKeys = {
    "enabled",       "framework",       "image", "app",     "build_command",
    "artifact_path", "use_existing_ci", "env",   "secrets", "caches"};

inline constexpr char kLegacyDevelopmentProfile[] = "development";

// The one of "ios" and "android" that occurs in the lower-cased key, or empty
// text when neither or both occur.
std::string legacyPlatformOfKey(std::string_view key);

// The profile a platform key names: the key split at runs of characters
// other than ASCII letters and digits, without empty pieces and pieces equal
// to the platform word (any case), joined with "-"; "development" when
// nothing remains.
std::string legacyProfileName(std::string_view key, std::string_view platform);

}  // namespace tamso::config
