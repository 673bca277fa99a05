/*
 * Turns an authored project configuration into a normalised aggregate with defaults filled in,
 * duplicates removed and build settings merged into each recipe, and hashes the result at several
 * levels. NormalizeAuthoredConfig drives this: it checks the contract, size and item limits first,
 * then the directories, then handles session, build profiles and review policy in turn. Beside the
 * aggregate it builds a tree of projection records that hold the hashed content without the hashes
 * themselves, so a hash never depends on itself. A second group of functions writes the authored
 * configuration back as canonical JSON, which also serves to measure its size. The JSON
 * declarations at the end fix the key names of the normalised records, several of which are
 * embedded in the hashed projections.
 */
#include "config/normalize.h"

#include <fmt/format.h>

#include <set>
#include <string_view>
#include <utility>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "config/canonical_json.h"
#include "config/config_error.h"
#include "config/config_keys.h"
#include "config/contracts.h"
#include "config/yaml_document.h"

namespace tamso::config {

using base::json::Value;

namespace {

// What the build profile and project configuration hashes cover, as records
// so that recipes are written by their declared JSON form.
struct ConfigurationProjection {
  // Filled by position, both in ConfigurationsOf and in NormalizeAuthoredConfig, so the field
  // order here must match those brace lists. The build definition hash is left out on purpose of
  // content: the recipe it stands for is here in full.
  std::string platform;
  std::optional<std::string> app_id;
  EffectiveBuildRecipe recipe;
};
TAMSO_JSON_RECORD(ConfigurationProjection) {
  field("platform", &Self::platform);
  field("app_id", &Self::app_id, kNullable);
  field("recipe", &Self::recipe);
}

struct ProfileProjection {
  std::string name;
  std::vector<ConfigurationProjection> configurations;
};
TAMSO_JSON_RECORD(ProfileProjection) {
  field("name", &Self::name);
  field("configurations", &Self::configurations);
}

// The normalised policy without its ReviewPolicyHash. ReviewProjectionOf fills it by position, so
// a field added or moved here needs the same change there. Whatever is added also changes every
// policy and project hash.
struct ReviewPolicyProjection {
  bool enabled = true;
  NormalizedReviewTriggers review_triggers;
  NormalizedReviewBuild build;
  std::optional<NormalizedProof> proof_of_changes;
  std::vector<std::string> workflow_ids;
  bool strict_build_check = true;
};
TAMSO_JSON_RECORD(ReviewPolicyProjection) {
  field("enabled", &Self::enabled);
  field("review_triggers", &Self::review_triggers);
  field("build", &Self::build);
  field("proof_of_changes", &Self::proof_of_changes, kNullable);
  field("workflow_ids", &Self::workflow_ids);
  field("strict_build_check", &Self::strict_build_check);
}

// The project ID is no part of this, so two projects with the same settings and the same root get
// the same configuration hash.
struct ProjectProjection {
  Value session = Value::object();
  std::optional<std::string> framework;
  std::vector<ProfileProjection> profiles;
  std::optional<ReviewPolicyProjection> review_policy;
};
TAMSO_JSON_RECORD(ProjectProjection) {
  field("session", &Self::session);
  field("framework", &Self::framework, kNullable);
  field("profiles", &Self::profiles);
  field("review_policy", &Self::review_policy, kNullable);
}

base::Error Normalization(std::string_view code, KeyPath path = {}, std::string message = {}) {
  return configFailure(kStageNormalization, code, std::move(path), std::move(message));
}

// Appends the texts of `from` that `out` does not hold yet, in order.
void AppendUnique(std::vector<std::string>& out, std::set<std::string_view>& seen,
                  const std::vector<std::string>& from) {
  // The set holds views into the strings of `from`, not into `out`, whose strings may move when
  // the vector grows. The caller must therefore keep every source list alive and unchanged for as
  // long as it uses `seen`.
  for (const std::string& s : from) {
    if (seen.insert(s).second) out.push_back(s);
  }
}

// Keeps the first occurrence of each text and the authored order: b, a, b becomes b, a. Since
// nothing is sorted, reordering a list in the configuration still changes the hashes taken over
// it.
std::vector<std::string> Unique(const std::vector<std::string>& from) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  AppendUnique(out, seen, from);
  return out;
}

// Goes through text and back, so that the value has exactly the keys and forms the record's JSON
// declaration gives it.
template <class T>
base::Result<Value> ToValue(const T& record) {
  std::string json = TAMSO_TRY(base::json::Encode(record));
  return base::json::Parse(json);
}

std::vector<ConfigurationProjection> ConfigurationsOf(const NormalizedBuildProfile& profile) {
  std::vector<ConfigurationProjection> out;
  out.reserve(profile.Configurations.size());
  for (const NormalizedPlatformConfiguration& c : profile.Configurations)
    out.push_back({c.Platform, c.AppID, c.Recipe});
  return out;
}

ReviewPolicyProjection ReviewProjectionOf(const NormalizedReviewPolicy& policy) {
  return {policy.Enabled,        policy.ReviewTriggers, policy.Build,
          policy.ProofOfChanges, policy.WorkflowIDs,    policy.StrictBuildCheck};
}

// Rebuilds from a finished aggregate the same projection that NormalizeAuthoredConfig assembles
// while it works. The two must change together, or the value returned by ProjectHashProjection no
// longer matches the content behind ProjectConfigurationHash.
ProjectProjection ProjectProjectionOf(const NormalizedProjectAggregate& aggregate) {
  ProjectProjection p;
  p.session = normalizeSessionProjection(aggregate.Session);
  p.framework = aggregate.Framework;
  for (const NormalizedBuildProfile& profile : aggregate.Profiles)
    p.profiles.push_back({profile.Name, ConfigurationsOf(profile)});
  if (aggregate.ReviewPolicy) p.review_policy = ReviewProjectionOf(*aggregate.ReviewPolicy);
  return p;
}

// Catches paths such as "a//b", "./a" and "a/../b". It also refuses a lone ".", which is why
// normalizeRelativeDirectory accepts that value before it gets here.
bool HasBadElement(std::string_view v) {
  return AnySlashElement(v, [](std::string_view e) { return e.empty() || e == "." || e == ".."; });
}

Value CacheValue(const BuildCache& cache) {
  return Value{{"key", cache.Key}, {"paths", cache.Paths}};
}

Value CachesValue(const std::vector<BuildCache>& caches) {
  Value out = Value::array();
  for (const BuildCache& c : caches)
    out.push_back(CacheValue(c));
  return out;
}

// A step is either a structured value, which is passed through as it stands, or a plain command,
// which becomes a string. One list can mix both.
Value StepsValue(const std::vector<BuildStepItem>& steps) {
  Value out = Value::array();
  for (const BuildStepItem& s : steps)
    out.push_back(s.Step ? *s.Step : Value(s.Command));
  return out;
}

Value StringsValue(const std::vector<std::string>& items) {
  Value out = Value::array();
  for (const std::string& s : items)
    out.push_back(s);
  return out;
}

Value EnvValue(const std::map<std::string, std::string>& env) {
  Value out = Value::object();
  for (const auto& [k, v] : env)
    out[k] = v;
  return out;
}

}  // namespace

