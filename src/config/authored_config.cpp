/*
 * Turns the text of a configuration document into an AuthoredConfig, and such a record back into a
 * node tree. Parsing loads the YAML, classifies its layout, checks the keys, decodes the tree,
 * rewrites identifiers and then checks the contracts; the first failing stage ends it. Decoding
 * collects failures inside a NodeDecoder, so Result has to be read after Decode and before the
 * record is used. The way back goes through JSON, whose names, order and omission rules come from
 * the field tables at the end.
 */
#include "config/authored_config.h"

#include <re2/re2.h>

#include <charconv>
#include <utility>

#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/uuid.h"
#include "config/config_error.h"
#include "config/config_keys.h"
#include "config/contracts.h"
#include "config/document_classification.h"
#include "config/yaml_document.h"

namespace tamso::config {

namespace yaml = platform::yaml;
using base::json::OrderedValue;
using yaml::Node;

namespace {

// Decodes a node tree into the records with strict field matching. Like a
// YAML decoder, it goes on past failures and reports at the end: a key that a
// record does not declare wins over values of the wrong type. Null leaves a
// value at its zero and makes an optional absent.
class NodeDecoder {
 public:
  base::Status Result() const {
    if (!unknown_.empty()) {
      // The path names the first unknown key that a decoder's
      // "field <key> not found" text would show whole.
      KeyPath path;
      // Takes the first key that is neither empty nor contains a space: for "my key" then "foo"
      // the path is just "foo", without its parents. If no key qualifies, the path stays empty but
      // the code is still unknown_field.
      for (const std::string& key : unknown_) {
        if (!key.empty() && key.find(' ') == std::string::npos) {
          path.push_back(key);
          break;
        }
      }
      return contractError("unknown_field", std::move(path));
    }
    // Only a flag is kept for wrong types, so this failure has no path.
    if (type_error_) return contractError("invalid_contract", {});
    return base::Ok();
  }

