/*
 * Checks how the items of a build command list are parsed, validated, converted and copied. One
 * group of tests wraps YAML snippets in a whole recipe, runs ParseAuthoredConfig and compares the
 * failure with an expected Want. The other builds BuildStepItem values in memory, so validation,
 * accessors and the JSON and YAML forms are reached without the document parser. Where a snippet
 * breaks two rules at once, the expected failure fixes which rule is applied first.
 */
#include "config/build_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/codec.h"
#include "config/authored_config.h"
#include "config/yaml_document.h"
#include "config_test_support.h"
#include "platform/yaml/emitter.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;
using base::json::Value;

const KeyPath kBuildPath = {"build", "profiles", "dev", "ios", "build_commands"};

// Appends to a copy, which leaves kBuildPath unchanged for the next case. List positions are given
// as text: At({"1"}) ends in build_commands, 1.
KeyPath At(std::vector<std::string> rest) {
  KeyPath p = kBuildPath;
  p.insert(p.end(), rest.begin(), rest.end());
  return p;
}

struct StepCase {
  const char* name;
  std::string steps;  // YAML of the build_commands value's items
  Want want;          // empty stage: parses
};

// An empty wanted stage demands success, any other demands that failure. EXPECT is used rather
// than ASSERT, so a failing row does not hide the rows after it.
void RunStepCases(const std::vector<StepCase>& cases, std::string_view framework = "ios") {
  for (const StepCase& c : cases) {
    std::string text = IOSRecipeDoc("build_commands:\n" + Indent(c.steps, 4), framework);
    auto r = ParseAuthoredConfig(text);
    if (c.want.stage.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().text()) << "\n" << text;
    } else {
      EXPECT_TRUE(FailsWith(r, c.want)) << c.name << "\n" << text;
    }
  }
}

// Start of a signing step for the cases to extend with inputs at four spaces. Alone it is not
// valid: "certificate alone" expects it to be refused for having neither profiles nor an API key.
const std::string kSigningStart = "- ios-signing:\n    certificate: cert.p12\n";

// The YAML type of an item decides, not its look: "42" in quotes is text and so a command, while a
// bare 42, true or ~ is refused at its index. A mapping needs one step key: name alone names no
// step, and run beside ios-signing names two.
TEST(BuildStepSequence, ItemsAndMappings) {
  // With name: 5 next to the unknown key checkout, the path ends in name, so the name is checked
  // before unknown keys are reported. In the last row the value is a mapping instead of a list, so
  // the path is that of the list itself, with no index.
  RunStepCases({
      {"quoted number is a command", "- \"42\"\n", {}},
      {"plain number", "- make\n- 42\n", Invalid(At({"1"}))},
      {"plain boolean", "- true\n", Invalid(At({"0"}))},
      {"plain null", "- ~\n", Invalid(At({"0"}))},
      {"nested sequence", "- [a]\n", Invalid(At({"0"}))},
      {"name alone", "- name: Build\n", Invalid(At({"0"}))},
      {"run and typed step", "- run: make\n  ios-signing: {}\n", Invalid(At({"0"}))},
      {"unknown step",
       "- checkout: {}\n",
       {"contract", "unknown_field", At({"0", "checkout"}), ""}},
      {"unknown key after name check", "- name: 5\n  checkout: {}\n", Invalid(At({"0", "name"}))},
      {"run list", "- run: [make]\n", Invalid(At({"0", "run"}))},
      {"run with name", "- run: make\n  name: Build\n", {}},
      {"name number", "- run: make\n  name: 5\n", Invalid(At({"0", "name"}))},
      {"typed step scalar", "- ios-signing: x\n", Invalid(At({"0", "ios-signing"}))},
      {"not a sequence", "    {}\n", Invalid(kBuildPath)},
  });
}