// Gives the content behind the project configuration hash as a JSON value; the hashes stored in
// the aggregate are not in it.
base::Result<Value> ProjectHashProjection(const NormalizedProjectAggregate& aggregate) {
  return ToValue(ProjectProjectionOf(aggregate));
}

// Yields the same value that normalizeReviewPolicy returns beside the policy, for a caller that
// holds only the policy.
base::Result<Value> reviewPolicyProjection(const NormalizedReviewPolicy& policy) {
  return ToValue(ReviewProjectionOf(policy));
}

// --- the canonical authored encoding ---

Value authoredBuildRecipeFileProjection(const AuthoredBuildRecipe& recipe) {
  // Lists and maps are written even when empty, while single settings appear only when set. A
  // recipe without build commands is written with an empty array, so this form does not tell the
  // two cases apart.
  Value out = Value::object();
  out["setup_commands"] = StepsValue(recipe.SetupCommands);
  out["build_commands"] = recipe.BuildCommands ? StepsValue(*recipe.BuildCommands) : Value::array();
  out["env"] = EnvValue(recipe.Env);
  out["secrets"] = StringsValue(recipe.Secrets);
  out["caches"] = CachesValue(recipe.Caches);
  if (recipe.AppID) out["app_id"] = *recipe.AppID;
  if (recipe.OutputPath) out["output_path"] = *recipe.OutputPath;
  if (recipe.Image) out["image"] = *recipe.Image;
  if (recipe.TimeoutSeconds) out["timeout_seconds"] = *recipe.TimeoutSeconds;
  return out;
}

