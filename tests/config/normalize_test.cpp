/*
 * Pins down how an authored configuration becomes a normalized project aggregate, and which edits
 * may move which of its hashes. YAML texts go through CompileConfigBytes, tests of limits and
 * contracts build an AuthoredConfig by hand for NormalizeAuthoredConfig, and narrower ones call
 * mergeCaches, normalizeSession or normalizeReviewPolicy directly. Hash tests compile a base text
 * and an edited copy, turn both into maps of named hashes and compare those. Expected canonical
 * JSON is written out literally, so a change in key order, defaults or the treatment of absent
 * values fails here. The tests share only constant texts and small helpers and depend on no order
 * of execution.
 */
#include "config/normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "config/canonical_json.h"
#include "config/compile.h"
#include "config/yaml_document.h"
#include "config_test_support.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;
using base::json::Value;

// Fills in the stage for failures raised by normalization itself. Contract failures carry the
// stage "contract" and are spelled out in their own test.
Want Normalization(std::string code, KeyPath path = {}, std::string message = "") {
  return {"normalization", std::move(code), std::move(path), std::move(message)};
}

// For texts that are expected to compile. A failure is recorded with the error and the whole text,
// and an empty aggregate is returned so the calling test runs on instead of reading a result that
// is not there.
NormalizedProjectAggregate Compile(std::string_view text, CompilationContext context = {}) {
  auto r = CompileConfigBytes(text, context);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text()) << "\n" << text;
  return r.ok() ? std::move(*r) : NormalizedProjectAggregate{};
}

// Every hash of an aggregate by a name that says what it covers.
std::map<std::string, std::string> Hashes(const NormalizedProjectAggregate& a) {
  std::map<std::string, std::string> out;
  out["project"] = a.ProjectConfigurationHash;
  // Without a review policy the key is left out rather than mapped to an empty string, so Changed
  // reports a policy that disappears as a changed hash.
  if (a.ReviewPolicy) out["review"] = a.ReviewPolicy->ReviewPolicyHash;
  for (const auto& p : a.Profiles) {
    out["profile " + p.Name] = p.BuildProfileHash;
    for (const auto& c : p.Configurations)
      out["recipe " + p.Name + " " + c.Platform] = c.BuildDefinitionHash;
  }
  return out;
}

// Looks only from a to b: a name missing from b counts as changed, but a name that exists only in
// b is not reported. Pass the base map first.
std::set<std::string> Changed(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
  std::set<std::string> out;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || it->second != v) out.insert(k);
  }
  return out;
}

// Replaces the first occurrence only. A pattern that is not found fails the test, because
// otherwise the unedited text would be compiled and a comparison expecting equal hashes would pass
// without testing anything.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The tests edit this text by exact match, including indentation and line ends, so a change of
// layout here can break their patterns. Some fragments occur twice: "yarn build:android" starts a
// command in both the release and the debug recipe, and a pattern must include what follows it to
// reach the intended one.
constexpr char kBase[] = R"(project:
    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
session:
    idle_timeout_seconds: 900
build:
    framework: react_native
    env:
        NODE_ENV: production
        API: https://api.example.com
    secrets: [SENTRY, NPM_TOKEN]
    caches:
        - key: node_modules
          paths: [node_modules]
    profiles:
        release:
            ios:
                app_id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b
                setup_commands: [yarn install]
                build_commands:
                    - run: yarn build:ios
                      name: Build
                    - ios-signing:
                          certificate: c.p12
                          provisioning_profiles: [p.mobileprovision]
                output_path: ios/App.ipa
            android:
                build_commands: [yarn build:android, ./gradlew assembleRelease]
                caches:
                    - key: gradle
                      paths: [.gradle]
        debug:
            android:
                build_commands: [yarn build:android --debug]
pr_review:
    review_triggers:
        labels: [qa, ready]
    build:
        kind: tamso
        profile: release
    workflow_ids: [c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f, 7d444840-9dc0-11d1-b245-5ffdce74fad2]
)";

// The same configuration with comments, another layout and other key orders.
constexpr char kReordered[] = R"(# Build settings first this time.
pr_review:
  workflow_ids:
    - C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F   # same id, other form
    - "{7d444840-9dc0-11d1-b245-5ffdce74fad2}"
  build: {profile: release, kind: tamso}
  review_triggers: {labels: [qa, ready]}
