// The tag list (view 21) and the test detail's tag picker: their commands,
// the results of those commands, their keys and their drawing.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "api/tags_service.h"
#include "base/text.h"
#include "platform/term/width.h"
#include "tui/device_app_screens.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

namespace {

constexpr std::chrono::seconds kTagCallTimeout{10};

bool tagsSpinning(const hubModel& m) {
  return m.tagsView.tagLoading || m.tagsView.tagPickerLoading;
}

// Starts the spinner's ticks with a tag load (a second chain of ticks dies
// out by itself).
std::pair<hubModel, Cmd> tagsWithSpinner(std::pair<hubModel, Cmd> result) {
  if (!tagsSpinning(result.first) || !result.second) return result;
  Cmd tick = result.first.spinner.Tick();
  result.second = term::Batch({std::move(result.second), std::move(tick)});
  return result;
}

// Loads the list again, when there is a client to load it with.
Cmd reloadTags(hubModel& m) {
  if (!m.client) return Cmd();
  m.tagsView.tagLoading = true;
  return fetchTagsCmd(m.client);
}

std::string tagFailureText(std::string_view what, const base::Error& err) {
  return std::string(what) + ": " + failureText(err);
}

std::string tagErrorLine(const std::string& text, int64_t width) {
  return errorLines(text, failureWindow(width));
}

// A description longer than 24 bytes cut to its whole characters within 23
// and "…".
std::string tagDescriptionCut(std::string_view description) {
  return platform::term::Cut(description, 24, 23, "…", platform::term::Measure::kBytes);
}

}  // namespace

// --- Commands ---

Cmd fetchTagsCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, kTagCallTimeout);
    auto list = client->tags.ListTags(ctx);
    cancel();
    if (!list.ok()) return TagListMsg{{}, list.error()};
    TagListMsg msg;
    for (const api::CLITagResponse& tag : list->tags) {
      msg.Tags.push_back(TagItem{.ID = tag.id,
                                 .Name = tag.name,
                                 .Color = tag.color,
                                 .Description = tag.description,
                                 .TestCount = tag.test_count});
    }
    return msg;
  };
}

Cmd createTagCmd(std::shared_ptr<const api::Families> client, std::string name, std::string color) {
  return [client = std::move(client), name = std::move(name),
          color = std::move(color)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, kTagCallTimeout);
    auto created =
        client->tags.CreateTag(ctx, api::CLICreateTagRequest{.name = name, .color = color});
    cancel();
    if (!created.ok()) return TagCreatedMsg{"", "", created.error()};
    return TagCreatedMsg{created->id, created->name, std::nullopt};
  };
}

Cmd deleteTagCmd(std::shared_ptr<const api::Families> client, std::string tagID) {
  return [client = std::move(client),
          tagID = std::move(tagID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, kTagCallTimeout);
    base::Status deleted = client->tags.DeleteTag(ctx, tagID);
    cancel();
    if (!deleted.ok()) return TagDeletedMsg{deleted.error()};
    return TagDeletedMsg{std::nullopt};
  };
}

Cmd fetchTagPickerDataCmd(std::shared_ptr<const api::Families> client, std::string testID) {
  return [client = std::move(client),
          testID = std::move(testID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, kTagCallTimeout);
    auto all = client->tags.ListTags(ctx);
    if (!all.ok()) {
      cancel();
      return tagPickerDataMsg{{}, all.error(), testID};
    }
    auto own = client->tags.GetTestTags(ctx, testID);
    cancel();
    if (!own.ok()) return tagPickerDataMsg{{}, own.error(), testID};
    std::set<std::string, std::less<>> names;
    for (const api::CLITagResponse& tag : *own)
      names.insert(tag.name);
    tagPickerDataMsg msg{.TestID = testID};
    for (const api::CLITagResponse& tag : all->tags) {
      msg.Items.push_back(tagPickerItem{tag.name, tag.color, names.count(tag.name) > 0});
    }
    return msg;
  };
}