// Absent sections stay absent, but within a section that is present most defaults are spelled out:
// a review section without "enabled" is written with true, triggers without "drafts" with false.
// Configurations that differ only in stating such a default thus encode alike.
Value authoredConfigFileProjection(const AuthoredConfig& config) {
  Value out = Value::object();
  out["project"] = Value{{"id", config.Project.ID}};
  if (config.Session) out["session"] = normalizeSessionProjection(*config.Session);
  if (config.Build) {
    const AuthoredBuild& b = *config.Build;
    Value build = Value::object();
    build["framework"] = b.Framework;
    build["env"] = EnvValue(b.Env);
    build["secrets"] = StringsValue(b.Secrets);
    build["caches"] = CachesValue(b.Caches);
    Value profiles = Value::object();
    for (const auto& [name, profile] : b.Profiles) {
      // A profile with neither platform is kept as an empty object, so its name is not lost.
      Value p = Value::object();
      if (profile.IOS) p["ios"] = authoredBuildRecipeFileProjection(*profile.IOS);
      if (profile.Android) p["android"] = authoredBuildRecipeFileProjection(*profile.Android);
      profiles[name] = std::move(p);
    }
    build["profiles"] = std::move(profiles);
    out["build"] = std::move(build);
  }
  if (config.PRReview) {
    const AuthoredPRReview& r = *config.PRReview;
    Value review = Value::object();
    review["enabled"] = r.Enabled.value_or(true);
    Value build = Value::object();
    build["kind"] = r.Build.Kind;
    if (r.Build.Profile) build["profile"] = *r.Build.Profile;
    if (r.Build.AppIDs) {
      Value ids = Value::object();
      if (r.Build.AppIDs->IOS) ids["ios"] = *r.Build.AppIDs->IOS;
      if (r.Build.AppIDs->Android) ids["android"] = *r.Build.AppIDs->Android;
      build["app_ids"] = std::move(ids);
    }
    review["build"] = std::move(build);
    review["workflow_ids"] = StringsValue(r.WorkflowIDs);
    if (r.ReviewTriggers) {
      review["review_triggers"] = Value{{"paths", StringsValue(r.ReviewTriggers->Paths)},
                                        {"labels", StringsValue(r.ReviewTriggers->Labels)},
                                        {"drafts", r.ReviewTriggers->Drafts.value_or(false)}};
    }
    if (r.ProofOfChanges) {
      const AuthoredProofOfChanges& p = *r.ProofOfChanges;
      Value proof = Value::object();
      proof["enabled"] = p.Enabled.value_or(false);
      proof["always_verify"] = StringsValue(p.AlwaysVerify);
      if (p.Harness) {
        Value harness = Value{{"kind", p.Harness->Kind}};
        if (p.Harness->ModelID) harness["model_id"] = *p.Harness->ModelID;
        proof["harness"] = std::move(harness);
      }
      if (p.SystemPrompt) proof["system_prompt"] = *p.SystemPrompt;
      review["proof_of_changes"] = std::move(proof);
    }
    // Here the default is not filled in: a check section without a build setting is written as
    // null, and only normalizeReviewPolicy reads that as true.
    if (r.StrictCICheck) {
      review["strict_ci_check"] =
          Value{{"build", r.StrictCICheck->Build ? Value(*r.StrictCICheck->Build) : Value()}};
    }
    out["pr_review"] = std::move(review);
  }
  return out;
}

// The closing newline is part of the encoded text and so counts towards the size limit below.
base::Result<std::string> encodeCanonicalAuthoredConfig(const AuthoredConfig& config) {
  std::string out = TAMSO_TRY(WriteCanonicalJSON(
      authoredConfigFileProjection(config), {.escape_html = false, .escape_invalid_utf8 = true}));
  out.push_back('\n');
  return out;
}

