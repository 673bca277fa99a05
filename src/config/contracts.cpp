/*
 * Checks the values of a parsed configuration, or of an effective build recipe, and returns the
 * first failure it meets. Simple rules return an error with text alone; Place and At turn that
 * into a contract error carrying the key path of the value. The authored check runs through
 * project, session and build before pr_review, whose profile name is looked up among the build
 * profiles. Both kinds of recipe share the step, timeout, output path and cache rules. Nothing
 * here changes its input or keeps state between calls.
 */
#include "config/contracts.h"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "base/text.h"
#include "base/uuid.h"
#include "config/config_error.h"
#include "config/config_keys.h"
#include "config/normalize.h"

namespace tamso::config {

namespace {

constexpr char kInvalidContract[] = "invalid_contract";

// Trimming only removes characters from the ends, so equal sizes mean nothing was removed. An
// empty text counts as trimmed, which is why callers test for emptiness themselves.
bool Trimmed(std::string_view s) {
  return base::text::TrimSpace(s).size() == s.size();
}

// Length limits count characters, not bytes: "é" takes two bytes in UTF-8 but counts as one.
size_t Chars(std::string_view s) {
  return base::text::RuneCount(s);
}

bool HasDotSegment(std::string_view s) {
  // Whole elements are compared, so "a/../b" is caught while "a/..b" and ".github" are not.
  return AnySlashElement(s, [](std::string_view e) { return e == "." || e == ".."; });
}

bool HasBackslashOrNul(std::string_view s) {
  return s.find('\\') != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

// A contract failure at `path` whose text is `message`.
base::Error At(KeyPath path, std::string message) {
  return contractError(kInvalidContract, std::move(path), std::move(message));
}

// Places a plain value-rule failure at `path`.
base::Status Place(base::Status rule, KeyPath path) {
  if (rule.ok()) return rule;
  // Keeps just the text of the rule's failure and gives it a path; a success has already been
  // passed through unchanged.
  return At(std::move(path), rule.error().text());
}

bool KnownFramework(std::string_view framework) {
  for (std::string_view f : kFrameworks) {
    if (f == framework) return true;
  }
  return false;
}

// ^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$, checked by hand: compiling the pattern
// cost more than the rest of a configuration's validation.
bool ValidCacheKey(std::string_view key) {
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // Emptiness is tested first because front() on an empty view is undefined. Counting bytes is
  // enough here, as the accepted characters are all ASCII.
  if (key.empty() || key.size() > 128 || !alnum(key.front())) return false;
  for (char c : key.substr(1)) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

bool ValidCachePath(std::string_view p) {
  if (p.empty() || !Trimmed(p) || Chars(p) > kMaxCachePathChars) return false;
  if (p.front() == '/' || p.front() == '~') return false;
  if (p.find('%') != std::string_view::npos || p.find('\0') != std::string_view::npos) return false;
  // The path must already be in its shortest form: "a/", "./a", "a//b" and "a/../b" clean to "a",
  // "a", "a/b" and "b", so they are refused.
  if (cleanSlashPath(p) != p) return false;
  // Cleaning keeps leading ".." elements, so "../x" equals its cleaned form and needs this test. A
  // name such as "..x" still passes.
  if (p == "." || p == ".." || p.starts_with("../")) return false;
  return true;
}

base::Status ValidateReview(const AuthoredConfig& config) {
  // The caller must have made sure that PRReview is set. The whole configuration is passed in
  // because the managed build refers to a profile in the build section.
  const AuthoredPRReview& review = *config.PRReview;
  if (review.ReviewTriggers) {
    const AuthoredReviewTriggers& triggers = *review.ReviewTriggers;
    for (size_t i = 0; i < triggers.Paths.size(); ++i) {
      TAMSO_TRY(Place(validateReviewPathFilter(triggers.Paths[i]),
                      {"pr_review", "review_triggers", "paths", std::to_string(i)}));
    }
    // Holds views into the label strings of the configuration, which must stay unchanged during
    // the loop. Labels are compared exactly, so "Bug" and "bug" are not duplicates.
    std::set<std::string_view> seen;
    for (size_t i = 0; i < triggers.Labels.size(); ++i) {
      const std::string& label = triggers.Labels[i];
      KeyPath path = {"pr_review", "review_triggers", "labels", std::to_string(i)};
      // A "!" alone is refused, but "!wip" passes.
      if (label.empty() || label == "!" || !Trimmed(label)) {
        return At(std::move(path),
                  "pr_review.review_triggers.labels must contain trimmed non-empty label names");
      }
      if (!seen.insert(label).second) {
        return At(std::move(path), "pr_review.review_triggers.labels must not contain duplicates");
      }
    }
  }
  for (const std::string& id : review.WorkflowIDs) {
    if (!isUUID(id)) {
      return At({"pr_review", "workflow_ids"}, "pr_review.workflow_ids must contain UUIDs");
    }
  }
  if (review.StrictCICheck && !review.StrictCICheck->Build) {
    return base::Error("pr_review.strict_ci_check.build is required");
  }
  if (review.ProofOfChanges && review.ProofOfChanges->Harness) {
    const AuthoredProofHarness& harness = *review.ProofOfChanges->Harness;
    const KeyPath model_path = {"pr_review", "proof_of_changes", "harness", "model_id"};
    if (harness.Kind == kHarnessTamso) {
      if (harness.ModelID) {
        return At(model_path, "pr_review.proof_of_changes.harness.model_id is cursor-only");
      }
    } else if (harness.Kind == kHarnessCursor) {
      // Blankness is judged on the trimmed text and length on the full text, so surrounding spaces
      // are accepted and count towards the limit.
      if (harness.ModelID && (base::text::TrimSpace(*harness.ModelID).empty() ||
                              Chars(*harness.ModelID) > kMaxModelIDChars)) {
        return At(model_path,
                  "pr_review.proof_of_changes.harness.model_id must contain 1-255 nonblank "
                  "characters");
      }
    } else {
      return At({"pr_review", "proof_of_changes", "harness", "kind"},
                "pr_review.proof_of_changes.harness.kind is unsupported");
    }
  }
  const AuthoredReviewBuild& build = review.Build;
  const KeyPath profile_path = {"pr_review", "build", "profile"};
  const KeyPath app_ids_path = {"pr_review", "build", "app_ids"};
  // The two build kinds exclude each other's field: a managed build needs a profile and must not
  // have app_ids, and an external one the reverse.
  if (build.Kind == kReviewBuildManaged) {
    if (!build.Profile) return At(profile_path, "pr_review.build.profile is required for tamso");
    TAMSO_TRY(Place(validateProfileName("pr_review.build.profile", *build.Profile), profile_path));
    if (build.AppIDs) return At(app_ids_path, "pr_review.build.app_ids is external-CI-only");
    // Must come before the lookup below, which dereferences config.Build.
    if (!config.Build) return At(profile_path, "pr_review.build.profile requires build profiles");
    if (!config.Build->Profiles.contains(*build.Profile)) {
      return At(profile_path, "pr_review.build.profile must name a declared profile");
    }
    return base::Ok();
  }
  if (build.Kind == kReviewBuildExternalCI) {
    if (build.Profile) return At(profile_path, "pr_review.build.profile is managed-build-only");
    // One platform is enough. An app_ids value with neither fails like a missing one, and the
    // tests below look only at the platforms that are set.
    if (!build.AppIDs || (!build.AppIDs->IOS && !build.AppIDs->Android)) {
      return At(app_ids_path, "pr_review.build.app_ids must contain at least one platform");
    }
    if (build.AppIDs->IOS && !isUUID(*build.AppIDs->IOS)) {
      return At(JoinPath(app_ids_path, "ios"), "pr_review.build.app_ids must contain UUIDs");
    }
    if (build.AppIDs->Android && !isUUID(*build.AppIDs->Android)) {
      return At(JoinPath(app_ids_path, "android"), "pr_review.build.app_ids must contain UUIDs");
    }
    return base::Ok();
  }
  return At({"pr_review", "build", "kind"}, "pr_review.build.kind is unsupported");
}

}  // namespace

bool isUUID(std::string_view text) {
  return base::CanonicalUUID(text).has_value();
}

// Shortens a path purely by its text, without asking the file system, so links are not resolved.
// The index r reads the input while out collects the result: "a/./b//../c" grows to "a/b", drops
// back to "a" and ends as "a/c".
std::string cleanSlashPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // where backtracking must stop
  if (rooted) {
    // The root slash is written at once and dotdot is placed after it, so no ".." can remove it:
    // "/.." gives "/".
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // The condition may read path[r + 1] because the branch before it has already taken the case
      // where the dot is the last character.
      r += 2;
      if (out.size() > dotdot) {
        // Drops the last element together with its slash: in "a/b", w moves from 2 to 1 and "a"
        // remains. With "a" alone, w is 0 and out becomes empty.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/')
          --w;
        out.resize(w);
      } else if (!rooted) {
        // A relative path with nothing left to drop keeps the "..". Moving dotdot behind it stops
        // a later ".." from cancelling it, so "../../a" stays as it is.
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator is needed except directly after the root slash or at the start of a relative
      // path.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r)
        out.push_back(path[r]);
    }
  }
  // Reached with an empty result when everything cancelled out, as in "a/..".
  if (out.empty()) return ".";
  return out;
}

base::Status validateDatabaseSeconds(std::string_view location, std::optional<int64_t> value) {
  // An unset value passes, but 0 fails, so 0 cannot be used to mean "not set". Both limits are
  // included.
  if (!value || (*value >= 1 && *value <= kMaxSeconds)) return base::Ok();
  return base::Error(fmt::format("{} must be between 1 and {}", location, kMaxSeconds));
}

base::Status validateProfileName(std::string_view location, std::string_view name) {
  if (name.empty() || !Trimmed(name) || Chars(name) > kMaxProfileNameChars) {
    return base::Error(fmt::format("{} must be trimmed and contain 1-128 characters", location));
  }
  return base::Ok();
}

base::Status validateReviewPathFilter(std::string_view filter) {
  if (filter.empty() || !Trimmed(filter) || Chars(filter) > kMaxReviewPathFilterChars) {
    return base::Error(fmt::format("review path filters must contain 1-{} trimmed characters",
                                   kMaxReviewPathFilterChars));
  }
  if (filter.front() == '/' || filter.back() == '/' ||
      filter.find("//") != std::string_view::npos || HasBackslashOrNul(filter) ||
      HasDotSegment(filter)) {
    return base::Error("review path filters must be valid repository-relative globs");
  }
  return base::Ok();
}

base::Status validateOutputPath(std::string_view location,
                                const std::optional<std::string>& value) {
  if (!value) return base::Ok();
  const std::string& p = *value;
  if (p.empty() || !Trimmed(p)) {
    return base::Error(fmt::format("{} must be non-empty and trimmed", location));
  }
  if (Chars(p) > kMaxOutputPathChars) {
    return base::Error(fmt::format("{} must be at most 1200 characters", location));
  }
  // Unlike a review path filter, an output path may end in a slash: "build/out/" passes.
  if (p.front() == '/' || p.find("//") != std::string::npos || HasBackslashOrNul(p) ||
      HasDotSegment(p)) {
    return base::Error(fmt::format("{} must stay relative to the project root", location));
  }
  return base::Ok();
}

base::Status validateCachesAtPath(const KeyPath& path, const std::vector<BuildCache>& caches) {
  for (size_t i = 0; i < caches.size(); ++i) {
    const BuildCache& cache = caches[i];
    const KeyPath cache_path = JoinPath(path, std::to_string(i));
    // For the path {"build", "caches"} and index 0 this gives "build.caches.0", so messages name
    // the entry by the same route as the error path.
    const std::string location = base::text::Join(cache_path, ".");
    if (!Trimmed(cache.Key) || !ValidCacheKey(cache.Key)) {
      return At(
          JoinPath(cache_path, "key"),
          location + ".key must contain only letters, numbers, dots, hyphens, or underscores");
    }
    if (cache.Paths.empty()) {
      return At(JoinPath(cache_path, "paths"), location + ".paths must not be empty");
    }
    for (const std::string& p : cache.Paths) {
      if (!ValidCachePath(p)) {
        return At(JoinPath(cache_path, "paths"),
                  location + ".paths must contain valid project-relative paths");
      }
    }
  }
  return base::Ok();
}

base::Status validateCaches(std::string_view location, const std::vector<BuildCache>& caches) {
  KeyPath path;
  size_t start = 0;
  while (true) {
    size_t dot = location.find('.', start);
    // "build.caches" gives "build" from positions 0 to 5 and then, with no further dot, the rest
    // from position 6. A profile name containing a dot would be split apart; validateCachesAtPath
    // takes the elements ready-made and keeps such a name whole.
    path.emplace_back(location.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return validateCachesAtPath(path, caches);
}

base::Status validateAuthoredRecipe(std::string_view profile, std::string_view platform,
                                    const std::optional<AuthoredBuildRecipe>& recipe) {
  // A platform may be left out; ValidateContract has already made sure that the profile declares
  // at least one.
  if (!recipe) return base::Ok();
  const std::string location = fmt::format("build.profiles.{}.{}", profile, platform);
  const KeyPath path = {"build", "profiles", std::string(profile), std::string(platform)};
  // Tells a missing key from a list that is present, and must stay ahead of the dereference of
  // BuildCommands below.
  if (!recipe->BuildCommands) {
    return contractError("missing_field", JoinPath(path, "build_commands"),
                         location + ".build_commands is required");
  }
  TAMSO_TRY(
      validateBuildStepItems(recipe->SetupCommands, JoinPath(path, "setup_commands"), platform));
  TAMSO_TRY(
      validateBuildStepItems(*recipe->BuildCommands, JoinPath(path, "build_commands"), platform));
  if (recipe->AppID && !isUUID(*recipe->AppID)) {
    return At(JoinPath(path, "app_id"), location + ".app_id must be a UUID");
  }
  TAMSO_TRY(Place(validateDatabaseSeconds(location + ".timeout_seconds", recipe->TimeoutSeconds),
                  JoinPath(path, "timeout_seconds")));
  TAMSO_TRY(Place(validateOutputPath(location + ".output_path", recipe->OutputPath),
                  JoinPath(path, "output_path")));
  return validateCachesAtPath(JoinPath(path, "caches"), recipe->Caches);
}

base::Status ValidateContract(const AuthoredConfig& config) {
  if (!isUUID(config.Project.ID)) return At({"project", "id"}, "project.id must be a UUID");
  if (config.Session) {
    const AuthoredSession& session = *config.Session;
    TAMSO_TRY(
        Place(validateDatabaseSeconds("session.idle_timeout_seconds", session.IdleTimeoutSeconds),
              {"session", "idle_timeout_seconds"}));
    if (session.BeforeScript) {
      TAMSO_TRY(Place(validateDatabaseSeconds("session.before_script.timeout_seconds",
                                              session.BeforeScript->TimeoutSeconds),
                      {"session", "before_script", "timeout_seconds"}));
    }
  }
  if (config.Build) {
    const AuthoredBuild& build = *config.Build;
    if (!KnownFramework(build.Framework)) {
      return At({"build", "framework"}, "build.framework is unsupported");
    }
    TAMSO_TRY(validateCachesAtPath({"build", "caches"}, build.Caches));
    for (const auto& [name, profile] : build.Profiles) {
      // The name is one path element even when it contains dots, whereas in the message text it is
      // joined with dots.
      const KeyPath path = {"build", "profiles", name};
      // Checked before the recipes, so that later messages are built from a name that is not blank
      // or overlong.
      TAMSO_TRY(Place(validateProfileName("build.profiles", name), path));
      if (!profile.IOS && !profile.Android) {
        return At(path, fmt::format("build.profiles.{} must declare a platform recipe", name));
      }
      TAMSO_TRY(validateAuthoredRecipe(name, "ios", profile.IOS));
      TAMSO_TRY(validateAuthoredRecipe(name, "android", profile.Android));
    }
  }
  if (!config.PRReview) return base::Ok();
  // Runs last, so the profiles that pr_review may refer to have passed their own checks by then.
  return ValidateReview(config);
}

base::Status ValidateContract(const EffectiveBuildRecipe& recipe) {
  if (!KnownFramework(recipe.Framework)) return base::Error("framework is unsupported");
  // The effective recipe holds a plain list, so emptiness is tested here, where the authored
  // recipe tests for presence.
  if (recipe.BuildCommands.empty()) {
    return base::Error("build_commands must contain at least one command");
  }
  // Paths start at the recipe itself, not at "build", and the platform is passed as an empty text.
  TAMSO_TRY(validateBuildStepItems(recipe.SetupCommands, {"setup_commands"}, ""));
  TAMSO_TRY(validateBuildStepItems(recipe.BuildCommands, {"build_commands"}, ""));
  // Only blank values are refused; surrounding spaces are not an error here, unlike in output
  // paths.
  if (base::text::TrimSpace(recipe.SelectedProjectRoot).empty()) {
    return base::Error("selected_project_root must not be empty");
  }
  if (base::text::TrimSpace(recipe.ExecutionDirectory).empty()) {
    return base::Error("execution_directory must not be empty");
  }
  TAMSO_TRY(validateDatabaseSeconds("timeout_seconds", recipe.TimeoutSeconds));
  TAMSO_TRY(Place(validateOutputPath("output_path", recipe.OutputPath), {"output_path"}));
  return validateCachesAtPath({"caches"}, recipe.Caches);
}

}  // namespace tamso::config
