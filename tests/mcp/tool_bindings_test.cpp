// The join of the tool catalogue with the families' bindings: the program's
// own tables, the check that guards them, and the servers built from them.
#include "mcp/tool_bindings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json/value.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"
#include "mcp_fixture.h"

namespace tamso::mcp {
namespace {

using harness::TempDir;
using testing::ScopedEnv;

// Stands in for a real registration function. The check needs a pointer that is not null, and the
// tests here never call it.
void registersNothing(Server&, protocol::Server&, protocol::ToolDef&) {}

TEST(ToolBindings, EveryCatalogueToolOfEveryProfileHasExactlyOneBinding) {
  std::vector<std::string> problems =
      toolBindingProblems(allToolBindings(), registeredToolsOfEveryProfile());
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST(ToolBindings, ScopesChooseTheProfilesABindingServes) {
  // One expected answer for each profile, where flat is the profile with the empty name.
  struct Case {
    BindingScope scope;
    bool flat, dev, core, full;
  };
  // The last two scopes complement each other: a tool bound once with kDevProfile and once with
  // kOtherProfiles is served exactly once in each of the four profiles.
  for (const Case& c : {Case{BindingScope::kEveryProfile, true, true, true, true},
                        Case{BindingScope::kDevProfile, false, true, false, false},
                        Case{BindingScope::kOtherProfiles, true, false, true, true}}) {
    ToolBinding binding{"t", registersNothing, c.scope};
    EXPECT_EQ(servesProfile(binding, ""), c.flat) << static_cast<int>(c.scope);
    EXPECT_EQ(servesProfile(binding, kProfileDev), c.dev) << static_cast<int>(c.scope);
    EXPECT_EQ(servesProfile(binding, kProfileCore), c.core) << static_cast<int>(c.scope);
    EXPECT_EQ(servesProfile(binding, kProfileFull), c.full) << static_cast<int>(c.scope);
  }
}

TEST(ToolBindings, TheCheckNamesEachToolAndBindingThatDoesNotJoin) {
  // Two small profiles are enough: device_validation is in both, run_test only in the flat one and
  // interact only in dev, so a wrong scope shows up as a missing or a doubled binding.
  const std::vector<ProfileTools> profiles = {
      {"", {"list_tests", "run_test", "device_validation"}},
      {"dev", {"device_validation", "interact"}},
  };
  struct Case {
    const char* what;
    std::vector<ToolBinding> bindings;
    std::vector<std::string> problems;
  };
  // A row without a scope serves every profile. In the third case device_validation is therefore
  // bound once in the flat profile but twice in dev, by the unscoped row and the dev row, and only
  // dev is reported. In the fourth, interact is offered to the flat profile, which does not list
  // it, and is withheld from dev, which does, so both sides are reported.
  const std::vector<Case> cases = {
      {"all join, one tool bound per profile by scope",
       {{"list_tests", registersNothing},
        {"run_test", registersNothing},
        {"device_validation", registersNothing, BindingScope::kOtherProfiles},
        {"device_validation", registersNothing, BindingScope::kDevProfile},
        {"interact", registersNothing, BindingScope::kDevProfile}},
       {}},
      {"a misspelt binding leaves its tool unbound and has no row",
       {{"list_tests", registersNothing},
        {"run_tset", registersNothing},
        {"device_validation", registersNothing},
        {"interact", registersNothing, BindingScope::kDevProfile}},
       {"tool run_test of the flat profile has no binding",
        "binding run_tset has no catalogue row in the profiles it serves"}},
      {"two bindings serve one profile's tool",
       {{"list_tests", registersNothing},
        {"run_test", registersNothing},
        {"device_validation", registersNothing},
        {"device_validation", registersNothing, BindingScope::kDevProfile},
        {"interact", registersNothing, BindingScope::kDevProfile}},
       {"tool device_validation of the dev profile has 2 bindings"}},
      {"a binding scoped away from the only profile that lists its tool",
       {{"list_tests", registersNothing},
        {"run_test", registersNothing},
        {"device_validation", registersNothing},
        {"interact", registersNothing, BindingScope::kOtherProfiles}},
       {"tool interact of the dev profile has no binding",
        "binding interact has no catalogue row in the profiles it serves"}},
      {"a binding without a function",
       {{"list_tests", nullptr},
        {"run_test", registersNothing},
        {"device_validation", registersNothing},
        {"interact", registersNothing, BindingScope::kDevProfile}},
       {"binding list_tests registers nothing"}},
  };
  for (const Case& c : cases) {
    // The vectors are compared in order: problems of tools come before problems of bindings.
    EXPECT_EQ(toolBindingProblems(c.bindings, profiles), c.problems) << c.what;
  }
}

// The key is the pair of name and scope, because one name may be bound again under another scope.
// Overlapping scopes, such as kEveryProfile with kDevProfile, pass here and are left to the join
// check above.
TEST(ToolBindings, NoBindingNameRepeatsWithinItsScope) {
  std::set<std::pair<std::string_view, BindingScope>> seen;
  for (const ToolBinding& binding : allToolBindings()) {
    EXPECT_TRUE(seen.insert({binding.name, binding.scope}).second) << binding.name;
  }
}

class BoundServers : public ::testing::Test {
 protected:
  // The variables are set only while NewServer runs, since env restores them when this method
  // returns. A caller gets null after a failed build and must test for it before use.
  std::unique_ptr<Server> Build(const Profile& profile) {
    ScopedEnv env(
        {{"HOME", home_.path()}, {"TAMSO_API_KEY", "key-1"}, {"TAMSO_PROJECT_DIR", home_.path()}});
    std::vector<ServerOption> options;
    // The flat mode is asked for by leaving the option out, not by passing an empty profile.
    if (!profile.empty()) options.push_back(WithProfile(profile));
    auto server = NewServer("1.2.3", false, std::move(options));
    // An ASSERT cannot be used here because it returns without a value, so the failure is recorded
    // and the next line returns null.
    EXPECT_TRUE(server.ok()) << server.error().text();
    return server.ok() ? std::move(*server) : nullptr;
  }
  TempDir home_{"tamso-mcp-bindings-"};
};

// A set drops order and repeats, so comparisons made with it are about which names exist and
// nothing else.
std::set<std::string> namesOf(const protocol::Server& server) {
  std::set<std::string> names;
  for (const auto& tool : server.ListTools())
    names.insert(tool["name"].get<std::string>());
  return names;
}

// Each registered tool runs a handler of its own: a tool left without one
// would have no typed call and answer that it is not available.
TEST_F(BoundServers, EveryProfileRegistersWhatTheCheckJoinsEachWithItsHandler) {
  for (const ProfileTools& tools : registeredToolsOfEveryProfile()) {
    auto server = Build(tools.profile);
    ASSERT_TRUE(server) << tools.profile;
    // Starts with the listed tools and then gains the flat handlers' names, because the expected
    // names of a profile cover both. Comparing the listed ones alone would miss the project tools
    // that sit behind composite tools.
    std::set<std::string> registered = namesOf(server->mcpServer());
    for (const std::string& name : registered) {
      EXPECT_NE(server->mcpServer().FindTypedCall(name), nullptr) << tools.profile << " " << name;
    }
    // The pointer is null when the server keeps no separate table of flat handlers, and the listed
    // tools are then the whole set.
    if (const protocol::Server* flat = server->flatHandlers()) {
      for (const std::string& name : namesOf(*flat)) {
        EXPECT_NE(flat->FindTypedCall(name), nullptr) << tools.profile << " flat " << name;
        registered.insert(name);
      }
    }
    EXPECT_EQ(registered, std::set<std::string>(tools.names.begin(), tools.names.end()))
        << tools.profile;
  }
}

}  // namespace
}  // namespace tamso::mcp