// An encoding failure is reported under one fixed code and its own detail is dropped. A text of
// exactly MaxConfigBytes, newline included, still passes.
base::Status validateCanonicalAuthoredConfigSize(const AuthoredConfig& config) {
  auto encoded = encodeCanonicalAuthoredConfig(config);
  if (!encoded.ok()) return Normalization("unsupported_canonical_value");
  if (encoded->size() > MaxConfigBytes) return Normalization("canonical_config_too_large");
  return base::Ok();
}

// Counts entries as authored, before duplicates are removed or build settings merged, so
// build-wide entries count once however many profiles inherit them. Platform app IDs and single
// settings are not counted.
size_t configCollectionItemCount(const AuthoredConfig& config) {
  size_t n = 0;
  if (config.Session && config.Session->AuthBypass) {
    n += config.Session->AuthBypass->LaunchVars.size();
  }
  // A cache counts as one item plus one for each path: two caches with three paths and one path
  // give 2 + 3 + 1 = 6.
  auto caches = [](const std::vector<BuildCache>& list) {
    size_t count = list.size();
    for (const BuildCache& c : list)
      count += c.Paths.size();
    return count;
  };
  if (config.Build) {
    const AuthoredBuild& b = *config.Build;
    n += b.Profiles.size() + b.Env.size() + b.Secrets.size() + caches(b.Caches);
    for (const auto& [name, profile] : b.Profiles) {
      // Pointers to the optionals are walked so that no recipe is copied; the first dereference
      // below gives the optional, the second the recipe.
      for (const auto* recipe : {&profile.IOS, &profile.Android}) {
        if (!*recipe) continue;
        const AuthoredBuildRecipe& r = **recipe;
        n += r.Env.size() + r.SetupCommands.size() + r.Secrets.size() + caches(r.Caches);
        if (r.BuildCommands) n += r.BuildCommands->size();
      }
    }
  }
  if (config.PRReview) {
    const AuthoredPRReview& r = *config.PRReview;
    n += r.WorkflowIDs.size();
    if (r.ReviewTriggers) n += r.ReviewTriggers->Paths.size() + r.ReviewTriggers->Labels.size();
    if (r.ProofOfChanges) n += r.ProofOfChanges->AlwaysVerify.size();
  }
  return n;
}

// --- directories, recipes and caches ---

base::Result<std::string> normalizeRelativeDirectory(std::string_view value,
                                                     std::string_view field) {
  // The root itself is the one allowed value that consists of a dot element, so it has to be let
  // through before the checks below.
  if (value == ".") return std::string(value);
  // A path is either returned unchanged or refused, never repaired, so equal directories have one
  // spelling and the prefix test in NormalizeAuthoredConfig can compare text. The order matters:
  // the empty test comes before front(), and the UTF-8 test before the characters are counted. The
  // explicit length 4 keeps the NUL in the set of forbidden characters, which would otherwise end
  // at it.
  bool bad = value.empty() || base::text::TrimSpace(value) != value ||
             !base::text::ValidUTF8(value) ||
             base::text::RuneCount(value) > kMaxRelativeDirectoryChars || value.front() == '/' ||
             value.find_first_of(std::string_view("\\\0\r\n", 4)) != std::string_view::npos ||
             cleanSlashPath(value) != value || HasBadElement(value);
  if (bad) return Normalization("invalid_relative_directory", {std::string(field)});
  return std::string(value);
}

// Joins caches by key, inherited ones first, each key at the place where it first appeared. With
// inherited k: a, b and recipe k: b, c and m: d, the result is k: a, b, c and m: d. A recipe can
// therefore add paths to an inherited cache but not remove any.
std::vector<BuildCache> mergeCaches(const std::vector<BuildCache>& inherited,
                                    const std::vector<BuildCache>& recipe) {
  std::vector<BuildCache> out;
  // Maps a key to its position in `out`; `seen` runs parallel to `out` by the same position. The
  // views point into the two input lists, since the strings in `out` may move as it grows.
  std::map<std::string_view, size_t> index;
  std::vector<std::set<std::string_view>> seen;
  for (const auto* list : {&inherited, &recipe}) {
    for (const BuildCache& cache : *list) {
      // The position is taken before the new entry is appended, so it is the index that entry will
      // have. For a known key nothing is inserted and the earlier position is returned.
      auto [it, added] = index.try_emplace(cache.Key, out.size());
      if (added) {
        out.push_back({cache.Key, {}});
        seen.emplace_back();
      }
      AppendUnique(out[it->second].Paths, seen[it->second], cache.Paths);
    }
  }
  return out;
}

