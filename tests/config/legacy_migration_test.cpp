/*
 * Runs the whole legacy migration, from raw bytes to canonical YAML, and compares what comes out
 * with recorded answers and with an independent YAML reader. The fixture loop reads an input file,
 * migrates it, flattens the result to JSON through Describe and compares that with a golden file.
 * Output that succeeds is then fed back through the strict parser, a second migration and PyYAML.
 * The other tests build small documents inline to pin the size and encoding checks, the choice of
 * project id, the lookup rounds and the drop-and-retry steps. The fixture test needs a python3
 * that can import yaml; without one it fails instead of skipping.
 */
#include "config/legacy_migration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "config/authored_config.h"
#include "config/config_test_support.h"
#include "config/legacy_migration_steps.h"
#include "config/legacy_test_support.h"
#include "config/legacy_translation.h"
#include "config/normalize.h"
#include "config/yaml_document.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::config {
namespace {

namespace fs = std::filesystem;
using Json = base::json::Value;
using testing::CodesAt;
using testing::LegacyDoc;

const fs::path kFixtures = fs::path(harness::SourceDir()) / "tests/config/testdata/legacy";
// Has to differ from testing::kProjectID, or the ProjectIDs cases could not tell whether the
// file's id or the generated one was chosen.
constexpr char kGenerated[] = "11111111-2222-4333-8444-555555555555";

// A file that cannot be opened gives an empty string, not an error, so a mistyped fixture name
// shows up later, as a migration of empty input or as JSON text that cannot be parsed.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The system interpreter comes first, so a python3 found earlier on PATH, which may lack the yaml
// module, is used only when the fixed path is not executable.
std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The document as PyYAML reads it, as JSON.
std::optional<Json> ReadWithPyYAML(const std::string& text) {
  harness::TempDir tmp("tamso-legacy-");
  fs::path dir = tmp.path();
  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before the command below opens it; a named stream would need an explicit close.
  std::ofstream(dir / "doc.yaml", std::ios::binary) << text;
  // safe_load builds plain values, but it turns an unquoted date into a Python date object, which
  // json.dump refuses. A document with such a value therefore ends as nullopt, not as a text that
  // differs.
  std::ofstream(dir / "read.py") << "import json, sys, yaml\n"
                                    "with open(sys.argv[1], 'rb') as f:\n"
                                    "    json.dump(yaml.safe_load(f), sys.stdout)\n";
  std::string cmd = Python() + " " + (dir / "read.py").string() + " " +
                    (dir / "doc.yaml").string() + " > " + (dir / "out.json").string();
  // A nonzero status covers a missing interpreter, a missing yaml module, a parse error and a
  // value JSON cannot hold. The callers assert on the optional, so all of these fail the test.
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  return Json::parse(ReadFile(dir / "out.json"));
}

// One fixture: the input file, the call, and the golden answer in
// <name>.golden.json: "error" (stage, code, path), or "already_canonical",
// "records" (code, dotted path, disposition), "aliases" and "canonical" (the
// output as the strict loader reads it).
struct Fixture {
  // Stem of the golden file, and of the input file too, except for the one row that borrows the
  // input of app_names.
  std::string name;
  // Platform, then app name, then id. Unset means that no lookup was made, so names are asked for;
  // a set but empty table means that the lookup was made and found nothing.
  std::optional<std::map<std::string, std::map<std::string, std::string>>> apps;
  // Workflow name to id, with the same difference between unset and empty.
  std::optional<std::map<std::string, std::string>> workflows;
  // Handed over as GeneratedProjectID; empty stands for a caller that offers none.
  std::string generated_id;
  // The file's anchors and merge keys are compared with PyYAML's reading.
  bool compare_with_pyyaml = false;
};

// In the app_names_empty_table row the nested braces make a table that is set but empty, where
// plain {} leaves it unset. That row turns the PyYAML comparison off because its input is
// app_names.yaml, which the row above already compares.
const Fixture kFixtureTable[] = {
    {"canonical", {}, {}, "", true},
    {"no_markers", {}, {}, "", true},
    {"legacy_full", {}, {}, "", false},
    {"legacy_anchors", {}, {}, "", true},
    {"mixed_session", {}, {}, "", true},
    {"mixed_invalid_build", {}, {}, "", true},
    {"app_names", {}, {}, "", true},
    {"app_names_empty_table", {{}}, {}, "", false},
    {"build_dropped", {}, {}, "", true},
    {"legacy_review",
     std::map<std::string, std::map<std::string, std::string>>{
         {"ios", {{"Shop", "5F0E4A3B2C1D4E5F8A9B0C1D2E3F4A5B"}}}},
     std::map<std::string, std::string>{{"smoke", "c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f"}}, "",
     true},
    {"hostile_tagged", {}, {}, "", false},
    {"hostile_duplicate", {}, {}, "", false},
    {"hostile_key", {}, {}, "", false},
    {"hostile_laughs", {}, {}, "", false},
    {"hostile_list_root", {}, {}, "", false},
    {"hostile_values", {}, {}, kGenerated, false},
};

// Gives an object with either the single key "error" or the four result keys, so a golden file
// also pins which of the two outcomes happened. A record is an array of four with the message
// last, so a change of wording alone breaks a golden answer.
Json Describe(const base::Result<LegacyConfigMigrationResult>& got) {
  Json out = Json::object();
  if (!got.ok()) {
    const ConfigError* e = AsConfigError(got.error());
    // An error that is no ConfigError is written as its bare text. The golden file would then hold
    // a string where it normally holds an object.
    out["error"] = e == nullptr ? Json(got.error().text())
                                : Json{{"stage", e->Stage}, {"code", e->Code}, {"path", e->Path}};
    return out;
  }
  out["already_canonical"] = got->AlreadyCanonical;
  out["records"] = Json::array();
  for (const auto& r : got->Omissions)
    out["records"].push_back({r.Code, joinLegacyPath(r.Path), r.Disposition, r.Message});
  out["aliases"] = Json::array();
  for (const auto& a : got->TestAliases)
    out["aliases"].push_back({a.Alias, a.RemoteID});
  // Loading the written bytes again, instead of dumping the result's own tree, makes the golden
  // answer cover the YAML writer too. A load failure becomes a text value, so it appears in the
  // printed difference.
  auto strict = loadYAMLDocument(got->CanonicalBytes);
  out["canonical"] = strict.ok() ? strict->document : Json("strict load failed");
  return out;
}

// A wrong golden answer is an EXPECT, so the loop goes on to the next fixture. The ASSERT checks
// leave the whole test, and the fixtures after the failing one are then not run.
TEST(LegacyMigration, FixturesGiveTheirGoldenAnswers) {
  for (const Fixture& f : kFixtureTable) {
    SCOPED_TRACE(f.name);
    // Two rows share one input but have separate golden files, which shows what an empty table
    // changes against no table at all.
    std::string input_name = f.name == "app_names_empty_table" ? "app_names" : f.name;
    std::string data = ReadFile(kFixtures / (input_name + ".yaml"));
    LegacyConfigMigrationInput input;
    input.Data = data;
    input.GeneratedProjectID = f.generated_id;
    input.LegacyAppIDsByPlatformAndName = f.apps;
    input.LegacyWorkflowIDsByName = f.workflows;
    auto got = MigrateLegacyConfigBytes(input);
    Json want = Json::parse(ReadFile(kFixtures / (f.name + ".golden.json")));
    Json have = Describe(got);
    EXPECT_EQ(have, want) << have.dump(2);

    if (got.ok()) {
      // The output is canonical: the strict parser takes it, and a second
      // migration passes it through unchanged.
      auto parsed = ParseAuthoredConfig(got->CanonicalBytes);
      // Has to be an ASSERT, because the next lines dereference parsed.
      ASSERT_TRUE(parsed.ok()) << parsed.error().text();
      EXPECT_EQ(*parsed, got->Authored);
      EXPECT_EQ(got->ProjectID, parsed->Project.ID);
      ASSERT_NE(got->Aggregate, nullptr);
      EXPECT_EQ(got->Aggregate->ProjectID, got->ProjectID);
      // The second input carries the bytes alone, with no ids and no lookup tables, so success
      // also shows that canonical output needs none of them.
      LegacyConfigMigrationInput again;
      again.Data = got->CanonicalBytes;
      auto second = MigrateLegacyConfigBytes(again);
      ASSERT_TRUE(second.ok()) << second.error().text();
      EXPECT_TRUE(second->AlreadyCanonical);
      EXPECT_EQ(second->CanonicalBytes, got->CanonicalBytes);
      // A common reader reads the written text as the strict loader does.
      auto theirs = ReadWithPyYAML(got->CanonicalBytes);
      ASSERT_TRUE(theirs.has_value());
      EXPECT_EQ(*theirs, loadYAMLDocument(got->CanonicalBytes)->document);
    }
    // Runs whether or not the migration succeeded. app_names without a table stops at a lookup
    // request, yet its input is still compared. What is checked here is the legacy reader, not the
    // migration.
    if (f.compare_with_pyyaml) {
      auto theirs = ReadWithPyYAML(data);
      ASSERT_TRUE(theirs.has_value());
      EXPECT_EQ(*theirs, LegacyDoc(data));
    }
  }
}

// The first input is a valid line of 23 bytes followed by MaxConfigBytes brackets, so it exceeds
// the limit by 23 bytes. Both refusals carry an empty path, since they concern the text as a whole
// and no key has been read yet.
TEST(LegacyMigration, InputOverTheLimitIsRefusedBeforeParsing) {
  LegacyConfigMigrationInput input;
  // Not YAML at all past the limit: only the size can refuse it.
  input.Data = "defaults: {timeout: 1}\n" + std::string(MaxConfigBytes, '[');
  EXPECT_TRUE(
      testing::FailsWith(MigrateLegacyConfigBytes(input), {"read", "config_too_large", {}, ""}));
  // The byte 0xff occurs nowhere in valid UTF-8. This input is short, so it passes the size check
  // and reaches the encoding check, which reports the same "read" stage.
  input.Data = "defaults: {timeout: 1}\nx: \xff\n";
  EXPECT_TRUE(
      testing::FailsWith(MigrateLegacyConfigBytes(input), {"read", "invalid_utf8", {}, ""}));
}

// Pins the order of choice: the explicit id, then the file's, then the generated one. A bad
// explicit id is an error even if the file has a good one, while a bad id in the file gives way to
// the generated id.
TEST(LegacyMigration, ProjectIDs) {
  const std::string legacy =
      "defaults: {timeout: 60}\nproject: {id: " + std::string(testing::kProjectID) + "}\n";
  struct Case {
    std::string name;
    std::string data;
    std::string explicit_id;
    std::string generated_id;
    std::string want_id;  // empty: fails with code
    std::string want_code;
  };
  // Explicit ids may come in braces, in upper case or without hyphens, and end up in lower case
  // with hyphens. The file's id gets less leeway: with a blank on either side it is passed over,
  // so the row with kGenerated yields kGenerated and the row without it fails.
  const Case cases[] = {
      {"explicit in braces", legacy, "{0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5F}", "",
       "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5f", ""},
      {"explicit upper case", legacy, "0B4C9F5E8F6A4C539D7E3F1A2B3C4D5F", "",
       "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5f", ""},
      {"explicit invalid beats a valid file id", legacy, "nope", "", "",
       "explicit_project_id_invalid"},
      {"the file's id", legacy, "", kGenerated, testing::kProjectID, ""},
      {"padded id passes sanitising but is not used",
       "defaults: {}\nproject: {id: ' " + std::string(testing::kProjectID) + " '}\n", "",
       kGenerated, kGenerated, ""},
      {"padded id and no generated id",
       "defaults: {}\nproject: {id: ' " + std::string(testing::kProjectID) + " '}\n", "", "", "",
       "generated_project_id_required"},
      {"invalid id and no generated id", "defaults: {}\nproject: {id: x}\n", "", "", "",
       "generated_project_id_required"},
      {"invalid generated id", "defaults: {}\n", "", "zzz", "", "generated_project_id_invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyConfigMigrationInput input;
    input.Data = c.data;
    input.ExplicitProjectID = c.explicit_id;
    input.GeneratedProjectID = c.generated_id;
    auto got = MigrateLegacyConfigBytes(input);
    // Failures are pinned on project.id even where the bad value came from the explicit or the
    // generated id and not from the document.
    if (c.want_id.empty()) {
      EXPECT_TRUE(
          testing::FailsWith(got, {"legacy_translation", c.want_code, {"project", "id"}, ""}));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(got->ProjectID, c.want_id);
    }
  }
}

// The caller's side of the protocol: call, read the wanted names from the error, look them up, and
// call again with the full input plus a table. Apps are settled first, so a document with both
// kinds of names can take two rounds.
TEST(LegacyMigration, TheLookupProtocol) {
  std::string data = ReadFile(kFixtures / "app_names.yaml");
  LegacyConfigMigrationInput input;
  input.Data = data;
  auto first = MigrateLegacyConfigBytes(input);
  ASSERT_FALSE(first.ok());
  // The same error can be read in two ways: as the full list of lookups, or as a plain ConfigError
  // whose path is that of the first lookup.
  const auto* apps = base::As<LegacyAppLookupsRequired>(first.error());
  ASSERT_NE(apps, nullptr);
  ASSERT_EQ(apps->Lookups.size(), 2u);
  EXPECT_EQ(
      apps->Lookups[0],
      (LegacyAppLookup{"android", "Shop Android", {"pr_review", "builds", "android", "app"}}));
  EXPECT_EQ(apps->Lookups[1],
            (LegacyAppLookup{"ios", "Shop iOS", {"pr_review", "builds", "ios", "app"}}));
  EXPECT_EQ(AsConfigError(first.error())->Path, apps->Lookups[0].Path);

  input.LegacyAppIDsByPlatformAndName = std::map<std::string, std::map<std::string, std::string>>{
      {"ios", {{"Shop iOS", testing::kAppID}}}, {"android", {{"Shop Android", testing::kAppID2}}}};
  auto second = MigrateLegacyConfigBytes(input);
  ASSERT_TRUE(second.ok()) << second.error().text();
  // Records keep the path in the legacy document, although the resolved id ends up in the
  // "pr-review" build profile, as the next check shows.
  EXPECT_EQ(CodesAt(second->Omissions),
            (std::vector<std::string>{"legacy_app_reference_resolved@pr_review.builds.android.app",
                                      "legacy_app_reference_resolved@pr_review.builds.ios.app"}));
  const auto& review = second->Authored.Build->Profiles.at("pr-review");
  EXPECT_EQ(review.IOS->AppID, std::optional<std::string>(testing::kAppID));

  // A review that is off is not searched for app names.
  input.LegacyAppIDsByPlatformAndName.reset();
  // Shop is not a UUID and the table has just been reset, so a search of this section would end in
  // a lookup request. The build section gives the disabled review the one profile it has to refer
  // to.
  input.Data =
      "pr_review: {enabled: false, builds: {ios: {app: Shop}}}\n"
      "build: {system: ios, platforms: {ios: {command: make}}}\n"
      "project: {id: " +
      std::string(testing::kProjectID) + "}\n";
  auto off = MigrateLegacyConfigBytes(input);
  ASSERT_TRUE(off.ok()) << off.error().text();

  // Workflow names are asked for once the apps are settled.
  input.Data =
      "pr_review: {actions: {workflows: [nightly]}}\n"
      "build: {system: ios, platforms: {ios: {command: make}}}\n"
      "project: {id: " +
      std::string(testing::kProjectID) + "}\n";
  // The app table is still unset here. It is not asked for, because this document names no app,
  // and the call gets as far as the workflow names.
  auto wf = MigrateLegacyConfigBytes(input);
  ASSERT_FALSE(wf.ok());
  ASSERT_NE(base::As<LegacyWorkflowLookupsRequired>(wf.error()), nullptr);
  input.LegacyWorkflowIDsByName =
      std::map<std::string, std::string>{{"nightly", testing::kWorkflowID}};
  auto resolved = MigrateLegacyConfigBytes(input);
  ASSERT_TRUE(resolved.ok()) << resolved.error().text();
  EXPECT_EQ(resolved->Authored.PRReview->WorkflowIDs,
            std::vector<std::string>({testing::kWorkflowID}));
}

TEST(LegacyMigration, BuildPartRetriesDropOnlyTheBlamedValue) {
  LegacyTree doc =
      LegacyDoc(std::string("project: {id: ") + testing::kProjectID +
                "}\nbuild: {system: ios, platforms: {x: {command: a}, ios: {command: b}}}\n");
  LegacyChanges changes;
  // The first attempt fails on x, which names no platform. That recipe is removed and recorded,
  // and the second attempt succeeds with ios alone, whose bare key becomes the "development"
  // profile.
  LegacyTree translated = translateLegacyConfigBestEffort(doc, changes);
  EXPECT_EQ(CodesAt(changes),
            (std::vector<std::string>{"legacy_platform_ambiguous@build.platforms.x"}));
  // The sanitiser uses the same code with a different message, so the text tells which step
  // dropped the recipe.
  EXPECT_EQ(changes[0].Message, "the legacy value is not representable and was omitted");
  EXPECT_TRUE(translated["build"]["profiles"].contains("development"));

  // A path that does not exist drops the whole section.
  LegacyTree review_doc = LegacyDoc("pr_review: {enabled: true}\n");
  LegacyChanges more;
  // The document has pr_review but no builds under it, so there is nothing at the blamed path to
  // remove and the enclosing section goes. The record still names the blamed path, not the
  // section.
  EXPECT_TRUE(dropLegacyTranslationFailure(
      review_doc, legacyTranslationError("legacy_review_build_missing", {"pr_review", "builds"}),
      more));
  EXPECT_FALSE(review_doc.contains("pr_review"));
  EXPECT_EQ(CodesAt(more),
            (std::vector<std::string>{"legacy_review_build_missing@pr_review.builds"}));
  // A plain error carries no path, so nothing can be dropped. The false result tells the caller
  // that a retry would fail in the same way, and no record is added.
  EXPECT_FALSE(dropLegacyTranslationFailure(review_doc, base::Error("plain"), more));
  EXPECT_EQ(more.size(), 1u);
}

TEST(LegacyMigration, ABuildThatNeverTranslatesIsOmittedAfterTheReview) {
  // Seventeen recipes the translation refuses, one per attempt.
  std::string yaml = std::string("project: {id: ") + testing::kProjectID +
                     "}\npr_review: {enabled: false}\nbuild:\n  system: ios\n  platforms:\n";
  for (int i = 0; i < 17; ++i)
    yaml += "    web" + std::to_string(i) + ": {command: x}\n";
  LegacyChanges changes;
  LegacyTree translated = translateLegacyConfigBestEffort(LegacyDoc(yaml), changes);
  // Sixteen recipes are dropped one by one as records 0 to 15. One bad recipe is still left, so
  // the review goes as record 16 and the whole build as record 17.
  ASSERT_EQ(changes.size(), 18u);
  EXPECT_EQ(changes[16].Code, "legacy_review_unrepresentable");
  EXPECT_EQ(changes[16].Message, "the legacy review policy was omitted");
  EXPECT_EQ(changes[17].Code, "legacy_build_unrepresentable");
  EXPECT_EQ(changes[17].Path, LegacyPath{"build"});
  EXPECT_EQ(changes[17].Message, "the legacy build configuration was omitted");
  EXPECT_FALSE(translated.contains("build"));
  EXPECT_FALSE(translated.contains("pr_review"));
  // The input has no session section, so this one is written by the translation, and it outlives
  // the loss of the other two sections.
  EXPECT_TRUE(translated.contains("session"));
}

TEST(LegacyMigration, MergingMixedCanonicalValues) {
  LegacyChanges changes;
  Json translated = Json::parse(R"({"a":1,"b":{"c":2,"d":3},"e":null})");
  Json authored = Json::parse(R"({"b":{"c":5,"f":6},"e":7,"g":8})");
  // The authored side wins. c is 2 against 5, so 5 stays and is recorded under the given prefix as
  // session.b.c. e is null on the translated side, so 7 replaces it without a record. a and d,
  // found on one side only, are kept, and f and g are added.
  Json merged = mergeMixedCanonicalValue(&translated, authored, {"session"}, changes);
  EXPECT_EQ(merged, Json::parse(R"({"a":1,"b":{"c":5,"d":3,"f":6},"e":7,"g":8})"));
  EXPECT_EQ(CodesAt(changes),
            (std::vector<std::string>{"mixed_canonical_key_preserved@session.b.c"}));
}

}  // namespace
}  // namespace tamso::config
