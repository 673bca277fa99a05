// The hub's tag management: the tag list of view 21 with its create and
// delete, and the tag picker of the test detail. Their state, messages,
// commands, keys and drawing. Every tag lives on the service; nothing is
// kept locally.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/term/runtime.h"
#include "platform/term/text_input.h"
#include "tui/test_screens.h"

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct hubModel;

struct TagListMsg {
  std::vector<TagItem> Tags;
  std::optional<base::Error> Err;
};
struct TagCreatedMsg {
  std::string ID;
  std::string Name;
  std::optional<base::Error> Err;
};
struct TagDeletedMsg {
  std::optional<base::Error> Err;
};

struct tagPickerItem {
  std::string Name;
  std::string Color;
  bool Selected = false;
};
struct tagPickerDataMsg {
  std::vector<tagPickerItem> Items;
  std::optional<base::Error> Err;
  // The test the data were loaded for.
  std::string TestID;
};
struct TagsSyncedMsg {
  std::optional<base::Error> Err;
  // The test whose tags were saved.
  std::string TestID;
};

// The state of the tag list and of the test detail's tag picker.
struct tagsState {
  int64_t tagCursor = 0;
  bool tagLoading = false;
  std::vector<TagItem> tagItems;
  bool tagConfirmDelete = false;
  bool tagCreateActive = false;
  platform::term::TextInput tagNameInput;
  // Why the last creation or deletion failed; cleared by the next one that
  // starts or succeeds.
  std::string tagError;
  // The failure of the last load of the list; none after one that succeeded.
  std::optional<base::Error> tagListErr;

  // The picker over the test detail.
  bool tagPickerActive = false;
  bool tagPickerLoading = false;
  std::vector<tagPickerItem> tagPickerItems;
  int64_t tagPickerCursor = 0;
  // The test of the last opening or save; results for another are dropped.
  std::string tagPickerTestID;
  // The rows came from a load of this opening: only then may enter save
  // them (an empty or stale selection would replace the test's tags).
  bool tagPickerLoaded = false;
  // Why the picker's load or save failed.
  std::string tagPickerError;
};

platform::term::Cmd fetchTagsCmd(std::shared_ptr<const api::Families> client);
platform::term::Cmd createTagCmd(std::shared_ptr<const api::Families> client, std::string name,
                                 std::string color);
platform::term::Cmd deleteTagCmd(std::shared_ptr<const api::Families> client, std::string tagID);
platform::term::Cmd fetchTagPickerDataCmd(std::shared_ptr<const api::Families> client,
                                          std::string testID);
// tagNames empty sends tag_names as null.
platform::term::Cmd syncTestTagsCmd(std::shared_ptr<const api::Families> client, std::string testID,
                                    std::vector<std::string> tagNames);

// Opens view 21 and loads its tags.
std::pair<hubModel, platform::term::Cmd> enterTagList(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> handleTagListKey(const hubModel& model,
                                                          const platform::term::KeyMsg& key);
std::pair<hubModel, platform::term::Cmd> handleTagCreateKey(const hubModel& model,
                                                            const platform::term::KeyMsg& key);
// Opens the picker on the open test of the detail and loads its rows.
std::pair<hubModel, platform::term::Cmd> openTagPicker(const hubModel& model);
std::pair<hubModel, platform::term::Cmd> handleTagPickerKeyFromDetail(
    const hubModel& model, const platform::term::KeyMsg& key);
std::string renderTagList(const hubModel& model);
std::string renderTagPickerOverlay(const hubModel& model, int innerW);
// The results of the tag commands (the list's and the test detail's
// picker's) and the spinner's ticks while a tag load or save runs; nothing
// when msg is none of them.
std::optional<std::pair<hubModel, platform::term::Cmd>> updateTagMessage(
    const hubModel& model, const platform::term::Msg& msg);

}  // namespace tamso::tui
