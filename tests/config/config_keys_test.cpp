/*
 * Checks which keys and value types a configuration document may hold and which failure is
 * reported first. Table rows run a whole document through ParseAuthoredConfig and compare the
 * failure; later tests call the node rules directly, and the last one also compares line and shape
 * text. Many rows hold two mistakes on purpose, so the tables fix the order of the checks as well
 * as the checks. Unknown keys are reported in document order, while sections and known keys are
 * taken in a set order.
 */
#include "config/config_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/authored_config.h"
#include "config/yaml_document.h"
#include "config_test_support.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;

struct KeyCase {
  const char* name;
  std::string text;
  Want want;  // empty stage: the document parses
};

Want Contract(const char* code, std::vector<std::string> path) {
  return {"contract", code, std::move(path), ""};
}
Want Unknown(std::vector<std::string> path) {
  return Contract("unknown_field", std::move(path));
}
// The path ends in the key that is absent, so Missing({"project", "id"}) points at a place the
// document does not have.
Want Missing(std::vector<std::string> path) {
  return Contract("missing_field", std::move(path));
}
// A default Want has an empty stage, which RunKeyCases takes as a demand that the document parses.
const Want kParses{};

// Each row is parsed afresh and checked with EXPECT, so one failing row does not stop the others,
// and its document is printed with the failure.
void RunKeyCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    auto r = ParseAuthoredConfig(c.text);
    if (c.want.stage.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().text()) << "\n" << c.text;
    } else {
      EXPECT_TRUE(FailsWith(r, c.want)) << c.name << "\n" << c.text;
    }
  }
}

// Indented and ended with a newline, so rows can put it under project: and add further keys behind
// it.
const std::string kID = std::string("    id: ") + kProjectID + "\n";

// Of two unknown keys the first in the text is reported, and ahead of the missing project: extra
// and other give extra. A null project is not taken as absent: project: ~ is an invalid value,
// while leaving it out is a missing field.
TEST(ValidateContractKeys, RootAndProject) {
  RunKeyCases({
      {"unexpected key before missing project", "extra: 1\nother: 2\n", Unknown({"extra"})},
      {"missing project", "session: ~\n", Missing({"project"})},
      {"project is a scalar", "project: x\n", Invalid({"project"})},
      {"project is null", "project: ~\n", Invalid({"project"})},
      {"project with another key", "project:\n" + kID + "    foo: 1\n",
       Unknown({"project", "foo"})},
      {"project without id", "project: {}\n", Missing({"project", "id"})},
      {"id is an integer", "project:\n    id: 5\n", Invalid({"project", "id"})},
      {"id is null", "project:\n    id: ~\n", Invalid({"project", "id"})},
      {"only the project", Doc(""), kParses},
  });
}

