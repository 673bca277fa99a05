// The hub's create-test wizard: a name, a platform and an app with builds,
// a review, the create request and the choice to open the web editor.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/apps.h"
#include "base/error.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "platform/term/text_input.h"

namespace tamso::config {
struct ProjectContext;
}  // namespace tamso::config

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct HubServices;

enum createStep : int {
  stepName = 0,
  stepPlatform = 1,
  stepApp = 2,
  stepConfirm = 3,
  stepCreating = 4,
  stepDone = 5,
};

enum createDoneAction : int {
  createDoneNone = 0,
  createDoneOpenEditor = 1,
  createDoneBackToDashboard = 2,
  createDoneManageApps = 3,
};

// The answer of the wizard's app load.
struct CreateTestAppsMsg {
  std::vector<api::App> Apps;
  std::optional<base::Error> Err;
};

struct TestCreatedMsg {
  std::string TestID;
  std::string TestName;
  std::string Platform;
  std::optional<base::Error> Err;
};

struct createModel {
  createStep step = stepName;
  platform::term::TextInput nameInput;
  int64_t platformCursor = 0;
  std::vector<std::string> platforms = {"android", "ios"};
  int64_t appCursor = 0;
  std::vector<api::App> apps;
  bool appsLoading = false;
  bool noEligibleApps = false;
  bool devMode = false;
  std::shared_ptr<const api::Families> client;
  std::shared_ptr<const config::ProjectContext> project;
  bool creating = false;
  platform::term::Spinner spinner;
  std::optional<base::Error> err;
  int64_t width = 0;
  int64_t height = 0;
  std::string createdID;
  bool done = false;
  createDoneAction doneAction = createDoneNone;
  int64_t doneCursor = 0;
  bool showEditorURL = false;

  explicit createModel(platform::term::Spinner s) : spinner(std::move(s)) {}

  platform::term::Cmd Init();
  std::pair<createModel, platform::term::Cmd> Update(const platform::term::Msg& msg) const;
  // Whether msg is the wizard's: a key, a new window size, a tick of its
  // spinner or the answer of its app load or its create request.
  bool Takes(const platform::term::Msg& msg) const;
  std::string View() const;

  std::pair<createModel, platform::term::Cmd> handleKey(const platform::term::KeyMsg& key) const;
  std::string selectedPlatform() const;
  std::optional<api::App> selectedApp() const;
  std::string editorURL() const;
};

createModel newCreateModel(bool devMode, std::shared_ptr<const api::Families> client,
                           std::shared_ptr<const config::ProjectContext> project, int64_t width,
                           int64_t height);
// The wizard on the project of the working directory.
base::Result<createModel> newCurrentProjectCreateModel(const HubServices& services, bool devMode,
                                                       std::shared_ptr<const api::Families> client,
                                                       int64_t width, int64_t height);

platform::term::Cmd fetchCreateAppsCmd(std::shared_ptr<const api::Families> client,
                                       std::string platform);
platform::term::Cmd createTestCmd(std::shared_ptr<const api::Families> client, std::string name,
                                  std::string platform, std::string appID);
// The detail line of an app's build stream.
std::string formatCreateAppDetails(const api::App& app);
base::Error createdTestRefreshError(const std::optional<base::Error>& existing,
                                    std::string_view testName, std::string_view reason);

}  // namespace tamso::tui
