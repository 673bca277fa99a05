// The workflow settings editor: its load, keys, field editors, save and
// screen.
#include "tui/workflow_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "api/apps_service.h"
#include "api/listing_walks.h"
#include "api/tests_service.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "platform/term/width.h"
#include "tui/device_app_screens.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "tui/workflow_screens.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// The sections are numbered 0 tests, 1 apps, 2 location and 3 run config. Those numbers are
// written out in startSettingsEdit, settingsHighestCursor and the render functions, so a new or
// moved section has to be changed in each of them.
constexpr int64_t kSettingsSections = 4;
constexpr int64_t kSettingsTestRows = 8;
constexpr int64_t kSettingsMatchRows = 5;
constexpr int kSettingsOrgTestsPage = 200;
constexpr int kSettingsAppsPage = 100;

// A save is two requests that answer separately. Both flags go up together in
// startWorkflowSettingsSave and come down one at a time, so the save counts as running until the
// second answer is in.
bool settingsSaving(const workflowsState& wf) {
  return wf.wfSettingsSavingTests || wf.wfSettingsSavingOverrides;
}

// Whether the fields hold the settings of the workflow on show, so that keys
// may change them.
bool settingsReady(const hubModel& m) {
  const auto& wf = m.workflowsView;
  // The loaded ID is compared with the selected one so that settings left from another workflow
  // don't take keys. A reload of the lists also makes this false, which holds back edits until the
  // new lists are in.
  return !wf.wfSettingsLoading && !wf.wfSettingsListsLoading && wf.wfSettingsWorkflow &&
         !wf.wfSettingsLoadedID.empty() && wf.wfSettingsLoadedID == wf.selectedWfID;
}

// The organisation's tests and apps for the editor's lists, each with the
// failure of its load.
void loadSettingsLists(const api::Families& client, const base::Context& ctx,
                       WorkflowSettingsMsg& msg) {
  // The two walks fail independently: when the tests can't be loaded, the apps are still asked
  // for, and the screen can show one list beside the failure of the other. They share the caller's
  // deadline.
  if (auto tests = api::Whole(api::WalkOrgTests(client.tests, ctx, kSettingsOrgTestsPage));
      tests.ok()) {
    for (const api::SimpleTest& t : *tests)
      msg.AllTests.push_back(TestItem{.ID = t.id, .Name = t.name, .Platform = t.platform});
  } else {
    msg.TestsErr = tests.error();
  }
  if (auto apps = api::Whole(api::WalkApps(client.apps, ctx, "", kSettingsAppsPage)); apps.ok()) {
    msg.AllApps = std::move(*apps);
  } else {
    msg.AppsErr = apps.error();
  }
}

// Reloads the two lists without the workflow. ListsOnly tells updateWorkflowSettingsMessage to
// leave the edited workflow, the toggles and the dirty flag as they are.
Cmd fetchWorkflowSettingsListsCmd(std::shared_ptr<const api::Families> client,
                                  std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    WorkflowSettingsMsg msg{.WorkflowID = workflowID, .ListsOnly = true};
    loadSettingsLists(*client, ctx, msg);
    cancel();
    return msg;
  };
}

// The two lists' answers, with what they failed of.
void takeSettingsLists(workflowsState& wf, const WorkflowSettingsMsg& msg) {
  // A walk that failed left its list empty in the message, so the former list is replaced by an
  // empty one and the failure is kept beside it.
  wf.wfSettingsAllTests = msg.AllTests;
  wf.wfSettingsApps = msg.AllApps;
  wf.wfSettingsTestsErr = loadFailure("failed to load tests", msg.TestsErr);
  wf.wfSettingsAppsErr = loadFailure("failed to load apps", msg.AppsErr);
}

int64_t settingsHighestCursor(const workflowsState& wf) {
  if (wf.wfSettingsSection == 0) {
    // The size is made signed before the subtraction: an empty list gives -1, raised to 0, where
    // an unsigned 0 - 1 would wrap to a huge number. Three tests give 2.
    return std::max<int64_t>(static_cast<int64_t>(wf.wfSettingsAllTests.size()) - 1, 0);
  }
  // The other sections have two rows, 0 and 1.
  return 1;
}

bool isAppField(std::string_view field) {
  return field == "ios_app" || field == "android_app";
}

// Any field but ios_app maps to the Android entry, so callers check isAppField first.
std::string_view buildEntryKey(std::string_view field) {
  return field == "ios_app" ? "ios_build" : "android_build";
}

// The app_id text of a build entry ("" when there is none).
std::string storedAppID(const std::optional<base::json::Object>& build_config,
                        std::string_view entry) {
  // A missing entry, an entry that is not an object and an app_id that is not a string all read as
  // "", so a configuration of an unexpected shape shows as not set instead of throwing.
  if (!build_config) return "";
  auto it = build_config->find(std::string(entry));
  if (it == build_config->end() || !it->second.is_object()) return "";
  auto id = it->second.find("app_id");
  if (id == it->second.end() || !id->is_string()) return "";
  return id->get<std::string>();
}

