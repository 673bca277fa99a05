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
#include "api/workflows.h"
#include "support/fake_service.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/library.h"
#include "tui/library_screens.h"
#include "tui/run_history.h"
#include "tui/tags_state.h"
#include "tui/tui.h"
#include "tui/workflow_settings.h"
#include "tui/workflows_state.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// A family's address, cast down to api::Client, is the address of the object that serves it.
// Comparing those addresses shows that one object stands behind them all; equal copies would not
// pass.
TEST(HubClientTest, TheProgramHandsItsClientOfTheTokenAsEveryFamily) {
  std::shared_ptr<const api::Families> families =
      DefaultHubServices()->newClient(api::Credential{"key"}, false);
  ASSERT_NE(families, nullptr);
  // The cast gives null when another class serves the account family, so the pointer is asserted
  // before it is read. It then serves as the yardstick for the other families.
  const auto* client = dynamic_cast<const api::Client*>(&families->account);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetAPIKey(), "key");
  struct Family {
    const char* name;
    const api::Client* as_client;
  };
  // A family served by another class casts to null here. Since client is known not to be null,
  // such an entry fails the comparison below under its own name.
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
  // A load that answers with a message of another type must not pass for one that succeeded, so a
  // missing message gets a text of its own instead of the "" that means no error.
  if (msg == nullptr) return "no message";
  return msg->Err ? msg->Err->text() : "";
}

TEST(HubClientTest, EachScreenLoadReachesOnlyItsOwnFamily) {
  struct Case {
    const char* name;
    // Calling a family's accessor is what fakes it, so a bare f.apps() is enough when the load
    // needs no stored data.
    std::function<void(HubFamilies&)> fake;  // the one family the case fakes
    std::function<Cmd(std::shared_ptr<const api::Families>)> load;
    std::function<std::string(const std::vector<term::Msg>&)> error;
    // The expected log, one string for each request: the method's name, then its arguments, parted
    // by spaces. An empty argument leaves two spaces in a row, as in "ListApps  1 100".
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
       {"ListAllWorkflows 200"}},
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
    // Fresh families for each case keep the fakes and the call log of one case from covering up
    // what the next one reaches.
    HubFamilies families;
    c.fake(families);
    auto msgs = RunCmd(c.load(families));
    EXPECT_EQ(msgs.size(), 1u) << c.name;
    // A call to an unfaked family is not logged, so a load that strays shows up here, as the error
    // of its message. The log below then pins what was asked of the faked family.
    EXPECT_EQ(c.error(msgs), "") << c.name;
    EXPECT_EQ(families.Calls(), c.calls) << c.name;
  }

  // The table checks only errors and requests. This part follows the data too: the name in the
  // faked response must come out as the Name of the listed tag.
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
  // The refused call leaves no trace in the log, so an empty log alone does not prove that a
  // screen asked for nothing.
  EXPECT_TRUE(families.Calls().empty());
}

// The hub's writes through the program's client, against a service that
// answers 200 and closes the connection half way through the body: each
// write's message is its failure, never that of a write that was done
// (which would reload the list or close the editor as if saved).
TEST(HubClientTest, AWriteWhoseAnswerIsCutShortFails) {
  harness::FakeService svc;
  // The pattern takes every method and every path under /api/v1/, so each write meets the cut
  // answer whichever endpoint it uses.
  svc.On("*", "/api/v1/{rest...}",
         harness::Reply::Truncated(R"({"success":true,"message":"deleted"})", 5, 200,
                                   "application/json"));
  // A real client is used instead of fakes because the failure arises while the answer is being
  // read, which a faked family would skip.
  std::shared_ptr<const api::Families> families = api::ShareFamilies(api::Client(svc.url(), "key"));
  api::Workflow workflow;
  workflow.id = "w1";
  workflow.override_location = true;
  workflow.location_config = base::json::Object{{"latitude", 52.5}, {"longitude", 13.4}};
  struct Case {
    const char* name;
    // Building the table sends nothing: a command does its work when RunCmd calls it. That is why
    // the log can be cleared just before each write and still hold all of its requests.
    Cmd write;
    std::function<std::vector<std::optional<base::Error>>(const std::vector<term::Msg>&)> errors;
  };
  // The argument is passed only for its type. The returned function collects the Err of each
  // message of that type and skips the others, since any_cast on a pointer gives null on a
  // mismatch. A write that succeeded adds an empty optional, so the length counts answers, not
  // failures.
  auto errorsOf = [](auto tag) {
    using T = decltype(tag);
    return [](const std::vector<term::Msg>& msgs) {
      std::vector<std::optional<base::Error>> errors;
      for (const term::Msg& msg : msgs) {
        if (const T* m = std::any_cast<T>(&msg)) errors.push_back(m->Err);
      }
      return errors;
    };
  };
  const std::vector<Case> cases = {
      {"tag delete", deleteTagCmd(families, "t1"), errorsOf(TagDeletedMsg{})},
      {"script delete", deleteScriptCmd(families, "s1"), errorsOf(ScriptDeletedMsg{})},
      {"file delete", deleteFileCmd(families, "f1"), errorsOf(FileDeletedMsg{})},
      {"global variable delete",
       deleteVariableCmd(families, "00000000-0000-4000-8000-000000000001"),
       errorsOf(VariableDeletedMsg{})},
      {"launch variable delete", deleteLaunchVarCmd(families, "lv1"),
       errorsOf(LaunchVarDeletedMsg{})},
      {"workflow tests save", saveWorkflowSettingsCmd(families, "w1", {"t1", "t2"}),
       errorsOf(WorkflowSettingsSavedMsg{})},
      {"workflow overrides save", saveWorkflowOverridesCmd(families, "w1", workflow),
       errorsOf(WorkflowSettingsSavedMsg{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared by all cases, so without this the request count below would include
    // the writes of earlier cases.
    svc.ClearLog();
    const std::vector<std::optional<base::Error>> errors = c.errors(RunCmd(c.write));
    ASSERT_EQ(errors.size(), 1u) << "one answer of the write";
    // An empty optional means the write reported success. The assertion also guards the reads of
    // errors[0] that follow.
    ASSERT_TRUE(errors[0].has_value()) << "the write was taken as done\n" << svc.Describe();
    EXPECT_NE(errors[0]->text().find("the connection closed before the service's whole answer "
                                     "arrived, so the request may or may not have taken effect"),
              std::string::npos)
        << errors[0]->text();
    // The service may have carried out the write before the connection closed, so sending it again
    // could do it twice. One request shows that there was no retry and no follow-up step.
    EXPECT_EQ(svc.Requests().size(), 1u) << "the write ends at its first cut answer\n"
                                         << svc.Describe();
  }
}

}  // namespace
}  // namespace tamso::tui