// Rows with two mistakes pin parts of the order for ios-signing: an unknown input is reported
// ahead of a missing certificate, a wrongly typed text input ahead of an empty profile list, and
// the need for profiles or an API key ahead of a malformed export_options.
TEST(BuildStepSequence, TypedInputs) {
  // Rules that join several inputs fail on the step itself; rules on one input use in() to add its
  // name.
  const KeyPath s = At({"0", "ios-signing"});
  auto in = [&](std::string input) {
    KeyPath p = s;
    p.push_back(std::move(input));
    return p;
  };
  // The three API key inputs go together even when profiles are present: key_id: k with
  // provisioning_profiles: [p] meets the need for one of the two, yet fails because api_key and
  // issuer_id are absent. In export_options, uploadSymbols: true passes but the integer in teamID:
  // 42 does not.
  RunStepCases({
      {"unknown input",
       kSigningStart + "    team: x\n",
       {"contract", "unknown_field", in("team"), ""}},
      {"unknown input before missing certificate",
       "- ios-signing:\n    team: x\n",
       {"contract", "unknown_field", in("team"), ""}},
      {"missing certificate",
       "- ios-signing:\n    api_key: k\n",
       {"contract", "missing_field", in("certificate"), ""}},
      {"certificate number", "- ios-signing:\n    certificate: 5\n", Invalid(in("certificate"))},
      {"password null", kSigningStart + "    certificate_password: ~\n",
       Invalid(in("certificate_password"))},
      {"certificate alone", kSigningStart, Invalid(s, "needs provisioning_profiles or api_key")},
      {"partial api key", kSigningStart + "    api_key: k\n",
       Invalid(s, "api_key, key_id, issuer_id must be given together")},
      {"partial api key with profiles",
       kSigningStart + "    key_id: k\n    provisioning_profiles: [p]\n",
       Invalid(s, "api_key, key_id, issuer_id must be given together")},
      {"full api key", kSigningStart + "    api_key: k\n    key_id: i\n    issuer_id: u\n", {}},
      {"profiles only", kSigningStart + "    provisioning_profiles: [app.mobileprovision]\n", {}},
      {"profiles empty", kSigningStart + "    provisioning_profiles: []\n",
       Invalid(in("provisioning_profiles"), "provisioning_profiles must not be empty when given")},
      {"profiles text", kSigningStart + "    provisioning_profiles: p\n",
       Invalid(in("provisioning_profiles"))},
      {"profiles item number", kSigningStart + "    provisioning_profiles: [p, 3]\n",
       Invalid({"build", "profiles", "dev", "ios", "build_commands", "0", "ios-signing",
                "provisioning_profiles", "1"})},
      {"strings before lists", kSigningStart + "    provisioning_profiles: []\n    key_id: 1\n",
       Invalid(in("key_id"))},
      {"export options",
       kSigningStart + "    provisioning_profiles: [p]\n    export_options:\n"
                       "        method: app-store\n        uploadSymbols: true\n",
       {}},
      {"export options integer entry",
       kSigningStart + "    provisioning_profiles: [p]\n    export_options:\n"
                       "        method: app-store\n        teamID: 42\n",
       Invalid({"build", "profiles", "dev", "ios", "build_commands", "0", "ios-signing",
                "export_options", "teamID"})},
      {"export options scalar",
       kSigningStart + "    provisioning_profiles: [p]\n    export_options: x\n",
       Invalid(in("export_options"))},
      {"export options after any-of", kSigningStart + "    export_options: x\n",
       Invalid(s, "needs provisioning_profiles or api_key")},
      {"store upload",
       "- app-store-connect-deploy:\n    api_key: k\n    key_id: i\n    issuer_id: u\n"
       "    ipa: build/App.ipa\n",
       {}},
      {"store upload missing issuer",
       "- app-store-connect-deploy:\n    api_key: k\n    key_id: i\n",
       {"contract", "missing_field", At({"0", "app-store-connect-deploy", "issuer_id"}), ""}},
      {"store upload apple id number",
       "- app-store-connect-deploy:\n    api_key: k\n    key_id: i\n    issuer_id: u\n"
       "    apple_id: 123\n",
       Invalid(At({"0", "app-store-connect-deploy", "apple_id"}))},
  });
}

