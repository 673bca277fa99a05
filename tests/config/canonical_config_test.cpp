/*
 * Checks the writing of configurations in their stored form and the comparison of two texts by
 * meaning. MarshalCanonicalConfig checks the contract, writes block YAML and turns to compact JSON
 * when that is too long; both forms are fed back through ParseAuthoredConfig to show that the
 * content survives. CompareConfigSemantics compiles two texts, and the tests keep its two results
 * apart, the hashes and the Equal flag.
 */
#include "config/canonical_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/authored_config.h"
#include "config/normalize.h"
#include "config/yaml_document.h"
#include "config_test_support.h"

namespace tamso::config {
namespace {

using namespace tamso::config::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The same identifiers as kProjectID and kAppID in another spelling: upper case, and braces as
// well for the app. The writer is expected to bring both back to the stored form.
constexpr char kUpperProjectID[] = "0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E";
constexpr char kUpperAppID[] = "{5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B}";

// A document whose review prompt spans `lines` lines.
std::string ReviewDoc(size_t lines) {
  std::string prompt;
  for (size_t i = 0; i < lines; ++i)
    prompt += "x\n";
  AuthoredConfig c = ParseAuthoredConfig(Doc("pr_review:\n"
                                             "    build:\n"
                                             "        kind: ci_upload_to_tamso\n"
                                             "        app_ids:\n"
                                             "            ios: " +
                                             std::string(kAppID) +
                                             "\n"
                                             "    strict_ci_check:\n"
                                             "        build: true\n"))
                         .value();
  // The prompt is set on the parsed record and the result is encoded as JSON, which
  // ParseAuthoredConfig accepts as YAML. Long prompts thus reach the tests without first being
  // laid out as block text.
  c.PRReview->ProofOfChanges = AuthoredProofOfChanges{.SystemPrompt = prompt};
  return base::json::Encode(c).value();
}

TEST(MarshalCanonicalConfig, BlockYAMLWithStoredIdentifiers) {
  AuthoredConfig c;
  c.Project.ID = kUpperProjectID;
  c.Session = AuthoredSession{.IdleTimeoutSeconds = 900};
  auto text = MarshalCanonicalConfig(c);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, std::string("project:\n    id: \"") + kProjectID +
                       "\"\nsession:\n    idle_timeout_seconds: 900\n");