build:
  profiles:
    debug:
      android: {build_commands: ["yarn build:android --debug"]}
    release:
      android:
        caches: [{paths: [.gradle], key: gradle}]
        build_commands:
          - yarn build:android
          - ./gradlew assembleRelease
      ios:
        output_path: ios/App.ipa
        build_commands:
          - name: Build
            run: "yarn build:ios"
          - ios-signing: {provisioning_profiles: [p.mobileprovision], certificate: c.p12}
        setup_commands: ['yarn install']
        app_id: 5F0E4A3B2C1D4E5F8A9B0C1D2E3F4A5B
  caches:
    - paths: [node_modules]
      key: node_modules
  secrets: [SENTRY, NPM_TOKEN]
  env: {API: "https://api.example.com", NODE_ENV: production}
  framework: react_native
session: {idle_timeout_seconds: 900}
project: {id: "urn:uuid:0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e"}
)";

TEST(NormalizeAuthoredConfig, PresentationLeavesEveryHash) {
  auto base = Hashes(Compile(kBase));
  // The seven are the project, the review policy, the profiles release and debug, and the recipes
  // release ios, release android and debug android. The count guards against an empty or partial
  // map, which could make the comparisons below pass for the wrong reason.
  EXPECT_EQ(base.size(), 7u);
  // The other text also writes its UUIDs in upper case, in braces, without hyphens and with a urn
  // prefix, so equal hashes show that ids are normalized before hashing. Lists whose order carries
  // meaning, such as commands, secrets and workflow ids, keep their order in both texts.
  EXPECT_EQ(Hashes(Compile(kReordered)), base);
  // Repeats are removed before hashing.
  std::string repeats =
      Replace(kBase, "secrets: [SENTRY, NPM_TOKEN]", "secrets: [SENTRY, NPM_TOKEN, SENTRY]");
  repeats = Replace(repeats, "paths: [node_modules]", "paths: [node_modules, node_modules]");
  // An explicit empty list of paths must hash like a missing one.
  repeats = Replace(repeats, "labels: [qa, ready]", "labels: [qa, ready]\n        paths: []");
  EXPECT_EQ(Hashes(Compile(repeats)), base);
  // Moving a build-level variable into every recipe changes nothing either.
  std::string moved = Replace(kBase, "        API: https://api.example.com\n", "");
  // NODE_ENV stays at build level while API is written into each of the three recipes. The merged
  // environment of every recipe is then the same as before, and since the project hash also stays
  // equal, it cannot depend on the level at which a variable was written.
  moved = Replace(moved, "                output_path: ios/App.ipa\n",
                  "                output_path: ios/App.ipa\n"
                  "                env: {API: https://api.example.com}\n");
  // The pattern runs on to the comma after the first command, which only the release recipe has,
  // so the debug recipe is left for the next replacement.
  moved =
      Replace(moved, "            android:\n                build_commands: [yarn build:android, ",
              "            android:\n                env: {API: https://api.example.com}\n"
              "                build_commands: [yarn build:android, ");
  moved = Replace(moved, "build_commands: [yarn build:android --debug]",
                  "build_commands: [yarn build:android --debug]\n"
                  "                env: {API: https://api.example.com}");
  EXPECT_EQ(Hashes(Compile(moved)), base);
}