// Lays a recipe over the build-wide settings and returns the combination. The recipe's app ID is
// not carried over; NormalizeAuthoredConfig keeps it in the platform configuration instead.
base::Result<EffectiveBuildRecipe> normalizeBuildRecipe(const AuthoredBuild& build,
                                                        const AuthoredBuildRecipe& recipe,
                                                        std::string_view root,
                                                        std::string_view execution_directory,
                                                        const KeyPath& path) {
  (void)execution_directory;  // validated by the caller; the recipe runs at the root
  EffectiveBuildRecipe out;
  out.Env = build.Env;
  // Recipe variables are applied last and win: A=1 in the build and A=2 in the recipe gives A=2.
  for (const auto& [k, v] : recipe.Env)
    out.Env[k] = v;
  // One set serves both calls, so a secret named in the build and again in the recipe is listed
  // once, at its build position.
  std::set<std::string_view> seen;
  AppendUnique(out.SecretRefs, seen, build.Secrets);
  AppendUnique(out.SecretRefs, seen, recipe.Secrets);
  // The test runs on the merged maps, so it also finds a name that is a secret in the build and a
  // plain variable in the recipe, or the other way round. The reported key path lies under the
  // recipe even when both declarations stand in the build section.
  for (const std::string& name : out.SecretRefs) {
    if (out.Env.contains(name)) {
      return Normalization(
          "environment_secret_collision", JoinPath(JoinPath(path, "env"), name),
          fmt::format("build variable {} is declared as both plaintext env and an encrypted secret",
                      base::Quote(name)));
    }
  }
  if (recipe.BuildCommands) out.BuildCommands = cloneBuildStepItems(*recipe.BuildCommands);
  out.SetupCommands = cloneBuildStepItems(recipe.SetupCommands);
  out.OutputPath = recipe.OutputPath;
  out.Image = recipe.Image;
  out.TimeoutSeconds = recipe.TimeoutSeconds;
  out.Caches = mergeCaches(build.Caches, recipe.Caches);
  out.Framework = build.Framework;
  out.SelectedProjectRoot = std::string(root);
  out.ExecutionDirectory = std::string(root);
  return out;
}

// --- session and review policy ---

AuthoredSession cloneAuthoredSession(const AuthoredSession& session) {
  // Not an exact copy: repeated launch variables are dropped, the first of each being kept. Fields
  // are carried over one by one, so a new session field is lost here until it is added.
  AuthoredSession out;
  out.IdleTimeoutSeconds = session.IdleTimeoutSeconds;
  if (session.BeforeScript) {
    out.BeforeScript = AuthoredBeforeScript{session.BeforeScript->ScriptPath,
                                            session.BeforeScript->TimeoutSeconds};
  }
  if (session.AuthBypass) {
    out.AuthBypass =
        AuthoredAuthBypass{Unique(session.AuthBypass->LaunchVars), session.AuthBypass->DeepLink};
  }
  return out;
}

// Cleans the before-script path and checks that it stays inside the repository. The path is
// relative to the project root and may leave that root as long as it stays in the repository;
// `root` must already have passed normalizeRelativeDirectory.
base::Result<AuthoredSession> normalizeSession(const AuthoredSession& session,
                                               std::string_view root) {
  AuthoredSession out = cloneAuthoredSession(session);
  // Without a script path there is nothing to check; a before-script entry that has only a timeout
  // is kept.
  if (!out.BeforeScript || !out.BeforeScript->ScriptPath) return out;
  const KeyPath path = {"session", "before_script", "script_path"};
  const std::string& s = *out.BeforeScript->ScriptPath;
  // The empty test must come first, as front() needs at least one character. The explicit length 2
  // keeps the NUL in the searched set.
  if (s.empty() || base::text::TrimSpace(s) != s || s.front() == '/' ||
      s.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
    return Normalization("invalid_before_script_path", path);
  }
  std::string cleaned = cleanSlashPath(s);
  // A path such as "a/.." cleans to the root directory, which names no script.
  if (cleaned == ".") return Normalization("invalid_before_script_path", path);
  // With root "apps/m", "../x/s.sh" is placed at "apps/x/s.sh" and accepted, while "../../../s.sh"
  // is placed at "../s.sh" and refused. The placed path serves only this test; what is stored is
  // the cleaned path relative to the root.
  std::string placed = cleanSlashPath(std::string(root) + "/" + cleaned);
  if (placed == ".." || placed.starts_with("../")) {
    return Normalization("path_escapes_repository", path);
  }
  out.BeforeScript->ScriptPath = std::move(cleaned);
  return out;
}

