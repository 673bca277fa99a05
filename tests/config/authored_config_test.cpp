#include "config/authored_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/codec.h"
#include "config/yaml_document.h"
#include "config_test_support.h"
#include "platform/yaml/emitter.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;
using base::json::Value;

constexpr char kFullDocument[] = R"(# A project with every section.
project:
    id: 0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E
session:
    idle_timeout_seconds: 900
    before_script:
        script_path: scripts/seed.sh
        timeout_seconds: 120
    auth_bypass:
        launch_vars: [TEST_LOGIN, TEST_TOKEN]
        deep_link: "myapp://login?bypass=1"
build:
    framework: react_native
    env:
        NODE_ENV: production
        API_URL: "https://api.example.com"
    secrets: [SENTRY_TOKEN]
    caches:
        - key: node_modules
          paths: [node_modules]
    profiles:
        release:
            ios:
                app_id: "{5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B}"
                setup_commands:
                    - npm ci
                build_commands:
                    - run: npx react-native build-ios --mode Release
                      name: Build
                    - ios-signing:
                          certificate: certs/dist.p12
                          certificate_password: "${CERT_PASSWORD}"
                          provisioning_profiles: [profiles/app.mobileprovision]
                          export_options:
                              method: app-store
                              uploadSymbols: true
                output_path: ios/build/App.ipa
                image: macos-14
                timeout_seconds: 3600
                env:
                    SCHEME: App
                secrets: [APPLE_KEY]
                caches:
                    - key: pods
                      paths: [ios/Pods]
            android:
                build_commands: []
pr_review:
    enabled: false
    review_triggers:
        paths: ["src/**"]
        labels: [ready]
        drafts: true
    build:
        kind: tamso
        profile: release
    proof_of_changes:
        enabled: true
        harness:
            kind: cursor
            model_id: composer-1
        system_prompt: Check the login screen.
        always_verify: [login works]
    workflow_ids:
        - urn:uuid:C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F
    strict_ci_check:
        build: false
)";

AuthoredConfig FullRecord() {
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  AuthoredSession& s = c.Session.emplace();
  s.IdleTimeoutSeconds = 900;
  s.BeforeScript = AuthoredBeforeScript{"scripts/seed.sh", 120};
  s.AuthBypass = AuthoredAuthBypass{{"TEST_LOGIN", "TEST_TOKEN"}, "myapp://login?bypass=1"};
  AuthoredBuild& b = c.Build.emplace();
  b.Framework = "react_native";
  b.Env = {{"NODE_ENV", "production"}, {"API_URL", "https://api.example.com"}};
  b.Secrets = {"SENTRY_TOKEN"};
  b.Caches = {{"node_modules", {"node_modules"}}};
  AuthoredBuildRecipe ios;
  ios.AppID = kAppID;
  ios.SetupCommands = {BuildStepItem::Plain("npm ci")};
  ios.BuildCommands = std::vector<BuildStepItem>{
      BuildStepItem::Mapping(
          {{"run", "npx react-native build-ios --mode Release"}, {"name", "Build"}}),
      BuildStepItem::Mapping(
          {{"ios-signing",
            {{"certificate", "certs/dist.p12"},
             {"certificate_password", "${CERT_PASSWORD}"},
             {"provisioning_profiles", Value::array({"profiles/app.mobileprovision"})},
             {"export_options", {{"method", "app-store"}, {"uploadSymbols", true}}}}}}),
  };
  ios.OutputPath = "ios/build/App.ipa";
  ios.Image = "macos-14";
  ios.TimeoutSeconds = 3600;
  ios.Env = {{"SCHEME", "App"}};
  ios.Secrets = {"APPLE_KEY"};
  ios.Caches = {{"pods", {"ios/Pods"}}};
  AuthoredBuildRecipe android;
  android.BuildCommands = std::vector<BuildStepItem>{};
  b.Profiles["release"] = AuthoredBuildProfile{ios, android};
  AuthoredPRReview& r = c.PRReview.emplace();
  r.Enabled = false;
  r.ReviewTriggers = AuthoredReviewTriggers{{"src/**"}, {"ready"}, true};
  r.Build = AuthoredReviewBuild{"tamso", "release", std::nullopt};
  r.ProofOfChanges = AuthoredProofOfChanges{true,
                                            AuthoredProofHarness{"cursor", "composer-1"},
                                            "Check the login screen.",
                                            {"login works"}};
  r.WorkflowIDs = {kWorkflowID};
  r.StrictCICheck = AuthoredStrictCICheck{false};
  return c;
}