// Each case lists the exact set of hashes that may move, so it fails both when a hash misses a
// change and when an unrelated one reacts. A change climbs from recipe to profile to project.
// Fields outside the recipe start higher up: an app id moves the profile and project hashes but
// leaves the recipe hash alone, and the project id moves none.
TEST(NormalizeAuthoredConfig, ValuesChangeTheirDomains) {
  const auto base = Hashes(Compile(kBase));
  const std::set<std::string> all_release = {"recipe release ios", "recipe release android",
                                             "profile release", "project"};
  struct Case {
    const char* name;
    std::string from, to;
    std::set<std::string> changed;
  };
  const Case cases[] = {
      {"project id", "id: 0b4c9f5e", "id: 1b4c9f5e", {}},
      {"session timeout", "idle_timeout_seconds: 900", "idle_timeout_seconds: 901", {"project"}},
      {"a command",
       "yarn build:ios",
       "yarn build:iOS",
       {"recipe release ios", "profile release", "project"}},
      {"a step name",
       "name: Build",
       "name: Build it",
       {"recipe release ios", "profile release", "project"}},
      {"a step input",
       "certificate: c.p12",
       "certificate: d.p12",
       {"recipe release ios", "profile release", "project"}},
      {"command order",
       "[yarn build:android, ./gradlew assembleRelease]",
       "[./gradlew assembleRelease, yarn build:android]",
       {"recipe release android", "profile release", "project"}},
      {"secret order",
       "[SENTRY, NPM_TOKEN]",
       "[NPM_TOKEN, SENTRY]",
       {"recipe release ios", "recipe release android", "recipe debug android", "profile release",
        "profile debug", "project"}},
      {"an output path",
       "output_path: ios/App.ipa",
       "output_path: ios/App2.ipa",
       {"recipe release ios", "profile release", "project"}},
      {"an app id", "app_id: 5f0e4a3b", "app_id: 6f0e4a3b", {"profile release", "project"}},
      {"a framework",
       "framework: react_native",
       "framework: expo",
       {"recipe release ios", "recipe release android", "recipe debug android", "profile release",
        "profile debug", "project"}},
      {"a build-level cache path",
       "paths: [node_modules]",
       "paths: [node_modules, .yarn]",
       {"recipe release ios", "recipe release android", "recipe debug android", "profile release",
        "profile debug", "project"}},
      {"a label", "labels: [qa, ready]", "labels: [qa, done]", {"review", "project"}},
      {"workflow order",
       "[c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f, 7d444840-9dc0-11d1-b245-5ffdce74fad2]",
       "[7d444840-9dc0-11d1-b245-5ffdce74fad2, c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f]",
       {"review", "project"}},
      {"review enabled", "pr_review:\n", "pr_review:\n    enabled: false\n", {"review", "project"}},
  };
  for (const Case& c : cases) {
    // Each case starts again from the unedited base text, so edits never add up from one case to
    // the next.
    auto changed = Changed(base, Hashes(Compile(Replace(kBase, c.from, c.to))));
    EXPECT_EQ(changed, c.changed) << c.name;
  }
  // A changed profile name moves the profile: only the project hash sees it.
  auto renamed = Hashes(Compile(Replace(kBase, "        debug:\n", "        debug2:\n")));
  // The name is not part of what the profile and recipe hashes cover. The renamed profile is
  // looked up under its new key and must still have the old values.
  EXPECT_EQ(renamed["profile debug2"], base.at("profile debug"));
  EXPECT_EQ(renamed["recipe debug2 android"], base.at("recipe debug android"));
  EXPECT_NE(renamed["project"], base.at("project"));
}

TEST(NormalizeAuthoredConfig, OnlyTheProject) {
  NormalizedProjectAggregate a = Compile(Doc(""));
  EXPECT_EQ(a.ProjectID, kProjectID);
  EXPECT_EQ(a.Session, AuthoredSession{});
  EXPECT_FALSE(a.Framework.has_value());
  EXPECT_TRUE(a.Profiles.empty());
  EXPECT_FALSE(a.ReviewPolicy.has_value());
  // The hashed text has sorted keys, writes the absent framework and review policy as null, and
  // does not contain the project id. That is why editing the id moves no hash.
  EXPECT_EQ(a.ProjectConfigurationHash,
            hashCanonicalTamsoJSON(
                "project-configuration",
                R"({"framework":null,"profiles":[],"review_policy":null,"session":{}})"));
  // The encoded aggregate follows other rules than the hashed text: it includes the project id,
  // leaves out the absent framework and review policy instead of writing null, and keeps profiles
  // as an empty list.
  EXPECT_EQ(base::json::Encode(a).value(),
            std::string(R"({"project_id":")") + kProjectID +
                R"(","session":{},"profiles":[],"project_configuration_hash":")" +
                a.ProjectConfigurationHash + "\"}");
}

