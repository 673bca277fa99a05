/*
 * Checks the node tree of a configuration document for unknown keys, missing keys and values of
 * the wrong shape. validateContractKeys starts at the root and hands each section, with its key
 * path, to a validator that descends further. The validators report contract-stage errors and stop
 * at the first, so the order of the checks decides which fault a document with several of them
 * reports. A null pointer means the key is absent and passes in the shared helpers; whether an
 * explicit YAML null passes too differs from helper to helper.
 */
#include "config/config_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "base/text.h"
#include "config/authored_config.h"
#include "config/config_error.h"
#include "config/contracts.h"
#include "platform/yaml/record_reader.h"

namespace tamso::config {

namespace yaml = platform::yaml;
using yaml::Node;

namespace {

constexpr char kInvalid[] = "invalid_contract";
constexpr char kMissing[] = "missing_field";

// Absent or null: a section the document does not hold.
bool Absent(const Node* n) {
  return n == nullptr || n->IsNull();
}

// These phrases fill the "expected" half of a shape description, so they must read well after that
// word.
constexpr char kText[] = "text";
constexpr char kMapping[] = "a mapping";
constexpr char kList[] = "a list";

// Sets the path alone; the overload that takes a node also records its line and shape.
base::Status Invalid(const KeyPath& path) {
  return contractError(kInvalid, path);
}

// A value of the wrong shape, with its line and what it should have been.
base::Status Invalid(const Node& n, const KeyPath& path, std::string_view expected) {
  return shapeError(n, path, expected);
}

// Absent, null, or a text scalar.
base::Status OptionalString(const Node* n, const KeyPath& path) {
  if (Absent(n) || n->IsText()) return base::Ok();
  return Invalid(*n, path, kText);
}

// Absent, or a boolean scalar (null fails).
base::Status Boolean(const Node* n, const KeyPath& path) {
  // A key written with nothing after it holds a null node, which has no boolean tag and so is
  // reported, while leaving the key out passes.
  if (n == nullptr || n->IsScalarTagged(yaml::kBoolTag)) return base::Ok();
  return Invalid(*n, path, "true or false");
}

// The path element that stands for a record's kind: the kind value's text
// when it is a scalar of any type, else empty.
std::string KindElement(const Node& mapping) {
  // Callers use this before they have checked that the kind is text, so a kind of the wrong shape
  // must not fail here; they report it afterwards.
  const Node* kind = mapping.Find("kind");
  return kind != nullptr && kind->IsScalar() ? kind->value : std::string();
}

// Unknown keys are looked for first, then the one required key, then the shape of each value. A
// recipe with a stray key and no build_commands therefore reports unknown_field.
base::Status ValidateRecipe(const Node& recipe, const KeyPath& path) {
  if (!recipe.IsMapping()) return Invalid(recipe, path, kMapping);
  TAMSO_TRY(validateAllowedKeys(&recipe, path,
                                {"app_id", "setup_commands", "build_commands", "output_path",
                                 "image", "timeout_seconds", "env", "secrets", "caches"}));
  // Tests presence only; the shape of the value is left to validateBuildStepSequence.
  if (recipe.Find("build_commands") == nullptr) {
    return contractError(kMissing, JoinPath(path, "build_commands"));
  }
  TAMSO_TRY(OptionalString(recipe.Find("app_id"), JoinPath(path, "app_id")));
  TAMSO_TRY(
      validateBuildStepSequence(recipe.Find("setup_commands"), JoinPath(path, "setup_commands")));
  TAMSO_TRY(
      validateBuildStepSequence(recipe.Find("build_commands"), JoinPath(path, "build_commands")));
  TAMSO_TRY(OptionalString(recipe.Find("output_path"), JoinPath(path, "output_path")));
  TAMSO_TRY(OptionalString(recipe.Find("image"), JoinPath(path, "image")));
  // An explicit null is a shape error for env, secrets and caches, whereas for app_id,
  // output_path, image and timeout_seconds it counts as not given.
  TAMSO_TRY(validateStringMap(recipe.Find("env"), JoinPath(path, "env")));
  TAMSO_TRY(validateStringSequence(recipe.Find("secrets"), JoinPath(path, "secrets")));
  TAMSO_TRY(validateSecondsNode(recipe.Find("timeout_seconds"), JoinPath(path, "timeout_seconds")));
  return validateCacheNodes(recipe.Find("caches"), JoinPath(path, "caches"));
}

base::Status ValidateBuildNode(const Node* build) {
  if (Absent(build)) return base::Ok();
  const KeyPath path = {"build"};
  if (!build->IsMapping()) return Invalid(*build, path, kMapping);
  TAMSO_TRY(
      validateAllowedKeys(build, path, {"framework", "env", "secrets", "caches", "profiles"}));
  const Node* framework = build->Find("framework");
  if (framework == nullptr) return contractError(kMissing, JoinPath(path, "framework"));
  // The names are listed one by one because an initializer_list cannot be built from an array. An
  // entry added to kFrameworks after index 4 is accepted only once it is listed here too.
  TAMSO_TRY(validateEnumStringNode(
      *framework, JoinPath(path, "framework"),
      {kFrameworks[0], kFrameworks[1], kFrameworks[2], kFrameworks[3], kFrameworks[4]}));
  TAMSO_TRY(validateStringMap(build->Find("env"), JoinPath(path, "env")));
  TAMSO_TRY(validateStringSequence(build->Find("secrets"), JoinPath(path, "secrets")));
  TAMSO_TRY(validateCacheNodes(build->Find("caches"), JoinPath(path, "caches")));
  const Node* profiles = build->Find("profiles");
  // Only a missing key ends the check here; an explicit null goes on and fails as not being a
  // mapping.
  if (profiles == nullptr) return base::Ok();
  const KeyPath profiles_path = JoinPath(path, "profiles");
  if (!profiles->IsMapping()) return Invalid(*profiles, profiles_path, kMapping);
  // Profile names are free, so no allowed list applies at this level; the name only becomes part
  // of the path.
  for (size_t i = 0; i < profiles->MappingSize(); ++i) {
    const KeyPath profile_path = JoinPath(profiles_path, profiles->KeyAt(i).value);
    const Node& profile = profiles->ValueAt(i);
    // A profile may be empty but not null: "dev: {}" passes and "dev:" fails. One level down, a
    // null recipe under a platform is skipped.
    if (!profile.IsMapping()) return Invalid(profile, profile_path, kMapping);
    TAMSO_TRY(validateAllowedKeys(&profile, profile_path, {"ios", "android"}));
    // The allowed keys above are written out while recipes are found through kPlatforms. Both must
    // name the same platforms, or a recipe could be accepted without its contents being checked.
    for (std::string_view platform : kPlatforms) {
      const Node* recipe = profile.Find(platform);
      if (Absent(recipe)) continue;
      TAMSO_TRY(ValidateRecipe(*recipe, JoinPath(profile_path, platform)));
    }
  }
  return base::Ok();
}

// Takes the whole review node because a missing build is itself an error, reported at the path
// pr_review, build.
base::Status ValidateReviewBuild(const Node& review) {
  const KeyPath path = {"pr_review", "build"};
  const Node* build = review.Find("build");
  if (build == nullptr) return contractError(kMissing, path);
  if (!build->IsMapping()) return Invalid(*build, path, kMapping);
  // Paths of the fields beside kind carry the kind's text: with kind x, a bad profile is reported
  // at pr_review, build, x, profile. Faults of the kind itself stay at pr_review, build, kind.
  const KeyPath kind_path = JoinPath(path, KindElement(*build));
  // Runs before the kind is checked, so a stray key is reported ahead of a missing kind; the path
  // then holds an empty element in the kind's place.
  TAMSO_TRY(validateAllowedKeys(build, kind_path, {"kind", "profile", "app_ids"}));
  const Node* kind = build->Find("kind");
  if (kind == nullptr) return contractError(kMissing, JoinPath(path, "kind"));
  // Any text passes at this point; the value is not compared with a list of known kinds.
  if (!kind->IsText()) return Invalid(*kind, JoinPath(path, "kind"), kText);
  TAMSO_TRY(OptionalString(build->Find("profile"), JoinPath(kind_path, "profile")));
  const Node* app_ids = build->Find("app_ids");
  if (Absent(app_ids)) return base::Ok();
  const KeyPath app_ids_path = JoinPath(kind_path, "app_ids");
  if (!app_ids->IsMapping()) return Invalid(*app_ids, app_ids_path, kMapping);
  TAMSO_TRY(validateAllowedKeys(app_ids, app_ids_path, {"ios", "android"}));
  for (std::string_view platform : kPlatforms) {
    TAMSO_TRY(OptionalString(app_ids->Find(platform), JoinPath(app_ids_path, platform)));
  }
  return base::Ok();
}

base::Status ValidateProofOfChanges(const Node* proof) {
  if (Absent(proof)) return base::Ok();
  const KeyPath path = {"pr_review", "proof_of_changes"};
  if (!proof->IsMapping()) return Invalid(*proof, path, kMapping);
  TAMSO_TRY(
      validateAllowedKeys(proof, path, {"enabled", "harness", "system_prompt", "always_verify"}));
  TAMSO_TRY(Boolean(proof->Find("enabled"), JoinPath(path, "enabled")));
  TAMSO_TRY(OptionalString(proof->Find("system_prompt"), JoinPath(path, "system_prompt")));
  TAMSO_TRY(validateStringSequence(proof->Find("always_verify"), JoinPath(path, "always_verify")));
  const Node* harness = proof->Find("harness");
  if (Absent(harness)) return base::Ok();
  const KeyPath harness_path = JoinPath(path, "harness");
  if (!harness->IsMapping()) return Invalid(*harness, harness_path, kMapping);
  const Node* kind = harness->Find("kind");
  // A harness without a kind yields invalid_contract at the harness path, unlike pr_review.build,
  // where the missing kind yields missing_field at its own path.
  if (kind == nullptr) return Invalid(harness_path);
  const KeyPath kind_path = JoinPath(harness_path, KindElement(*harness));
  // Stray keys come before the shape of kind, so a harness with both faults reports unknown_field.
  TAMSO_TRY(validateAllowedKeys(harness, kind_path, {"kind", "model_id"}));
  if (!kind->IsText()) return Invalid(*kind, JoinPath(harness_path, "kind"), kText);
  return OptionalString(harness->Find("model_id"), JoinPath(kind_path, "model_id"));
}

base::Status ValidateStrictCICheck(const Node* check) {
  if (Absent(check)) return base::Ok();
  const KeyPath path = {"pr_review", "strict_ci_check"};
  if (!check->IsMapping()) return Invalid(*check, path, kMapping);
  TAMSO_TRY(validateAllowedKeys(check, path, {"build"}));
  const Node* build = check->Find("build");
  if (build == nullptr) return contractError(kMissing, JoinPath(path, "build"));
  // A null also lacks the boolean tag, so a strict_ci_check section that is given has to state
  // true or false.
  if (!build->IsScalarTagged(yaml::kBoolTag)) {
    return Invalid(*build, JoinPath(path, "build"), "true or false");
  }
  return base::Ok();
}

// One body for both validateAllowedKeys overloads, since a std::string key compares equally with
// string_view and string names. An absent node or one that is not a mapping passes, so callers
// must test the shape themselves. The first unknown key ends the loop, and its own name closes the
// reported path.
template <class Names>
base::Status AllowedKeys(const Node* node, const KeyPath& path, const Names& allowed) {
  if (node == nullptr || !node->IsMapping()) return base::Ok();
  for (size_t i = 0; i < node->MappingSize(); ++i) {
    const std::string& key = node->KeyAt(i).value;
    bool known =
        std::any_of(allowed.begin(), allowed.end(), [&](const auto& name) { return key == name; });
    if (!known) return contractError("unknown_field", JoinPath(path, key));
  }
  return base::Ok();
}

}  // namespace

// Line, Column and Shape keep their defaults, so this suits failures that have no node to point
// at. With an empty message the error's text falls back to stage and code.
base::Error configFailure(std::string_view stage, std::string_view code, KeyPath path,
                          std::string message) {
  ConfigError e;
  e.Stage = std::string(stage);
  e.Code = std::string(code);
  e.Path = std::move(path);
  e.Message = std::move(message);
  return e.ToError();
}

base::Error contractError(std::string_view code, KeyPath path, std::string message) {
  return configFailure(kStageContract, code, std::move(path), std::move(message));
}

// Message stays empty, so the error's text is just "contract: invalid_contract" and the detail is
// found in Shape and Line. Column is not set.
base::Error shapeError(const Node& n, KeyPath path, std::string_view expected) {
  ConfigError e;
  e.Stage = kStageContract;
  e.Code = kInvalid;
  e.Path = std::move(path);
  e.Line = n.line;
  e.Shape = fmt::format("expected {}, found {}", expected, yaml::FoundShape(n));
  return e.ToError();
}

base::Status validateContractKeys(const Node& root) {
  // No key leads to the root, so its path is empty.
  if (!root.IsMapping()) return Invalid({});
  TAMSO_TRY(validateAllowedKeys(&root, {}, {"project", "session", "build", "pr_review"}));
  const Node* project = root.Find("project");
  // The only section the root must have; the other three may be missing or null.
  if (project == nullptr) return contractError(kMissing, {"project"});
  if (!project->IsMapping()) return Invalid(*project, {"project"}, kMapping);
  TAMSO_TRY(validateAllowedKeys(project, {"project"}, {"id"}));
  const Node* id = project->Find("id");
  if (id == nullptr) return contractError(kMissing, {"project", "id"});
  if (!id->IsText()) return Invalid(*id, {"project", "id"}, kText);
  TAMSO_TRY(validateSessionNode(root.Find("session")));
  TAMSO_TRY(ValidateBuildNode(root.Find("build")));
  return validateReviewKeys(root.Find("pr_review"));
}

// Nothing inside a session is required here: each key may be left out, and an empty mapping
// passes.
base::Status validateSessionNode(const Node* session) {
  if (Absent(session)) return base::Ok();
  const KeyPath path = {"session"};
  if (!session->IsMapping()) return Invalid(*session, path, kMapping);
  TAMSO_TRY(
      validateAllowedKeys(session, path, {"idle_timeout_seconds", "before_script", "auth_bypass"}));
  // Checked before the nested sections, so a bad idle timeout is reported ahead of any fault in
  // before_script or auth_bypass.
  TAMSO_TRY(validateSecondsNode(session->Find("idle_timeout_seconds"),
                                JoinPath(path, "idle_timeout_seconds")));
  const Node* before = session->Find("before_script");
  if (!Absent(before)) {
    const KeyPath before_path = JoinPath(path, "before_script");
    if (!before->IsMapping()) return Invalid(*before, before_path, kMapping);
    TAMSO_TRY(validateAllowedKeys(before, before_path, {"script_path", "timeout_seconds"}));
    TAMSO_TRY(validateSecondsNode(before->Find("timeout_seconds"),
                                  JoinPath(before_path, "timeout_seconds")));
    TAMSO_TRY(OptionalString(before->Find("script_path"), JoinPath(before_path, "script_path")));
  }
  const Node* bypass = session->Find("auth_bypass");
  if (!Absent(bypass)) {
    const KeyPath bypass_path = JoinPath(path, "auth_bypass");
    if (!bypass->IsMapping()) return Invalid(*bypass, bypass_path, kMapping);
    TAMSO_TRY(validateAllowedKeys(bypass, bypass_path, {"launch_vars", "deep_link"}));
    // A null launch_vars fails as not being a list, while a null deep_link counts as not given.
    TAMSO_TRY(
        validateStringSequence(bypass->Find("launch_vars"), JoinPath(bypass_path, "launch_vars")));
    TAMSO_TRY(OptionalString(bypass->Find("deep_link"), JoinPath(bypass_path, "deep_link")));
  }
  return base::Ok();
}

base::Status validateReviewKeys(const Node* review) {
  if (Absent(review)) return base::Ok();
  const KeyPath path = {"pr_review"};
  if (!review->IsMapping()) return Invalid(*review, path, kMapping);
  TAMSO_TRY(validateAllowedKeys(review, path,
                                {"enabled", "review_triggers", "build", "proof_of_changes",
                                 "workflow_ids", "strict_ci_check"}));
  // The value of enabled is only checked for its type and does not switch off the checks that
  // follow.
  TAMSO_TRY(Boolean(review->Find("enabled"), JoinPath(path, "enabled")));
  const Node* triggers = review->Find("review_triggers");
  if (!Absent(triggers)) {
    const KeyPath triggers_path = JoinPath(path, "review_triggers");
    if (!triggers->IsMapping()) return Invalid(*triggers, triggers_path, kMapping);
    TAMSO_TRY(validateAllowedKeys(triggers, triggers_path, {"paths", "labels", "drafts"}));
    TAMSO_TRY(Boolean(triggers->Find("drafts"), JoinPath(triggers_path, "drafts")));
    TAMSO_TRY(validateStringSequence(triggers->Find("paths"), JoinPath(triggers_path, "paths")));
    TAMSO_TRY(validateStringSequence(triggers->Find("labels"), JoinPath(triggers_path, "labels")));
  }
  // A build is therefore demanded whenever pr_review is a mapping, even one that says "enabled:
  // false".
  TAMSO_TRY(ValidateReviewBuild(*review));
  TAMSO_TRY(ValidateProofOfChanges(review->Find("proof_of_changes")));
  TAMSO_TRY(validateStringSequence(review->Find("workflow_ids"), JoinPath(path, "workflow_ids")));
  return ValidateStrictCICheck(review->Find("strict_ci_check"));
}

base::Status validateAllowedKeys(const Node* node, const KeyPath& path,
                                 std::initializer_list<std::string_view> allowed) {
  return AllowedKeys(node, path, allowed);
}

// Accepts names held in a vector, for allowed lists put together at run time.
base::Status validateAllowedKeys(const Node* node, const KeyPath& path,
                                 const std::vector<std::string>& allowed) {
  return AllowedKeys(node, path, allowed);
}

// Absent and null both pass, which leaves the field unset rather than zero; an explicit 0 fails
// the lower bound.
base::Status validateSecondsNode(const Node* node, const KeyPath& path) {
  if (Absent(node)) return base::Ok();
  const std::string expected = fmt::format("a whole number from 1 to {}", kMaxSeconds);
  if (!node->IsScalarTagged(yaml::kIntTag)) return Invalid(*node, path, expected);
  int64_t v = 0;
  const std::string& text = node->value;
  // from_chars must consume the whole text. For 0x1e it reads 0 and stops at the x, so end falls
  // short and the value fails; +30 fails because a plus sign is not taken. A number too large for
  // int64_t sets ec, so it is rejected before v is relied on.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > kMaxSeconds) {
    return Invalid(*node, path, expected);
  }
  return base::Ok();
}