  // Identifiers deeper in the record are stored in lower case too.
  auto full =
      ParseAuthoredConfig(Doc("build:\n"
                              "    framework: ios\n"
                              "    env:\n"
                              "        Z: last\n"
                              "        A: first\n"
                              "    profiles:\n"
                              "        release:\n"
                              "            ios:\n"
                              "                build_commands: [make]\n"));
  ASSERT_TRUE(full.ok()) << full.error().text();
  // Set after parsing, so the upper-case value reaches the writer as it stands.
  full->Build->Profiles["release"].IOS->AppID = kUpperAppID;
  text = MarshalCanonicalConfig(*full);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_THAT(*text, HasSubstr(std::string("app_id: \"") + kAppID + "\""));
  EXPECT_THAT(*text, HasSubstr("        A: first\n        Z: last\n"));
  auto back = ParseAuthoredConfig(*text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Writing the parsed text again must give the same bytes; otherwise a load and save would alter
  // an unchanged configuration.
  EXPECT_EQ(MarshalCanonicalConfig(*back).value(), *text);
}

TEST(MarshalCanonicalConfig, ContractsAreCheckedFirst) {
  AuthoredConfig c;
  c.Project.ID = kProjectID;
  // cobol is not an accepted framework, and this record was never parsed, so the writer itself has
  // to catch it.
  c.Build = AuthoredBuild{.Framework = "cobol"};
  auto text = MarshalCanonicalConfig(c);
  ASSERT_FALSE(text.ok());
  ASSERT_NE(AsConfigError(text.error()), nullptr) << text.error().text();
  EXPECT_EQ(AsConfigError(text.error())->Stage, "contract");
}

TEST(MarshalCanonicalConfig, TheCompactFormWhenBlockTextIsTooLarge) {
  // Each prompt line costs 14 bytes as a literal block but 2 in JSON.
  AuthoredConfig c = ParseAuthoredConfig(ReviewDoc(120000)).value();
  // 120000 lines at 14 bytes are 1,680,000 bytes as a block, which is over the limit, so the text
  // has to begin with the brace of the compact form.
  auto text = MarshalCanonicalConfig(c);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_THAT(*text, StartsWith("{"));
  EXPECT_LE(text->size(), MaxConfigBytes);
  auto back = ParseAuthoredConfig(*text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->PRReview->ProofOfChanges->SystemPrompt, c.PRReview->ProofOfChanges->SystemPrompt);
  EXPECT_EQ(marshalCompactConfig(*back).value(), *text);

  // Small records stay block text; the compact form still parses.
  AuthoredConfig small = ParseAuthoredConfig(ReviewDoc(3)).value();
  EXPECT_THAT(MarshalCanonicalConfig(small).value(), StartsWith("project:\n"));
  auto small_back = ParseAuthoredConfig(marshalCompactConfig(small).value());
  ASSERT_TRUE(small_back.ok()) << small_back.error().text();
  EXPECT_EQ(small_back->PRReview->ProofOfChanges->SystemPrompt,
            small.PRReview->ProofOfChanges->SystemPrompt);
}

TEST(MarshalCanonicalConfig, EvenTheCompactFormMayBeTooLarge) {
  AuthoredConfig c = ParseAuthoredConfig(ReviewDoc(3)).value();
  // The prompt alone uses up the limit, so the keys and quotes around it push either form over.
  c.PRReview->ProofOfChanges->SystemPrompt = std::string(MaxConfigBytes, 'p');
  EXPECT_TRUE(FailsWith(marshalCompactConfig(c), {"read", "config_too_large", {}, ""}));
  EXPECT_TRUE(FailsWith(MarshalCanonicalConfig(c), {"read", "config_too_large", {}, ""}));
}

TEST(CompareConfigSemantics, MeaningNotLayout) {
  const CompilationContext ctx;
  const std::string base =
      Doc("session:\n    idle_timeout_seconds: 900\n    auth_bypass:\n"
          "        deep_link: \"myapp://login\"\n");
  // The same content with its keys in another order, flow style, other quotes, a comment and an
  // upper-case project id; none of this may count as a difference.
  const std::string relaid = std::string(
                                 "# the same, written otherwise\nsession: {auth_bypass: "
                                 "{deep_link: 'myapp://login'}, idle_timeout_seconds: 900}\n"
                                 "project: {id: ") +
                             kUpperProjectID + "}\n";
  auto same = CompareConfigSemantics(base, relaid, ctx);
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_TRUE(same->Equal);
  EXPECT_EQ(same->LeftHash, same->RightHash);
  // 64 hexadecimal digits, the length of a SHA-256.
  EXPECT_EQ(same->LeftHash.size(), 64u);

  auto changed =
      CompareConfigSemantics(base, Doc("session:\n    idle_timeout_seconds: 901\n"), ctx);
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_FALSE(changed->Equal);
  EXPECT_NE(changed->LeftHash, changed->RightHash);

  // Another project with the same content: the hashes agree, the texts do not.
  std::string other = base;
  // 36 is the length of a UUID with its hyphens, so the id is swapped in place and the rest of the
  // text stays as it was.
  other.replace(other.find(kProjectID), 36, "11111111-2222-4333-8444-555555555555");
  auto moved = CompareConfigSemantics(base, other, ctx);
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  // The hashes leave out the project id, so equal hashes alone do not mean equal configurations;
  // Equal has to be read for that.
  EXPECT_FALSE(moved->Equal);
  EXPECT_EQ(moved->LeftHash, moved->RightHash);

  // The left text is compiled first; its failure is the answer.
  auto broken = CompareConfigSemantics("project: [", "also: [", ctx);
  ASSERT_FALSE(broken.ok());
  ASSERT_NE(AsConfigError(broken.error()), nullptr);
  EXPECT_EQ(AsConfigError(broken.error())->Stage, "yaml_syntax");
  // A failure on the right is an error too, not an answer of unequal.
  auto right_broken = CompareConfigSemantics(base, "project: [", ctx);
  ASSERT_FALSE(right_broken.ok());
}

}  // namespace
}  // namespace tamso::config
