// Value contracts of the configuration records: what identifiers, timeouts,
// names, paths, caches and the review policy may hold. Most failures are
// "contract" / "invalid_contract" ConfigErrors whose text is their message;
// the value rules return plain errors that callers place at a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/authored_config.h"
#include "config/build_steps.h"

namespace tamso::config {

struct EffectiveBuildRecipe;

inline constexpr int64_t kMaxSeconds = 2147483647;
inline constexpr size_t kMaxProfileNameChars = 128;
inline constexpr size_t kMaxReviewPathFilterChars = 1024;
inline constexpr size_t kMaxOutputPathChars = 1200;
inline constexpr size_t kMaxCachePathChars = 1024;
inline constexpr size_t kMaxModelIDChars = 255;

// The contracts of a whole document; the first failure.
base::Status ValidateContract(const AuthoredConfig& config);
// The contracts of one effective recipe before it is built.
base::Status ValidateContract(const EffectiveBuildRecipe& recipe);

// One recipe of a profile (absent passes).
base::Status validateAuthoredRecipe(std::string_view profile, std::string_view platform,
                                    const std::optional<AuthoredBuildRecipe>& recipe);

// Value rules; `location` is the dotted field name used in the message.
base::Status validateDatabaseSeconds(std::string_view location, std::optional<int64_t> value);
base::Status validateProfileName(std::string_view location, std::string_view name);
base::Status validateReviewPathFilter(std::string_view filter);
base::Status validateOutputPath(std::string_view location, const std::optional<std::string>& value);
base::Status validateCachesAtPath(const KeyPath& path, const std::vector<BuildCache>& caches);
base::Status validateCaches(std::string_view location, const std::vector<BuildCache>& caches);

// Whether a text is in one of the accepted identifier forms.
bool isUUID(std::string_view text);

// Lexical cleaning of a "/"-separated path: repeated "/" collapsed, "."
// elements dropped, each ".." dropped with the element before it (leading
// ".." of a relative path kept, ".." at the root dropped), no trailing "/",
// and "." for an empty result.
std::string cleanSlashPath(std::string_view path);

// Whether any "/"-separated element of `path` passes `test`.
template <class Test>
bool AnySlashElement(std::string_view path, Test test) {
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    if (test(path.substr(start, end == std::string_view::npos ? end : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace tamso::config