base::Status validateEnumStringNode(const Node& node, const KeyPath& path,
                                    std::initializer_list<std::string_view> allowed) {
  // The match is exact, including case. A value that is not text skips the loop and gets the same
  // error as an unknown name.
  if (node.IsText()) {
    for (std::string_view value : allowed) {
      if (node.value == value) return base::Ok();
    }
  }
  std::string expected = "one of ";
  size_t i = 0;
  for (std::string_view value : allowed) {
    // Puts " or " before the last name and commas before the others: for a, b and c, i = 1 adds ",
    // " and i = 2 adds " or ", which reads "one of a, b or c".
    if (i > 0) expected += i + 1 == allowed.size() ? " or " : ", ";
    expected += value;
    ++i;
  }
  return Invalid(node, path, expected);
}

// An empty list passes, but an explicit null does not, because only a null pointer counts as
// absent.
base::Status validateStringSequence(const Node* node, const KeyPath& path) {
  if (node == nullptr) return base::Ok();
  if (!node->IsSequence()) return Invalid(*node, path, kList);
  for (size_t i = 0; i < node->children.size(); ++i) {
    if (!node->children[i].IsText()) {
      // Positions count from 0, so a fault in the third item is reported with the path element 2.
      return Invalid(node->children[i], JoinPath(path, std::to_string(i)), kText);
    }
  }
  return base::Ok();
}

