// The canonical bytes and hashes of real-looking configurations, against the
// values that golden/canonical_golden.py computes on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json/value.h"
#include "config/canonical_json.h"
#include "config/compile.h"
#include "config/normalize.h"
#include "platform/proc/proc.h"
#include "support/tree_paths.h"

namespace tamso::config {
namespace {

using base::json::Value;

// Initialised before main runs, because it is a namespace-scope string built by a function call.
const std::string kGoldenDir = harness::SourceDir() + "/tests/config/golden";
// Each name selects name.golden.json in the golden directory; the golden file itself names the
// configuration it was made from.
const char* const kFixtures[] = {"ios_native", "android_native", "react_native", "expo", "flutter"};

// Opened in binary so that the bytes reach the hash unchanged. A file that can't be opened yields
// an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class GoldenHashes : public ::testing::TestWithParam<const char*> {};

// Goes from the smallest piece to the largest: authored form, recipes, profiles, project, review
// policy. Canonical text is compared next to the hashes, so a mismatch shows which bytes differ
// and not just that two digests do.
TEST_P(GoldenHashes, MatchTheReference) {
  const std::string name = GetParam();
  auto golden = base::json::Parse(ReadFile(kGoldenDir + "/" + name + ".golden.json"));
  ASSERT_TRUE(golden.ok()) << name;
  const Value& g = *golden;
  const std::string bytes = ReadFile(kGoldenDir + "/" + g.at("fixture").get<std::string>());
  // The context comes from the golden file, so both sides compute from the same project root and
  // execution directory.
  CompilationContext context{g.at("repository_relative_project_root").get<std::string>(),
                             g.at("execution_directory").get<std::string>()};

  auto authored = ParseAuthoredConfig(bytes);
  ASSERT_TRUE(authored.ok()) << authored.error().text();
  EXPECT_EQ(encodeCanonicalAuthoredConfig(*authored).value(), g.at("authored_canonical"));

  auto aggregate = CompileConfigBytes(bytes, context);
  ASSERT_TRUE(aggregate.ok()) << aggregate.error().text();

  // The golden recipes form one flat list across all profiles, so this index is not reset per
  // profile. With two configurations in the first profile and one in the second, they use entries
  // 0, 1 and then 2.
  size_t recipe = 0;
  // Fatal, because the loops below index the golden profiles by the aggregate's position.
  ASSERT_EQ(aggregate->Profiles.size(), g.at("profiles").size());
  for (size_t i = 0; i < aggregate->Profiles.size(); ++i) {
    const NormalizedBuildProfile& profile = aggregate->Profiles[i];
    const Value& gp = g.at("profiles")[i];
    EXPECT_EQ(profile.Name, gp.at("name"));
    EXPECT_EQ(profile.BuildProfileHash, gp.at("build_profile_hash")) << profile.Name;
    for (const NormalizedPlatformConfiguration& c : profile.Configurations) {
      // Stops before indexing past the golden list when compilation yields more recipes than
      // expected.
      ASSERT_LT(recipe, g.at("recipes").size());
      const Value& gr = g.at("recipes")[recipe++];
      EXPECT_EQ(profile.Name, gr.at("profile"));
      EXPECT_EQ(c.Platform, gr.at("platform"));
      EXPECT_EQ(CanonicalTamsoJSON(c.Recipe).value(), gr.at("canonical"))
          << profile.Name << " " << c.Platform;
      EXPECT_EQ(c.BuildDefinitionHash, gr.at("build_definition_hash"));
    }
  }
  // The other direction: golden recipes that no compiled configuration consumed would otherwise go
  // unnoticed.
  EXPECT_EQ(recipe, g.at("recipes").size());

  auto projection = ProjectHashProjection(*aggregate);
  ASSERT_TRUE(projection.ok());
  for (size_t i = 0; i < aggregate->Profiles.size(); ++i) {
    // A profile's canonical text covers only its configurations array, not its name.
    EXPECT_EQ(CanonicalTamsoJSON((*projection)["profiles"][i]["configurations"]).value(),
              g.at("profiles")[i].at("canonical"));
  }
  EXPECT_EQ(CanonicalTamsoJSON(*projection).value(), g.at("project").at("canonical"));
  EXPECT_EQ(aggregate->ProjectConfigurationHash, g.at("project").at("project_configuration_hash"));

  // A null golden entry means that the fixture has no review policy, and then the aggregate must
  // not invent one.
  if (g.at("review_policy").is_null()) {
    EXPECT_FALSE(aggregate->ReviewPolicy.has_value());
  } else {
    ASSERT_TRUE(aggregate->ReviewPolicy.has_value());
    auto review = reviewPolicyProjection(*aggregate->ReviewPolicy);
    ASSERT_TRUE(review.ok());
    EXPECT_EQ(CanonicalTamsoJSON(*review).value(), g.at("review_policy").at("canonical"));
    EXPECT_EQ(aggregate->ReviewPolicy->ReviewPolicyHash,
              g.at("review_policy").at("review_policy_hash"));
  }
}

// No name generator is given, so gtest numbers the cases by position: 0 is ios_native, 4 is
// flutter. Reordering kFixtures renumbers them.
INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenHashes, ::testing::ValuesIn(kFixtures));

// The committed golden files are what the reference script writes today.
TEST(GoldenHashes, ReferenceIsUpToDate) {
  const std::string python = "/usr/bin/python3";
  // Without the interpreter the test is skipped, since that says nothing about the golden files.
  if (std::ifstream(python).fail()) GTEST_SKIP() << "no " << python;
  // Probes for the yaml module first, so that a missing module leads to a skip and any later
  // failure of the script counts as a real one.
  auto probe = platform::proc::Run(base::Background(),
                                   platform::proc::MakeCommand({python, "-c", "import yaml"}));
  if (!probe.ok() || !probe->success()) GTEST_SKIP() << "python3-yaml is not installed";
  auto run = platform::proc::Run(
      base::Background(), platform::proc::MakeCommand({python, kGoldenDir + "/canonical_golden.py",
                                                       "--check", kGoldenDir}));
  // Two separate outcomes: the process could not be run at all, or it ran and reported failure, in
  // which case its stderr explains why.
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_TRUE(run->success()) << run->stderr_text;
}

}  // namespace
}  // namespace tamso::config