TEST(NormalizeAuthoredConfig, EffectiveRecipes) {
  std::string text = Doc(R"(build:
    framework: android
    env: {A: build, B: build}
    secrets: [S1, S2]
    caches:
        - {key: a, paths: [x]}
    profiles:
        z:
            android:
                build_commands: [make]
        m:
            android:
                setup_commands: [prep]
                build_commands: [make]
                output_path: out/
                image: ubuntu-22.04
                timeout_seconds: 600
                env: {B: recipe, C: recipe}
                secrets: [S3, S1]
                caches:
                    - {key: a, paths: [x, y]}
                    - {key: b, paths: [z]}
                    - {key: a, paths: [w]}
            ios:
                app_id: 5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B
                build_commands: []
)");
  NormalizedProjectAggregate a = Compile(text, {"apps/mobile", "apps/mobile/android"});
  ASSERT_EQ(a.Profiles.size(), 2u);
  // Profiles come out sorted by name, although the text writes z before m.
  EXPECT_EQ(a.Profiles[0].Name, "m");
  EXPECT_EQ(a.Profiles[1].Name, "z");
  ASSERT_EQ(a.Profiles[0].Configurations.size(), 2u);
  // The ios configuration comes first, although the text writes android first.
  const auto& ios = a.Profiles[0].Configurations[0];
  const auto& android = a.Profiles[0].Configurations[1];
  EXPECT_EQ(ios.Platform, "ios");
  EXPECT_EQ(ios.AppID, kAppID);
  EXPECT_EQ(android.Platform, "android");
  EXPECT_EQ(android.AppID, std::nullopt);

  EffectiveBuildRecipe want;
  want.Framework = "android";
  want.SetupCommands = {BuildStepItem::Plain("prep")};
  want.BuildCommands = {BuildStepItem::Plain("make")};
  want.SelectedProjectRoot = "apps/mobile";
  // The expected directory is the project root, even though the context passed in names
  // apps/mobile/android as its execution directory.
  want.ExecutionDirectory = "apps/mobile";
  want.OutputPath = "out/";
  want.Image = "ubuntu-22.04";
  want.TimeoutSeconds = 600;
  // Recipe variables win over build-level ones: A is inherited, B is overridden and C is added.
  want.Env = {{"A", "build"}, {"B", "recipe"}, {"C", "recipe"}};
  // Build-level secrets come first, then the recipe's new ones. [S1, S2] followed by [S3, S1]
  // gives S1, S2, S3, because the second S1 is dropped.
  want.SecretRefs = {"S1", "S2", "S3"};
  // Entries with the same key are joined across both levels and within the recipe's own list. For
  // key a, [x], then [x, y], then [w] give x, y, w, with the repeated x dropped.
  want.Caches = {{"a", {"x", "y", "w"}}, {"b", {"z"}}};
  EXPECT_EQ(android.Recipe, want);

  // Empty lists and maps are written as [] and {}, never null.
  EXPECT_EQ(
      CanonicalTamsoJSON(ios.Recipe).value(),
      R"({"build_commands":[],"caches":[{"key":"a","paths":["x"]}],"env":{"A":"build","B":"build"},)"
      R"("execution_directory":"apps/mobile","framework":"android","secret_refs":["S1","S2"],)"
      R"("selected_project_root":"apps/mobile","setup_commands":[]})");
  // Hashing the canonical text again under the recipe's domain must give the stored value, which
  // ties the hash to exactly the JSON checked above.
  EXPECT_EQ(ios.BuildDefinitionHash,
            hashCanonicalTamsoJSON(kDomainBuildDefinition, CanonicalTamsoJSON(ios.Recipe).value()));
  // Profile z sees only the build-level A and B. A third entry would mean that C had leaked in
  // from profile m.
  EXPECT_EQ(a.Profiles[1].Configurations[0].Recipe.Env.size(), 2u);
}

// A key stays where it first appeared and later paths are appended to it, even when the repeat
// comes from the same list, as with the second "a" pushed below. An entry without paths is kept,
// not dropped.
TEST(MergeCaches, FirstKeyKeepsItsPlace) {
  std::vector<BuildCache> inherited = {{"a", {"x"}}};
  std::vector<BuildCache> recipe = {{"a", {"x", "y"}}, {"b", {"z"}}};
  EXPECT_EQ(mergeCaches(inherited, recipe),
            (std::vector<BuildCache>{{"a", {"x", "y"}}, {"b", {"z"}}}));
  recipe.push_back({"a", {"w"}});
  EXPECT_EQ(mergeCaches(inherited, recipe),
            (std::vector<BuildCache>{{"a", {"x", "y", "w"}}, {"b", {"z"}}}));
  EXPECT_TRUE(mergeCaches({}, {}).empty());
  EXPECT_EQ(mergeCaches({{"k", {}}}, {}), (std::vector<BuildCache>{{"k", {}}}));
}

TEST(NormalizeAuthoredConfig, SecretCollision) {
  std::string text = Doc(R"(build:
    framework: ios
    env: {TOKEN: plain}
    profiles:
        b:
            ios: {build_commands: [make], secrets: [TOKEN]}
        a:
            android: {build_commands: [make], secrets: [TOKEN]}
            ios: {build_commands: [make], secrets: [TOKEN]}
)");
  // Three recipes collide, but the error names profile a on ios, although b is written first in
  // the text and android first within a. The first failure is therefore found in normalized order,
  // which keeps the message independent of layout. The path points at env in the recipe, although
  // the variable was declared at build level.
  EXPECT_TRUE(FailsWith(
      CompileConfigBytes(text, {}),
      Normalization("environment_secret_collision",
                    {"build", "profiles", "a", "ios", "env", "TOKEN"},
                    "build variable \"TOKEN\" is declared as both plaintext env and an encrypted "
                    "secret")));
}