// Used both for the authored encoding and for the hashed projection, so a changed key here alters
// the saved form and the project hash together. An unset part is left out, and an empty session
// gives an empty object; launch_vars is written even when empty once the bypass section exists.
Value normalizeSessionProjection(const AuthoredSession& session) {
  Value out = Value::object();
  if (session.IdleTimeoutSeconds) out["idle_timeout_seconds"] = *session.IdleTimeoutSeconds;
  if (session.BeforeScript) {
    Value before = Value::object();
    if (session.BeforeScript->ScriptPath) before["script_path"] = *session.BeforeScript->ScriptPath;
    if (session.BeforeScript->TimeoutSeconds) {
      before["timeout_seconds"] = *session.BeforeScript->TimeoutSeconds;
    }
    out["before_script"] = std::move(before);
  }
  if (session.AuthBypass) {
    Value bypass = Value::object();
    bypass["launch_vars"] = StringsValue(session.AuthBypass->LaunchVars);
    if (session.AuthBypass->DeepLink) bypass["deep_link"] = *session.AuthBypass->DeepLink;
    out["auth_bypass"] = std::move(bypass);
  }
  return out;
}

// Fills in defaults, removes duplicates and computes the policy's hash, returning the policy
// together with the JSON value of the hashed content.
base::Result<NormalizedReviewResult> normalizeReviewPolicy(const AuthoredPRReview& review) {
  NormalizedReviewPolicy p;
  p.Enabled = review.Enabled.value_or(true);
  if (review.ReviewTriggers) {
    p.ReviewTriggers.Paths = Unique(review.ReviewTriggers->Paths);
    p.ReviewTriggers.Labels = Unique(review.ReviewTriggers->Labels);
    p.ReviewTriggers.Drafts = review.ReviewTriggers->Drafts.value_or(false);
  }
  p.Build.Kind = review.Build.Kind;
  p.Build.Profile = review.Build.Profile;
  if (review.Build.AppIDs) {
    p.Build.AppIDs =
        AuthoredExternalCIAppIDs{review.Build.AppIDs->IOS, review.Build.AppIDs->Android};
  }
  if (review.ProofOfChanges) {
    const AuthoredProofOfChanges& authored = *review.ProofOfChanges;
    NormalizedProof& proof = p.ProofOfChanges.emplace();
    proof.AlwaysVerify = Unique(authored.AlwaysVerify);
    proof.SystemPrompt = authored.SystemPrompt;
    proof.Enabled = authored.Enabled.value_or(false);
    if (authored.Harness) {
      proof.Harness = NormalizedProofHarness{authored.Harness->Kind, authored.Harness->ModelID};
    }
  }
  // True unless the configuration explicitly says false: both a missing section and a section
  // without a build setting give true.
  p.StrictBuildCheck = review.StrictCICheck ? review.StrictCICheck->Build.value_or(true) : true;
  p.WorkflowIDs = Unique(review.WorkflowIDs);
  // Taken only once all other fields are set, because the hash covers this snapshot; a field
  // assigned after this point would be in the policy but not in its hash.
  ReviewPolicyProjection projection = ReviewProjectionOf(p);
  p.ReviewPolicyHash = TAMSO_TRY(HashTamsoProjection(kDomainReviewPolicy, projection));
  Value projection_value = TAMSO_TRY(ToValue(projection));
  return NormalizedReviewResult{std::move(p), std::move(projection_value)};
}

// --- the whole configuration ---

