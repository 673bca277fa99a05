// The hub's create-app wizard (view 9): a name, a platform, a review, the
// create request and the choice to upload a first build now or later.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "platform/term/text_input.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct hubModel;

enum appCreateStep : int {
  appStepName = 0,
  appStepPlatform = 1,
  appStepConfirm = 2,
  appStepCreating = 3,
  appStepDone = 4,
};

// The answer of the create request.
struct AppCreatedMsg {
  std::string AppID;
  std::string AppName;
  std::string Platform;
  std::optional<base::Error> Err;
};

struct createAppModel {
  appCreateStep step = appStepName;
  platform::term::TextInput nameInput;
  int64_t platformCursor = 0;
  std::vector<std::string> platforms = {"android", "ios"};
  std::shared_ptr<const api::Families> client;
  bool creating = false;
  // Turns only while the request is under way.
  platform::term::Spinner spinner;
  // The last validation or request error.
  std::optional<base::Error> err;
  int64_t width = 0;
  int64_t height = 0;
  std::string createdID;
  std::string createdName;
  // A choice was made on the done step; uploadNow when it was to upload.
  bool done = false;
  bool uploadNow = false;
  int64_t doneCursor = 0;

  explicit createAppModel(platform::term::Spinner s) : spinner(std::move(s)) {}

  platform::term::Cmd Init();
  std::pair<createAppModel, platform::term::Cmd> Update(const platform::term::Msg& msg) const;
  // Whether msg is the wizard's: a key, a new window size, a tick of its
  // spinner or the answer of its create request.
  bool Takes(const platform::term::Msg& msg) const;
  std::string View() const;

  std::pair<createAppModel, platform::term::Cmd> handleKey(const platform::term::KeyMsg& key) const;
  std::pair<createAppModel, platform::term::Cmd> handleNameKey(
      const platform::term::KeyMsg& key) const;
  std::pair<createAppModel, platform::term::Cmd> handlePlatformKey(
      const platform::term::KeyMsg& key) const;
  std::pair<createAppModel, platform::term::Cmd> handleConfirmKey(
      const platform::term::KeyMsg& key) const;
  // The platform under the cursor ("" when the cursor is off the list).
  std::string selectedPlatform() const;
};

// A wizard at the name step, its input focused; client may be null.
createAppModel newCreateAppModel(std::shared_ptr<const api::Families> client, int64_t width,
                                 int64_t height);

// Creates the app within 15 seconds; answers AppCreatedMsg.
platform::term::Cmd createAppAPICmd(std::shared_ptr<const api::Families> client, std::string name,
                                    std::string platform);

// The app list's c: a new wizard in view 9, the list left as it is.
std::pair<hubModel, platform::term::Cmd> openCreateApp(const hubModel& m);

}  // namespace tamso::tui
