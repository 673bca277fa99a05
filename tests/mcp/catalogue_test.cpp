// The tool catalogue: the flat profile's listing against its golden file
// (TAMSO_UPDATE_GOLDEN=1 writes it from the listing), and the rules the
// listing keeps in every profile.
#include "mcp/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/json/value.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"
#include "mcp_fixture.h"
#include "support/golden_update.h"
#include "support/tree_paths.h"

namespace tamso::mcp {
namespace {

using harness::TempDir;
using testing::ScopedEnv;

// The path starts at the source directory, so an update run rewrites the file in the source tree
// and a plain run reads that same file.
const std::string kGolden = harness::SourceDir() + "/tests/mcp/testdata/flat_tools.json";

// What a tools/list entry says besides its schemas.
nlohmann::ordered_json withoutSchemas(const base::json::OrderedValue& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Takes either a whole listing object, whose "tools" member is walked, or the bare array of
  // tools itself.
  const base::json::OrderedValue& tools = list.is_object() ? list["tools"] : list;
  for (const auto& tool : tools) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    // The fixed key order and the ordered JSON type keep the dumped text stable from run to run. A
    // key the tool lacks is left out rather than written as null, so a comparison still tells
    // absent from empty.
    for (const char* key : {"name", "title", "description", "annotations", "_meta"}) {
      if (tool.contains(key)) entry[key] = tool[key];
    }
    out.push_back(entry);
  }
  return out;
}

class Catalogue : public ::testing::Test {
 protected:
  // An empty profile adds no WithProfile option, so it covers the server's default. The
  // environment object is a local, so what it sets up covers the construction of the server and is
  // gone once Build returns.
  std::unique_ptr<Server> Build(Profile profile) {
    ScopedEnv env(
        {{"HOME", home_.path()}, {"TAMSO_API_KEY", "key-1"}, {"TAMSO_PROJECT_DIR", home_.path()}});
    std::vector<ServerOption> options;
    if (!profile.empty()) options.push_back(WithProfile(profile));
    auto server = NewServer("1.2.3", false, std::move(options));
    // An ASSERT would not compile in a function that returns a value, so the failure is recorded
    // here and a null pointer is returned. Each caller has to assert on the pointer before using
    // it.
    EXPECT_TRUE(server.ok()) << server.error().text();
    return server.ok() ? std::move(*server) : nullptr;
  }
  // GoogleTest makes a new fixture for each test, so tests don't share this directory. As a member
  // it also outlives the servers, which are locals of the test bodies.
  TempDir home_{"tamso-mcp-catalogue-"};
};

TEST_F(Catalogue, FlatListingMatchesTheGoldenFileWhole) {
  auto server = Build("");
  ASSERT_TRUE(server);
  nlohmann::ordered_json got = withoutSchemas(server->mcpServer().ListTools());
  // An update run writes the file first and then goes through the same comparison, reading back
  // what it wrote. The stream is a temporary, closed at the end of the statement, so the text is
  // on file before it is opened for reading.
  if (harness::UpdatingGoldenFiles()) {
    std::ofstream(kGolden) << got.dump(2) << "\n";
  }
  std::ifstream in(kGolden);
  ASSERT_TRUE(in) << kGolden;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json want = nlohmann::ordered_json::parse(text.str());
  // The sizes must agree before the loop, which indexes the listing by positions taken from the
  // golden file.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Comparing tool by tool as indented text makes a failure show the one entry that differs.
    // Both sides keep their key order, so moving a key or swapping two tools counts as a
    // difference too.
    EXPECT_EQ(got[i].dump(2), want[i].dump(2)) << "tool " << i;
  }
  EXPECT_EQ(got, want);
}