base::Status validateStringMap(const Node* node, const KeyPath& path) {
  if (node == nullptr) return base::Ok();
  if (!node->IsMapping()) return Invalid(*node, path, kMapping);
  for (size_t i = 0; i < node->MappingSize(); ++i) {
    // Values have to be text as YAML types them, so "PORT: 8080" fails and the quoted "8080"
    // passes. The path ends in the entry's key.
    if (!node->ValueAt(i).IsText()) {
      return Invalid(node->ValueAt(i), JoinPath(path, node->KeyAt(i).value), kText);
    }
  }
  return base::Ok();
}

base::Status validateCacheNodes(const Node* node, const KeyPath& path) {
  if (node == nullptr) return base::Ok();
  if (!node->IsSequence()) return Invalid(*node, path, kList);
  for (size_t i = 0; i < node->children.size(); ++i) {
    const Node& item = node->children[i];
    const KeyPath item_path = JoinPath(path, std::to_string(i));
    if (!item.IsMapping()) return Invalid(item, item_path, kMapping);
    TAMSO_TRY(validateAllowedKeys(&item, item_path, {"key", "paths"}));
    // Both required keys are looked up before either value is examined, so a missing paths is
    // reported ahead of a key that is not text.
    const Node* key = item.Find("key");
    if (key == nullptr) return contractError(kMissing, JoinPath(item_path, "key"));
    const Node* paths = item.Find("paths");
    if (paths == nullptr) return contractError(kMissing, JoinPath(item_path, "paths"));
    if (!key->IsText()) return Invalid(*key, JoinPath(item_path, "key"), kText);
    // The pointer is known to be set here, so a null paths fails as not being a list, while an
    // empty list passes.
    TAMSO_TRY(validateStringSequence(paths, JoinPath(item_path, "paths")));
  }
  return base::Ok();
}

}  // namespace tamso::config