  void Decode(const Node& n, std::string& out) {
    if (n.IsNull()) return;
    if (!n.IsText()) return Mismatch();
    out = n.value;
  }
  void Decode(const Node& n, int64_t& out) {
    if (n.IsNull()) return;
    if (!n.IsScalarTagged(yaml::kIntTag)) return Mismatch();
    int64_t v = 0;
    // The whole text must be a decimal number that fits int64_t. "0x10" stops after the 0 and "+5"
    // does not start, so both are mismatches, as is an overflow. Parsing into v keeps a partial
    // number out of the record.
    auto [end, ec] = std::from_chars(n.value.data(), n.value.data() + n.value.size(), v);
    if (ec != std::errc() || end != n.value.data() + n.value.size()) return Mismatch();
    out = v;
  }
  void Decode(const Node& n, bool& out) {
    if (n.IsNull()) return;
    if (!n.IsScalarTagged(yaml::kBoolTag)) return Mismatch();
    // The first letter decides, so true, True and TRUE all give true. The tag check above must
    // stay first, as this reads a character without testing the length.
    out = n.value[0] == 't' || n.value[0] == 'T';
  }
  void Decode(const Node& n, BuildStepItem& out) {
    // The step parses itself; the detail of its error is dropped and only the mismatch is kept.
    if (!out.UnmarshalYAML(n).ok()) Mismatch();
  }
  // Null makes the value absent. Anything else makes it present before decoding, so an empty
  // mapping gives a present record with default members. A value that is already there is decoded
  // into, not replaced.
  template <class T>
  void Decode(const Node& n, std::optional<T>& out) {
    if (n.IsNull()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    Decode(n, *out);
  }
  template <class T>
  void Decode(const Node& n, std::vector<T>& out) {
    out.clear();
    if (n.IsNull()) return;
    if (!n.IsSequence()) return Mismatch();
    for (const Node& item : n.children) {
      // A null item still takes its place as a zero value: a string list of a and null becomes
      // {"a", ""}.
      T value{};
      Decode(item, value);
      out.push_back(std::move(value));
    }
  }
  template <class T>
  void Decode(const Node& n, std::map<std::string, T>& out) {
    out.clear();
    if (n.IsNull()) return;
    if (!n.IsMapping()) return Mismatch();
    for (size_t i = 0; i < n.MappingSize(); ++i) {
      T value{};
      Decode(n.ValueAt(i), value);
      // A name with a null value still gets an entry, so a profile "release" set to null exists
      // with neither platform. If a name came twice, the later value would win.
      out.insert_or_assign(n.KeyAt(i).value, std::move(value));
    }
  }

  // From here on each overload lists the keys of one record. The || chain stops at the first
  // matching name, and a chain that ends in false reports the key as unknown. A new member needs
  // an entry here and in the record's field table below, under the same name.
  void Decode(const Node& n, AuthoredProject& out) {
    Record(n, [&](const std::string& k, const Node& v) { return Field(k, v, "id", out.ID); });
  }
  void Decode(const Node& n, AuthoredBeforeScript& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "script_path", out.ScriptPath) ||
             Field(k, v, "timeout_seconds", out.TimeoutSeconds);
    });
  }
  void Decode(const Node& n, AuthoredAuthBypass& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "launch_vars", out.LaunchVars) || Field(k, v, "deep_link", out.DeepLink);
    });
  }
  // Nested records recurse through Field. For before_script with timeout_seconds 30, Field picks
  // the optional overload, which creates the record and calls its own overload, which ends in the
  // integer one; ScriptPath stays absent.
  void Decode(const Node& n, AuthoredSession& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "idle_timeout_seconds", out.IdleTimeoutSeconds) ||
             Field(k, v, "before_script", out.BeforeScript) ||
             Field(k, v, "auth_bypass", out.AuthBypass);
    });
  }
  void Decode(const Node& n, BuildCache& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "key", out.Key) || Field(k, v, "paths", out.Paths);
    });
  }
  void Decode(const Node& n, AuthoredBuildRecipe& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "app_id", out.AppID) || Field(k, v, "setup_commands", out.SetupCommands) ||
             Field(k, v, "build_commands", out.BuildCommands) ||
             Field(k, v, "output_path", out.OutputPath) || Field(k, v, "image", out.Image) ||
             Field(k, v, "timeout_seconds", out.TimeoutSeconds) || Field(k, v, "env", out.Env) ||
             Field(k, v, "secrets", out.Secrets) || Field(k, v, "caches", out.Caches);
    });
  }
  // Profile names are map keys and thus free, but the keys inside a profile are fixed: "web" next
  // to "ios" would be unknown.
  void Decode(const Node& n, AuthoredBuildProfile& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "ios", out.IOS) || Field(k, v, "android", out.Android);
    });
  }
  void Decode(const Node& n, AuthoredBuild& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "framework", out.Framework) || Field(k, v, "env", out.Env) ||
             Field(k, v, "secrets", out.Secrets) || Field(k, v, "caches", out.Caches) ||
             Field(k, v, "profiles", out.Profiles);
    });
  }
  void Decode(const Node& n, AuthoredReviewTriggers& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "paths", out.Paths) || Field(k, v, "labels", out.Labels) ||
             Field(k, v, "drafts", out.Drafts);
    });
  }
  void Decode(const Node& n, AuthoredExternalCIAppIDs& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "ios", out.IOS) || Field(k, v, "android", out.Android);
    });
  }
  // Only the shape is decoded here: kind may be any text, and nothing checks that profile or
  // app_ids fits it.
  void Decode(const Node& n, AuthoredReviewBuild& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "kind", out.Kind) || Field(k, v, "profile", out.Profile) ||
             Field(k, v, "app_ids", out.AppIDs);
    });
  }
  void Decode(const Node& n, AuthoredProofHarness& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "kind", out.Kind) || Field(k, v, "model_id", out.ModelID);
    });
  }
  void Decode(const Node& n, AuthoredProofOfChanges& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "enabled", out.Enabled) || Field(k, v, "harness", out.Harness) ||
             Field(k, v, "system_prompt", out.SystemPrompt) ||
             Field(k, v, "always_verify", out.AlwaysVerify);
    });
  }
  void Decode(const Node& n, AuthoredStrictCICheck& out) {
    Record(n, [&](const std::string& k, const Node& v) { return Field(k, v, "build", out.Build); });
  }
  // Build is not optional in this record, so a missing build key leaves a default one with an
  // empty Kind and is no failure at this stage.
  void Decode(const Node& n, AuthoredPRReview& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "enabled", out.Enabled) ||
             Field(k, v, "review_triggers", out.ReviewTriggers) ||
             Field(k, v, "build", out.Build) ||
             Field(k, v, "proof_of_changes", out.ProofOfChanges) ||
             Field(k, v, "workflow_ids", out.WorkflowIDs) ||
             Field(k, v, "strict_ci_check", out.StrictCICheck);
    });
  }
  void Decode(const Node& n, AuthoredConfig& out) {
    Record(n, [&](const std::string& k, const Node& v) {
      return Field(k, v, "project", out.Project) || Field(k, v, "session", out.Session) ||
             Field(k, v, "build", out.Build) || Field(k, v, "pr_review", out.PRReview);
    });
  }

 private:
  void Mismatch() { type_error_ = true; }

  // Decodes the value into `member` when the key is `name`.
  template <class T>
  bool Field(const std::string& key, const Node& value, std::string_view name, T& member) {
    if (key != name) return false;
    Decode(value, member);
    // True means that the name is known, even if the value had the wrong type; that failure is
    // kept in type_error_ instead.
    return true;
  }

  template <class F>
  void Record(const Node& n, F&& field) {
    if (n.IsNull()) return;
    if (!n.IsMapping()) return Mismatch();
    for (size_t i = 0; i < n.MappingSize(); ++i) {
      const std::string& key = n.KeyAt(i).value;
      // The value of an unknown key is not entered, so keys below it are not collected. The walk
      // goes on with the next key.
      if (!field(key, n.ValueAt(i))) unknown_.push_back(key);
    }
  }

  // Undeclared keys from all levels, in the order the walk meets them; Result depends on that
  // order.
  std::vector<std::string> unknown_;
  bool type_error_ = false;
};