// Goes back to the detail and drops the edits, which live only in wfSettingsWorkflow and the
// toggles until they are saved. With the view changed, a load that answers later is ignored by
// updateWorkflowSettingsMessage.
hubModel leaveWorkflowSettings(hubModel m) {
  auto& wf = m.workflowsView;
  m.currentView = viewWorkflowDetail;
  wf.wfSettingsWorkflow.reset();
  wf.wfSettingsLoadedID.clear();
  wf.wfSettingsLoading = false;
  wf.wfSettingsListsLoading = false;
  wf.wfSettingsLoadErr.reset();
  wf.wfSettingsEditing = false;
  wf.wfSettingsSaveErrs.clear();
  return m;
}

// Sends the test list and the overrides as two commands in one batch. wfSettingsWorkflow must be
// set, since it is dereferenced here; the key handler makes sure of that through settingsReady.
std::pair<hubModel, Cmd> startWorkflowSettingsSave(hubModel m) {
  auto& wf = m.workflowsView;
  std::string id = wf.wfSettingsLoadedID;
  std::vector<std::string> ids = workflowSettingsTestIDs(wf);
  // The loading flag shows the spinner in place of the sections during the save. It comes down
  // when both answers are in.
  wf.wfSettingsLoading = true;
  // Answers are matched against this ID, so one that belongs to another workflow can't end this
  // save.
  wf.wfSettingsSaveID = id;
  wf.wfSettingsSavingTests = true;
  wf.wfSettingsSavingOverrides = true;
  wf.wfSettingsSaveErrs.clear();
  // The overrides command gets its own copy of the workflow, so what it sends doesn't depend on
  // the model after this point.
  Cmd cmd = platform::term::Batch({saveWorkflowSettingsCmd(m.client, id, std::move(ids)),
                                   saveWorkflowOverridesCmd(m.client, id, *wf.wfSettingsWorkflow)});
  return {std::move(m), std::move(cmd)};
}

// Handles the keys while a field is open. It runs before the screen's own keys, so letters such as
// "q", "s" or "j" are text for the input here and not commands.
std::pair<hubModel, Cmd> handleSettingsEditorKey(hubModel m, const KeyMsg& key,
                                                 const std::string& name) {
  auto& wf = m.workflowsView;
  bool app_field = isAppField(wf.wfSettingsEditField);
  auto matches = static_cast<int64_t>(wf.wfSettingsAppMatches.size());
  // The arrows choose among the matching apps. In the location and run config fields there is no
  // such list, and these keys go on to the input.
  if (app_field && (name == "up" || name == "ctrl+p")) {
    if (wf.wfSettingsAppCursor > 0) --wf.wfSettingsAppCursor;
    return {std::move(m), Cmd()};
  }
  if (app_field && (name == "down" || name == "ctrl+n")) {
    // With no matches the bound is -1, so the cursor stays at 0.
    if (wf.wfSettingsAppCursor < matches - 1) ++wf.wfSettingsAppCursor;
    return {std::move(m), Cmd()};
  }
  if (name == "enter" || name == "esc") {
    // Both keys close the editor, but only enter writes to the workflow. Esc leaves the stored
    // value and the dirty flag as they were.
    wf.wfSettingsEditing = false;
    wf.wfSettingsInput.Blur();
    if (name == "enter") applySettingsEdit(m);
    return {std::move(m), Cmd()};
  }
  Cmd cmd = wf.wfSettingsInput.Update(key);
  // The matches depend on the typed text, so they are worked out again after the input has taken
  // the key; before it they would lag one key behind.
  if (app_field) refreshAppMatches(m);
  return {std::move(m), std::move(cmd)};
}

}  // namespace

// Shows the settings screen and starts the full load. The answer is accepted only when workflowID
// equals selectedWfID, so the selection must already be on this workflow.
std::pair<hubModel, Cmd> openWorkflowSettings(const hubModel& model,
                                              const std::string& workflowID) {
  hubModel m = model;
  auto& wf = m.workflowsView;
  m.currentView = viewWorkflowSettings;
  wf.wfSettingsLoading = true;
  wf.wfSettingsListsLoading = false;
  // Clearing the loaded ID and the workflow makes settingsReady false, so keys can't edit the
  // former workflow's settings while the new ones load.
  wf.wfSettingsLoadedID.clear();
  wf.wfSettingsWorkflow.reset();
  wf.wfSettingsLoadErr.reset();
  wf.wfSettingsEditing = false;
  wf.wfSettingsSaveErrs.clear();
  Cmd cmd = m.client ? fetchWorkflowSettingsCmd(m.client, workflowID) : Cmd();
  return {std::move(m), std::move(cmd)};
}

Cmd fetchWorkflowSettingsCmd(std::shared_ptr<const api::Families> client, std::string workflowID) {
  return [client = std::move(client),
          workflowID = std::move(workflowID)](const base::Context& parent) -> term_msg {
    // One limit of ten seconds covers the workflow and both lists together, not each request.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    WorkflowSettingsMsg msg;
    msg.WorkflowID = workflowID;
    auto workflow = client->workflows.GetWorkflow(ctx, workflowID);
    // Without the workflow there is nothing to edit, so the lists are not asked for. A failed
    // list, in contrast, travels in its own error field and the settings still open.
    if (!workflow.ok()) {
      cancel();
      msg.Err = workflow.error();
      return msg;
    }
    msg.Workflow = std::move(*workflow);
    loadSettingsLists(*client, ctx, msg);
    cancel();
    return msg;
  };
}