Cmd syncTestTagsCmd(std::shared_ptr<const api::Families> client, std::string testID,
                    std::vector<std::string> tagNames) {
  return [client = std::move(client), testID = std::move(testID),
          tagNames = std::move(tagNames)](const base::Context& parent) -> term_msg {
    api::CLISyncTagsRequest req;
    if (!tagNames.empty()) req.tag_names = tagNames;
    auto [ctx, cancel] = base::WithTimeout(parent, kTagCallTimeout);
    auto synced = client->tags.SyncTestTags(ctx, testID, req);
    cancel();
    if (!synced.ok()) return TagsSyncedMsg{synced.error(), testID};
    return TagsSyncedMsg{std::nullopt, testID};
  };
}

// --- The tag list: entry and keys ---

std::pair<hubModel, Cmd> enterTagList(const hubModel& model) {
  hubModel m = model;
  tagsState& t = m.tagsView;
  m.currentView = viewTagList;
  m.tagsView.tagCursor = 0;
  m.tagsView.tagLoading = true;
  t.tagError.clear();
  t.tagListErr.reset();
  t.tagConfirmDelete = false;
  t.tagCreateActive = false;
  t.tagNameInput.Blur();
  Cmd cmd = m.client ? fetchTagsCmd(m.client) : Cmd();
  return tagsWithSpinner({std::move(m), std::move(cmd)});
}

std::pair<hubModel, Cmd> handleTagCreateKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  tagsState& t = m.tagsView;
  if (k == "esc") {
    t.tagCreateActive = false;
    t.tagNameInput.Blur();
    return {std::move(m), Cmd()};
  }
  if (k == "enter") {
    // The name goes to the service exactly as typed.
    std::string name = t.tagNameInput.Value();
    t.tagCreateActive = false;
    t.tagNameInput.Blur();
    if (name.empty() || !m.client) return {std::move(m), Cmd()};
    m.tagsView.tagLoading = true;
    t.tagError.clear();
    Cmd cmd = createTagCmd(m.client, std::move(name), "");
    return tagsWithSpinner({std::move(m), std::move(cmd)});
  }
  Cmd cmd = t.tagNameInput.Update(term_msg(key));
  return {std::move(m), std::move(cmd)};
}