TEST(NormalizeAuthoredConfig, ContextDirectories) {
  const std::string text = Doc("");
  struct Case {
    CompilationContext context;
    Want want;  // empty stage: compiles
  };
  const Want bad_root =
      Normalization("invalid_relative_directory", {"repository_relative_project_root"});
  const Want bad_exec = Normalization("invalid_relative_directory", {"execution_directory"});
  const Want outside =
      Normalization("execution_directory_outside_project", {"execution_directory"});
  // Containment is decided by whole path segments, so apps/mobile-web is outside apps/mobile
  // despite the shared prefix, while a root of "." contains everything. Directories must already
  // be in plain form: they are rejected, not cleaned up, when they hold dot segments, doubled or
  // trailing slashes, backslashes, control characters or invalid UTF-8. A length of 1024 bytes
  // passes and 1025 fails. The last case has both directories wrong and expects the root to be
  // reported, so the root is checked first.
  const Case cases[] = {
      {{"apps/mobile", "apps/mobile/ios"}, {}},
      {{"apps/mobile", "apps/mobile"}, {}},
      {{"apps/mobile", "apps/mobile-web"}, outside},
      {{"apps/mobile", "."}, outside},
      {{"apps/mobile", "apps"}, outside},
      {{".", "anything/below"}, {}},
      {{".", "."}, {}},
      {{"./apps", "."}, bad_root},
      {{"apps/", "."}, bad_root},
      {{"apps//x", "."}, bad_root},
      {{"/apps", "."}, bad_root},
      {{"apps\\x", "."}, bad_root},
      {{"apps\nx", "."}, bad_root},
      {{"apps\rx", "."}, bad_root},
      {{" apps", "."}, bad_root},
      {{"", "."}, bad_root},
      {{"..", "."}, bad_root},
      {{"apps/../x", "."}, bad_root},
      {{"apps/\xff", "."}, bad_root},
      {{std::string("a\0b", 3), "."}, bad_root},
      {{std::string(1025, 'a'), "."}, bad_root},
      {{std::string(1024, 'a'), std::string(1024, 'a')}, {}},
      {{"apps", "apps/./ios"}, bad_exec},
      {{"./apps", "./apps"}, bad_root},
  };
  for (const Case& c : cases) {
    auto r = CompileConfigBytes(text, c.context);
    if (c.want.stage.empty()) {
      EXPECT_TRUE(r.ok()) << c.context.RepositoryRelativeProjectRoot << " "
                          << c.context.ExecutionDirectory << ": "
                          << (r.ok() ? "" : r.error().text());
    } else {
      EXPECT_TRUE(FailsWith(r, c.want))
          << c.context.RepositoryRelativeProjectRoot << " " << c.context.ExecutionDirectory;
    }
  }
  EXPECT_EQ(normalizeRelativeDirectory("apps/mobile", "f").value(), "apps/mobile");
}

// Writes a build section with n profiles, p0 to p(n-1), each holding one ios recipe with one
// command.
std::string Profiles(size_t n) {
  std::string out = "build:\n    framework: ios\n    profiles:\n";
  for (size_t i = 0; i < n; ++i) {
    out += "        p" + std::to_string(i) + ":\n            ios: {build_commands: [make]}\n";
  }
  return out;
}

TEST(NormalizeAuthoredConfig, Limits) {
  EXPECT_EQ(Compile(Doc(Profiles(64))).Profiles.size(), 64u);
  EXPECT_TRUE(FailsWith(CompileConfigBytes(Doc(Profiles(65)), {}),
                        Normalization("too_many_build_profiles", {"build", "profiles"})));

  // Collection items: one profile and its one command, then secrets up to the limit.
  auto with_secrets = [](size_t n) {
    std::string out = "build:\n    framework: ios\n    secrets:\n";
    for (size_t i = 0; i < n; ++i)
      out += "        - S" + std::to_string(i) + "\n";
    return Doc(out + "    profiles:\n        p:\n            ios: {build_commands: [make]}\n");
  };
  // 1022 secrets plus one profile and one command make 1024 items, which still passes. One more
  // secret makes 1025 and fails.
  EXPECT_TRUE(CompileConfigBytes(with_secrets(1022), {}).ok());
  EXPECT_TRUE(FailsWith(CompileConfigBytes(with_secrets(1023), {}),
                        Normalization("too_many_collection_items")));
}

