// The hub's families: the program hands its one service client as every
// family, and a screen's load reaches only the family it is about, so its
// test fakes that family alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/families.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/library_screens.h"
#include "tui/run_history.h"
#include "tui/tags_state.h"
#include "tui/tui.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

TEST(HubClientTest, TheProgramHandsItsClientOfTheTokenAsEveryFamily) {
  std::shared_ptr<const api::Families> families = DefaultHubServices()->newClient("key", false);
  ASSERT_NE(families, nullptr);
  const auto* client = dynamic_cast<const api::Client*>(&families->account);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetAPIKey(), "key");
  struct Family {
    const char* name;
    const api::Client* as_client;
  };
  const std::vector<Family> all = {
      {"annotations", dynamic_cast<const api::Client*>(&families->annotations)},
      {"apps", dynamic_cast<const api::Client*>(&families->apps)},
      {"computers", dynamic_cast<const api::Client*>(&families->computers)},
      {"devices", dynamic_cast<const api::Client*>(&families->devices)},
      {"explorations", dynamic_cast<const api::Client*>(&families->explorations)},
      {"graph", dynamic_cast<const api::Client*>(&families->graph)},
      {"hotReload", dynamic_cast<const api::Client*>(&families->hotReload)},
      {"integrations", dynamic_cast<const api::Client*>(&families->integrations)},
      {"library", dynamic_cast<const api::Client*>(&families->library)},
      {"projects", dynamic_cast<const api::Client*>(&families->projects)},
      {"remoteBuilds", dynamic_cast<const api::Client*>(&families->remoteBuilds)},
      {"reports", dynamic_cast<const api::Client*>(&families->reports)},
      {"runs", dynamic_cast<const api::Client*>(&families->runs)},
      {"tags", dynamic_cast<const api::Client*>(&families->tags)},
      {"testVariables", dynamic_cast<const api::Client*>(&families->testVariables)},
      {"tests", dynamic_cast<const api::Client*>(&families->tests)},
      {"trace", dynamic_cast<const api::Client*>(&families->trace)},
      {"transfers", dynamic_cast<const api::Client*>(&families->transfers)},
      {"variables", dynamic_cast<const api::Client*>(&families->variables)},
      {"workflows", dynamic_cast<const api::Client*>(&families->workflows)},
  };
  for (const Family& f : all)
    EXPECT_EQ(f.as_client, client) << f.name;
}

// The error of the first message of type T, "" for none; "no message" when
// there is no such message.
template <typename T>
std::string ErrorOf(const std::vector<term::Msg>& msgs) {
  const T* msg = Find<T>(msgs);
  if (msg == nullptr) return "no message";
  return msg->Err ? msg->Err->text() : "";
}

TEST(HubClientTest, EachScreenLoadReachesOnlyItsOwnFamily) {
  struct Case {
    const char* name;
    std::function<void(HubFamilies&)> fake;  // the one family the case fakes
    std::function<Cmd(std::shared_ptr<const api::Families>)> load;
    std::function<std::string(const std::vector<term::Msg>&)> error;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"tag list",
       [](HubFamilies& f) { f.tags().tags = {api::CLITagResponse{.id = "t1", .name = "smoke"}}; },
       fetchTagsCmd,
       ErrorOf<TagListMsg>,
       {"ListTags"}},
      {"apps",
       [](HubFamilies& f) { f.apps(); },
       fetchAppsCmd,
       ErrorOf<AppListMsg>,
       {"ListApps  1 100"}},
      {"workflows",
       [](HubFamilies& f) { f.workflows(); },
       fetchWorkflowBrowseListCmd,
       ErrorOf<WorkflowBrowseListMsg>,
       {"ListWorkflows"}},
      {"workflow runs",
       [](HubFamilies& f) { f.runs().workflow_history["w1"] = api::CLIWorkflowHistoryResponse{}; },
       [](std::shared_ptr<const api::Families> c) { return fetchWorkflowHistoryCmd(c, "w1"); },
       ErrorOf<WorkflowHistoryMsg>,
       {"GetWorkflowHistory w1 20 0"}},
      {"modules",
       [](HubFamilies& f) { f.library(); },
       fetchModulesCmd,
       ErrorOf<ModuleListMsg>,
       {"ListModules"}},
      {"variables",
       [](HubFamilies& f) { f.library(); },
       fetchVariablesCmd,
       ErrorOf<VariableListMsg>,
       {"ListGlobalVariables"}},
  };
  for (const Case& c : cases) {
    HubFamilies families;
    c.fake(families);
    auto msgs = RunCmd(c.load(families));
    EXPECT_EQ(msgs.size(), 1u) << c.name;
    EXPECT_EQ(c.error(msgs), "") << c.name;
    EXPECT_EQ(families.Calls(), c.calls) << c.name;
  }

  HubFamilies only_tags;
  only_tags.tags().tags = {api::CLITagResponse{.id = "t1", .name = "smoke"}};
  auto msgs = RunCmd(fetchTagsCmd(only_tags));
  const TagListMsg* list = Find<TagListMsg>(msgs);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->Err);
  ASSERT_EQ(list->Tags.size(), 1u);
  EXPECT_EQ(list->Tags[0].Name, "smoke");
}

// A family a test leaves out fails each call by its name, and the hub shows
// that failure.
TEST(HubClientTest, AnUnfakedFamilyFailsByName) {
  HubFamilies families;
  auto msgs = RunCmd(fetchTagsCmd(families));
  EXPECT_EQ(ErrorOf<TagListMsg>(msgs), "TagsService.ListTags is not faked");
  EXPECT_TRUE(families.Calls().empty());
}

}  // namespace
}  // namespace tamso::tui
