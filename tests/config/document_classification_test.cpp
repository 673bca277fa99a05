/*
 * Checks how a parsed YAML configuration is labelled by the marker keys it holds. Each table entry
 * goes through Classify, which loads the text, classifies the document and folds the outcome into
 * one string, so labels and errors can be compared alike. Marker keys of one kind give that kind's
 * label, markers of both kinds are an error, and a document with no marker falls back to
 * canonical.
 */
#include "config/document_classification.h"

#include <gtest/gtest.h>

#include "config/config_error.h"
#include "config/yaml_document.h"

namespace tamso::config {
namespace {

// Returns the label on success and "stage/code" for a ConfigError. A load failure gets a text of
// its own, so broken YAML in a table entry can't pass for a classification result.
std::string Classify(std::string_view yaml_text) {
  auto doc = loadYAMLDocument(yaml_text);
  if (!doc.ok()) return "load failed: " + doc.error().text();
  auto r = ClassifyConfigDocument(doc->document);
  if (r.ok()) return *r;
  const ConfigError* e = AsConfigError(r.error());
  if (e == nullptr) return "not a ConfigError";
  // A mix of formats concerns the whole document, so the error must carry no path and no line.
  EXPECT_TRUE(e->Path.empty());
  EXPECT_EQ(e->Line, 0);
  return e->Stage + "/" + e->Code;
}

constexpr char kMixed[] = "classification/mixed_config_formats";

// The key alone decides, not its value: "tests: {}" and "defaults: 1" both count as legacy. For
// example, tests plus session gives one marker of each kind and so the mixed error, while
// project.id is no marker and leaves the result to the others.
TEST(ClassifyConfigDocument, Layouts) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"project:\n    id: x\n", "canonical"},
      {"project:\n    id: x\ntests: {}\n", "legacy"},
      {"project:\n    id: x\ntests: {}\nsession: {}\n", kMixed},
      {"other: 1\n", "canonical"},

      {"session:\n", "canonical"},
      {"build:\n    framework: ios\n", "canonical"},
      {"build:\n    profiles: {}\n", "canonical"},
      {"pr_review:\n    build:\n        a: 1\n", "canonical"},
      {"pr_review:\n    build: {}\n", "canonical"},  // no marker at all
      {"pr_review:\n    build: [a]\n", "canonical"},

      {"defaults: 1\n", "legacy"},
      {"hotreload: 1\n", "legacy"},
      {"before_session: 1\n", "legacy"},
      {"auth_bypass: 1\n", "legacy"},
      {"last_synced_at: 1\n", "legacy"},
      {"workflows: 1\n", "legacy"},
      {"build:\n    system: x\n", "legacy"},
      {"build:\n    root: x\n", "legacy"},
      {"build:\n    command: x\n", "legacy"},
      {"build:\n    output: x\n", "legacy"},
      {"build:\n    platforms: x\n", "legacy"},
      {"build:\n    source: x\n", "legacy"},
      {"build:\n    no_build: x\n", "legacy"},
      {"project:\n    name: x\n", "legacy"},
      {"project:\n    org_id: x\n", "legacy"},
      {"pr_review:\n    preset: x\n", "legacy"},
      {"pr_review:\n    skip_drafts: x\n", "legacy"},
      {"pr_review:\n    path_filters: x\n", "legacy"},
      {"pr_review:\n    label_filters: x\n", "legacy"},
      {"pr_review:\n    actions: x\n", "legacy"},
      {"pr_review:\n    builds: x\n", "legacy"},

      // Markers count only inside mappings, and only at their own level.
      {"build: [framework]\n", "canonical"},
      {"build: system\n", "canonical"},
      {"project: name\n", "canonical"},
      {"pr_review: [preset]\n", "canonical"},
      {"nested:\n    tests: {}\n", "canonical"},
      {"build:\n    env:\n        system: x\n", "canonical"},
      {"project:\n    build:\n        framework: x\n", "canonical"},

      {"build:\n    framework: ios\n    command: make\n", kMixed},
      {"session: {}\nproject:\n    name: x\n", kMixed},
      {"pr_review:\n    build: {a: 1}\n    builds: []\n", kMixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Classify(c.text), c.want) << c.text;
  }
}

// A top-level array has no keys to look up, so it must take the no-marker result instead of
// failing.
TEST(ClassifyConfigDocument, NonObjectDocumentIsCanonical) {
  EXPECT_EQ(*ClassifyConfigDocument(nlohmann::json::array()), "canonical");
}

}  // namespace
}  // namespace tamso::config
