// EAS build profiles: loading eas.json, picking and validating simulator
// profiles, the profile flag of a command, and the in-place addition of the
// program's own profile, byte for byte against fixtures.
#include "build/eas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::build {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Binary mode keeps line endings as they are, which the byte comparisons rely on. A file that
// can't be opened yields an empty string, so a missing fixture appears as a failure in the calling
// test.
std::string Fixture(const std::string& name) {
  std::ifstream in(harness::SourceDir() + "/tests/build/testdata/eas/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the route through a real eas.json, so the text is read and parsed as in normal use. The
// result is copied out before the temporary directory goes away.
EASConfig Config(const std::string& json) {
  harness::TempDir dir;
  dir.Write("eas.json", json);
  auto config = LoadEASConfig(dir.path());
  EXPECT_TRUE(config.ok()) << config.error().text();
  // There are two layers to unwrap: the load result and, inside it, an optional that is empty when
  // there is no file. Both failures give an empty config, so the caller can continue.
  return config.ok() && *config ? **config : EASConfig{};
}

TEST(LoadEASConfigTest, MissingUnreadableAndMalformed) {
  harness::TempDir dir;
  // A missing file is a success without a value; callers must check both layers.
  auto none = LoadEASConfig(dir.path());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  dir.Write("eas.json", "{\"build\": ");
  auto broken = LoadEASConfig(dir.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error().text(), ::testing::StartsWith("failed to parse eas.json: "));

  // This is valid JSON with a string where a boolean belongs. It is reported in the same way as
  // broken syntax.
  dir.Write("eas.json", R"({"build": {"dev": {"developmentClient": "yes"}}})");
  EXPECT_THAT(LoadEASConfig(dir.path()).error().text(),
              ::testing::StartsWith("failed to parse eas.json: "));

  harness::TempDir folder;
  // A directory in place of the file exists but can't be read as one, which must be an error and
  // not be taken for a missing file.
  std::filesystem::create_directory(folder.Path("eas.json"));
  auto unreadable = LoadEASConfig(folder.path());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_THAT(unreadable.error().text(), ::testing::StartsWith("failed to read eas.json: "));
}

TEST(LoadEASConfigTest, ReadsOnlyTheKeysThatMatter) {
  // Unknown keys such as cli, env and resourceClass are skipped without error, and a null ios
  // section counts the same as an absent one.
  EASConfig c = Config(R"({
    "cli": {"version": ">= 3"},
    "build": {
      "development": {"developmentClient": true, "distribution": "internal",
                      "ios": {"simulator": true, "resourceClass": "m-medium"}, "env": {"A": "1"}},
      "base": {"ios": {"simulator": true}},
      "inherits": {"extends": "base"},
      "nulls": {"ios": null},
      "device": {"ios": {"simulator": false}}
    }})");
  EXPECT_TRUE(c.IsSimulatorProfile("development"));
  EXPECT_TRUE(c.Build["development"].DevelopmentClient);
  EXPECT_EQ(c.Build["development"].Distribution, "internal");
  EXPECT_FALSE(c.IsSimulatorProfile("inherits"));  // extends is not resolved
  EXPECT_FALSE(c.IsSimulatorProfile("nulls"));
  EXPECT_FALSE(c.IsSimulatorProfile("device"));
  EXPECT_FALSE(c.IsSimulatorProfile("absent"));
  // Names come back in alphabetical order, although development stands first in the file.
  EXPECT_THAT(c.FindSimulatorProfiles(), ElementsAre("base", "development"));
  EXPECT_THAT(EASConfig{}.FindSimulatorProfiles(), IsEmpty());
}

TEST(EASProfilePickTest, DevelopmentAndCIProfiles) {
  struct Case {
    std::string json, dev, ci;
  };
  // The development pick takes development if that is a simulator profile, otherwise
  // development-simulator or one with developmentClient, so b is preferred to a in the fourth row.
  // The CI pick differs: preview goes before development, and a before b. A single simulator
  // profile serves for both, and an empty string means that none fits.
  const Case cases[] = {
      {R"({"build": {"development": {"ios": {"simulator": true}}, "preview": {"ios": {"simulator": true}}}})",
       "development", "preview"},
      {R"({"build": {"development": {}, "development-simulator": {"ios": {"simulator": true}}}})",
       "development-simulator", "development-simulator"},
      {R"({"build": {"development": {}, "sim": {"developmentClient": true, "ios": {"simulator": true}}}})",
       "sim", "sim"},
      {R"({"build": {"a": {"ios": {"simulator": true}}, "b": {"developmentClient": true, "ios": {"simulator": true}}}})",
       "b", "a"},
      {R"({"build": {"production": {}}})", "", ""},
      {R"({"cli": {}})", "", ""},
  };
  for (const Case& c : cases) {
    EASConfig config = Config(c.json);
    EXPECT_EQ(config.FindDevSimulatorProfile(), c.dev) << c.json;
    EXPECT_EQ(config.FindCISimulatorProfile(), c.ci) << c.json;
  }
}

TEST(EASProfileFlagTest, ExtractAndReplace) {
  EXPECT_EQ(ExtractProfileFromCommand("eas build --platform ios --profile   dev-sim --local"),
            "dev-sim");
  // Any whitespace may separate flag and value, and the first of several flags is used.
  EXPECT_EQ(ExtractProfileFromCommand("eas build --profile\tx --profile y"), "x");
  // The form with an equals sign is not recognised, neither here nor when replacing, and so counts
  // as no profile at all.
  EXPECT_EQ(ExtractProfileFromCommand("eas build --profile=development"), "");
  EXPECT_EQ(ExtractProfileFromCommand("eas build --profile"), "");
  EXPECT_EQ(ExtractProfileFromCommand("eas build --profile   "), "");
  // Every occurrence is replaced, and the whitespace between flag and value shrinks to one space.
  EXPECT_EQ(ReplaceProfileInCommand("eas build --profile   development --local --profile\tx",
                                    "tamso-build"),
            "eas build --profile tamso-build --local --profile tamso-build");
  EXPECT_EQ(ReplaceProfileInCommand("eas build --profile=dev", "sim"), "eas build --profile=dev");
  // The new name is inserted literally. Text such as $1 must not be expanded as a group reference.
  EXPECT_EQ(ReplaceProfileInCommand("eas build --profile dev", "$1 \\1"),
            "eas build --profile $1 \\1");
}

TEST(EASValidationTest, VerdictOnTheCommandsProfile) {
  EASConfig config = Config(R"({"build": {
      "development": {"developmentClient": true},
      "sim": {"developmentClient": true, "ios": {"simulator": true}},
      "ci-sim": {"ios": {"simulator": true}}}})");
  const std::string cmd = "npx --yes eas-cli build --platform ios --profile ";

  // Without a config there is nothing to check against, so the verdict is valid, and no profile
  // name is filled in even though the command has one.
  SimulatorValidationResult none_file{.Valid = true, .NoEASConfig = true};
  EXPECT_EQ(ValidateEASSimulatorProfile(std::nullopt, cmd + "development"), none_file);
  EXPECT_EQ(ValidateEASSimulatorProfile(config, "npx eas-cli build --profile=development"),
            SimulatorValidationResult{.Valid = true});
  // A profile missing from the file does not make the command invalid; a separate flag reports it.
  EXPECT_EQ(ValidateEASSimulatorProfile(config, cmd + "missing"),
            (SimulatorValidationResult{
                .Valid = true, .ProfileName = "missing", .ProfileNotFound = true}));
  EXPECT_EQ(ValidateEASSimulatorProfile(config, cmd + "sim"),
            (SimulatorValidationResult{.Valid = true, .ProfileName = "sim"}));
  // Only a profile that exists and is not for the simulator is invalid. The alternatives are all
  // simulator profiles by name, so ci-sim precedes sim even though the development pick below is
  // sim.
  EXPECT_EQ(
      ValidateEASSimulatorProfile(config, cmd + "development"),
      (SimulatorValidationResult{.ProfileName = "development", .Alternatives = {"ci-sim", "sim"}}));
  EXPECT_EQ(config.FindDevSimulatorProfile(), "sim");
  EASConfig only_device = Config(R"({"build": {"production": {}}})");
  // With no simulator profile in the file, the verdict is still invalid but the list of
  // alternatives stays empty.
  EXPECT_EQ(ValidateEASSimulatorProfile(only_device, cmd + "production"),
            (SimulatorValidationResult{.ProfileName = "production"}));
}