base::Result<NormalizedProjectAggregate> NormalizeAuthoredConfig(
    const AuthoredConfig& config, const CompilationContext& context) {
  // The contract check comes first, before any limit is measured or value normalised. Its text is
  // kept, but the error is reported under the one code invalid_contract.
  if (auto s = ValidateContract(config); !s.ok()) {
    return contractError("invalid_contract", {}, s.error().text());
  }
  TAMSO_TRY(validateCanonicalAuthoredConfigSize(config));
  if (config.Build && config.Build->Profiles.size() > MaxConfigProfiles) {
    return Normalization("too_many_build_profiles", {"build", "profiles"});
  }
  // The limit applies to the authored entries, before any merging starts.
  if (configCollectionItemCount(config) > MaxConfigCollectionItems) {
    return Normalization("too_many_collection_items");
  }
  const std::string root = TAMSO_TRY(normalizeRelativeDirectory(
      context.RepositoryRelativeProjectRoot, "repository_relative_project_root"));
  const std::string execution =
      TAMSO_TRY(normalizeRelativeDirectory(context.ExecutionDirectory, "execution_directory"));
  // The slash in the prefix keeps siblings out: for root "apps/a", "apps/a/x" is inside but
  // "apps/ab" is not. With root "." no test is needed, since a normalised directory has no leading
  // slash and no ".." element.
  if (root != "." && execution != root && !execution.starts_with(root + "/")) {
    return Normalization("execution_directory_outside_project", {"execution_directory"});
  }

  NormalizedProjectAggregate aggregate;
  aggregate.ProjectID = config.Project.ID;
  // An absent session is treated as an empty one, so the aggregate and its hash do not depend on
  // whether an empty section was written.
  aggregate.Session = TAMSO_TRY(normalizeSession(config.Session.value_or(AuthoredSession{}), root));

  // Grows in step with the aggregate through the rest of the function; each setting put into one
  // that should count for the hash must also go into the other.
  ProjectProjection projection;
  projection.session = normalizeSessionProjection(aggregate.Session);
  if (config.Build) {
    const AuthoredBuild& build = *config.Build;
    aggregate.Framework = build.Framework;
    projection.framework = build.Framework;
    // Sums the recipes of all profiles and platforms. Build-wide settings count again in each
    // recipe that inherits them, so a small file with many profiles can still reach the limit;
    // testing inside the loop stops the work as soon as it does.
    size_t total = 0;
    for (const auto& [name, authored] : build.Profiles) {
      NormalizedBuildProfile profile;
      profile.Name = name;
      ProfileProjection profile_projection{name, {}};
      // The configurations take the order of kPlatforms, which fixes their order in the profile
      // and project hashes too. A profile without any recipe is still added, with an empty list.
      for (std::string_view platform : kPlatforms) {
        const auto& recipe = *authored.Recipe(platform);
        if (!recipe) continue;
        EffectiveBuildRecipe effective = TAMSO_TRY(normalizeBuildRecipe(
            build, *recipe, root, execution, {"build", "profiles", name, std::string(platform)}));
        // The same text is measured and then hashed, so the recipe is encoded only once for both.
        std::string canonical = TAMSO_TRY(CanonicalTamsoJSON(effective));
        total += canonical.size();
        if (total > MaxNormalizedConfigBytes) return Normalization("normalized_config_too_large");
        NormalizedPlatformConfiguration configuration;
        configuration.Platform = std::string(platform);
        configuration.AppID = recipe->AppID;
        configuration.BuildDefinitionHash =
            hashCanonicalTamsoJSON(kDomainBuildDefinition, canonical);
        // The projection takes a copy of the recipe, so this must stay ahead of the move into the
        // configuration below.
        profile_projection.configurations.push_back(
            {configuration.Platform, configuration.AppID, effective});
        configuration.Recipe = std::move(effective);
        profile.Configurations.push_back(std::move(configuration));
      }
      // Only the configurations are hashed, not the profile's name: renaming a profile keeps this
      // hash but changes the project's, which includes names. It has to be computed before the
      // projection is moved away below.
      profile.BuildProfileHash =
          TAMSO_TRY(HashTamsoProjection(kDomainBuildProfile, profile_projection.configurations));
      aggregate.Profiles.push_back(std::move(profile));
      projection.profiles.push_back(std::move(profile_projection));
    }
  }
  if (config.PRReview) {
    NormalizedReviewResult review = TAMSO_TRY(normalizeReviewPolicy(*config.PRReview));
    // Reads the policy before the next line moves it into the aggregate. The policy's own hash is
    // not copied into the projection.
    projection.review_policy = ReviewProjectionOf(review.Policy);
    aggregate.ReviewPolicy = std::move(review.Policy);
  }
  std::string canonical = TAMSO_TRY(CanonicalTamsoJSON(projection));
  // A second use of the same limit, now on the whole: recipes that passed the running total can
  // still exceed it together with names, session and review policy. It also covers a configuration
  // that has no build section.
  if (canonical.size() > MaxNormalizedConfigBytes) {
    return Normalization("normalized_config_too_large");
  }
  aggregate.ProjectConfigurationHash =
      hashCanonicalTamsoJSON(kDomainProjectConfiguration, canonical);
  return aggregate;
}

}  // namespace tamso::config

