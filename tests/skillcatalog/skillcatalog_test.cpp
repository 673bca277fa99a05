// The catalogue of skills and the embedded package tree.
#include "skillcatalog/skillcatalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamso::skillcatalog {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> NamesOf(const std::vector<Skill>& skills) {
  std::vector<std::string> out;
  for (const Skill& s : skills)
    out.push_back(s.Name);
  return out;
}

TEST(SkillCatalog, NamesAndThePublicList) {
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "tamso-cli");
  EXPECT_EQ(names.back(), "tamso-mcp-dev-loop");
  EXPECT_EQ(NamesOf(All()), names);
  EXPECT_THAT(NamesOf(Public()), ElementsAre("tamso-cli-dev-loop", "tamso-cli-tovra",
                                             "tamso-cli-create", "tamso-cli-auth-bypass"));
  std::vector<std::string> aliases = AuthBypassLeafAliases();
  EXPECT_THAT(aliases,
              ElementsAre("tamso-cli-auth-bypass-expo", "tamso-cli-auth-bypass-react-native",
                          "tamso-cli-auth-bypass-ios", "tamso-cli-auth-bypass-android",
                          "tamso-cli-auth-bypass-flutter"));
  aliases.clear();
  EXPECT_EQ(AuthBypassLeafAliases().size(), 5u);
}

TEST(SkillCatalog, GetTrimsAndResolvesAliases) {
  EXPECT_EQ(Get("  tamso-cli \t")->Name, "tamso-cli");
  EXPECT_FALSE(Get("TAMSO-CLI"));
  EXPECT_FALSE(Get("tamso"));
  EXPECT_EQ(Get("tamso-cli-auth-bypass-ios")->Name, "tamso-cli-auth-bypass");
  EXPECT_EQ(Get(" tamso-cli-auth-bypass-flutter ")->Name, "tamso-cli-auth-bypass");
  EXPECT_EQ(canonicalSkillName("tamso-cli-auth-bypass-expo"), "tamso-cli-auth-bypass");
  EXPECT_EQ(canonicalSkillName("tamso-cli"), "tamso-cli");
  EXPECT_THAT(NamesOf(skillsByName({"tamso-mcp", "nope", "tamso-cli"})),
              ElementsAre("tamso-mcp", "tamso-cli"));
  EXPECT_TRUE(skillsByName({}).empty());
}

TEST(SkillPackages, FilesOfEachPackage) {
  for (const Skill& skill : All()) {
    auto files = skill.Files();
    ASSERT_TRUE(files.ok()) << skill.Name;
    ASSERT_GE(files->size(), 2u) << skill.Name;
    EXPECT_EQ((*files)[0].Path, "SKILL.md") << skill.Name;
    EXPECT_EQ((*files)[1].Path, "agents/openai.yaml") << skill.Name;
    EXPECT_EQ((*files)[0].Content, skill.Content) << skill.Name;
    for (const skills::File& f : *files)
      EXPECT_EQ(f.Mode, 0644u) << skill.Name << " " << f.Path;
    std::string front = "---\nname: " + skill.Name + "\ndescription: ";
    EXPECT_THAT(skill.Content, StartsWith(front)) << skill.Name;
    bool hidden = skill.Name == "tamso-cli-tovra-review" || skill.Name == "tamso-cli-auth-bypass";
    EXPECT_EQ(skill.Content.find("\ndisable-model-invocation: true\n---\n") != std::string::npos,
              hidden)
        << skill.Name;
    EXPECT_THAT((*files)[1].Content, HasSubstr(hidden ? "allow_implicit_invocation: false"
                                                      : "allow_implicit_invocation: true"))
        << skill.Name;
  }
  auto cli = skills::Files("tamso-cli");
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(cli->size(), 2u);
  auto bypass = skills::Files("tamso-cli-auth-bypass");
  ASSERT_TRUE(bypass.ok());
  std::vector<std::string> paths;
  for (const skills::File& f : *bypass)
    paths.push_back(f.Path);
  EXPECT_THAT(paths, ElementsAre("SKILL.md", "agents/openai.yaml", "references/android.md",
                                 "references/expo.md", "references/flutter.md", "references/ios.md",
                                 "references/react-native.md"));
  EXPECT_EQ(Get("tamso-mcp")->Content, skills::TamsoMCPContent);
  EXPECT_EQ(Get("tamso-cli-optimize-tests")->Content, skills::TamsoCLIOptimizeContent);
}

TEST(SkillPackages, OnlyExactPackageNames) {
  for (const char* name : {"tamso-cli-auth-bypass-ios", " tamso-cli", "TAMSO-CLI", ""}) {
    auto files = skills::Files(name);
    ASSERT_FALSE(files.ok()) << name;
    EXPECT_EQ(files.error().text(), std::string("unknown skill package \"") + name + "\"");
  }
}

}  // namespace
}  // namespace tamso::skillcatalog