// --- Keys ---

std::pair<hubModel, Cmd> handleWorkflowSettingsKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  const auto& cur = model.workflowsView;
  // The open editor comes before the quit key, since "q" may be part of an app's name.
  if (cur.wfSettingsEditing && settingsReady(model)) {
    return handleSettingsEditorKey(model, key, name);
  }
  if (name == "q" || name == "ctrl+c") return {model, platform::term::Quit()};
  // A save answers within its time limits; until then nothing may change
  // what it reports on.
  if (settingsSaving(cur)) return {model, Cmd()};
  if (name == "esc") return {leaveWorkflowSettings(model), Cmd()};
  if (name == "R" && model.client && !cur.wfSettingsLoading && !cur.wfSettingsListsLoading) {
    // A failed load of the workflow loads it all again; once it is in, only
    // the lists load again, so no edit is lost.
    if (!settingsReady(model)) {
      // A retry needs a failure to retry; without one, R does nothing here.
      if (!cur.wfSettingsLoadErr) return {model, Cmd()};
      return openWorkflowSettings(model, cur.selectedWfID);
    }
    hubModel m = model;
    // This flag makes settingsReady false until the lists arrive, and it is what lets
    // updateWorkflowSettingsMessage accept them. The toggles and the edited workflow stay
    // untouched.
    m.workflowsView.wfSettingsListsLoading = true;
    Cmd cmd = fetchWorkflowSettingsListsCmd(m.client, cur.wfSettingsLoadedID);
    return {std::move(m), std::move(cmd)};
  }
  // From here on the keys move through or change the settings, so they need a fully loaded
  // workflow.
  if (!settingsReady(model)) return {model, Cmd()};

  hubModel m = model;
  auto& wf = m.workflowsView;
  if (name == "tab" || name == "shift+tab") {
    // Going back is done by adding 3 modulo 4, which avoids a negative remainder: from section 0
    // it gives 3, from section 2 it gives 5 % 4 = 1.
    int64_t step = name == "tab" ? 1 : kSettingsSections - 1;
    wf.wfSettingsSection = (wf.wfSettingsSection + step) % kSettingsSections;
    // Sections differ in their number of rows, so a row such as 7 in the tests must not carry over
    // to a section with two.
    wf.wfSettingsCursor = 0;
  } else if (name == "j" || name == "down") {
    if (wf.wfSettingsCursor < settingsHighestCursor(wf)) ++wf.wfSettingsCursor;
  } else if (name == "k" || name == "up") {
    if (wf.wfSettingsCursor > 0) --wf.wfSettingsCursor;
  } else if (name == " " || name == "space") {
    auto count = static_cast<int64_t>(wf.wfSettingsAllTests.size());
    if (wf.wfSettingsSection == 0 && wf.wfSettingsCursor >= 0 && wf.wfSettingsCursor < count) {
      const std::string& id = wf.wfSettingsAllTests[wf.wfSettingsCursor].ID;
      // erase returns how many IDs it removed. Zero means the test was off, so it is switched on;
      // otherwise the erase has already switched it off.
      if (!wf.wfSettingsTestToggle.erase(id)) wf.wfSettingsTestToggle.insert(id);
      wf.wfSettingsDirty = true;
    }
  } else if (name == "enter") {
    // Without the app list no app can be chosen: the editor would only
    // remove the one stored.
    if (wf.wfSettingsSection == 1 && wf.wfSettingsAppsErr) return {std::move(m), Cmd()};
    // The tests are toggled with space and have no field to open.
    if (wf.wfSettingsSection != 0) {
      Cmd cmd = startSettingsEdit(m);
      return {std::move(m), std::move(cmd)};
    }
  } else if (name == "s") {
    // The detail is needed as well as the client because the end of a save reloads the detail by
    // its ID.
    if (wf.wfSettingsDirty && wf.selectedWfDetail && m.client) {
      return startWorkflowSettingsSave(std::move(m));
    }
  }
  return {std::move(m), Cmd()};
}