TEST(EASPlatformKeyTest, KeysThatNameIOS) {
  // The text ios may stand anywhere in the key, in any case, which is why bios matches too.
  for (const char* key : {"ios", "  iOS ", "ios-simulator", "bios"})
    EXPECT_TRUE(IsIOSPlatformKey(key)) << key;
  for (const char* key : {"android", "", "i-o-s"})
    EXPECT_FALSE(IsIOSPlatformKey(key)) << key;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// directory.
class AddTamsoBuildProfileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.Path("eas.json"); }
  harness::TempDir dir_{"tamso-eas-"};
};

TEST_F(AddTamsoBuildProfileTest, OnlyTheProfileTextChanges) {
  // The three rounds share one directory, so each write must replace the result of the round
  // before.
  for (const char* name : {"indented", "existing", "empty_build"}) {
    dir_.Write("eas.json", Fixture(std::string(name) + ".json"));
    auto st = AddTamsoBuildProfile(dir_.path(), "development");
    ASSERT_TRUE(st.ok()) << name << ": " << st.error().text();
    EXPECT_EQ(dir_.Read("eas.json"), Fixture(std::string(name) + ".expected.json")) << name;
  }
}

TEST_F(AddTamsoBuildProfileTest, TheProfileFollowsTheFilesLayout) {
  struct Case {
    const char* name;
    std::string text, expected;
  };
  // Indentation unit and line ending are taken from the file: with four spaces the new profile
  // stands at column 8 and its keys at 12, and with tabs the CRLF endings are kept. The profile is
  // added after the last entry, with no sorting of zeta and alpha. A file on one line gets compact
  // text without spaces.
  const Case cases[] = {
      {"four spaces",
       "{\n    \"build\": {\n        \"development\": {\n            \"developmentClient\": "
       "true\n        }\n    }\n}\n",
       "{\n    \"build\": {\n        \"development\": {\n            \"developmentClient\": "
       "true\n        },\n        \"tamso-build\": {\n            \"developmentClient\": true,\n"
       "            \"distribution\": \"internal\",\n            \"extends\": \"development\",\n"
       "            \"ios\": {\n                \"simulator\": true\n            }\n        }\n    "
       "}\n}\n"},
      {"tabs and CRLF, keys in the user's order",
       "{\r\n\t\"build\": {\r\n\t\t\"zeta\": {},\r\n\t\t\"alpha\": {}\r\n\t}\r\n}\r\n",
       "{\r\n\t\"build\": {\r\n\t\t\"zeta\": {},\r\n\t\t\"alpha\": {},\r\n\t\t\"tamso-build\": "
       "{\r\n\t\t\t\"developmentClient\": true,\r\n\t\t\t\"distribution\": \"internal\",\r\n"
       "\t\t\t\"extends\": \"development\",\r\n\t\t\t\"ios\": {\r\n\t\t\t\t\"simulator\": "
       "true\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n"},
      {"empty build object over two lines", "{\n  \"build\": {\n  }\n}\n",
       "{\n  \"build\": {\n    \"tamso-build\": {\n      \"developmentClient\": true,\n      "
       "\"distribution\": \"internal\",\n      \"extends\": \"development\",\n      \"ios\": {\n"
       "        \"simulator\": true\n      }\n    }\n  }\n}\n"},
      {"one line stays one line", "{\"build\": {\"development\": {}}}",
       "{\"build\": {\"development\": {},\"tamso-build\":{\"developmentClient\":true,"
       "\"distribution\":\"internal\",\"extends\":\"development\",\"ios\":{\"simulator\":"
       "true}}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("eas.json", c.text);
    auto st = AddTamsoBuildProfile(dir_.path(), "development");
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(dir_.Read("eas.json"), c.expected);
    // Reading the result back shows that the text is not merely as expected but also a config in
    // which the new profile is valid for the simulator.
    auto config = parseEASConfig(dir_.Read("eas.json"));
    ASSERT_TRUE(config.ok()) << config.error().text();
    EXPECT_TRUE(config->IsSimulatorProfile("tamso-build"));
  }
}

TEST_F(AddTamsoBuildProfileTest, ExtendedNameIsWrittenAsJSON) {
  dir_.Write("eas.json", R"({"cli": {"build": {}}, "b\u0075ild": {"x": {}}})");
  ASSERT_TRUE(AddTamsoBuildProfile(dir_.path(), "dev<\"1\">").ok());
  EXPECT_EQ(
      dir_.Read("eas.json"),
      R"({"cli": {"build": {}}, "b\u0075ild": {"x": {},"tamso-build":{"developmentClient":true,"distribution":"internal","extends":"dev\u003c\"1\"\u003e","ios":{"simulator":true}}}})");
}