// Replaces `id` by its stored form, or fails at `path`.
base::Status Canonicalize(std::string& id, KeyPath path) {
  auto canonical = canonicalUUID(id);
  if (!canonical.ok()) return contractError("invalid_contract", std::move(path));
  id = std::move(*canonical);
  return base::Ok();
}

// An absent identifier is fine and stays absent; a present one must convert, even if it is empty
// text.
base::Status Canonicalize(std::optional<std::string>& id, KeyPath path) {
  if (!id) return base::Ok();
  return Canonicalize(*id, std::move(path));
}

// Turns a plain contract failure into a ConfigError by its text; a
// ConfigError anywhere in the chain is returned as it is.
base::Error MapContractFailure(const base::Error& err) {
  // This test comes first so that a failure which already has its code and path is not reduced to
  // a guess from its text.
  if (AsConfigError(err) != nullptr) return err;
  const std::string& text = err.text();
  if (text.find("is required") != std::string::npos) {
    static const RE2 recipe_re(
        R"(build\.profiles\.([^.]+)\.(ios|android)\.build_commands is required)");
    std::string profile, platform;
    KeyPath path;
    // "build.profiles.release.ios.build_commands is required" gives the path build, profiles,
    // release, ios, build_commands. Other "is required" texts keep an empty path but are still
    // missing_field.
    if (RE2::PartialMatch(text, recipe_re, &profile, &platform)) {
      path = {"build", "profiles", profile, platform, "build_commands"};
    }
    return contractError("missing_field", std::move(path));
  }
  constexpr std::string_view prefix = "build.profiles.";
  constexpr std::string_view suffix = " must declare a platform recipe";
  // The size test keeps the subtraction below from wrapping. For "build.profiles.nightly must
  // declare a platform recipe" the lengths are 15 + 7 + 31 = 53, so substr(15, 7) yields
  // "nightly". These texts must stay in step with the messages of ValidateContract.
  if (text.size() >= prefix.size() + suffix.size() && text.starts_with(prefix) &&
      text.ends_with(suffix)) {
    std::string profile = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return contractError("invalid_contract", {"build", "profiles", profile});
  }
  return contractError("invalid_contract", {});
}

base::Result<AuthoredConfig> DecodeRoot(const Node& root) {
  // Keys are validated before decoding, so a key failure found there is reported ahead of anything
  // the decoder would find.
  TAMSO_TRY(validateContractKeys(root));
  return decodeAuthoredConfigNode(root);
}

}  // namespace

