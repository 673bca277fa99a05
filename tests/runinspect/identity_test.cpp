/*
 * Checks how identity values are found in captured plists. classifyIdentity judges one key path
 * and value, DetectIdentity applies this kind of detection over the captured lines and tracks
 * steps and rotation, and SummaryHighlights picks the fields worth showing. The classification
 * rules are pinned in one table, so a changed rule shows up there under its key path.
 */
#include "runinspect/identity.h"

#include <gtest/gtest.h>

#include "runinspect/report.h"

namespace tamso::runinspect {
namespace {

using base::json::Value;

// One row of the table: the input pair and the expected kind and label. Label is not compared when
// kind is empty.
struct ClassifyCase {
  std::string key_path;
  Value value;
  std::string kind;  // "" when nothing is found
  std::string label;
};

TEST(ClassifyIdentityTest, Table) {
  // An email key needs a value with text before the @ and a dot with text after it; the check is
  // loose, so "a@.b" passes. A bare user_id gives nothing while viewer_user_id does. Paths that
  // look like translation tables are rejected even with a valid address. Role flags need a real
  // boolean, so the string "true" fails, and vendor ids need text, so 5 fails.
  const std::vector<ClassifyCase> cases = {
      {"Profile.userEmail", "ada@example.com", "email", "userEmail"},
      {"Profile.userEmail", "ada", "", ""},
      {"Profile.userEmail", "a@.b", "email", "userEmail"},
      {"Profile.userEmail", "@example.com", "", ""},
      {"Profile.userEmail", "ada@", "", ""},
      {"Profile.userEmail", "ada@example", "", ""},
      {"Profile.userEmail", "ada@example.", "", ""},
      {"user_id", "u1", "", ""},
      {"viewer_user_id", "u1", "user", "viewer_user_id"},
      {"Session.currentUserIds", "u1,u2", "user", "currentUserIds"},
      {"uid", "u1", "user", "uid"},
      {"Me.displayName", "Ada", "username", "displayName"},
      {"activeAccountRef", "acc", "account", "activeAccountRef"},
      {"Billing.accountId", "acc", "account", "accountId"},
      {"ws.workspaceId", "w1", "org", "workspaceId"},
      {"Localizable.strings.email", "ada@example.com", "", ""},
      {"app-i18n.email", "ada@example.com", "", ""},
      {"translations.userName", "Ada", "", ""},
      {"Flags.isAdmin", true, "role", "isAdmin"},
      {"Flags.isAdmin", false, "role", "isAdmin"},
      {"viewerIsSuspended", false, "role", "isSuspended"},
      {"Flags.isAdmin", "true", "", ""},
      {"analytics.segment.anonymousId", "anon", "vendor", "Segment anonymous ID"},
      {"analytics.segment.anonymousId", 5, "", ""},
      {"mp_distinct_id", "", "", ""},
      {"Profile.email", Value(), "", ""},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.key_path + " = " + c.value.dump());
    auto field = classifyIdentity(c.key_path, c.value);
    if (c.kind.empty()) {
      // The streamed kind is evaluated just when the check fails, which is when field holds a
      // value, so the dereference is valid.
      EXPECT_FALSE(field) << field->kind;
      continue;
    }
    ASSERT_TRUE(field);
    EXPECT_EQ(field->kind, c.kind);
    EXPECT_EQ(field->label, c.label);
  }
  // The table does not cover the vendor name, so it is checked here.
  EXPECT_EQ(classifyIdentity("a.segment.anonymousId", "x")->vendor, "Segment");
}

TEST(SummaryHighlightsTest, KeepsIdentityKindsAndTellingRoleFlags) {
  auto field = [](std::string kind, std::string label, Value value) {
    IdentityField f;
    f.kind = std::move(kind);
    f.label = std::move(label);
    f.value = std::move(value);
    return f;
  };
  // A false isAdmin says nothing and is dropped, but false isSuspended and isInvestigating are
  // kept. The isOwner flag is dropped because its value is the text "yes", and vendor ids are left
  // out as a kind. Input order is preserved.
  std::vector<IdentityField> in = {
      field("email", "userEmail", "a@b.c"), field("vendor", "Segment anonymous ID", "x"),
      field("role", "isAdmin", true),       field("role", "isAdmin", false),
      field("role", "isSuspended", false),  field("role", "isInvestigating", false),
      field("role", "isOwner", "yes"),      field("org", "orgId", "o"),
  };
  std::vector<std::string> kept;
  for (const IdentityField& f : SummaryHighlights(in))
    kept.push_back(f.kind + ":" + f.label);
  EXPECT_EQ(kept, (std::vector<std::string>{"email:userEmail", "role:isAdmin", "role:isSuspended",
                                            "role:isInvestigating", "org:orgId"}));
}

// Builds a line with one plist under a fixed path, so two such lines are captures of the same file
// and their values can be compared across steps. The values must be a JSON object.
DeviceStateLine plistAt(std::string step, Value values) {
  DeviceStateLine line;
  line.step_id = std::move(step);
  DeviceStateChange change;
  change.kind = "plist";
  change.values = values.get<base::json::Object>();
  line.changed = std::map<std::string, DeviceStateChange>{{"prefs.plist", change}};
  return line;
}

TEST(DetectIdentityTest, StepsAndRotation) {
  MapIndexer indexer({{"a", 2}, {"b", 5}});
  // The same address at steps 2 and 5 merges into one field spanning both, not two fields.
  auto same = DetectIdentity(
      {plistAt("a", {{"email", "x@y.z"}}), plistAt("b", {{"email", "x@y.z"}})}, indexer, {});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].first_seen_step, 2);
  EXPECT_EQ(same[0].last_seen_step, 5);
  EXPECT_FALSE(same[0].rotated);
  EXPECT_EQ(same[0].source.path, "prefs.plist");
  EXPECT_EQ(same[0].source.key_path, "email");

  // A different value under the same key still gives one field: it takes the later value and is
  // marked rotated.
  auto changed = DetectIdentity(
      {plistAt("a", {{"email", "x@y.z"}}), plistAt("b", {{"email", "w@y.z"}})}, indexer, {});
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].rotated);
  EXPECT_EQ(changed[0].value, "w@y.z");

  // Step b is 5, past the limit of 3, so the new address is not seen and nothing has rotated.
  auto upto =
      DetectIdentity({plistAt("a", {{"email", "x@y.z"}}), plistAt("b", {{"email", "w@y.z"}})},
                     indexer, {.AtStep = 3});
  EXPECT_FALSE(upto[0].rotated);
}

TEST(DetectIdentityHighlightsTest, NoLinesGiveNothing) {
  Report report;
  // The report has a step, so the empty result comes from the missing lines and not from an empty
  // report.
  report.Steps.push_back({"a", 1, "x", "", "", ""});
  EXPECT_TRUE(DetectIdentityHighlights({}, report).empty());
}

}  // namespace
}  // namespace tamso::runinspect