TEST_F(Catalogue, ListingsKeepTheirHintsAndPagesInEveryProfile) {
  for (const Profile& profile : {Profile(""), Profile("core"), Profile("full"), Profile("dev")}) {
    auto server = Build(profile);
    ASSERT_TRUE(server);
    nlohmann::ordered_json tools = withoutSchemas(server->mcpServer().ListTools());
    // Indexing by name lets the checks below ask for single tools without depending on where a
    // profile lists them.
    std::map<std::string, nlohmann::ordered_json> by_name;
    for (const auto& t : tools)
      by_name[t["name"].get<std::string>()] = t;
    for (const auto& [name, t] : by_name) {
      ASSERT_TRUE(t.contains("annotations")) << name;
      // An entry carries its title twice, at the top and inside the annotations, and the two must
      // not drift apart.
      EXPECT_EQ(t["annotations"]["title"], t["title"]) << profile << " " << name;
      EXPECT_FALSE(t["annotations"].contains("idempotentHint")) << name;
      // A missing readOnlyHint counts as false here. For a read-only tool the destructive hint has
      // no meaning in the protocol, so it must be absent altogether, not merely false.
      if (t["annotations"].value("readOnlyHint", false)) {
        EXPECT_FALSE(t["annotations"].contains("destructiveHint")) << profile << " " << name;
      }
      bool has_page = t.contains("_meta");
      std::set<std::string> with_page = {"screenshot", "start_dev_loop"};
      if (profile == "dev") with_page.insert({"interact", "device_validation"});
      // Comparing the two booleans checks both directions: a tool in the set without a page fails,
      // and so does a tool outside the set that has one.
      EXPECT_EQ(has_page, with_page.count(name) > 0) << profile << " " << name;
      if (has_page) {
        EXPECT_EQ(t["_meta"], nlohmann::ordered_json::parse(
                                  R"({"ui":{"resourceUri":"ui://tamso/screenshot.html"}})"));
      }
    }
    for (const char* name : {"setup_status", "auth_status", "get_schema", "hot_reload_status"}) {
      // Not every profile need list these tools. Skipping an absent one also keeps the lookups by
      // index below from inserting an empty entry for it.
      if (!by_name.count(name)) continue;
      nlohmann::json want = {{"title", by_name[name]["title"]}, {"readOnlyHint", true}};
      // The annotations must hold these two keys and nothing more. Going through text turns the
      // ordered value into a plain one, so key order plays no part in the comparison.
      EXPECT_EQ(nlohmann::json::parse(by_name[name]["annotations"].dump()), want)
          << profile << " " << name;
    }
    if (profile == "dev") {
      // Were the tool missing from this profile, the index would yield null values and the
      // expectations would fail rather than crash.
      EXPECT_EQ(by_name["device_validation"]["title"], "Validate Device Outcome");
      EXPECT_EQ(by_name["device_validation"]["annotations"]["readOnlyHint"], true);
      EXPECT_EQ(by_name["device_validation"]["annotations"]["openWorldHint"], true);
    }
  }
}

TEST(CatalogueTables, DestructiveFalseAndOpenWorldAsListed) {
  std::set<std::string> destructive_false, no_open_world;
  for (const ToolSpec& t : deviceTools()) {
    // A hint can be true, false or unset, and an unset one doesn't count as false: a tool enters
    // this set only when its table entry says false outright.
    if (t.destructive == Hint::kFalse) destructive_false.insert(t.name);
    // Read-only tools are passed over, so the second set names the other tools that leave the
    // open-world hint unset.
    if (t.read_only != Hint::kTrue && t.open_world == Hint::kUnset) no_open_world.insert(t.name);
  }
  EXPECT_EQ(destructive_false,
            (std::set<std::string>{"start_device_session", "device_wait", "device_back",
                                   "device_shake", "device_go_home", "device_validation",
                                   "device_extract", "switch_device_session"}));
  EXPECT_EQ(no_open_world, (std::set<std::string>{"device_wait", "switch_device_session"}));
}

TEST(CatalogueTables, CompositeDescriptionsLineUpTheirActions) {
  std::vector<ToolSpec> core = coreCompositeTools();
  ASSERT_EQ(core.size(), 2u);
  // Action names are padded to the longest in their own tool. Here that is create_app with 10
  // characters, so "list" gets 6 spaces of padding before the " - "; renaming the longest action
  // shifts every line.
  EXPECT_EQ(core[1].description,
            "Manage app builds. Use the \"action\" param to select an operation.\n"
            "\n"
            "Actions:\n"
            "  list       - List available build versions. Params: platform\n"
            "  upload     - Upload a build file. Params: file_path (required), app_id (required), "
            "version\n"
            "  create_app - Create a new app. Params: name (required), platform (required)\n"
            "  delete_app - Delete an app. Params: app_id (required)");
  std::vector<ToolSpec> full = fullCompositeTools();
  ASSERT_EQ(full.size(), 6u);
  const ToolSpec& variables = full.back();
  EXPECT_EQ(variables.name, "manage_variables");
  // A find result of 0 means the description begins with this text, so the later actions can
  // change without touching this test. The padding follows the longest action again, 15 characters
  // here against the 9 of list_vars.
  EXPECT_EQ(variables.description.find(
                "Manage a test's variables. Use the \"action\" param to select an operation.\n\n"
                "Test variables are referenced as {{name}} in step descriptions. Environment "
                "variables and launch vars are not managed here; use the device-session "
                "launch_vars inputs instead.\n\nActions:\n  list_vars       - List test "
                "variables. Params: test_name_or_id (required)\n"),
            0u)
      << variables.description;
  EXPECT_NE(core[0].description.find("  list        - List tests from .tamso/config.yaml. No "
                                     "params required.\n"),
            std::string::npos)
      << core[0].description;
  // Names from both groups go into one set, so the check covers the composite tools as a whole and
  // doesn't say which group a tool came from.
  std::set<std::string> open_world;
  for (const auto& group : {core, full})
    for (const ToolSpec& t : group)
      if (t.open_world == Hint::kTrue) open_world.insert(t.name);
  EXPECT_EQ(open_world, (std::set<std::string>{"manage_tests", "manage_builds", "manage_workflows",
                                               "manage_files"}));
}

TEST(CatalogueTables, TheFullProfileHasTheShorterEditorTexts) {
  std::vector<ToolSpec> editor = liveEditorTools();
  // The count is asserted first because the texts are then checked by position, which also fixes
  // the order of the three tools.
  ASSERT_EQ(editor.size(), 3u);
  EXPECT_EQ(editor[0].description,
            "Open a test in the browser editor, optionally with hot reload.");
  EXPECT_EQ(editor[1].description, "Stop the hot reload session (dev server and tunnel).");
  EXPECT_EQ(editor[2].description, "Check if a hot reload session is active and get current URLs.");
}

TEST(CatalogueTables, EachGroupIsBuiltOnce) {
  using group = const std::vector<ToolSpec>& (*)();
  const struct {
    const char* name;
    group list;
  } groups[] = {
      {"device", deviceTools},
      {"dev loop", devLoopTools},
      {"run inspect", runInspectTools},
      {"flat project", flatProjectTools},
      {"core composite", coreCompositeTools},
      {"utility", utilityTools},
      {"full composite", fullCompositeTools},
      {"live editor", liveEditorTools},
      {"dev profile", devProfileTools},
  };
  for (const auto& g : groups) {
    const std::vector<ToolSpec>& first = g.list();
    // Two calls must give the same address, which shows that the table is kept and not built again
    // for each caller.
    EXPECT_EQ(&first, &g.list()) << g.name;
    EXPECT_FALSE(first.empty()) << g.name;
  }
  // Registration order: the first and last of the groups the profiles start with.
  EXPECT_EQ(deviceTools().front().name, "start_device_session");
  EXPECT_EQ(devLoopTools().front().name, "start_dev_loop");
  EXPECT_EQ(devLoopTools().back().name, "stop_dev_loop");
}

TEST(CatalogueTables, KnownProfiles) {
  for (const char* p : {"", "dev", "core", "full"})
    EXPECT_TRUE(isKnownProfile(p)) << p;
  // Names match exactly: another case or a leading blank is refused. The flat profile is asked for
  // with the empty string, so the word "flat" is no profile name.
  for (const char* p : {"Dev", "CORE", "flat", " dev"})
    EXPECT_FALSE(isKnownProfile(p)) << p;
}

}  // namespace
}  // namespace tamso::mcp