std::pair<hubModel, Cmd> handleTagListKey(const hubModel& model, const KeyMsg& key) {
  const tagsState& tags = model.tagsView;
  if (tags.tagCreateActive) return handleTagCreateKey(model, key);
  std::string k = key.key.String();
  auto count = static_cast<int64_t>(tags.tagItems.size());
  if (tags.tagConfirmDelete) {
    if (k == "y") {
      hubModel m = model;
      m.tagsView.tagConfirmDelete = false;
      bool on_row = m.tagsView.tagCursor >= 0 && m.tagsView.tagCursor < count;
      if (!on_row || !m.client) return {std::move(m), Cmd()};
      m.tagsView.tagLoading = true;
      m.tagsView.tagError.clear();
      Cmd cmd =
          deleteTagCmd(m.client, m.tagsView.tagItems[static_cast<size_t>(m.tagsView.tagCursor)].ID);
      return tagsWithSpinner({std::move(m), std::move(cmd)});
    }
    if (k == "n" || k == "esc") {
      hubModel m = model;
      m.tagsView.tagConfirmDelete = false;
      return {std::move(m), Cmd()};
    }
    return {model, Cmd()};
  }
  if (k == "j" || k == "down") {
    hubModel m = model;
    if (m.tagsView.tagCursor < count - 1) ++m.tagsView.tagCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "k" || k == "up") {
    hubModel m = model;
    if (m.tagsView.tagCursor > 0) --m.tagsView.tagCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "n") {
    hubModel m = model;
    m.tagsView.tagNameInput.SetValue("");
    m.tagsView.tagCreateActive = true;
    Cmd blink = m.tagsView.tagNameInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  if (k == "d") {
    if (count == 0) return {model, Cmd()};
    hubModel m = model;
    m.tagsView.tagConfirmDelete = true;
    return {std::move(m), Cmd()};
  }
  if (k == "esc") {
    hubModel m = model;
    m.currentView = viewDashboard;
    return {std::move(m), Cmd()};
  }
  if (k == "q" || k == "ctrl+c") return {model, term::Quit()};
  return {model, Cmd()};
}

// --- The picker ---

std::pair<hubModel, Cmd> openTagPicker(const hubModel& model) {
  const auto& detail = model.testScreens.selectedTestDetail;
  if (!detail || !model.client) return {model, Cmd()};
  hubModel m = model;
  tagsState& t = m.tagsView;
  t.tagPickerActive = true;
  t.tagPickerLoading = true;
  t.tagPickerLoaded = false;
  t.tagPickerError.clear();
  // Rows of an earlier opening belong to another moment, maybe another test.
  t.tagPickerItems.clear();
  t.tagPickerCursor = 0;
  t.tagPickerTestID = detail->ID;
  Cmd cmd = fetchTagPickerDataCmd(m.client, detail->ID);
  return tagsWithSpinner({std::move(m), std::move(cmd)});
}

std::pair<hubModel, Cmd> handleTagPickerKeyFromDetail(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  const tagsState& tags = model.tagsView;
  auto count = static_cast<int64_t>(tags.tagPickerItems.size());
  if (k == "space") {
    if (tags.tagPickerCursor < 0 || tags.tagPickerCursor >= count) return {model, Cmd()};
    hubModel m = model;
    auto& item = m.tagsView.tagPickerItems[static_cast<size_t>(tags.tagPickerCursor)];
    item.Selected = !item.Selected;
    return {std::move(m), Cmd()};
  }
  if (k == "j" || k == "down") {
    hubModel m = model;
    if (m.tagsView.tagPickerCursor < count - 1) ++m.tagsView.tagPickerCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "k" || k == "up") {
    hubModel m = model;
    if (m.tagsView.tagPickerCursor > 0) --m.tagsView.tagPickerCursor;
    return {std::move(m), Cmd()};
  }
  if (k == "esc") {
    hubModel m = model;
    m.tagsView.tagPickerActive = false;
    m.tagsView.tagPickerLoading = false;
    m.tagsView.tagPickerItems.clear();
    m.tagsView.tagPickerError.clear();
    return {std::move(m), Cmd()};
  }
  if (k == "enter") {
    const auto& detail = model.testScreens.selectedTestDetail;
    // Until this opening's rows have arrived there is nothing to save.
    if (!model.client || !detail || tags.tagPickerLoading || !tags.tagPickerLoaded) {
      return {model, Cmd()};
    }
    std::vector<std::string> names;
    for (const tagPickerItem& item : tags.tagPickerItems) {
      if (item.Selected) names.push_back(item.Name);
    }
    hubModel m = model;
    m.tagsView.tagPickerActive = false;
    m.tagsView.tagPickerLoading = true;
    m.tagsView.tagPickerError.clear();
    m.tagsView.tagPickerTestID = detail->ID;
    Cmd cmd = syncTestTagsCmd(m.client, detail->ID, std::move(names));
    return tagsWithSpinner({std::move(m), std::move(cmd)});
  }
  return {model, Cmd()};
}

// --- Results ---

namespace {

// The spinner's ticks while a tag load or save runs.
std::optional<std::pair<hubModel, Cmd>> updateTagSpinner(const hubModel& model,
                                                         const term_msg& msg) {
  if (!std::any_cast<term::SpinnerTickMsg>(&msg) || !tagsSpinning(model)) return std::nullopt;
  hubModel m = model;
  Cmd next = m.spinner.Update(msg);
  return std::pair{std::move(m), std::move(next)};
}

}  // namespace

std::optional<std::pair<hubModel, Cmd>> updateTagMessage(const hubModel& model,
                                                         const term_msg& msg) {
  if (const auto* list = std::any_cast<TagListMsg>(&msg)) {
    hubModel m = model;
    m.tagsView.tagLoading = false;
    m.tagsView.tagListErr = loadFailure("failed to load tags", list->Err);
    if (!list->Err) {
      m.tagsView.tagItems = list->Tags;
      m.tagsView.tagError.clear();
    }
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* created = std::any_cast<TagCreatedMsg>(&msg)) {
    hubModel m = model;
    m.tagsView.tagLoading = false;
    if (created->Err) {
      // The input opens again on the typed name, so a retry needs no retyping.
      m.tagsView.tagError = tagFailureText("failed to create tag", *created->Err);
      m.tagsView.tagCreateActive = true;
      Cmd blink = m.tagsView.tagNameInput.Focus();
      return std::pair{std::move(m), std::move(blink)};
    }
    Cmd cmd = reloadTags(m);
    return tagsWithSpinner({std::move(m), std::move(cmd)});
  }
  if (const auto* deleted = std::any_cast<TagDeletedMsg>(&msg)) {
    hubModel m = model;
    m.tagsView.tagLoading = false;
    if (deleted->Err) {
      m.tagsView.tagError = tagFailureText("failed to delete tag", *deleted->Err);
      return std::pair{std::move(m), Cmd()};
    }
    Cmd cmd = reloadTags(m);
    return tagsWithSpinner({std::move(m), std::move(cmd)});
  }
  if (const auto* data = std::any_cast<tagPickerDataMsg>(&msg)) {
    const tagsState& t = model.tagsView;
    // Rows for a picker that was closed, or opened since on another test.
    if (!t.tagPickerActive || data->TestID != t.tagPickerTestID) return std::pair{model, Cmd()};
    hubModel m = model;
    m.tagsView.tagPickerLoading = false;
    if (data->Err) {
      m.tagsView.tagPickerError = tagFailureText("failed to load tags", *data->Err);
      return std::pair{std::move(m), Cmd()};
    }
    m.tagsView.tagPickerItems = data->Items;
    m.tagsView.tagPickerCursor = 0;
    m.tagsView.tagPickerLoaded = true;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* synced = std::any_cast<TagsSyncedMsg>(&msg)) {
    if (synced->TestID != model.tagsView.tagPickerTestID) return std::pair{model, Cmd()};
    hubModel m = model;
    tagsState& t = m.tagsView;
    t.tagPickerActive = false;
    t.tagPickerLoading = false;
    auto& ts = m.testScreens;
    // The user has left the test: nothing of it is on screen any more.
    if (!ts.selectedTestDetail || ts.openTestID != synced->TestID) {
      return std::pair{std::move(m), Cmd()};
    }
    if (synced->Err) {
      // The picker stays open with the user's ticks and the reason.
      t.tagPickerActive = true;
      t.tagPickerError = tagFailureText("failed to save tags", *synced->Err);
      return std::pair{std::move(m), Cmd()};
    }
    t.tagPickerItems.clear();
    if (!m.client) return std::pair{std::move(m), Cmd()};
    ts.testDetailLoading = true;
    const TestDetail& d = *ts.selectedTestDetail;
    Cmd cmd = fetchTestDetailCmd(m.services, m.client, d.ID, d.Name, d.Platform);
    return std::pair{std::move(m), std::move(cmd)};
  }
  return updateTagSpinner(model, msg);
}

// --- Drawing ---

std::string renderTagList(const hubModel& model) {
  const auto& s = styles();
  const tagsState& t = model.tagsView;
  int inner_w = innerW(model.width);
  int rule_w = std::max(inner_w, 0);
  auto count = static_cast<int64_t>(t.tagItems.size());
  std::string out = screenBanner("Tags", inner_w);
  out += s.sectionStyle.Render(
             "  Tags" + listCount(t.tagListErr, t.tagItems.size(), fmt::format("  {}", count))) +
         "\n";
  out += "  " + separator(rule_w) + "\n";
  if (!t.tagError.empty()) out += tagErrorLine(t.tagError, model.width);

  if (model.tagsView.tagLoading) return out + "  " + model.spinner.View() + " Loading...\n";
  if (t.tagConfirmDelete && model.tagsView.tagCursor >= 0 && model.tagsView.tagCursor < count) {
    const TagItem& tag = t.tagItems[static_cast<size_t>(model.tagsView.tagCursor)];
    return out + "  " +
           s.errorStyle.Render("Delete tag \"" + ui::StripToOneLine(tag.Name) + "\"? (y/n)") + "\n";
  }
  if (t.tagCreateActive) return out + "  Tag name: " + t.tagNameInput.View() + "\n";

  std::string rows;
  if (count > 0) {
    constexpr int64_t kRows = 15;
    int64_t first = 0;
    if (count > kRows) {
      first = std::max<int64_t>(model.tagsView.tagCursor - 7, 0);
      if (first + kRows > count) first = count - kRows;
    }
    int64_t end = std::min(first + kRows, count);
    for (int64_t i = first; i < end; ++i) {
      const TagItem& tag = t.tagItems[static_cast<size_t>(i)];
      std::string marker = i == model.tagsView.tagCursor ? s.selectedStyle.Render("▸ ") : "  ";
      std::string dot = tag.Color.empty()
                            ? s.dimStyle.Render("●")
                            : term::Style().Foreground(term::Color(tag.Color)).Render("●");
      std::string name = s.normalStyle.Render(padCells(ui::StripToOneLine(tag.Name), 18));
      std::string tests = s.dimStyle.Render(fmt::format("{} tests", tag.TestCount));
      std::string description = ui::StripToOneLine(tag.Description);
      std::string desc =
          description.empty() ? "" : "  " + s.dimStyle.Render(tagDescriptionCut(description));
      rows += "  " + marker + dot + " " + name + "  " + tests + desc + "\n";
    }
  }
  out += listBody(t.tagListErr, rows, "  " + s.dimStyle.Render("No tags found") + "\n", "",
                  failureWindow(model.width));
  out += "\n  " + separator(rule_w) + "\n";
  out += keyHelp({{"n", "create"}, {"d", "delete"}, {"esc", "back"}, {"q", "quit"}}, model.width);
  return out;
}

std::string renderTagPickerOverlay(const hubModel& model, int inner_w) {
  const auto& s = styles();
  const tagsState& t = model.tagsView;
  const auto& detail = model.testScreens.selectedTestDetail;
  std::string name = detail ? ui::StripToOneLine(detail->Name) : "";
  std::string out = s.sectionStyle.Render("  Manage tags for: " + name) + "\n";
  out += "  " + separator(std::max(inner_w, 0)) + "\n";
  if (!t.tagPickerError.empty()) out += tagErrorLine(t.tagPickerError, model.width);
  if (t.tagPickerLoading) return out + "  " + model.spinner.View() + " Loading...\n";
  if (t.tagPickerItems.empty()) {
    // After a failed load the organisation's tags are not known.
    if (t.tagPickerLoaded) {
      out += "  " + s.dimStyle.Render("No tags available. Create tags first.") + "\n";
    }
  } else {
    for (size_t i = 0; i < t.tagPickerItems.size(); ++i) {
      const tagPickerItem& item = t.tagPickerItems[i];
      bool at = static_cast<int64_t>(i) == t.tagPickerCursor;
      std::string marker = at ? s.selectedStyle.Render("▸ ") : "  ";
      std::string box = item.Selected ? s.successStyle.Render("[✓]") : "[ ]";
      out += "  " + marker + box + " " + s.normalStyle.Render(ui::StripToOneLine(item.Name)) + "\n";
    }
  }
  out += "\n";
  out += keyHelp({{"space", "toggle"}, {"enter", "confirm"}, {"esc", "cancel"}}, model.width);
  return out;
}

}  // namespace tamso::tui
