// The workflow settings editor (view 18): the load of a workflow's settings,
// the keys of its four sections and field editors, the save of the test list
// and the three override groups, and its rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/hub.h"

namespace tamso::tui {

// Shows view 18 for the workflow and starts the load of its settings; keys
// other than leaving and quitting are refused until they have arrived.
std::pair<hubModel, Cmd> openWorkflowSettings(const hubModel& m, const std::string& workflowID);

// Loads the workflow, one page of 200 organisation tests and one page of 100
// apps under one 10-second limit; a failure of either list leaves it empty
// and is kept, so the editor shows it and "R" loads the lists again.
Cmd fetchWorkflowSettingsCmd(std::shared_ptr<const api::Families> client, std::string workflowID);

std::pair<hubModel, Cmd> handleWorkflowSettingsKey(const hubModel& m,
                                                   const platform::term::KeyMsg& key);

// Opens the field editor of the row under the cursor; the input's command.
Cmd startSettingsEdit(hubModel& m);
// Writes the editor's text into the loaded workflow record.
void applySettingsEdit(hubModel& m);
// Recomputes the app autocomplete's matches from the editor's text.
void refreshAppMatches(hubModel& m);
// The apps whose lower-cased platform is `platform` (all when it is empty).
std::vector<api::App> filterAppsByPlatform(const std::vector<api::App>& apps,
                                           std::string_view platform);
// The apps whose lower-cased name holds the lower-cased query (all when the
// query is empty; it is not trimmed).
std::vector<api::App> filterAppsByQuery(const std::vector<api::App>& apps, std::string_view query);
// A whole number at the start of text (an optional sign and digits); 0 when
// there is none or it does not fit in 64 bits.
int64_t parseSettingsWholeNumber(std::string_view text);
// The text of a stored setting as Go's %v prints a decoded JSON value.
std::string settingsValueText(const base::json::Value& value);

// The test ids a save sends: the ticked listed tests in list order, then the
// workflow's tests that the listed page does not hold, in the workflow's
// order.
std::vector<std::string> workflowSettingsTestIDs(const workflowsState& wf);

// The two request chains of a save, run at the same time; each answers one
// WorkflowSettingsSavedMsg. An empty id list is sent as an empty list.
Cmd saveWorkflowSettingsCmd(std::shared_ptr<const api::Families> client, std::string workflowID,
                            std::vector<std::string> testIDs);
// The build, location and (when the record has one) run configuration,
// in that order under one 15-second limit; the first failure ends it.
Cmd saveWorkflowOverridesCmd(std::shared_ptr<const api::Families> client, std::string workflowID,
                             api::Workflow workflow);

std::string renderWorkflowSettings(const hubModel& m);
// Appends the autocomplete's rows under the app row being edited.
void renderAppAutocompleteList(std::string& out, const hubModel& m);

// The results of the load and of the save's chains; nothing when msg is
// neither.
std::optional<std::pair<hubModel, Cmd>> updateWorkflowSettingsMessage(const hubModel& m,
                                                                      const term_msg& msg);

}  // namespace tamso::tui