// For a known platform the result points at the member even while that optional is empty, so
// callers test the pointer and then the optional. It is valid only as long as the profile lives.
const std::optional<AuthoredBuildRecipe>* AuthoredBuildProfile::Recipe(
    std::string_view platform) const {
  if (platform == "ios") return &IOS;
  if (platform == "android") return &Android;
  return nullptr;
}

base::Result<AuthoredConfig> decodeAuthoredConfigNode(const Node& root) {
  // A new decoder for each call, since recorded failures are never cleared. Missing keys are not
  // failures: a null root decodes to a default record.
  NodeDecoder decoder;
  AuthoredConfig config;
  decoder.Decode(root, config);
  TAMSO_TRY(decoder.Result());
  return config;
}

base::Result<AuthoredSession> decodeAuthoredSessionNode(const Node& session) {
  NodeDecoder decoder;
  AuthoredSession out;
  decoder.Decode(session, out);
  TAMSO_TRY(decoder.Result());
  return out;
}

base::Result<AuthoredConfig> decodeAuthoredConfig(std::string_view bytes) {
  LoadedYAMLDocument loaded = TAMSO_TRY(loadYAMLDocument(bytes));
  return DecodeRoot(loaded.root);
}

base::Result<std::string> canonicalUUID(std::string_view text) {
  auto canonical = base::CanonicalUUID(text);
  // This is a plain error without code or path; Canonicalize swaps it for a contract failure at
  // the identifier's path.
  if (!canonical) return base::Error("invalid UUID " + std::string(text));
  return std::move(*canonical);
}

// Works in place and stops at the first failure, so identifiers before it are already rewritten
// when an error is returned.
base::Status canonicalizeAuthoredConfigUUIDs(AuthoredConfig& config) {
  // The ID is a plain string, so a missing one arrives here as empty text and is not skipped like
  // the optional ones.
  TAMSO_TRY(Canonicalize(config.Project.ID, {"project", "id"}));
  if (config.Build) {
    for (auto& [name, profile] : config.Build->Profiles) {
      for (std::string_view platform : kPlatforms) {
        // Whatever is not "ios" is taken as Android, which holds only while kPlatforms has these
        // two entries.
        auto& recipe = platform == "ios" ? profile.IOS : profile.Android;
        if (!recipe) continue;
        TAMSO_TRY(Canonicalize(recipe->AppID,
                               {"build", "profiles", name, std::string(platform), "app_id"}));
      }
    }
  }
  if (!config.PRReview) return base::Ok();
  AuthoredPRReview& review = *config.PRReview;
  for (size_t i = 0; i < review.WorkflowIDs.size(); ++i) {
    // The path ends in the zero-based index, so a bad third entry is reported at pr_review,
    // workflow_ids, 2.
    TAMSO_TRY(
        Canonicalize(review.WorkflowIDs[i], {"pr_review", "workflow_ids", std::to_string(i)}));
  }
  // Goes by presence alone: the ids are rewritten whatever Kind says.
  if (review.Build.AppIDs) {
    const KeyPath path = {"pr_review", "build", "ci_upload_to_tamso", "app_ids"};
    TAMSO_TRY(Canonicalize(review.Build.AppIDs->IOS, JoinPath(path, "ios")));
    TAMSO_TRY(Canonicalize(review.Build.AppIDs->Android, JoinPath(path, "android")));
  }
  return base::Ok();
}

base::Result<AuthoredConfig> ParseAuthoredConfig(std::string_view bytes) {
  LoadedYAMLDocument loaded = TAMSO_TRY(loadYAMLDocument(bytes));
  // Classified before any key check, so that an older layout is answered with the migration code
  // and not with complaints about its keys.
  std::string layout = TAMSO_TRY(ClassifyConfigDocument(loaded.document));
  if (layout == kLayoutLegacy) {
    return configFailure(kStageClassification, "legacy_config_requires_migration");
  }
  AuthoredConfig config = TAMSO_TRY(DecodeRoot(loaded.root));
  // Runs before the contracts so that they see identifiers in their stored form.
  TAMSO_TRY(canonicalizeAuthoredConfigUUIDs(config));
  // ValidateContract may fail with plain text; the mapping gives callers a ConfigError in each
  // case.
  if (auto s = ValidateContract(config); !s.ok()) return MapContractFailure(s.error());
  return config;
}