TEST(NormalizeAuthoredConfig, CanonicalSizeLimit) {
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  c.Session.emplace();
  c.Session->AuthBypass.emplace();
  // The link is set to an empty string rather than left unset, so the measured base size already
  // includes its key and quotes. Each x then adds exactly one byte, because it needs no escaping,
  // and the text lands on the limit to the byte.
  c.Session->AuthBypass->DeepLink = "";
  const size_t base = encodeCanonicalAuthoredConfig(c).value().size();
  c.Session->AuthBypass->DeepLink = std::string(MaxConfigBytes - base, 'x');
  ASSERT_EQ(encodeCanonicalAuthoredConfig(c).value().size(), MaxConfigBytes);
  EXPECT_TRUE(NormalizeAuthoredConfig(c, {}).ok());
  c.Session->AuthBypass->DeepLink->push_back('x');
  EXPECT_TRUE(
      FailsWith(NormalizeAuthoredConfig(c, {}), Normalization("canonical_config_too_large")));

  // A value without a JSON form.
  AuthoredConfig nan = c;
  // The copy still holds the oversized link. Dropping the session brings it back under the size
  // limit, so the NaN, which JSON cannot express, is what fails.
  nan.Session.reset();
  nan.Build.emplace();
  nan.Build->Framework = "ios";
  AuthoredBuildRecipe r;
  r.BuildCommands = std::vector<BuildStepItem>{
      BuildStepItem::Mapping({{"ios-signing", {{"certificate", std::nan("")}}}})};
  nan.Build->Profiles["p"].IOS = r;
  EXPECT_TRUE(
      FailsWith(NormalizeAuthoredConfig(nan, {}), Normalization("unsupported_canonical_value")));
}

TEST(NormalizeAuthoredConfig, NormalizedRecipesTooLarge) {
  // A large build-level variable copied into every recipe.
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  AuthoredBuild& b = c.Build.emplace();
  b.Framework = "android";
  // The authored form holds this value once and stays small, so its own size limit is not reached.
  // Only the merged recipes grow: 40 profiles with two platforms give about 8 MB, and 45 give
  // about 9 MB.
  b.Env["BIG"] = std::string(100000, 'v');
  AuthoredBuildRecipe r;
  r.BuildCommands = std::vector<BuildStepItem>{BuildStepItem::Plain("make")};
  // About 100 kB of canonical JSON per recipe: 80 recipes fit, 90 do not.
  for (int i = 0; i < 40; ++i)
    b.Profiles["p" + std::to_string(i)] = AuthoredBuildProfile{r, r};
  EXPECT_TRUE(NormalizeAuthoredConfig(c, {}).ok());
  // b still refers to the build inside c, so these five profiles join the 40 already there.
  for (int i = 40; i < 45; ++i)
    b.Profiles["p" + std::to_string(i)] = AuthoredBuildProfile{r, r};
  EXPECT_TRUE(
      FailsWith(NormalizeAuthoredConfig(c, {}), Normalization("normalized_config_too_large")));
}

// NormalizeAuthoredConfig checks the contract itself, so a configuration built in code, without
// the YAML reader, gets the same checks. The field is named in the message while the error path
// stays empty.
TEST(NormalizeAuthoredConfig, ContractFailuresBecomeOneMessage) {
  AuthoredConfig c;
  c.Project.ID = "nope";
  EXPECT_TRUE(FailsWith(NormalizeAuthoredConfig(c, {}),
                        {"contract", "invalid_contract", {}, "project.id must be a UUID"}));
  // The id has to be valid again, or its error would hide the one expected next.
  c.Project.ID = kProjectID;
  c.PRReview.emplace();
  c.PRReview->Build.Kind = "tamso";
  c.PRReview->Build.Profile = "x";
  c.PRReview->StrictCICheck.emplace();
  EXPECT_TRUE(FailsWith(
      NormalizeAuthoredConfig(c, {}),
      {"contract", "invalid_contract", {}, "pr_review.strict_ci_check.build is required"}));
}