// Opens the editor on the row under the cursor with a fresh input, filled with the stored value
// where the field is text. The returned command is the one from focusing the input and has to be
// run by the caller.
Cmd startSettingsEdit(hubModel& m) {
  auto& wf = m.workflowsView;
  wf.wfSettingsEditing = true;
  wf.wfSettingsInput = platform::term::TextInput();
  Cmd cmd = wf.wfSettingsInput.Focus();
  if (!wf.wfSettingsWorkflow) return cmd;
  const api::Workflow& record = *wf.wfSettingsWorkflow;
  auto location_text = [&](const char* entry) -> std::string {
    if (!record.location_config) return "";
    auto it = record.location_config->find(entry);
    return it == record.location_config->end() ? "" : settingsValueText(it->second);
  };
  // Zero and negative numbers open as an empty field with the placeholder, in line with the row,
  // which shows "(default)" for them.
  auto run_text = [&](int64_t value) -> std::string {
    return record.run_config && value > 0 ? std::to_string(value) : "";
  };
  bool first_row = wf.wfSettingsCursor == 0;
  std::string placeholder, text;
  switch (wf.wfSettingsSection) {
    case 1:
      wf.wfSettingsEditField = first_row ? "ios_app" : "android_app";
      placeholder = first_row ? "Search iOS apps..." : "Search Android apps...";
      break;
    case 2:
      wf.wfSettingsEditField = first_row ? "latitude" : "longitude";
      placeholder = first_row ? "Latitude (e.g. 37.7749)" : "Longitude (e.g. -122.4194)";
      text = location_text(first_row ? "latitude" : "longitude");
      break;
    case 3: {
      // A workflow without a run configuration gets an empty one for reading only. The stored
      // record is not given one until applySettingsEdit writes a value.
      const api::WorkflowRunConfig run = record.run_config.value_or(api::WorkflowRunConfig{});
      wf.wfSettingsEditField = first_row ? "parallelism" : "max_retries";
      placeholder = first_row ? "Parallelism (e.g. 2)" : "Max retries (e.g. 3)";
      text = run_text(first_row ? run.parallelism : run.max_retries);
      break;
    }
    default:
      return cmd;
  }
  wf.wfSettingsInput.placeholder = placeholder;
  // The field name and the text must be set before refreshAppMatches below, which reads both. For
  // an app field the text is empty, so the list starts with all loaded apps of that platform.
  wf.wfSettingsInput.SetValue(text);
  if (isAppField(wf.wfSettingsEditField)) {
    std::string current = storedAppID(record.build_config, buildEntryKey(wf.wfSettingsEditField));
    refreshAppMatches(m);
    wf.wfSettingsAppCursor = 0;
    // Puts the cursor on the app already stored, so that enter without a move keeps it. If that
    // app is the third match, the cursor becomes 2.
    if (!current.empty()) {
      const auto& matches = wf.wfSettingsAppMatches;
      auto it = std::find_if(matches.begin(), matches.end(),
                             [&](const api::App& app) { return app.id == current; });
      if (it != matches.end()) wf.wfSettingsAppCursor = it - matches.begin();
    }
  }
  return cmd;
}

// Writes the open field into the workflow held in the model; nothing is sent until the save. The
// input still holds its text at this point, since closing the editor only blurs it.
void applySettingsEdit(hubModel& m) {
  auto& wf = m.workflowsView;
  if (!wf.wfSettingsWorkflow) return;
  api::Workflow& record = *wf.wfSettingsWorkflow;
  std::string value(base::text::TrimSpace(wf.wfSettingsInput.Value()));
  const std::string& field = wf.wfSettingsEditField;
  if (isAppField(field)) {
    if (!record.build_config) record.build_config = base::json::Object{};
    base::json::Object& build = *record.build_config;
    std::string entry(buildEntryKey(field));
    const auto& matches = wf.wfSettingsAppMatches;
    // The choice is the match under the cursor, not the typed text. When nothing matches, app_id
    // stays empty and the platform's entry is removed below.
    std::string app_id;
    if (wf.wfSettingsAppCursor >= 0 &&
        wf.wfSettingsAppCursor < static_cast<int64_t>(matches.size())) {
      app_id = matches[wf.wfSettingsAppCursor].id;
    }
    if (!app_id.empty()) {
      // The workflow's build configuration from the service, edited in place and sent back.
      build[entry] = base::json::Value{{"app_id", app_id}};
      record.override_build_config = true;
    } else {
      build.erase(entry);
      // The override stays on while something is left in the configuration: removing the iOS app
      // with an Android entry still there keeps it true, removing the last entry turns it off.
      record.override_build_config = !build.empty();
    }
  } else if (field == "latitude" || field == "longitude") {
    if (!record.location_config) record.location_config = base::json::Object{};
    base::json::Object& location = *record.location_config;
    // A coordinate is stored as the trimmed text and not as a number. An empty field removes the
    // coordinate.
    if (!value.empty()) {
      location[field] = value;
    } else {
      location.erase(field);
    }
    // One remaining coordinate is enough to keep the override on; it goes off when the object is
    // empty.
    record.override_location = !location.empty();
  } else if (field == "parallelism" || field == "max_retries") {
    if (!record.run_config) record.run_config = api::WorkflowRunConfig{};
    // Text without leading digits gives 0, which the screen shows as "(default)". Clearing the
    // field is therefore the way back to the default display.
    int64_t number = parseSettingsWholeNumber(value);
    if (field == "parallelism") {
      record.run_config->parallelism = number;
    } else {
      record.run_config->max_retries = number;
    }
  }
  // Applying marks the settings as changed even when the value is the same as before, so "s" is
  // then offered.
  wf.wfSettingsDirty = true;
}

// Narrows the loaded apps first by the platform of the open field, then by the typed text, and
// pulls the cursor back into the result.
void refreshAppMatches(hubModel& m) {
  auto& wf = m.workflowsView;
  std::string_view platform;
  if (wf.wfSettingsEditField == "ios_app") platform = "ios";
  if (wf.wfSettingsEditField == "android_app") platform = "android";
  wf.wfSettingsAppMatches = filterAppsByQuery(filterAppsByPlatform(wf.wfSettingsApps, platform),
                                              wf.wfSettingsInput.Value());
  auto count = static_cast<int64_t>(wf.wfSettingsAppMatches.size());
  // If the cursor was on 4 and two matches are left, it moves to 1; with none left it goes to 0.
  if (wf.wfSettingsAppCursor >= count) wf.wfSettingsAppCursor = count > 0 ? count - 1 : 0;
}