base::Result<Node> AuthoredConfigNode(const AuthoredConfig& config) {
  std::string json = TAMSO_TRY(base::json::Encode(config));
  // The ordered parse carries the field order of the JSON text over into the node tree.
  OrderedValue tree = TAMSO_TRY(base::json::ParseOrdered(json));
  return NodeFromOrderedDocument(tree);
}

}  // namespace tamso::config

namespace tamso::config {

// In these tables the order of the calls is the order of writing. kOptional goes with
// std::optional members, kOmitEmpty with vectors and maps, and kNullable with optionals that are
// written as null; a field without a flag is written always.
TAMSO_JSON_RECORD_FIELDS(AuthoredProject) {
  field("id", &Self::ID);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBeforeScript) {
  field("script_path", &Self::ScriptPath, kOptional);
  field("timeout_seconds", &Self::TimeoutSeconds, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredAuthBypass) {
  field("launch_vars", &Self::LaunchVars, kOmitEmpty);
  field("deep_link", &Self::DeepLink, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredSession) {
  field("idle_timeout_seconds", &Self::IdleTimeoutSeconds, kOptional);
  field("before_script", &Self::BeforeScript, kOptional);
  field("auth_bypass", &Self::AuthBypass, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(BuildCache) {
  field("key", &Self::Key);
  field("paths", &Self::Paths);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBuildRecipe) {
  field("app_id", &Self::AppID, kOptional);
  field("setup_commands", &Self::SetupCommands, kOmitEmpty);
  // Null is read back as absent and an empty list as present, so the difference survives writing
  // and reading.
  field("build_commands", &Self::BuildCommands, kNullable);
  field("output_path", &Self::OutputPath, kOptional);
  field("image", &Self::Image, kOptional);
  field("timeout_seconds", &Self::TimeoutSeconds, kOptional);
  field("env", &Self::Env, kOmitEmpty);
  field("secrets", &Self::Secrets, kOmitEmpty);
  field("caches", &Self::Caches, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBuildProfile) {
  field("ios", &Self::IOS, kOptional);
  field("android", &Self::Android, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredBuild) {
  field("framework", &Self::Framework);
  field("env", &Self::Env, kOmitEmpty);
  field("secrets", &Self::Secrets, kOmitEmpty);
  field("caches", &Self::Caches, kOmitEmpty);
  field("profiles", &Self::Profiles, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredReviewTriggers) {
  field("paths", &Self::Paths, kOmitEmpty);
  field("labels", &Self::Labels, kOmitEmpty);
  // A present false is written, so it stays distinct from an absent setting.
  field("drafts", &Self::Drafts, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredExternalCIAppIDs) {
  field("ios", &Self::IOS, kOptional);
  field("android", &Self::Android, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredReviewBuild) {
  field("kind", &Self::Kind);
  field("profile", &Self::Profile, kOptional);
  field("app_ids", &Self::AppIDs, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredProofHarness) {
  field("kind", &Self::Kind);
  field("model_id", &Self::ModelID, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredProofOfChanges) {
  field("enabled", &Self::Enabled, kOptional);
  field("harness", &Self::Harness, kOptional);
  field("system_prompt", &Self::SystemPrompt, kOptional);
  field("always_verify", &Self::AlwaysVerify, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredStrictCICheck) {
  // A present record with no value is written as {"build":null}, which differs from leaving
  // strict_ci_check out.
  field("build", &Self::Build, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredPRReview) {
  field("enabled", &Self::Enabled, kOptional);
  field("review_triggers", &Self::ReviewTriggers, kOptional);
  // Written even for a default record, as {"kind":""}, because neither this field nor kind has a
  // flag.
  field("build", &Self::Build);
  field("proof_of_changes", &Self::ProofOfChanges, kOptional);
  field("workflow_ids", &Self::WorkflowIDs, kOmitEmpty);
  field("strict_ci_check", &Self::StrictCICheck, kOptional);
}

// A default config becomes {"project":{"id":""}}: the three optional sections drop out, and
// project stays.
TAMSO_JSON_RECORD_FIELDS(AuthoredConfig) {
  field("project", &Self::Project);
  field("session", &Self::Session, kOptional);
  field("build", &Self::Build, kOptional);
  field("pr_review", &Self::PRReview, kOptional);
}

}  // namespace tamso::config