TEST(NormalizeSession, ScriptPaths) {
  auto session = [](std::string path) {
    AuthoredSession s;
    s.BeforeScript = AuthoredBeforeScript{std::move(path), 30};
    return s;
  };
  const Want invalid =
      Normalization("invalid_before_script_path", {"session", "before_script", "script_path"});
  const Want escapes =
      Normalization("path_escapes_repository", {"session", "before_script", "script_path"});
  struct Case {
    std::string root, path;
    std::string stored;  // empty: fails with want
    Want want;
  };
  // Unlike context directories, script paths are cleaned: dot segments and doubled slashes are
  // resolved. They stay relative to the project root, which may be left as long as the repository
  // is not. From apps/mobile two steps up reach the repository root and are kept, while a third
  // escapes. A name such as ..cache is an ordinary segment. A path that cleans to nothing, like
  // scripts/.., is invalid rather than escaping.
  const Case cases[] = {
      {".", "./scripts//seed.sh", "scripts/seed.sh", {}},
      {".", "scripts/x/../seed.sh", "scripts/seed.sh", {}},
      {".", "..cache/seed.sh", "..cache/seed.sh", {}},
      {"apps/mobile", "../../tools/seed.sh", "../../tools/seed.sh", {}},
      {"apps/mobile", "../web/./seed.sh", "../web/seed.sh", {}},
      {"apps/mobile", "../../../seed.sh", "", escapes},
      {".", "../seed.sh", "", escapes},
      {".", "..", "", escapes},
      {".", ".", "", invalid},
      {".", "scripts/..", "", invalid},
      {".", "", "", invalid},
      {".", "/abs/seed.sh", "", invalid},
      {".", "scripts\\seed.sh", "", invalid},
      {".", "seed.sh ", "", invalid},
      {".", "\u3000seed.sh", "", invalid},
      {".", std::string("se\0ed", 5), "", invalid},
  };
  for (const Case& c : cases) {
    auto r = normalizeSession(session(c.path), c.root);
    if (c.stored.empty()) {
      EXPECT_TRUE(FailsWith(r, c.want)) << c.root << " " << c.path;
    } else {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().text();
      EXPECT_EQ(r->BeforeScript->ScriptPath, c.stored);
      EXPECT_EQ(r->BeforeScript->TimeoutSeconds, 30);
    }
  }
  // Without a script path there is nothing to clean, and the timeout must survive unchanged.
  AuthoredSession timeout_only;
  timeout_only.BeforeScript = AuthoredBeforeScript{std::nullopt, 30};
  EXPECT_EQ(normalizeSession(timeout_only, ".").value(), timeout_only);

  // Through a document and a context.
  std::string text = Doc("session:\n    before_script:\n        script_path: ../../x.sh\n");
  // The same text passes with a root two levels deep and fails with one a single level deep, so
  // the check uses the root given in the context.
  EXPECT_EQ(Compile(text, {"a/b", "a/b"}).Session.BeforeScript->ScriptPath, "../../x.sh");
  EXPECT_TRUE(FailsWith(CompileConfigBytes(text, {"a", "a"}), escapes));
}