namespace tamso::config {

// These keys are part of the hashed text of every recipe, so renaming, adding or removing one
// changes the build definition, profile and project hashes.
TAMSO_JSON_RECORD_FIELDS(EffectiveBuildRecipe) {
  field("framework", &Self::Framework);
  field("setup_commands", &Self::SetupCommands);
  field("build_commands", &Self::BuildCommands);
  field("selected_project_root", &Self::SelectedProjectRoot);
  field("execution_directory", &Self::ExecutionDirectory);
  field("output_path", &Self::OutputPath, kOptional);
  field("image", &Self::Image, kOptional);
  field("timeout_seconds", &Self::TimeoutSeconds, kOptional);
  field("env", &Self::Env);
  field("secret_refs", &Self::SecretRefs);
  field("caches", &Self::Caches);
}

// Carries the hash and is not what gets hashed; ConfigurationProjection is. The app ID is declared
// optional here but nullable there, so the two forms are not interchangeable.
TAMSO_JSON_RECORD_FIELDS(NormalizedPlatformConfiguration) {
  field("platform", &Self::Platform);
  field("app_id", &Self::AppID, kOptional);
  field("recipe", &Self::Recipe);
  field("build_definition_hash", &Self::BuildDefinitionHash);
}

TAMSO_JSON_RECORD_FIELDS(NormalizedBuildProfile) {
  field("name", &Self::Name);
  field("build_profile_hash", &Self::BuildProfileHash);
  field("configurations", &Self::Configurations);
}

// Embedded in the review policy projection, as are the build and proof records below, so a change
// to their keys changes the policy and project hashes.
TAMSO_JSON_RECORD_FIELDS(NormalizedReviewTriggers) {
  field("paths", &Self::Paths);
  field("labels", &Self::Labels);
  field("drafts", &Self::Drafts);
}

TAMSO_JSON_RECORD_FIELDS(NormalizedReviewBuild) {
  field("kind", &Self::Kind);
  field("profile", &Self::Profile, kOptional);
  field("app_ids", &Self::AppIDs, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(NormalizedProofHarness) {
  field("kind", &Self::Kind);
  field("model_id", &Self::ModelID, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(NormalizedProof) {
  field("enabled", &Self::Enabled);
  field("harness", &Self::Harness, kOptional);
  field("system_prompt", &Self::SystemPrompt, kOptional);
  field("always_verify", &Self::AlwaysVerify);
}

// The keys up to strict_build_check repeat those of ReviewPolicyProjection, which is the form that
// is hashed; a new policy setting has to be declared in both to count.
TAMSO_JSON_RECORD_FIELDS(NormalizedReviewPolicy) {
  field("enabled", &Self::Enabled);
  field("review_triggers", &Self::ReviewTriggers);
  field("build", &Self::Build);
  field("proof_of_changes", &Self::ProofOfChanges, kOptional);
  field("workflow_ids", &Self::WorkflowIDs);
  field("strict_build_check", &Self::StrictBuildCheck);
  field("review_policy_hash", &Self::ReviewPolicyHash);
}

// The form of the complete result. The project hash is taken over ProjectProjection, so a field
// added only here does not affect it.
TAMSO_JSON_RECORD_FIELDS(NormalizedProjectAggregate) {
  field("project_id", &Self::ProjectID);
  field("session", &Self::Session);
  field("framework", &Self::Framework, kOptional);
  field("profiles", &Self::Profiles);
  field("review_policy", &Self::ReviewPolicy, kOptional);
  field("project_configuration_hash", &Self::ProjectConfigurationHash);
}

}  // namespace tamso::config