// Only the app's platform is lowercased, so the platform passed in must already be lower case. An
// empty one lets all apps through.
std::vector<api::App> filterAppsByPlatform(const std::vector<api::App>& apps,
                                           std::string_view platform) {
  if (platform.empty()) return apps;
  std::vector<api::App> out;
  for (const api::App& app : apps) {
    if (base::text::ToLower(app.platform) == platform) out.push_back(app);
  }
  return out;
}

// Keeps the apps whose name contains the text, ignoring case, in their former order: "cam" finds
// "My Camera". The text is not trimmed, so a space typed at the end has to match too.
std::vector<api::App> filterAppsByQuery(const std::vector<api::App>& apps, std::string_view query) {
  if (query.empty()) return apps;
  std::string needle = base::text::ToLower(query);
  std::vector<api::App> out;
  for (const api::App& app : apps) {
    if (base::text::ToLower(app.name).find(needle) != std::string::npos) out.push_back(app);
  }
  return out;
}

// Reads the whole number at the start of the text and ignores what follows: "12abc" gives 12, "-5"
// gives -5, "abc" gives 0. Leading spaces are not skipped, so the caller trims first.
int64_t parseSettingsWholeNumber(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    // A plus sign is taken off here because from_chars does not accept one.
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  size_t n = 0;
  while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9')
    ++n;
  if (n == 0) return 0;
  // The sign is read with the digits so that the lowest number fits.
  std::string number = (negative ? "-" : "") + std::string(digits.substr(0, n));
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number that does not fit 64 bits, such as twenty nines, gives 0 and not the nearest limit.
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

// Turns a JSON value into display text, calling itself for nested values. The object
// {"a":"x","b":true} becomes "map[a:x b:true]" and a list of "x" and "y" becomes "[x y]".
std::string settingsValueText(const base::json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) {
    return base::FormatFloat(value.get<double>(), base::FloatForm::kStrconvG);
  }
  if (value.is_array()) {
    std::vector<std::string> items;
    for (const base::json::Value& item : value)
      items.push_back(settingsValueText(item));
    return "[" + base::text::Join(items, " ") + "]";
  }
  if (value.is_object()) {
    std::vector<std::string> items;
    for (const auto& [k, v] : value.items())
      items.push_back(k + ":" + settingsValueText(v));
    return "map[" + base::text::Join(items, " ") + "]";
  }
  // A JSON null ends here.
  return "<nil>";
}

// --- Save ---