// Null and nothing are not the same here. session: ~ counts as no section and parses, but session:
// with nothing after the colon is invalid. idle_timeout_seconds and script_path accept ~ too,
// whereas launch_vars does not.
TEST(ValidateContractKeys, Session) {
  // Seconds run from 1 to 2147483647, the largest signed 32-bit value: that number passes and
  // 2147483648 fails. They must be plain decimal integers, so 30.5, "30" and 0x1F are refused. The
  // order is set by the rules, not by the text: timeout_seconds is checked before script_path
  // though written after it, launch_vars before deep_link, and session before build.
  RunKeyCases({
      {"null session", Doc("session: ~\n"), kParses},
      {"empty value", Doc("session:\n"), Invalid({"session"})},
      {"list", Doc("session: []\n"), Invalid({"session"})},
      {"unknown key", Doc("session:\n    idle: 5\n"), Unknown({"session", "idle"})},
      {"timeout max", Doc("session:\n    idle_timeout_seconds: 2147483647\n"), kParses},
      {"timeout one", Doc("session:\n    idle_timeout_seconds: 1\n"), kParses},
      {"timeout null", Doc("session:\n    idle_timeout_seconds: ~\n"), kParses},
      {"timeout zero", Doc("session:\n    idle_timeout_seconds: 0\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout negative", Doc("session:\n    idle_timeout_seconds: -1\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout too large", Doc("session:\n    idle_timeout_seconds: 2147483648\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout beyond 64 bits", Doc("session:\n    idle_timeout_seconds: 99999999999999999999\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout decimal", Doc("session:\n    idle_timeout_seconds: 30.5\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout quoted", Doc("session:\n    idle_timeout_seconds: \"30\"\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout hexadecimal", Doc("session:\n    idle_timeout_seconds: 0x1F\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"timeout boolean", Doc("session:\n    idle_timeout_seconds: true\n"),
       Invalid({"session", "idle_timeout_seconds"})},
      {"before script list", Doc("session:\n    before_script: [a]\n"),
       Invalid({"session", "before_script"})},
      {"before script empty value", Doc("session:\n    before_script:\n"),
       Invalid({"session", "before_script"})},
      {"before script unknown key", Doc("session:\n    before_script:\n        script: a\n"),
       Unknown({"session", "before_script", "script"})},
      {"timeout before script path",
       Doc("session:\n    before_script:\n        script_path: 5\n        timeout_seconds: 0\n"),
       Invalid({"session", "before_script", "timeout_seconds"})},
      {"script path integer", Doc("session:\n    before_script:\n        script_path: 5\n"),
       Invalid({"session", "before_script", "script_path"})},
      {"script path null", Doc("session:\n    before_script:\n        script_path: ~\n"), kParses},
      {"auth bypass scalar", Doc("session:\n    auth_bypass: x\n"),
       Invalid({"session", "auth_bypass"})},
      {"launch vars null", Doc("session:\n    auth_bypass:\n        launch_vars: ~\n"),
       Invalid({"session", "auth_bypass", "launch_vars"})},
      {"launch var integer", Doc("session:\n    auth_bypass:\n        launch_vars: [A, 7]\n"),
       Invalid({"session", "auth_bypass", "launch_vars", "1"})},
      {"launch vars before deep link",
       Doc("session:\n    auth_bypass:\n        deep_link: 1\n        launch_vars: 1\n"),
       Invalid({"session", "auth_bypass", "launch_vars"})},
      {"deep link boolean", Doc("session:\n    auth_bypass:\n        deep_link: false\n"),
       Invalid({"session", "auth_bypass", "deep_link"})},
      {"session before build whatever the order",
       Doc("build: 5\nsession:\n    idle_timeout_seconds: 0\n"),
       Invalid({"session", "idle_timeout_seconds"})},
  });
}

// A null build means no build section, but env, secrets and profiles inside it must have their
// proper type when present, so ~ is refused there. An empty secrets list is accepted.
TEST(ValidateContractKeys, BuildSection) {
  // Begins at four spaces so that it can follow directly on framework: under build.
  const std::string profile =
      "    profiles:\n        dev:\n            ios:\n"
      "                build_commands: [make]\n";
  // Variable values must be text: A: 1 and A: true fail and A: "1" passes, as nothing is
  // converted. env is checked ahead of secrets, and ios ahead of android, whatever their order in
  // the text. Profile names follow the document instead, so with b written before a the failure is
  // at b. Framework names match by case, so IOS is refused.
  RunKeyCases({
      {"null build", Doc("build: ~\n"), kParses},
      {"build list", Doc("build: []\n"), Invalid({"build"})},
      {"unknown key first", Doc("build:\n    script: x\n"), Unknown({"build", "script"})},
      {"no framework", Doc("build:\n    env: {}\n"), Missing({"build", "framework"})},
      {"framework case", Doc("build:\n    framework: IOS\n"), Invalid({"build", "framework"})},
      {"framework number", Doc("build:\n    framework: 5\n"), Invalid({"build", "framework"})},
      {"framework quoted", Doc("build:\n    framework: \"flutter\"\n"), kParses},
      {"env number", Doc("build:\n    framework: ios\n    env:\n        A: 1\n"),
       Invalid({"build", "env", "A"})},
      {"env boolean", Doc("build:\n    framework: ios\n    env:\n        A: true\n"),
       Invalid({"build", "env", "A"})},
      {"env null entry", Doc("build:\n    framework: ios\n    env:\n        A: ~\n"),
       Invalid({"build", "env", "A"})},
      {"env quoted", Doc("build:\n    framework: ios\n    env:\n        A: \"1\"\n"), kParses},
      {"env null", Doc("build:\n    framework: ios\n    env: ~\n"), Invalid({"build", "env"})},
      {"env list", Doc("build:\n    framework: ios\n    env: [a]\n"), Invalid({"build", "env"})},
      {"secrets empty", Doc("build:\n    framework: ios\n    secrets: []\n"), kParses},
      {"secrets null", Doc("build:\n    framework: ios\n    secrets: ~\n"),
       Invalid({"build", "secrets"})},
      {"secret number", Doc("build:\n    framework: ios\n    secrets: [1]\n"),
       Invalid({"build", "secrets", "0"})},
      {"env before secrets",
       Doc("build:\n    framework: ios\n    secrets: [1]\n    env:\n        A: 1\n"),
       Invalid({"build", "env", "A"})},
      {"profiles null", Doc("build:\n    framework: ios\n    profiles: ~\n"),
       Invalid({"build", "profiles"})},
      {"profiles list", Doc("build:\n    framework: ios\n    profiles: []\n"),
       Invalid({"build", "profiles"})},
      {"profile null", Doc("build:\n    framework: ios\n    profiles:\n        dev: ~\n"),
       Invalid({"build", "profiles", "dev"})},
      {"profile unknown key",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            web: {}\n"),
       Unknown({"build", "profiles", "dev", "web"})},
      {"profiles in document order",
       Doc("build:\n    framework: ios\n    profiles:\n        b: 1\n        a: 1\n"),
       Invalid({"build", "profiles", "b"})},
      {"ios before android",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            android: 1\n"
           "            ios: 1\n"),
       Invalid({"build", "profiles", "dev", "ios"})},
      {"valid profile", Doc("build:\n    framework: ios\n" + profile), kParses},
  });
}

TEST(ValidateContractKeys, Recipe) {
  // Has to match the profile dev and platform ios that IOSRecipeDoc writes.
  const std::vector<std::string> r = {"build", "profiles", "dev", "ios"};
  auto at = [&](std::vector<std::string> rest) {
    std::vector<std::string> p = r;
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  // The rows fix the order of the checks: unknown keys, then the required build_commands, then
  // app_id; setup_commands before build_commands; env, secrets, timeout_seconds and caches in that
  // order. For example, app_id: 5 alone is reported as missing build_commands, and the wrong
  // app_id shows once the list is there. In the last row ios: ~ means no ios recipe, so its absent
  // build_commands is no error and the android recipe stands.
  RunKeyCases({
      {"recipe scalar",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            ios: x\n"),
       Invalid(r)},
      {"unknown key before missing build commands", IOSRecipeDoc("command: make\n"),
       Unknown(at({"command"}))},
      {"missing build commands before app id", IOSRecipeDoc("app_id: 5\n"),
       Missing(at({"build_commands"}))},
      {"app id integer", IOSRecipeDoc("app_id: 5\nbuild_commands: [make]\n"),
       Invalid(at({"app_id"}))},
      {"build commands null", IOSRecipeDoc("build_commands: ~\n"), Invalid(at({"build_commands"}))},
      {"setup before build commands", IOSRecipeDoc("build_commands: 1\nsetup_commands: 1\n"),
       Invalid(at({"setup_commands"}))},
      {"output path list", IOSRecipeDoc("build_commands: [make]\noutput_path: []\n"),
       Invalid(at({"output_path"}))},
      {"image integer", IOSRecipeDoc("build_commands: [make]\nimage: 5\n"), Invalid(at({"image"}))},
      {"image null", IOSRecipeDoc("build_commands: [make]\nimage: ~\n"), kParses},
      {"env before secrets", IOSRecipeDoc("build_commands: [make]\nsecrets: [1]\nenv:\n    A: 1\n"),
       Invalid(at({"env", "A"}))},
      {"secrets before timeout",
       IOSRecipeDoc("build_commands: [make]\ntimeout_seconds: 0\nsecrets: [1]\n"),
       Invalid(at({"secrets", "0"}))},
      {"timeout before caches",
       IOSRecipeDoc("build_commands: [make]\ncaches: 1\ntimeout_seconds: 0\n"),
       Invalid(at({"timeout_seconds"}))},
      {"recipe caches", IOSRecipeDoc("build_commands: [make]\ncaches: 1\n"),
       Invalid(at({"caches"}))},
      {"null ios recipe is no recipe",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            ios: ~\n"
           "            android:\n                build_commands: [make]\n"),
       kParses},
  });
}

// Both keys of a cache have to be present before either is checked for type: key: 5 without paths
// is reported as missing paths, and the bad key shows once paths is there. With neither present,
// key is named first.
TEST(ValidateContractKeys, Caches) {
  // caches: stands behind four spaces, so its list is moved by eight.
  auto doc = [](std::string caches) {
    return Doc("build:\n    framework: ios\n    caches:\n" + Indent(caches, 8));
  };
  // Indexes in a path count from zero and nest: paths: [x, 1] in the first cache ends in 0, paths,
  // 1. A null or a mapping in place of the list is refused at caches itself.
  RunKeyCases({
      {"caches null", Doc("build:\n    framework: ios\n    caches: ~\n"),
       Invalid({"build", "caches"})},
      {"caches mapping", Doc("build:\n    framework: ios\n    caches: {}\n"),
       Invalid({"build", "caches"})},
      {"item scalar", doc("- x\n"), Invalid({"build", "caches", "0"})},
      {"item unknown key", doc("- key: a\n  paths: [x]\n  path: y\n"),
       Unknown({"build", "caches", "0", "path"})},
      {"no key nor paths", doc("- {}\n"), Missing({"build", "caches", "0", "key"})},
      {"no paths", doc("- key: 5\n"), Missing({"build", "caches", "0", "paths"})},
      {"key number after both present", doc("- key: 5\n  paths: [x]\n"),
       Invalid({"build", "caches", "0", "key"})},
      {"path number", doc("- key: a\n  paths: [x, 1]\n"),
       Invalid({"build", "caches", "0", "paths", "1"})},
      {"paths null", doc("- key: a\n  paths: ~\n"), Invalid({"build", "caches", "0", "paths"})},
      {"second cache", doc("- key: a\n  paths: [x]\n- key: b\n  paths: x\n"),
       Invalid({"build", "caches", "1", "paths"})},
  });
}

// The kind of the build or harness becomes an element of the path. kind: tamso with the unknown
// key foo gives pr_review, build, tamso, foo; a number is used by its text, giving 5; a list or a
// missing kind gives build an empty element. Failures of kind itself leave that element out, as in
// pr_review, build, kind.
TEST(ValidateReviewKeys, Section) {
  // Bodies are written from column zero and moved four spaces in, under pr_review.
  auto review = [](std::string body) { return Doc("pr_review:\n" + Indent(body, 4)); };
  // A build section that is valid by itself. It is required, so rows that are to parse, or to fail
  // at a key further on, bring it along.
  const std::string build =
      "build:\n    kind: ci_upload_to_tamso\n    app_ids:\n        ios: " + std::string(kAppID) +
      "\n";
  // Switches take just true or false: 1, yes, "true" and ~ are refused. enabled and
  // review_triggers are checked before build is missed, and within the triggers drafts comes
  // before paths and paths before labels. Without a kind, build still reports an unknown key
  // first, while harness fails as a whole and its foo is not examined. strict_ci_check: ~ means no
  // check, but an empty mapping lacks its required build.
  RunKeyCases({
      {"null review", Doc("pr_review: ~\n"), kParses},
      {"review list", Doc("pr_review: []\n"), Invalid({"pr_review"})},
      {"unknown key", review("foo: 1\n"), Unknown({"pr_review", "foo"})},
      {"enabled null", review("enabled: ~\n" + build), Invalid({"pr_review", "enabled"})},
      {"enabled quoted", review("enabled: \"true\"\n" + build), Invalid({"pr_review", "enabled"})},
      {"enabled yes", review("enabled: yes\n" + build), Invalid({"pr_review", "enabled"})},
      {"enabled before missing build", review("enabled: 1\n"), Invalid({"pr_review", "enabled"})},
      {"triggers before missing build", review("review_triggers: []\n"),
       Invalid({"pr_review", "review_triggers"})},
      {"triggers unknown key", review("review_triggers:\n    draft: true\n"),
       Unknown({"pr_review", "review_triggers", "draft"})},
      {"drafts before paths", review("review_triggers:\n    paths: 1\n    drafts: 1\n"),
       Invalid({"pr_review", "review_triggers", "drafts"})},
      {"paths before labels", review("review_triggers:\n    labels: 1\n    paths: [1]\n"),
       Invalid({"pr_review", "review_triggers", "paths", "0"})},
      {"labels", review("review_triggers:\n    labels: [a, 1]\n"),
       Invalid({"pr_review", "review_triggers", "labels", "1"})},
      {"missing build", review("enabled: true\n"), Missing({"pr_review", "build"})},
      {"null build", review("build: ~\n"), Invalid({"pr_review", "build"})},
      {"unknown key without kind", review("build:\n    foo: 1\n"),
       Unknown({"pr_review", "build", "", "foo"})},
      {"unknown key under kind", review("build:\n    kind: tamso\n    foo: 1\n"),
       Unknown({"pr_review", "build", "tamso", "foo"})},
      {"numeric kind element", review("build:\n    kind: 5\n    foo: 1\n"),
       Unknown({"pr_review", "build", "5", "foo"})},
      {"numeric kind", review("build:\n    kind: 5\n"), Invalid({"pr_review", "build", "kind"})},
      {"list kind", review("build:\n    kind: [a]\n    foo: 1\n"),
       Unknown({"pr_review", "build", "", "foo"})},
      {"missing kind", review("build:\n    profile: dev\n"),
       Missing({"pr_review", "build", "kind"})},
      {"profile number", review("build:\n    kind: tamso\n    profile: 5\n"),
       Invalid({"pr_review", "build", "tamso", "profile"})},
      {"app ids list", review("build:\n    kind: tamso\n    app_ids: []\n"),
       Invalid({"pr_review", "build", "tamso", "app_ids"})},
      {"app ids unknown platform", review("build:\n    kind: x\n    app_ids:\n        web: a\n"),
       Unknown({"pr_review", "build", "x", "app_ids", "web"})},
      {"ios app id number", review("build:\n    kind: tamso\n    app_ids:\n        ios: 5\n"),
       Invalid({"pr_review", "build", "tamso", "app_ids", "ios"})},
      {"android app id number",
       review("build:\n    kind: tamso\n    app_ids:\n        android: true\n"),
       Invalid({"pr_review", "build", "tamso", "app_ids", "android"})},
      {"proof list", review(build + "proof_of_changes: []\n"),
       Invalid({"pr_review", "proof_of_changes"})},
      {"proof unknown key", review(build + "proof_of_changes:\n    model: x\n"),
       Unknown({"pr_review", "proof_of_changes", "model"})},
      {"proof enabled", review(build + "proof_of_changes:\n    enabled: ~\n"),
       Invalid({"pr_review", "proof_of_changes", "enabled"})},
      {"system prompt", review(build + "proof_of_changes:\n    system_prompt: []\n"),
       Invalid({"pr_review", "proof_of_changes", "system_prompt"})},
      {"always verify", review(build + "proof_of_changes:\n    always_verify: [1]\n"),
       Invalid({"pr_review", "proof_of_changes", "always_verify", "0"})},
      {"harness scalar", review(build + "proof_of_changes:\n    harness: x\n"),
       Invalid({"pr_review", "proof_of_changes", "harness"})},
      {"harness without kind, unknown key unexamined",
       review(build + "proof_of_changes:\n    harness:\n        foo: 1\n"),
       Invalid({"pr_review", "proof_of_changes", "harness"})},
      {"harness unknown key under kind",
       review(build + "proof_of_changes:\n    harness:\n        kind: cursor\n        foo: 1\n"),
       Unknown({"pr_review", "proof_of_changes", "harness", "cursor", "foo"})},
      {"harness kind number", review(build + "proof_of_changes:\n    harness:\n        kind: 1\n"),
       Invalid({"pr_review", "proof_of_changes", "harness", "kind"})},
      {"harness model id",
       review(build +
              "proof_of_changes:\n    harness:\n        kind: cursor\n        model_id: 5\n"),
       Invalid({"pr_review", "proof_of_changes", "harness", "cursor", "model_id"})},
      {"workflow ids null", review(build + "workflow_ids: ~\n"),
       Invalid({"pr_review", "workflow_ids"})},
      {"strict check null", review(build + "strict_ci_check: ~\n"), kParses},
      {"strict check empty", review(build + "strict_ci_check: {}\n"),
       Missing({"pr_review", "strict_ci_check", "build"})},
      {"strict check unknown key", review(build + "strict_ci_check:\n    test: true\n"),
       Unknown({"pr_review", "strict_ci_check", "test"})},
      {"strict check null build", review(build + "strict_ci_check:\n    build: ~\n"),
       Invalid({"pr_review", "strict_ci_check", "build"})},
      {"strict check scalar", review(build + "strict_ci_check: true\n"),
       Invalid({"pr_review", "strict_ci_check"})},
      {"whole section", review(build + "strict_ci_check:\n    build: false\n"), kParses},
  });
}

// The node rules on trees read straight from text.
platform::yaml::Node YamlValue(std::string_view text) {
  // Puts the text under the key v, so scalars, lists and null are had as nodes in the same way as
  // the value of a section.
  auto doc = loadYAMLDocument(std::string("v: ") + std::string(text) + "\n");
  EXPECT_TRUE(doc.ok()) << text;
  // Returned by value, since doc is gone after the return and a pointer into it would dangle.
  return *doc->root.Find("v");
}

// A null pointer stands for a key that is absent, a null node for one written as ~. The rules
// given a null pointer here accept it, while ~ passes as seconds but fails as a string list, a
// string map or caches.
TEST(NodeRules, Direct) {
  const KeyPath p = {"x"};
  auto mapping = YamlValue("{b: 1, c: 2, a: 3}");
  // b and c are both unknown; the first in the text is named.
  EXPECT_TRUE(FailsWith(validateAllowedKeys(&mapping, p, {"a"}), Unknown({"x", "b"})));
  auto seq = YamlValue("[b]");
  // Key checking says nothing about shape: a list or a scalar passes, so a caller that needs a
  // mapping must check for one itself.
  EXPECT_TRUE(validateAllowedKeys(&seq, p, {"a"}).ok());
  auto scalar = YamlValue("b");
  EXPECT_TRUE(validateAllowedKeys(&scalar, p, {"a"}).ok());
  EXPECT_TRUE(validateAllowedKeys(nullptr, p, {"a"}).ok());

  EXPECT_TRUE(validateSecondsNode(nullptr, p).ok());
  auto null = YamlValue("~");
  EXPECT_TRUE(validateSecondsNode(&null, p).ok());

  // Matching is by exact case, so Expo is not expo.
  EXPECT_TRUE(FailsWith(validateEnumStringNode(YamlValue("Expo"), p, {"expo"}), Invalid(p)));
  EXPECT_TRUE(validateEnumStringNode(YamlValue("expo"), p, {"ios", "expo"}).ok());

  auto list = YamlValue("[a, b, 7]");
  // The first two items are text, so the failure is at index 2.
  EXPECT_TRUE(FailsWith(validateStringSequence(&list, p), Invalid({"x", "2"})));
  auto empty = YamlValue("[]");
  EXPECT_TRUE(validateStringSequence(&empty, p).ok());
  EXPECT_TRUE(FailsWith(validateStringSequence(&null, p), Invalid(p)));

  auto map = YamlValue("{Z: z, A: true}");
  // Z holds text and passes; the boolean fails, which the path shows by ending in A.
  EXPECT_TRUE(FailsWith(validateStringMap(&map, p), Invalid({"x", "A"})));
  EXPECT_TRUE(FailsWith(validateStringMap(&null, p), Invalid(p)));
  EXPECT_TRUE(validateStringMap(nullptr, p).ok());

  EXPECT_TRUE(validateCacheNodes(nullptr, p).ok());
  EXPECT_TRUE(FailsWith(validateCacheNodes(&null, p), Invalid(p)));
}

// A value of the wrong shape carries its line and what it should have been
// and was, as a test file's does.
TEST(ValidateContractKeys, AValueOfTheWrongShapeIsNamedWithItsLine) {
  // Starts from Invalid, so stage and code stay as in the other tests, and adds the line and the
  // description.
  auto shape = [](std::vector<std::string> path, int line, std::string shape) {
    Want want = Invalid(std::move(path));
    want.line = line;
    want.shape = std::move(shape);
    return want;
  };
  RunKeyCases({
      {"a list for seconds", Doc("session:\n    idle_timeout_seconds: [1,2]\n"),
       shape({"session", "idle_timeout_seconds"}, 4,
             "expected a whole number from 1 to 2147483647, found a list")},
      {"seconds out of range", Doc("session:\n    idle_timeout_seconds: 0\n"),
       shape({"session", "idle_timeout_seconds"}, 4,
             "expected a whole number from 1 to 2147483647, found \"0\"")},
      {"a list for a section", Doc("session: [1]\n"),
       shape({"session"}, 3, "expected a mapping, found a list")},
      {"a number for the project id", "project:\n    id: 5\n",
       shape({"project", "id"}, 2, "expected text, found \"5\"")},
      {"a framework of no kind", Doc("build:\n    framework: flutterx\n"),
       shape({"build", "framework"}, 4,
             "expected one of ios, android, react_native, expo or flutter, found \"flutterx\"")},
      {"a list among variables", Doc("build:\n    framework: expo\n    env: {A: [1]}\n"),
       shape({"build", "env", "A"}, 5, "expected text, found a list")},
      {"a mapping among secrets",
       Doc("build:\n    framework: expo\n    secrets:\n        - {a: 1}\n"),
       shape({"build", "secrets", "0"}, 6, "expected text, found a mapping")},
      {"a number for a switch", Doc("pr_review:\n    enabled: 1\n"),
       shape({"pr_review", "enabled"}, 4, "expected true or false, found \"1\"")},
      {"a build step of no shape",
       Doc("build:\n    framework: ios\n    profiles:\n        dev:\n            ios:\n"
           "                build_commands: [7]\n"),
       shape({"build", "profiles", "dev", "ios", "build_commands", "0"}, 8,
             "expected text or a mapping, found \"7\"")},
  });
}

}  // namespace
}  // namespace tamso::config