TEST_F(AddTamsoBuildProfileTest, FailuresLeaveTheFileAsItWas) {
  struct Case {
    std::string text, error;
  };
  // A top-level array is reported as having no build section, whereas a build value of the wrong
  // type has its own message. Cut-off and empty text both count as invalid JSON.
  const Case cases[] = {
      {Fixture("no_build.json"), "eas.json has no build section"},
      {"[1, 2]", "eas.json has no build section"},
      {"{\"build\": {}", "eas.json is not valid JSON"},
      {"", "eas.json is not valid JSON"},
      {"{\"build\": [1]}", "failed to update eas.json: build is not an object"},
  };
  for (const Case& c : cases) {
    dir_.Write("eas.json", c.text);
    auto st = AddTamsoBuildProfile(dir_.path(), "development");
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().text(), c.error);
    // Each failure must be noticed before anything is written, so the old text has to be there
    // byte for byte.
    EXPECT_EQ(dir_.Read("eas.json"), c.text);
  }
  harness::TempDir empty;
  EXPECT_THAT(AddTamsoBuildProfile(empty.path(), "development").error().text(),
              ::testing::StartsWith("failed to read eas.json: open "));
}

TEST_F(AddTamsoBuildProfileTest, NewTextReplacesTheFileWholeAndKeepsItsMode) {
  dir_.Write("eas.json", Fixture("indented.json"));
  // An explicit chmod does not depend on the umask, and 0640 differs from the usual mode of a new
  // file, so a mode that was not carried over would show.
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  // A second name for the old file: an in-place rewrite would change it too.
  std::string old_name = dir_.Path("eas.json.before");
  ASSERT_EQ(::link(Path().c_str(), old_name.c_str()), 0);

  ASSERT_TRUE(AddTamsoBuildProfile(dir_.path(), "development").ok());
  // The second name still leads to the old content, which proves that a new file took over the
  // path.
  EXPECT_EQ(dir_.Read("eas.json.before"), Fixture("indented.json"));
  EXPECT_EQ(dir_.Read("eas.json"), Fixture("indented.expected.json"));
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also contains.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("eas.json", "eas.json.before"));  // no temporary file left
}

TEST_F(AddTamsoBuildProfileTest, LinkedFileIsUpdatedWhereItLives) {
  harness::TempDir shared;
  shared.Write("eas.json", Fixture("empty_build.json"));
  // The link and its target lie in different directories. Replacing the entry at the link's own
  // path would leave a regular file there and the shared file unchanged; the two checks below rule
  // out both.
  std::filesystem::create_symlink(shared.Path("eas.json"), Path());
  ASSERT_TRUE(AddTamsoBuildProfile(dir_.path(), "development").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
  EXPECT_EQ(shared.Read("eas.json"), Fixture("empty_build.expected.json"));
}

}  // namespace
}  // namespace tamso::build