TEST(ParseAuthoredConfig, FullDocument) {
  auto r = ParseAuthoredConfig(kFullDocument);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, FullRecord());
}

TEST(ParseAuthoredConfig, OnlyTheProject) {
  auto r = ParseAuthoredConfig(Doc("# nothing else\n"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  AuthoredConfig want;
  want.Project.ID = kProjectID;
  EXPECT_EQ(*r, want);
  EXPECT_EQ(base::json::Encode(*r).value(),
            std::string(R"({"project":{"id":")") + kProjectID + "\"}}");
}

TEST(ParseAuthoredConfig, NullSectionsAreAbsent) {
  auto r = ParseAuthoredConfig(Doc("session: ~\nbuild: ~\npr_review: ~\n"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->Session || r->Build || r->PRReview);

  r = ParseAuthoredConfig(IOSRecipeDoc("build_commands: [make]\nimage: ~\ntimeout_seconds: ~\n"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& ios = r->Build->Profiles.at("dev").IOS;
  ASSERT_TRUE(ios.has_value());
  EXPECT_FALSE(ios->Image || ios->TimeoutSeconds || ios->AppID);
  EXPECT_EQ(r->Build->Profiles.at("dev").Android, std::nullopt);
}

TEST(ParseAuthoredConfig, StagesAndLayouts) {
  struct Case {
    const char* name;
    std::string text;
    Want want;
  };
  const Case cases[] = {
      {"older layout",
       Doc("tests: {}\n"),
       {"classification", "legacy_config_requires_migration", {}, ""}},
      {"both layouts",
       Doc("tests: {}\nsession: {}\n"),
       {"classification", "mixed_config_formats", {}, ""}},
      {"too large", std::string(MaxConfigBytes + 1, '#'), {"read", "config_too_large", {}, ""}},
      {"empty project id",
       "project:\n    id: \"\"\n",
       {"contract", "invalid_contract", {"project", "id"}, ""}},
      {"31 digits",
       "project:\n    id: 0b4c9f5e8f6a4c539d7e3f1a2b3c4d5\n",
       {"contract", "invalid_contract", {"project", "id"}, ""}},
      {"key validation before decoding: build without build_commands",
       IOSRecipeDoc("app_id: x\n"),
       {"contract", "missing_field", {"build", "profiles", "dev", "ios", "build_commands"}, ""}},
      {"hexadecimal timeout",
       Doc("session:\n    idle_timeout_seconds: 0x10\n"),
       {"contract", "invalid_contract", {"session", "idle_timeout_seconds"}, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(FailsWith(ParseAuthoredConfig(c.text), c.want)) << c.name;
  }
  // YAML syntax comes first and keeps its position.
  auto r = ParseAuthoredConfig("project: [\nsession: 1\n");
  ASSERT_FALSE(r.ok());
  const ConfigError* e = AsConfigError(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Stage + "/" + e->Code, "yaml_syntax/invalid_yaml");
  EXPECT_GT(e->Line, 0);
}

TEST(CanonicalizeUUIDs, AcceptedForms) {
  const char* forms[] = {
      "0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E",
      "0b4c9f5e8f6a4c539d7e3f1a2b3c4d5e",
      "{0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e}",
      "urn:uuid:0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e",
      "URN:UUID:0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E",
  };
  for (const char* form : forms) {
    auto r = ParseAuthoredConfig(std::string("project:\n    id: \"") + form + "\"\n");
    ASSERT_TRUE(r.ok()) << form << ": " << r.error().text();
    EXPECT_EQ(r->Project.ID, kProjectID) << form;
    EXPECT_EQ(canonicalUUID(form).value(), kProjectID);
  }
  EXPECT_FALSE(canonicalUUID("0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5").ok());
  EXPECT_FALSE(canonicalUUID(" 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e").ok());
}

TEST(CanonicalizeUUIDs, Paths) {
  const std::string review_head = "pr_review:\n    build:\n        kind: ci_upload_to_tamso\n";
  struct Case {
    const char* name;
    std::string text;
    KeyPath path;
  };
  const Case cases[] = {
      {"recipe app ids in profile byte order",
       Doc("build:\n    framework: ios\n    profiles:\n"
           "        b:\n            ios:\n                app_id: bad\n                "
           "build_commands: [x]\n"
           "        a:\n            android:\n                app_id: bad\n                "
           "build_commands: [x]\n"
           "            ios:\n                app_id: bad\n                build_commands: [x]\n"),
       {"build", "profiles", "a", "ios", "app_id"}},
      {"third workflow id",
       Doc(review_head + "        app_ids:\n            ios: " + kAppID +
           "\n    workflow_ids:\n        - " + kWorkflowID + "\n        - " + kWorkflowID +
           "\n        - nope\n"),
       {"pr_review", "workflow_ids", "2"}},
      {"workflow ids before app ids",
       Doc(review_head + "        app_ids:\n            ios: bad\n    workflow_ids: [bad]\n"),
       {"pr_review", "workflow_ids", "0"}},
      {"external app ids, ios first",
       Doc(review_head + "        app_ids:\n            android: bad\n            ios: bad\n"),
       {"pr_review", "build", "ci_upload_to_tamso", "app_ids", "ios"}},
      {"external app ids under another kind",
       Doc("pr_review:\n    build:\n        kind: tamso\n        app_ids:\n            android: "
           "x\n"),
       {"pr_review", "build", "ci_upload_to_tamso", "app_ids", "android"}},
      {"project id first",
       "project:\n    id: x\n" + review_head + "        app_ids:\n            ios: bad\n",
       {"project", "id"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(
        FailsWith(ParseAuthoredConfig(c.text), {"contract", "invalid_contract", c.path, ""}))
        << c.name;
  }
}

TEST(ParseAuthoredConfig, ContractFailuresAfterDecoding) {
  struct Case {
    const char* name;
    std::string text;
    Want want;
  };
  const Case cases[] = {
      {"profile without recipe",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            ios: ~\n"),
       {"contract",
        "invalid_contract",
        {"build", "profiles", "dev"},
        "build.profiles.dev must declare a platform recipe"}},
      {"profile name with a leading blank",
       Doc("build:\n    framework: ios\n    profiles:\n        \" dev\":\n            ios:\n"
           "                build_commands: [make]\n"),
       {"contract",
        "invalid_contract",
        {"build", "profiles", " dev"},
        "build.profiles must be trimmed and contain 1-128 characters"}},
      {"output path",
       IOSRecipeDoc("build_commands: [make]\noutput_path: ../app.ipa\n"),
       {"contract",
        "invalid_contract",
        {"build", "profiles", "dev", "ios", "output_path"},
        "build.profiles.dev.ios.output_path must stay relative to the project root"}},
      {"undeclared review profile",
       Doc("pr_review:\n    build:\n        kind: tamso\n        profile: dev\n"),
       {"contract",
        "invalid_contract",
        {"pr_review", "build", "profile"},
        "pr_review.build.profile requires build profiles"}},
      {"unsupported review kind",
       Doc("pr_review:\n    build:\n        kind: jenkins\n"),
       {"contract",
        "invalid_contract",
        {"pr_review", "build", "kind"},
        "pr_review.build.kind is unsupported"}},
      {"duplicate labels",
       Doc("pr_review:\n    review_triggers:\n        labels: [a, a]\n    build:\n        kind: "
           "ci_upload_to_tamso\n        app_ids:\n            ios: " +
           std::string(kAppID) + "\n"),
       {"contract",
        "invalid_contract",
        {"pr_review", "review_triggers", "labels", "1"},
        "pr_review.review_triggers.labels must not contain duplicates"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(FailsWith(ParseAuthoredConfig(c.text), c.want)) << c.name;
  }
}

TEST(DecodeAuthoredConfigNode, StrictFields) {
  auto load = [](std::string_view text) {
    auto doc = loadYAMLDocument(text);
    EXPECT_TRUE(doc.ok());
    return doc->root;
  };
  // Trees that key validation would refuse reach the decoder in these tests.
  EXPECT_TRUE(FailsWith(decodeAuthoredConfigNode(load("project:\n    id: x\n    idd: y\n")),
                        {"contract", "unknown_field", {"idd"}, ""}));
  EXPECT_TRUE(FailsWith(decodeAuthoredConfigNode(load("project:\n    id: 5\n")),
                        {"contract", "invalid_contract", {}, ""}));
  // An unknown key wins over a wrong type anywhere; the first is named.
  EXPECT_TRUE(FailsWith(
      decodeAuthoredConfigNode(load("project:\n    id: 5\nsession:\n    other: 1\n    more: 2\n")),
      {"contract", "unknown_field", {"other"}, ""}));
  EXPECT_TRUE(FailsWith(decodeAuthoredConfigNode(load("session:\n    \"a b\": 1\n")),
                        {"contract", "unknown_field", {}, ""}));
  EXPECT_TRUE(
      FailsWith(decodeAuthoredConfigNode(load("build:\n    framework: ios\n    env: [a]\n")),
                {"contract", "invalid_contract", {}, ""}));
  EXPECT_TRUE(FailsWith(
      decodeAuthoredConfigNode(load("session:\n    idle_timeout_seconds: 99999999999999999999\n")),
      {"contract", "invalid_contract", {}, ""}));

  auto session = decodeAuthoredSessionNode(
      load("s:\n    idle_timeout_seconds: 60\n    auth_bypass:\n        launch_vars: [A]\n")
          .children[1]);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->IdleTimeoutSeconds, 60);
  EXPECT_EQ(session->AuthBypass->LaunchVars, std::vector<std::string>{"A"});
  EXPECT_TRUE(decodeAuthoredSessionNode(platform::yaml::Node::Null()).ok());
}

TEST(AuthoredConfig, JSONForm) {
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  AuthoredBuild& b = c.Build.emplace();
  b.Framework = "ios";
  b.Profiles["dev"].IOS.emplace();
  AuthoredPRReview& r = c.PRReview.emplace();
  r.Build.Kind = "tamso";
  r.StrictCICheck.emplace();
  r.ReviewTriggers = AuthoredReviewTriggers{{}, {}, false};
  EXPECT_EQ(
      base::json::Encode(c).value(),
      std::string(R"({"project":{"id":")") + kProjectID +
          R"("},"build":{"framework":"ios","profiles":{"dev":{"ios":{"build_commands":null}}}},)"
          R"("pr_review":{"review_triggers":{"drafts":false},"build":{"kind":"tamso"},)"
          R"("strict_ci_check":{"build":null}}})");

  auto full = base::json::Encode(FullRecord());
  ASSERT_TRUE(full.ok());
  auto back = base::json::Decode<AuthoredConfig>(*full);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(base::json::Encode(*back).value(), *full);
}

TEST(AuthoredConfig, YAMLFormReadsBack) {
  auto node = AuthoredConfigNode(FullRecord());
  ASSERT_TRUE(node.ok()) << node.error().text();
  auto text = platform::yaml::Emit(*node);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_TRUE(text->starts_with(std::string("project:\n    id: \"") + kProjectID +
                                "\"\nsession:\n    idle_timeout_seconds: 900\n"))
      << *text;
  auto back = ParseAuthoredConfig(*text);
  ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << *text;
  EXPECT_EQ(*back, FullRecord());
}

}  // namespace
}  // namespace tamso::config
