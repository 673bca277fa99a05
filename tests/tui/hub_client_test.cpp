// The hub's client: the program hands its one service client as every
// family, and a screen's load reaches only the family it is about, so its
// test fakes that family alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "sync/sync.h"
#include "tui/fakes/fake_apps.h"
#include "tui/fakes/fake_library.h"
#include "tui/fakes/fake_runs.h"
#include "tui/fakes/fake_tags.h"
#include "tui/fakes/fake_workflows.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/library_screens.h"
#include "tui/run_history.h"
#include "tui/tags_state.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

TEST(HubClientTest, TheProgramHandsItsClientAsEveryFamily) {
  auto hub = newServiceHubClient(api::Client("http://127.0.0.1:9", "key"));
  ASSERT_NE(hub->steps, nullptr);
  const api::Client* client = dynamic_cast<const api::Client*>(hub->account);
  ASSERT_NE(client, nullptr);
  struct Family {
    const char* name;
    const api::Client* as_client;
  };
  const std::vector<Family> families = {
      {"tests", dynamic_cast<const api::Client*>(hub->tests)},
      {"tags", dynamic_cast<const api::Client*>(hub->tags)},
      {"runs", dynamic_cast<const api::Client*>(hub->runs)},
      {"workflows", dynamic_cast<const api::Client*>(hub->workflows)},
      {"apps", dynamic_cast<const api::Client*>(hub->apps)},
      {"devices", dynamic_cast<const api::Client*>(hub->devices)},
      {"reports", dynamic_cast<const api::Client*>(hub->reports)},
      {"library", dynamic_cast<const api::Client*>(hub->library)},
      {"variables", dynamic_cast<const api::Client*>(hub->variables)},
      {"testVariables", dynamic_cast<const api::Client*>(hub->testVariables)},
      {"integrations", dynamic_cast<const api::Client*>(hub->integrations)},
  };
  for (const Family& f : families)
    EXPECT_EQ(f.as_client, client) << f.name;
  EXPECT_EQ(client->GetAPIKey(), "key");

  std::optional<sync::ResolverServices> sync_families = syncServicesOf(*hub);
  ASSERT_TRUE(sync_families.has_value());
  EXPECT_EQ(&sync_families->account, hub->account);
  EXPECT_EQ(&sync_families->apps, hub->apps);
  EXPECT_EQ(&sync_families->library, hub->library);
  EXPECT_EQ(&sync_families->tags, hub->tags);
  EXPECT_EQ(&sync_families->testVariables, hub->testVariables);
  EXPECT_EQ(&sync_families->tests, hub->tests);
  EXPECT_EQ(&sync_families->variables, hub->variables);
}

TEST(HubClientTest, TheSyncActionsNeedEveryFamilyTheResolverCalls) {
  auto hub = newServiceHubClient(api::Client("http://127.0.0.1:9", "key"));
  struct Case {
    const char* name;
    std::function<void(HubClient&)> unset;
  };
  const std::vector<Case> cases = {
      {"account", [](HubClient& h) { h.account = nullptr; }},
      {"apps", [](HubClient& h) { h.apps = nullptr; }},
      {"library", [](HubClient& h) { h.library = nullptr; }},
      {"tags", [](HubClient& h) { h.tags = nullptr; }},
      {"testVariables", [](HubClient& h) { h.testVariables = nullptr; }},
      {"tests", [](HubClient& h) { h.tests = nullptr; }},
      {"variables", [](HubClient& h) { h.variables = nullptr; }},
  };
  for (const Case& c : cases) {
    HubClient without = *hub;
    c.unset(without);
    EXPECT_FALSE(syncServicesOf(without).has_value()) << c.name;
  }
  HubClient others_only = *hub;
  others_only.runs = nullptr;
  others_only.workflows = nullptr;
  others_only.devices = nullptr;
  others_only.reports = nullptr;
  others_only.integrations = nullptr;
  EXPECT_TRUE(syncServicesOf(others_only).has_value());
}

// A hub client with only the families a case sets; it does not own them.
std::shared_ptr<const HubClient> Borrowed(const HubClient& hub) {
  return std::shared_ptr<const HubClient>(std::shared_ptr<const HubClient>(), &hub);
}

TEST(HubClientTest, EachScreenLoadReachesOnlyItsOwnFamily) {
  FakeTags tags;
  tags.tags = {api::CLITagResponse{.id = "t1", .name = "smoke"}};
  FakeApps apps;
  FakeWorkflows workflows;
  FakeRuns runs;
  runs.workflow_history["w1"] = api::CLIWorkflowHistoryResponse{};
  FakeLibrary library;
  FakeLibrary variables;
  struct Case {
    const char* name;
    std::function<void(HubClient&)> family;  // the one family the case sets
    std::function<Cmd(std::shared_ptr<const HubClient>)> load;
    const CallLog& log;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"tag list", [&](HubClient& h) { h.tags = &tags; }, fetchTagsCmd, tags, {"ListTags"}},
      {"apps", [&](HubClient& h) { h.apps = &apps; }, fetchAppsCmd, apps, {"ListApps  1 100"}},
      {"workflows",
       [&](HubClient& h) { h.workflows = &workflows; },
       fetchWorkflowBrowseListCmd,
       workflows,
       {"ListWorkflows"}},
      {"workflow runs",
       [&](HubClient& h) { h.runs = &runs; },
       [](std::shared_ptr<const HubClient> c) { return fetchWorkflowHistoryCmd(c, "w1"); },
       runs,
       {"GetWorkflowHistory w1 20 0"}},
      {"modules",
       [&](HubClient& h) { h.library = &library; },
       fetchModulesCmd,
       library,
       {"ListModules"}},
      {"variables",
       [&](HubClient& h) { h.variables = &variables; },
       fetchVariablesCmd,
       variables,
       {"ListGlobalVariables"}},
  };
  for (const Case& c : cases) {
    HubClient hub;
    c.family(hub);
    auto msgs = RunCmd(c.load(Borrowed(hub)));
    EXPECT_EQ(msgs.size(), 1u) << c.name;
    EXPECT_EQ(c.log.Calls(), c.calls) << c.name;
  }

  HubClient only_tags;
  only_tags.tags = &tags;
  auto msgs = RunCmd(fetchTagsCmd(Borrowed(only_tags)));
  const TagListMsg* list = Find<TagListMsg>(msgs);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->Err);
  ASSERT_EQ(list->Tags.size(), 1u);
  EXPECT_EQ(list->Tags[0].Name, "smoke");
}

}  // namespace
}  // namespace tamso::tui