std::vector<std::string> workflowSettingsTestIDs(const workflowsState& wf) {
  // Collects the switched-on tests, first in the order of the loaded list, then those the list did
  // not contain. With A, B, C listed, a workflow of Z, A and the toggles A, C, Z, the result is A,
  // C, Z.
  std::vector<std::string> ids;
  std::set<std::string> listed;
  for (const TestItem& test : wf.wfSettingsAllTests) {
    listed.insert(test.ID);
    if (!test.ID.empty() && wf.wfSettingsTestToggle.count(test.ID) &&
        std::find(ids.begin(), ids.end(), test.ID) == ids.end()) {
      ids.push_back(test.ID);
    }
  }
  // The workflow's tests beyond the listed page keep their place in it.
  if (wf.wfSettingsWorkflow) {
    // This also covers a test list that failed to load: nothing is listed then, so the workflow's
    // own tests that are still switched on are sent in their own order rather than dropped.
    for (const std::string& id : wf.wfSettingsWorkflow->tests) {
      if (id.empty() || listed.count(id) || !wf.wfSettingsTestToggle.count(id)) continue;
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

// Sends the complete list of tests, not the changes to it. Overrides = false in the answer tells
// the handler which of the two saving flags to clear.
Cmd saveWorkflowSettingsCmd(std::shared_ptr<const api::Families> client, std::string workflowID,
                            std::vector<std::string> testIDs) {
  return [client = std::move(client), workflowID = std::move(workflowID),
          testIDs = std::move(testIDs)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto saved = client->workflows.UpdateWorkflowTests(ctx, workflowID, testIDs);
    cancel();
    WorkflowSettingsSavedMsg msg{.WorkflowID = workflowID, .Overrides = false};
    if (!saved.ok()) msg.Err = saved.error();
    return msg;
  };
}

// Sends build, location and run configuration one after the other under a shared limit of fifteen
// seconds. The first failure ends the chain; steps before it have already been sent, and another
// save sends them all again.
Cmd saveWorkflowOverridesCmd(std::shared_ptr<const api::Families> client, std::string workflowID,
                             api::Workflow workflow) {
  return [client = std::move(client), workflowID = std::move(workflowID),
          workflow = std::move(workflow)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    WorkflowSettingsSavedMsg msg{.WorkflowID = workflowID, .Overrides = true};
    // The configuration is passed as a pointer into the command's own copy of the workflow, which
    // lives as long as the command does. A missing one goes as null together with its override
    // flag.
    auto build = client->workflows.UpdateWorkflowBuildConfig(
        ctx, workflowID, workflow.build_config ? &*workflow.build_config : nullptr,
        workflow.override_build_config);
    if (!build.ok()) {
      cancel();
      msg.Err = build.error();
      return msg;
    }
    auto location = client->workflows.UpdateWorkflowLocationConfig(
        ctx, workflowID, workflow.location_config ? &*workflow.location_config : nullptr,
        workflow.override_location);
    if (!location.ok()) {
      cancel();
      msg.Err = location.error();
      return msg;
    }
    // A workflow without a run configuration skips this request. As the last step, a failure here
    // needs no early return.
    if (workflow.run_config) {
      auto run = client->workflows.UpdateWorkflowRunConfig(ctx, workflowID, &*workflow.run_config);
      if (!run.ok()) msg.Err = run.error();
    }
    cancel();
    return msg;
  };
}

// --- Results ---

std::optional<std::pair<hubModel, Cmd>> updateWorkflowSettingsMessage(const hubModel& model,
                                                                      const term_msg& msg) {
  // Late or foreign answers count as handled and return the model unchanged; an empty result is
  // kept for messages of other types.
  if (const auto* settings = std::any_cast<WorkflowSettingsMsg>(&msg)) {
    const auto& cur = model.workflowsView;
    // Settings of a workflow the user has left, or a late second load that
    // would replace what a running save reports on.
    if (settings->WorkflowID != cur.selectedWfID || model.currentView != viewWorkflowSettings ||
        settingsSaving(cur)) {
      return std::pair{model, Cmd()};
    }
    hubModel m = model;
    auto& wf = m.workflowsView;
    if (settings->ListsOnly) {
      // Lists for settings loaded since, or loaded again meanwhile, are late.
      if (!wf.wfSettingsListsLoading || settings->WorkflowID != wf.wfSettingsLoadedID) {
        return std::pair{model, Cmd()};
      }
      wf.wfSettingsListsLoading = false;
      takeSettingsLists(wf, *settings);
      // The new list may be shorter: with the cursor on 9 and four tests loaded, it moves to 3.
      // The other sections keep their two rows whatever the lists hold.
      if (wf.wfSettingsSection == 0) {
        wf.wfSettingsCursor = std::min(wf.wfSettingsCursor, settingsHighestCursor(wf));
      }
      return std::pair{std::move(m), Cmd()};
    }
    // A full load is taken only while one is awaited. A second answer for the same workflow would
    // otherwise wipe out edits made since the first.
    if (!wf.wfSettingsLoading) return std::pair{model, Cmd()};
    wf.wfSettingsLoading = false;
    wf.wfSettingsLoadErr = loadFailure("failed to load the workflow's settings", settings->Err);
    // Returning before the loaded ID is set keeps settingsReady false, so the only ways on are R,
    // esc and quitting.
    if (settings->Err) return std::pair{std::move(m), Cmd()};
    wf.wfSettingsWorkflow = settings->Workflow;
    wf.wfSettingsLoadedID = settings->WorkflowID;
    takeSettingsLists(wf, *settings);
    // The toggles start as the workflow's own tests, including those the loaded list doesn't
    // contain, so that saving without a change to them keeps them.
    wf.wfSettingsTestToggle.clear();
    if (settings->Workflow) {
      wf.wfSettingsTestToggle.insert(settings->Workflow->tests.begin(),
                                     settings->Workflow->tests.end());
    }
    // The editor's fields live in the model across visits, so the section, cursor, dirty flag and
    // matches of an earlier visit are cleared.
    wf.wfSettingsSection = 0;
    wf.wfSettingsCursor = 0;
    wf.wfSettingsDirty = false;
    wf.wfSettingsEditing = false;
    wf.wfSettingsEditField.clear();
    wf.wfSettingsAppMatches.clear();
    wf.wfSettingsAppCursor = 0;
    wf.wfSettingsSaveErrs.clear();
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* saved = std::any_cast<WorkflowSettingsSavedMsg>(&msg)) {
    const auto& cur = model.workflowsView;
    // An answer counts only while its own half of the save is pending, so a repeated one can't add
    // its error twice or end a later save for another workflow.
    bool pending = saved->Overrides ? cur.wfSettingsSavingOverrides : cur.wfSettingsSavingTests;
    if (!pending || saved->WorkflowID != cur.wfSettingsSaveID) return std::pair{model, Cmd()};
    hubModel m = model;
    auto& wf = m.workflowsView;
    (saved->Overrides ? wf.wfSettingsSavingOverrides : wf.wfSettingsSavingTests) = false;
    if (saved->Err) {
      std::string line =
          (saved->Overrides ? "Could not save the overrides: " : "Could not save the test list: ") +
          failureText(*saved->Err);
      // The test list's error comes first, whichever answered first.
      if (saved->Overrides) {
        wf.wfSettingsSaveErrs.push_back(std::move(line));
      } else {
        wf.wfSettingsSaveErrs.insert(wf.wfSettingsSaveErrs.begin(), std::move(line));
      }
    }
    // The first answer stops here, with its error noted and the spinner still on. The steps below
    // run once, on the second answer, whichever half that is.
    if (settingsSaving(wf)) return std::pair{std::move(m), Cmd()};
    wf.wfSettingsLoading = false;
    wf.wfSettingsSaveID.clear();
    // A failed chain keeps the edits, so "s" sends them again.
    if (!wf.wfSettingsSaveErrs.empty()) return std::pair{std::move(m), Cmd()};
    wf.wfSettingsDirty = false;
    // The save is finished either way, but the user is taken to the detail only from the settings
    // screen.
    if (m.currentView != viewWorkflowSettings) return std::pair{std::move(m), Cmd()};
    m.currentView = viewWorkflowDetail;
    Cmd cmd;
    if (wf.selectedWfDetail && m.client) {
      // The detail was loaded before the save, so it is fetched again to show the workflow as the
      // service now has it.
      wf.wfDetailLoading = true;
      cmd = fetchWorkflowDetailCmd(m.client, wf.selectedWfDetail->ID);
    }
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

// --- Rendering ---

namespace {

std::string settingsSectionTitle(const hubModel& m, int64_t section, std::string_view title) {
  const auto& s = styles();
  int w = std::max(innerW(m.width), 0);
  std::string out = s.sectionStyle.Render("  " + std::string(title));
  if (m.workflowsView.wfSettingsSection == section) out += "  " + s.selectedStyle.Render("◀");
  return out + "\n  " + separator(w) + "\n";
}

// Both results take two cells, so a row does not shift when the cursor reaches it.
std::string settingsMark(const hubModel& m, int64_t section, int64_t row) {
  const auto& wf = m.workflowsView;
  if (wf.wfSettingsSection == section && wf.wfSettingsCursor == row) {
    return styles().selectedStyle.Render("▸ ");
  }
  return "  ";
}

// Whether the editor is open on this row.
bool settingsEditingRow(const hubModel& m, int64_t section, int64_t row) {
  // Asks by section and row, which is enough because the cursor can't move while the editor is
  // open.
  const auto& wf = m.workflowsView;
  return wf.wfSettingsEditing && wf.wfSettingsSection == section && wf.wfSettingsCursor == row;
}

// The padding is applied to the styled label. The run config section passes 14 cells and not 12,
// as its labels are themselves 12 characters long.
std::string settingsRow(const hubModel& m, int64_t section, int64_t row, std::string_view label,
                        int label_cells, const std::string& value) {
  const auto& s = styles();
  return "  " + settingsMark(m, section, row) + padCells(s.dimStyle.Render(label), label_cells) +
         " " + value + "\n";
}

void renderSettingsTests(std::string& out, const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  const auto& tests = wf.wfSettingsAllTests;
  // The first number counts the toggles, including tests outside the loaded list, so it can be
  // larger than the second: five chosen tests with three listed read "TESTS (5/3)".
  out += settingsSectionTitle(
      m, 0, fmt::format("TESTS ({}/{})", wf.wfSettingsTestToggle.size(), tests.size()));
  if (wf.wfSettingsListsLoading) {
    out += "  " + m.spinner.View() + " Loading tests...\n";
    return;
  }
  std::string rows;
  // Long lists show a window of eight rows around the cursor. The index stays that of the full
  // list, so settingsMark can compare it with the cursor.
  auto [first, end] =
      centredWindow(wf.wfSettingsCursor, static_cast<int64_t>(tests.size()), kSettingsTestRows);
  for (int64_t i = first; i < end; ++i) {
    const TestItem& test = tests[i];
    std::string box = wf.wfSettingsTestToggle.count(test.ID) ? s.successStyle.Render("[✓]") : "[ ]";
    rows += "  " + settingsMark(m, 0, i) + box + " " +
            padCells(s.normalStyle.Render(ui::StripToOneLine(test.Name)), 22) + " " +
            s.dimStyle.Render(ui::StripToOneLine(test.Platform)) + "\n";
  }
  out +=
      listBody(wf.wfSettingsTestsErr, rows, "  " + s.dimStyle.Render("No tests available") + "\n",
               "R", failureWindow(m.width));
}

void renderSettingsApps(std::string& out, const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  out += settingsSectionTitle(m, 1, "APP OVERRIDES");
  // The failure stands above the rows and does not replace them, so a stored app can still be
  // seen. While the lists load again the former failure is hidden.
  if (wf.wfSettingsAppsErr && !wf.wfSettingsListsLoading) {
    out += loadFailureBlock(*wf.wfSettingsAppsErr, "R", failureWindow(m.width));
  }
  // The three arrays go together by row, iOS first and Android second, the same order
  // startSettingsEdit uses to pick a field from the cursor.
  const char* labels[] = {"iOS:", "Android:"};
  const char* entries[] = {"ios_build", "android_build"};
  const char* fields[] = {"ios_app", "android_app"};
  for (int64_t row = 0; row < 2; ++row) {
    std::string value = s.dimStyle.Render("(not set)");
    const auto& record = wf.wfSettingsWorkflow;
    // The row follows the override flag as well as the entry: an app_id that is present while the
    // override is off shows as not set.
    if (record && record->override_build_config && record->build_config) {
      std::string id = storedAppID(record->build_config, entries[row]);
      if (!id.empty()) {
        // The ID itself is shown when no loaded app has it, for example after the app list failed
        // to load.
        std::string shown = id;
        for (const api::App& app : wf.wfSettingsApps) {
          if (app.id == id) {
            shown = app.name;
            break;
          }
        }
        value = s.normalStyle.Render(ui::StripToOneLine(shown));
      }
    }
    bool editing = wf.wfSettingsEditing && wf.wfSettingsEditField == fields[row];
    if (editing) value = wf.wfSettingsInput.View();
    out += settingsRow(m, 1, row, labels[row], 12, value);
    // The matches are drawn directly under the row being edited, which pushes the rest of the
    // screen down.
    if (editing) renderAppAutocompleteList(out, m);
  }
}

void renderSettingsLocation(std::string& out, const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  out += settingsSectionTitle(m, 2, "LOCATION OVERRIDE");
  const char* labels[] = {"Latitude:", "Longitude:"};
  const char* entries[] = {"latitude", "longitude"};
  for (int64_t row = 0; row < 2; ++row) {
    std::string value = s.dimStyle.Render("(not set)");
    const auto& record = wf.wfSettingsWorkflow;
    // As with the apps, stored coordinates are shown only while the location override is on.
    if (record && record->override_location && record->location_config) {
      auto it = record->location_config->find(entries[row]);
      if (it != record->location_config->end()) {
        value = s.normalStyle.Render(ui::StripToOneLine(settingsValueText(it->second)));
      }
    }
    if (settingsEditingRow(m, 2, row)) value = wf.wfSettingsInput.View();
    out += settingsRow(m, 2, row, labels[row], 12, value);
  }
}

void renderSettingsRunConfig(std::string& out, const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  out += settingsSectionTitle(m, 3, "RUN CONFIG");
  const char* labels[] = {"Parallelism:", "Max Retries:"};
  for (int64_t row = 0; row < 2; ++row) {
    std::string value = s.dimStyle.Render("(default)");
    const auto& record = wf.wfSettingsWorkflow;
    if (record && record->run_config) {
      int64_t number = row == 0 ? record->run_config->parallelism : record->run_config->max_retries;
      // Zero and below read as the default, the same rule startSettingsEdit uses to fill the
      // field.
      if (number > 0) value = s.normalStyle.Render(std::to_string(number));
    }
    if (settingsEditingRow(m, 3, row)) value = wf.wfSettingsInput.View();
    out += settingsRow(m, 3, row, labels[row], 14, value);
  }
}

}  // namespace

void renderAppAutocompleteList(std::string& out, const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  const auto& matches = wf.wfSettingsAppMatches;
  if (matches.empty()) {
    out += "    " + s.dimStyle.Render("No matching apps") + "\n";
    return;
  }
  // Five matches are shown at a time, around the cursor of the match list, which is separate from
  // the cursor of the sections.
  auto [first, end] = centredWindow(wf.wfSettingsAppCursor, static_cast<int64_t>(matches.size()),
                                    kSettingsMatchRows);
  for (int64_t i = first; i < end; ++i) {
    const api::App& app = matches[i];
    std::string name = ui::StripToOneLine(app.name);
    bool on = i == wf.wfSettingsAppCursor;
    out += "    " +
           (on ? s.selectedStyle.Render("▸ ") + s.normalStyle.Render(name)
               : "  " + s.dimStyle.Render(name)) +
           "  " + s.dimStyle.Render(ui::StripToOneLine(app.platform)) + "\n";
  }
}

std::string renderWorkflowSettings(const hubModel& m) {
  const auto& s = styles();
  const auto& wf = m.workflowsView;
  int w = std::max(innerW(m.width), 0);
  std::string name =
      wf.selectedWfDetail ? ui::StripToOneLine(wf.selectedWfDetail->Name) : "Workflow";
  std::string out = screenBanner("Settings: " + name, w);
  // The flag covers both the load and a running save, so the sections are hidden in either case. A
  // reload of the lists doesn't set it; then only the tests section shows a spinner.
  if (wf.wfSettingsLoading) {
    out += "  " + m.spinner.View() + " Loading...\n";
    return out;
  }
  // The sections would have no workflow to show after a failed load, so the failure takes their
  // place and the help names just the keys that work there.
  if (wf.wfSettingsLoadErr) {
    out += "\n" + loadFailureBlock(*wf.wfSettingsLoadErr, "R", failureWindow(m.width));
    out += "\n  " + separator(w) + "\n";
    return out + keyHelp({{"R", "retry"}, {"esc", "back"}}, m.width);
  }
  renderSettingsTests(out, m);
  renderSettingsApps(out, m);
  renderSettingsLocation(out, m);
  renderSettingsRunConfig(out, m);
  // These lines stay through further edits and go away with the next save, a new load or on
  // leaving the screen.
  if (!wf.wfSettingsSaveErrs.empty()) {
    out += "\n";
    for (const std::string& err : wf.wfSettingsSaveErrs)
      out += "  " + s.errorStyle.Render(err) + "\n";
  }
  out += "\n  " + separator(w) + "\n";
  // The save key is listed only when there are changes, matching the handler, which ignores "s"
  // without them.
  if (wf.wfSettingsDirty) {
    out += keyHelp({{"space", "toggle"},
                    {"tab", "section"},
                    {"enter", "edit"},
                    {"s", "save"},
                    {"esc", "back"}},
                   m.width);
  } else {
    out += keyHelp({{"space", "toggle"}, {"tab", "section"}, {"enter", "edit"}, {"esc", "back"}},
                   m.width);
  }
  return out;
}

}  // namespace tamso::tui