TEST(BuildStepSequence, AndroidSteps) {
  // The build_commands key stands behind 16 spaces, so the items are indented by 20 to fall inside
  // it.
  auto doc = [](std::string steps) {
    return Doc(
        "build:\n    framework: android\n    profiles:\n        dev:\n"
        "            android:\n                build_commands:\n" +
        Indent(steps, 20));
  };
  // Unlike kBuildPath, this path already ends in the item index 0, so at() takes just the keys
  // inside the first step.
  const KeyPath base = {"build", "profiles", "dev", "android", "build_commands", "0"};
  auto at = [&](std::vector<std::string> rest) {
    KeyPath p = base;
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  struct C {
    std::string steps;
    Want want;
  };
  // The last row holds an ios-signing step with the inputs it needs, so the refusal comes from the
  // platform rule and points at the item, not at an input.
  const C cases[] = {
      {"- android-signing:\n    keystore: k.jks\n    keystore_password: p\n", {}},
      {"- android-signing:\n    keystore: k.jks\n",
       {"contract", "missing_field", at({"android-signing", "keystore_password"}), ""}},
      {"- android-signing:\n    keystore: k.jks\n    keystore_password: p\n    key_alias: 1\n",
       Invalid(at({"android-signing", "key_alias"}))},
      {"- google-play-deploy:\n    service_account: sa.json\n    package_name: com.example\n"
       "    track: internal\n",
       {}},
      {"- google-play-deploy:\n    service_account: sa.json\n",
       {"contract", "missing_field", at({"google-play-deploy", "package_name"}), ""}},
      {"- google-play-deploy:\n    service_account: sa.json\n    package_name: p\n    aab: [x]\n",
       Invalid(at({"google-play-deploy", "aab"}))},
      {"- ios-signing:\n    certificate: c\n    provisioning_profiles: [p]\n",
       Invalid(base, "ios-signing is not valid in an android recipe")},
  };
  for (const C& c : cases) {
    auto r = ParseAuthoredConfig(doc(c.steps));
    if (c.want.stage.empty()) {
      EXPECT_TRUE(r.ok()) << c.steps << (r.ok() ? "" : r.error().text());
    } else {
      EXPECT_TRUE(FailsWith(r, c.want)) << c.steps;
    }
  }
}

// Spaces and tabs alone make a blank command; the doubled backslash leaves \t for the YAML parser
// to turn into a real tab. An item with nothing after its dash counts as blank too.
TEST(BuildStepItems, Contract) {
  RunStepCases({
      {"blank command", "- make\n- \"   \"\n",
       Invalid(At({"1"}), "build commands must not contain blank commands")},
      {"blank run", "- run: \"\\t \"\n",
       Invalid(At({"0"}), "build commands must not contain blank commands")},
      {"empty item", "- \n", Invalid(At({"0"}), "build commands must not contain blank commands")},
      {"other platform", "- google-play-deploy:\n    service_account: s\n    package_name: p\n",
       Invalid(At({"0"}), "google-play-deploy is not valid in an ios recipe")},
  });
  // Setup commands come before build commands.
  std::string text = IOSRecipeDoc("setup_commands: [\" \"]\nbuild_commands: [\" \"]\n");
  // Both lists hold a blank command, yet the expected path is in setup_commands, which proves the
  // order. The message speaks of build commands for either list, so the path tells them apart.
  EXPECT_TRUE(FailsWith(ParseAuthoredConfig(text),
                        Invalid({"build", "profiles", "dev", "ios", "setup_commands", "0"},
                                "build commands must not contain blank commands")));
}

// Builds a one-key mapping without a parser or any check, so tests can hand over unknown step
// names or inputs of the wrong shape.
BuildStepItem Typed(std::string type, Value inputs) {
  Value step = Value::object();
  step[type] = std::move(inputs);
  return BuildStepItem::Mapping(std::move(step));
}

TEST(BuildStepItems, DecodedLists) {
  Value signing = {{"keystore", "k"}, {"keystore_password", "p"}};
  std::vector<BuildStepItem> items = {BuildStepItem::Plain("make"),
                                      Typed("android-signing", signing)};
  EXPECT_TRUE(
      FailsWith(validateBuildStepItems(items, {"build_commands"}, "ios"),
                Invalid({"build_commands", "1"}, "android-signing is not valid in an ios recipe")));
  // An empty platform turns the platform rule off: the list just refused for ios is accepted.
  EXPECT_TRUE(validateBuildStepItems(items, {"build_commands"}, "").ok());
  EXPECT_TRUE(validateBuildStepItems(items, {"build_commands"}, "android").ok());

  // Four different faults share one message: a key that is not a step, a known step whose inputs
  // are text instead of a mapping, a name without a step, and a run that is not text.
  const std::vector<BuildStepItem> unknown[] = {
      {Typed("checkout", Value::object())},
      {Typed("ios-signing", "x")},
      {BuildStepItem::Mapping({{"name", "only"}})},
      {BuildStepItem::Mapping({{"run", 5}})},
  };
  for (const auto& list : unknown) {
    EXPECT_TRUE(
        FailsWith(validateBuildStepItems(list, {"s"}, ""),
                  Invalid({"s", "0"}, "build step mapping must name exactly one known step")))
        << list[0].Step->dump();
  }
}

TEST(BuildStepItem, Accessors) {
  BuildStepItem plain = BuildStepItem::Plain("make build");
  EXPECT_TRUE(plain.IsCommand());
  EXPECT_EQ(plain.Type(), "run");
  EXPECT_EQ(plain.Name(), "");
  EXPECT_EQ(plain.RunCommand(), "make build");
  EXPECT_EQ(plain.Inputs(), nullptr);

  BuildStepItem run = BuildStepItem::Mapping({{"run", "npm ci"}, {"name", "Install"}});
  // IsCommand is true for the plain text form and false for a run mapping. Type and RunCommand
  // treat both forms alike, so use those to find what is to be run.
  EXPECT_FALSE(run.IsCommand());
  EXPECT_EQ(run.Type(), "run");
  EXPECT_EQ(run.Name(), "Install");
  EXPECT_EQ(run.RunCommand(), "npm ci");
  EXPECT_EQ(run.Inputs(), nullptr);

  // A name that is not text reads as no name instead of raising an error.
  BuildStepItem odd_name = BuildStepItem::Mapping({{"run", "x"}, {"name", 5}});
  EXPECT_EQ(odd_name.Name(), "");

  BuildStepItem typed =
      BuildStepItem::Mapping({{"name", "Sign"}, {"ios-signing", {{"certificate", "c"}}}});
  EXPECT_EQ(typed.Type(), "ios-signing");
  EXPECT_EQ(typed.Name(), "Sign");
  EXPECT_EQ(typed.RunCommand(), std::nullopt);
  ASSERT_NE(typed.Inputs(), nullptr);
  EXPECT_EQ(typed.Inputs()->at("certificate"), "c");

  EXPECT_EQ(BuildStepItem::Mapping({{"name", "x"}}).Type(), "");
}

TEST(BuildStepItem, CommandStringsAndSummary) {
  BuildStepItem signing = Typed("ios-signing", {{"certificate", "c"}});
  std::vector<BuildStepItem> items = {BuildStepItem::Plain(" make "), signing,
                                      BuildStepItem::Mapping({{"run", "ls"}})};
  // Command text is not trimmed: " make " keeps its trailing space and the separator adds its own,
  // hence two spaces before the first &&.
  EXPECT_EQ(CommandSummary(items), " make  && <ios-signing> && ls");
  EXPECT_EQ(CommandSummary({}), "");
  EXPECT_EQ(CommandSummary({Typed("app-store-connect-deploy", Value::object())}),
            "<app-store-connect-deploy>");

  auto commands = CommandStrings(items);
  EXPECT_TRUE(
      FailsPlain(commands, "ios-signing steps run only in Tamso remote builds; use --remote"));
  // Dropping the signing step at index 1 removes what CommandStrings has no text for, so the same
  // call now succeeds.
  items.erase(items.begin() + 1);
  commands = CommandStrings(items);
  ASSERT_TRUE(commands.ok());
  EXPECT_EQ(*commands, (std::vector<std::string>{" make ", "ls"}));
}

TEST(BuildStepItem, JSONForms) {
  EXPECT_EQ(BuildStepItem::Plain("a && b").MarshalJSON().value(), "\"a \\u0026\\u0026 b\"");
  EXPECT_EQ(BuildStepItem::Mapping({{"run", "x"}, {"name", "n"}}).MarshalJSON().value(),
            "{\"name\":\"n\",\"run\":\"x\"}");

  // One item is decoded into repeatedly, so each success must replace what was there: after
  // "make", a JSON null leaves an empty plain command, not the old text.
  BuildStepItem item;
  ASSERT_TRUE(item.UnmarshalJSON("\"make\"").ok());
  EXPECT_EQ(item, BuildStepItem::Plain("make"));
  ASSERT_TRUE(item.UnmarshalJSON("null").ok());
  EXPECT_EQ(item, BuildStepItem::Plain(""));
  ASSERT_TRUE(item.UnmarshalJSON(R"({"ios-signing":{"certificate":"c","n":3,"l":[1]}})").ok());
  ASSERT_TRUE(item.Step.has_value());
  const Value& inputs = item.Step->at("ios-signing");
  // Numbers read from JSON become floats, even the integer 3 and those inside lists. YAMLForms
  // expects a 3 to stay an integer, so the two readers differ.
  EXPECT_TRUE(inputs.at("n").is_number_float());
  EXPECT_TRUE(inputs.at("l")[0].is_number_float());
  EXPECT_TRUE(FailsPlain(item.UnmarshalJSON("5"), "build step must be a string or a mapping"));
  EXPECT_TRUE(
      FailsPlain(item.UnmarshalJSON("[\"a\"]"), "build step must be a string or a mapping"));

  // Inside records, through the codecs.
  auto list = base::json::Decode<std::vector<BuildStepItem>>(R"(["a", {"run": "b"}])");
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(base::json::Encode(*list).value(), R"(["a",{"run":"b"}])");
  EXPECT_FALSE(base::json::Decode<std::vector<BuildStepItem>>("[1]").ok());
}

TEST(BuildStepItem, YAMLForms) {
  auto doc = loadYAMLDocument(
      "s:\n    - make\n    - '7'\n    - run: x\n      name: n\n"
      "    - ios-signing:\n          certificate: c\n          export_options:\n"
      "              upload: true\n              n: 3\n              z: ~\n");
  ASSERT_TRUE(doc.ok());
  const auto& items = doc->root.Find("s")->children;
  BuildStepItem item;
  ASSERT_TRUE(item.UnmarshalYAML(items[0]).ok());
  EXPECT_EQ(item, BuildStepItem::Plain("make"));
  ASSERT_TRUE(item.UnmarshalYAML(items[1]).ok());
  EXPECT_EQ(item, BuildStepItem::Plain("7"));
  ASSERT_TRUE(item.UnmarshalYAML(items[2]).ok());
  EXPECT_EQ(item, BuildStepItem::Mapping({{"run", "x"}, {"name", "n"}}));
  ASSERT_TRUE(item.UnmarshalYAML(items[3]).ok());
  const Value& options = item.Step->at("ios-signing").at("export_options");
  EXPECT_EQ(options.at("upload"), true);
  EXPECT_TRUE(options.at("n").is_number_integer());
  EXPECT_TRUE(options.at("z").is_null());
  // The whole list is passed in place of an item and refused. The item must keep its value through
  // this failure, because the text emitted below is that of the signing step decoded before it.
  EXPECT_TRUE(FailsPlain(item.UnmarshalYAML(*doc->root.Find("s")),
                         "build step must be a string or a mapping"));

  auto text = platform::yaml::Emit(item.MarshalYAML());
  ASSERT_TRUE(text.ok());
  // Keys are sorted, so n comes ahead of upload; it is quoted because YAML 1.1 readers take a bare
  // n for a boolean.
  EXPECT_EQ(*text,
            "ios-signing:\n    certificate: c\n    export_options:\n        \"n\": 3\n"
            "        upload: true\n        z: null\n");
  // Without quotes this command would be read back as a boolean, which is not a valid item.
  EXPECT_EQ(platform::yaml::Emit(BuildStepItem::Plain("true").MarshalYAML()).value(), "\"true\"\n");
}

TEST(BuildStepItem, Clones) {
  std::vector<BuildStepItem> items = {BuildStepItem::Plain("a"),
                                      Typed("ios-signing", {{"certificate", "c"}})};
  auto copy = cloneBuildStepItems(items);
  EXPECT_EQ(copy, items);
  (*copy[1].Step)["ios-signing"]["certificate"] = "changed";
  // A copy that shared its nested inputs with the original would show "changed" here as well.
  EXPECT_EQ(items[1].Step->at("ios-signing").at("certificate"), "c");
  EXPECT_TRUE(cloneBuildStepItems({}).empty());
  EXPECT_EQ(cloneAnyMap(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tamso::config