TEST(NormalizeSession, LaunchVarsAndProjection) {
  AuthoredSession s;
  s.IdleTimeoutSeconds = 60;
  s.AuthBypass = AuthoredAuthBypass{{"b", "a", "b"}, "app://x"};
  AuthoredSession n = normalizeSession(s, ".").value();
  // The first occurrence of each name is kept in authored order, without sorting: b, a, b becomes
  // b, a.
  EXPECT_EQ(n.AuthBypass->LaunchVars, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(s.AuthBypass->LaunchVars.size(), 3u) << "the authored session is unchanged";
  EXPECT_EQ(
      WriteCanonicalJSON(normalizeSessionProjection(n)).value(),
      R"({"auth_bypass":{"deep_link":"app://x","launch_vars":["b","a"]},"idle_timeout_seconds":60})");
  // A section that is present but empty stays visible in the projection. launch_vars is written as
  // an empty list, while the unset deep link and script fields are left out.
  AuthoredSession empty_bypass;
  empty_bypass.AuthBypass.emplace();
  empty_bypass.BeforeScript.emplace();
  EXPECT_EQ(WriteCanonicalJSON(normalizeSessionProjection(empty_bypass)).value(),
            R"({"auth_bypass":{"launch_vars":[]},"before_script":{}})");
  EXPECT_EQ(WriteCanonicalJSON(normalizeSessionProjection({})).value(), "{}");
}

// The smallest review section these tests need: an external CI build with an app id for ios only.
// Each test adds just the fields it is about.
AuthoredPRReview BuildOnly() {
  AuthoredPRReview r;
  r.Build.Kind = "ci_upload_to_tamso";
  r.Build.AppIDs = AuthoredExternalCIAppIDs{kAppID, std::nullopt};
  return r;
}

TEST(NormalizeReviewPolicy, Defaults) {
  auto r = normalizeReviewPolicy(BuildOnly());
  ASSERT_TRUE(r.ok());
  const NormalizedReviewPolicy& p = r->Policy;
  EXPECT_TRUE(p.Enabled);
  EXPECT_TRUE(p.ReviewTriggers.Paths.empty() && p.ReviewTriggers.Labels.empty());
  EXPECT_FALSE(p.ReviewTriggers.Drafts);
  EXPECT_TRUE(p.StrictBuildCheck);
  EXPECT_FALSE(p.ProofOfChanges.has_value());
  EXPECT_TRUE(p.WorkflowIDs.empty());
  // The projection is what gets hashed, so it spells out the defaults and writes the absent
  // proof_of_changes as null. The encoded policy below leaves that field out and carries the hash
  // itself, which could not be part of its own input.
  const std::string projection =
      std::string(R"({"build":{"app_ids":{"ios":")") + kAppID +
      R"("},"kind":"ci_upload_to_tamso"},"enabled":true,"proof_of_changes":null,)"
      R"("review_triggers":{"drafts":false,"labels":[],"paths":[]},"strict_build_check":true,)"
      R"("workflow_ids":[]})";
  EXPECT_EQ(WriteCanonicalJSON(r->Projection).value(), projection);
  EXPECT_EQ(p.ReviewPolicyHash, hashCanonicalTamsoJSON(kDomainReviewPolicy, projection));
  EXPECT_EQ(
      base::json::Encode(p).value(),
      std::string(R"({"enabled":true,"review_triggers":{"paths":[],"labels":[],"drafts":false},)"
                  R"("build":{"kind":"ci_upload_to_tamso","app_ids":{"ios":")") +
          kAppID + R"("}},"workflow_ids":[],"strict_build_check":true,"review_policy_hash":")" +
          p.ReviewPolicyHash + "\"}");

  AuthoredPRReview with_proof = BuildOnly();
  with_proof.ProofOfChanges.emplace();
  auto proof = normalizeReviewPolicy(with_proof).value();
  ASSERT_TRUE(proof.Policy.ProofOfChanges.has_value());
  // Writing the section does not switch it on: enabled defaults to false here, although the policy
  // as a whole defaults to true.
  EXPECT_FALSE(proof.Policy.ProofOfChanges->Enabled);
  EXPECT_EQ(WriteCanonicalJSON(proof.Projection.at("proof_of_changes")).value(),
            R"({"always_verify":[],"enabled":false})");

  // The authored strict_ci_check.build value ends up as StrictBuildCheck, which is true when the
  // section is missing.
  AuthoredPRReview strict = BuildOnly();
  strict.StrictCICheck = AuthoredStrictCICheck{false};
  EXPECT_FALSE(normalizeReviewPolicy(strict).value().Policy.StrictBuildCheck);
}

TEST(NormalizeReviewPolicy, RepeatsAndOrder) {
  AuthoredPRReview plain = BuildOnly();
  plain.WorkflowIDs = {kWorkflowID, kProjectID};
  plain.ReviewTriggers = AuthoredReviewTriggers{{"src/**", "lib/**"}, {"qa", "!wip"}, true};
  plain.ProofOfChanges =
      AuthoredProofOfChanges{true, AuthoredProofHarness{"cursor", "m"}, "p", {"a", "b"}};
  AuthoredPRReview repeated = plain;
  repeated.WorkflowIDs = {kWorkflowID, kProjectID, kWorkflowID};
  repeated.ReviewTriggers->Paths = {"src/**", "lib/**", "src/**"};
  repeated.ReviewTriggers->Labels = {"qa", "qa", "!wip"};
  repeated.ProofOfChanges->AlwaysVerify = {"a", "b", "a", "b"};
  auto a = normalizeReviewPolicy(plain).value();
  auto b = normalizeReviewPolicy(repeated).value();
  // Comparing the whole policies shows that repeats in workflow ids, paths, labels and
  // always_verify leave no trace. Swapping two workflow ids below must still change the hash,
  // because their order has meaning.
  EXPECT_EQ(a.Policy, b.Policy);
  EXPECT_EQ(b.Policy.WorkflowIDs, (std::vector<std::string>{kWorkflowID, kProjectID}));
  AuthoredPRReview swapped = plain;
  std::swap(swapped.WorkflowIDs[0], swapped.WorkflowIDs[1]);
  EXPECT_NE(normalizeReviewPolicy(swapped).value().Policy.ReviewPolicyHash,
            a.Policy.ReviewPolicyHash);
}

}  // namespace
}  // namespace tamso::config
