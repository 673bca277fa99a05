// The start-device overlay of the device-session list: platform, app,
// device and launch variables, then the start.
#include <fmt/format.h>

#include <chrono>

#include "api/apps_service.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/families.h"
#include "api/listing_walks.h"
#include "api/outcome.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "device/start_artifact.h"
#include "device/start_request.h"
#include "devicetargets/catalog.h"
#include "progress/warning_sink.h"
#include "tui/create_test.h"
#include "tui/device_app_screens.h"
#include "tui/key_help.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

using startResult = std::pair<hubModel, Cmd>;

// A failed catalogue lookup becomes an empty list, so the device step then offers just its Auto
// row. The key handler and the overlay both index this result, which keeps row numbers and choices
// in step for a given platform.
std::vector<devicetargets::DevicePair> startTargetPairs(std::string_view platform) {
  auto pairs = devicetargets::GetAvailableTargetPairs(platform);
  if (!pairs.ok()) return {};
  return *pairs;
}

// Back to step 1 with the app choice cleared.
void startClearAppStep(devicesState& d) {
  // The step number is left to the caller: beginDeviceStartAppSelection uses this on the way into
  // step 1, while backspace in the app list uses it on the way back to step 0.
  d.deviceStartLoading = false;
  d.deviceStartApps.clear();
  // Row 0 is the "No app" row, so selectedDeviceStartApp gives no app until the cursor moves.
  d.deviceStartAppCursor = 0;
  d.deviceStartErr.clear();
  d.deviceStartFilterMode = false;
  d.deviceStartFilterInput.Blur();
  d.deviceStartFilterInput.Reset();
}

// Like the other step handlers, this edits a copy of the model and returns it with an optional
// command. The reference d points into that copy, so it must not be used once m has been moved
// into the result.
startResult handleDeviceStartPlatformKey(const hubModel& model, std::string_view k) {
  hubModel m = model;
  devicesState& d = m.devicesView;
  if (k == "1" || k == "2") {
    // The shortcut moves the cursor before going on, because beginDeviceStartAppSelection derives
    // the platform from the cursor and not from the key.
    d.deviceStartCursor = k == "1" ? 0 : 1;
    return beginDeviceStartAppSelection(m);
  }
  if (k == "j" || k == "down") {
    if (d.deviceStartCursor == 0) d.deviceStartCursor = 1;
  } else if (k == "k" || k == "up") {
    if (d.deviceStartCursor > 0) --d.deviceStartCursor;
  } else if (k == "enter") {
    return beginDeviceStartAppSelection(m);
  } else if (k == "esc") {
    m.resetDeviceStartOverlay();
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

// Takes the whole key message rather than its name, since the filter input needs the message
// itself to edit its text.
startResult handleDeviceStartAppKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  devicesState& d = m.devicesView;
  // While the filter has focus, esc and enter merely leave it and everything else goes to the
  // input, so letters such as q, j and r can be typed. The query stays in place afterwards and the
  // list remains filtered.
  if (d.deviceStartFilterMode) {
    if (k == "esc" || k == "enter") {
      d.deviceStartFilterMode = false;
      d.deviceStartFilterInput.Blur();
      return {std::move(m), Cmd()};
    }
    // The input has to take the key before the cursor is clamped, because the new text decides how
    // many rows are left.
    Cmd cmd = d.deviceStartFilterInput.Update(term_msg(key));
    clampDeviceStartCursor(m);
    return {std::move(m), std::move(cmd)};
  }
  // This counts matching apps without the "No app" row, so the cursor runs from 0 to count
  // inclusive. With three matches the valid rows are 0 to 3.
  auto count = static_cast<int64_t>(filteredDeviceStartApps(m).size());
  if (k == "j" || k == "down") {
    if (d.deviceStartAppCursor < count) ++d.deviceStartAppCursor;
  } else if (k == "k" || k == "up") {
    if (d.deviceStartAppCursor > 0) --d.deviceStartAppCursor;
  } else if (k == "/") {
    d.deviceStartFilterMode = true;
    return {std::move(m), d.deviceStartFilterInput.Focus()};
  } else if (k == "r" || k == "R") {
    if (!m.client) {
      d.deviceStartErr = "not authenticated";
      return {std::move(m), Cmd()};
    }
    // A refresh keeps the loaded apps, the cursor and the query in the model; the loading flag
    // makes the overlay draw a spinner in place of the list.
    d.deviceStartLoading = true;
    d.deviceStartErr.clear();
    return {std::move(m), fetchDeviceStartAppsCmd(m.client, d.deviceStartPlatform)};
  } else if (k == "enter") {
    // No choice is taken while a fetch is under way, since the cursor would refer to rows that are
    // not on screen.
    if (d.deviceStartLoading) return {std::move(m), Cmd()};
    d.deviceStartFilterMode = false;
    d.deviceStartFilterInput.Blur();
    d.deviceStartStep = 2;
    // Each move forward starts the device step at Auto with no model or version chosen. The app
    // cursor and query are left alone on purpose: later steps find the chosen app again through
    // them, so resetting either here would change the selection.
    d.deviceStartDeviceCursor = 0;
    d.deviceStartDeviceModel.clear();
    d.deviceStartOSVersion.clear();
  } else if (k == "backspace") {
    // The platform cursor is not touched, so step 0 reopens on the platform chosen before.
    d.deviceStartStep = 0;
    startClearAppStep(d);
  } else if (k == "esc") {
    m.resetDeviceStartOverlay();
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

startResult handleDeviceStartDeviceKey(const hubModel& model, std::string_view k) {
  hubModel m = model;
  devicesState& d = m.devicesView;
  std::vector<devicetargets::DevicePair> pairs = startTargetPairs(d.deviceStartPlatform);
  auto count = static_cast<int64_t>(pairs.size());
  if (k == "j" || k == "down") {
    // The upper bound is count and not count - 1, because row 0 is Auto and the pairs fill rows 1
    // to count.
    if (d.deviceStartDeviceCursor < count) ++d.deviceStartDeviceCursor;
  } else if (k == "k" || k == "up") {
    if (d.deviceStartDeviceCursor > 0) --d.deviceStartDeviceCursor;
  } else if (k == "enter") {
    if (!m.client) {
      d.deviceStartErr = "not authenticated";
      return {std::move(m), Cmd()};
    }
    if (d.deviceStartDeviceCursor > 0 && d.deviceStartDeviceCursor <= count) {
      // Shifts past the Auto row: cursor 1 picks pairs[0], cursor 3 picks pairs[2].
      const auto& pair = pairs[static_cast<size_t>(d.deviceStartDeviceCursor - 1)];
      d.deviceStartDeviceModel = pair.Model;
      d.deviceStartOSVersion = pair.Runtime;
    } else {
      // Auto is carried as an empty model and version. Clearing them also drops a pair picked on
      // an earlier pass through this step.
      d.deviceStartDeviceModel.clear();
      d.deviceStartOSVersion.clear();
    }
    d.deviceStartStep = 3;
    d.deviceStartLaunchVarCursor = 0;
    d.deviceStartErr.clear();
    // The variables live in the library state, so a list that is already there is reused and the
    // step opens at once. An empty list is fetched again each time this point is reached.
    if (m.library.launchVarItems.empty()) {
      d.deviceStartLaunchVarsLoading = true;
      return {std::move(m), fetchLaunchVarsCmd(m.client)};
    }
  } else if (k == "backspace") {
    // The app list, its cursor and the query survive, so the app step comes back as it was left
    // and needs no new fetch.
    d.deviceStartStep = 1;
    d.deviceStartDeviceCursor = 0;
  } else if (k == "esc") {
    m.resetDeviceStartOverlay();
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

startResult handleDeviceStartLaunchVarsKey(const hubModel& model, std::string_view k) {
  hubModel m = model;
  devicesState& d = m.devicesView;
  const auto& items = m.library.launchVarItems;
  auto count = static_cast<int64_t>(items.size());
  if (k == "j" || k == "down") {
    // There is no extra row at the top of this list, so the last row is count - 1. With no items
    // the bound is -1 and the cursor stays at 0.
    if (d.deviceStartLaunchVarCursor < count - 1) ++d.deviceStartLaunchVarCursor;
  } else if (k == "k" || k == "up") {
    if (d.deviceStartLaunchVarCursor > 0) --d.deviceStartLaunchVarCursor;
  } else if (k == " " || k == "space") {
    if (d.deviceStartLaunchVarCursor >= 0 && d.deviceStartLaunchVarCursor < count) {
      const std::string& id = items[static_cast<size_t>(d.deviceStartLaunchVarCursor)].ID;
      // erase returns how many entries it removed, so a zero means the id was not selected and is
      // inserted instead. Keying the selection by ID rather than by row keeps it right if the list
      // is reordered.
      if (!d.deviceStartLaunchVarSelection.erase(id)) d.deviceStartLaunchVarSelection.insert(id);
    }
  } else if (k == "enter" || k == "s") {
    return beginDeviceStartLaunch(m);
  } else if (k == "backspace") {
    // The ticked variables are kept, so going back to change the device and returning does not
    // lose them.
    d.deviceStartStep = 2;
    d.deviceStartErr.clear();
  } else if (k == "esc") {
    m.resetDeviceStartOverlay();
  } else if (k == "q") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

std::string startMarkRow(bool selected, std::string_view label) {
  const auto& s = styles();
  // The marker and the two spaces of the unselected form take the same width, so labels do not
  // shift as the cursor moves.
  if (selected) return s.selectedStyle.Render("▸ ") + s.selectedStyle.Render(label);
  return "  " + s.normalStyle.Render(label);
}

std::string startSpinnerLine(const hubModel& m, std::string_view text) {
  // The text goes directly after the spinner, so callers pass it with a leading space.
  return "  " + m.spinner.View() + std::string(text) + "\n";
}

std::string startChosenLines(const hubModel& m) {
  const auto& s = styles();
  const devicesState& d = m.devicesView;
  auto app = selectedDeviceStartApp(m);
  std::string out = "\n  " + s.dimStyle.Render("Platform: ") +
                    s.platformStyle.Render(d.deviceStartPlatform) + "\n";
  // The app is looked up afresh from the cursor and the filter on each draw. Its name comes from
  // the API and is reduced to one line so that it cannot break the layout.
  out += "  " + s.dimStyle.Render("App: ") +
         s.normalStyle.Render(app ? ui::StripToOneLine(app->name) : "No app") + "\n";
  return out;
}

// The window of rows over `count` options, with its more-markers.
template <class Row>
std::string startWindowed(const hubModel& m, int64_t cursor, int64_t count, Row row) {
  const auto& s = styles();
  // Eighteen lines of the terminal are set aside for the rest of the screen, with a floor of five
  // rows. A height of 30 gives 12 rows; a height of 20 would give 2 and is raised to 5.
  int64_t rows = std::max<int64_t>(m.height - 18, 5);
  // The range is half-open: rows first to end - 1 are drawn, and a marker appears on each side
  // where rows are left out.
  auto [first, end] = centredWindow(cursor, count, rows);
  std::string out;
  if (first > 0) out += s.dimStyle.Render("  ↑ more") + "\n";
  for (int64_t i = first; i < end; ++i)
    out += row(i);
  if (end < count) out += s.dimStyle.Render("  ↓ more") + "\n";
  return out;
}

}  // namespace

std::pair<hubModel, Cmd> beginDeviceStart(const hubModel& model) {
  hubModel m = model;
  // The flag is carried over the reset so that reopening the overlay during a start still under
  // way keeps the keys locked and the progress shown.
  bool starting = m.devicesView.deviceStarting;
  m.resetDeviceStartOverlay();
  m.devicesView.deviceStarting = starting;
  m.devicesView.deviceStartDeviceCursor = 0;
  m.devicesView.deviceStartPicking = true;
  return {std::move(m), Cmd()};
}

std::pair<hubModel, Cmd> handleDeviceStartKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  // While a start is running only quitting is accepted. Esc and the step keys are swallowed, so
  // the choices cannot change under the pending request.
  if (model.devicesView.deviceStarting) {
    if (k == "q") return {model, platform::term::Quit()};
    return {model, Cmd()};
  }
  switch (model.devicesView.deviceStartStep) {
    case 0:
      return handleDeviceStartPlatformKey(model, k);
    case 1:
      return handleDeviceStartAppKey(model, key);
    case 2:
      return handleDeviceStartDeviceKey(model, k);
    case 3:
      return handleDeviceStartLaunchVarsKey(model, k);
    default:
      return {model, Cmd()};
  }
}

std::pair<hubModel, Cmd> beginDeviceStartAppSelection(const hubModel& model) {
  hubModel m = model;
  devicesState& d = m.devicesView;
  // Checked before anything is changed, so without a client the overlay stays on the platform step
  // and shows the error there.
  if (!m.client) {
    d.deviceStartErr = "not authenticated";
    return {std::move(m), Cmd()};
  }
  if (d.deviceStartCursor < 0 || d.deviceStartCursor > 1) d.deviceStartCursor = 0;
  d.deviceStartStep = 1;
  d.deviceStartPlatform = d.deviceStartCursor == 0 ? "ios" : "android";
  // Must come before the loading flag is raised, because the clearing also lowers that flag and
  // the overlay would then show an empty list instead of the spinner.
  startClearAppStep(d);
  d.deviceStartLoading = true;
  return {std::move(m), fetchDeviceStartAppsCmd(m.client, d.deviceStartPlatform)};
}

Cmd fetchDeviceStartAppsCmd(std::shared_ptr<const api::Families> client, std::string platform) {
  // The command runs later, so it owns its platform text and a share of the client, which keeps
  // the API families alive until the fetch ends.
  return [client = std::move(client),
          platform = std::move(platform)](const base::Context& parent) -> term_msg {
    // One deadline of 15 seconds covers the whole walk, however many requests it takes.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    auto apps = api::Whole(api::WalkApps(client->apps, ctx, platform, 100));
    cancel();
    if (!apps.ok()) {
      // The platform goes back with a failure as well as with a list, so the receiver can tell
      // which choice the answer belongs to.
      return DeviceStartAppListMsg{
          platform, {}, base::Error::Wrap("failed to fetch apps", apps.error())};
    }
    return DeviceStartAppListMsg{platform, std::move(*apps), std::nullopt};
  };
}

std::vector<api::App> filteredDeviceStartApps(const hubModel& m) {
  const devicesState& d = m.devicesView;
  // Trimmed and lowercased, so " IOS " becomes "ios". It then matches an app whose platform is
  // ios, whatever its name, and a query of blanks counts as no filter.
  std::string query = base::text::ToLower(base::text::TrimSpace(d.deviceStartFilterInput.Value()));
  if (query.empty()) return d.deviceStartApps;
  std::vector<api::App> out;
  for (const api::App& app : d.deviceStartApps) {
    // A plain substring test on name or platform that keeps the loaded order. The cursor is an
    // index into this result, so drawing, clamping and selecting all have to go through this
    // function.
    if (base::text::ToLower(app.name).find(query) != std::string::npos ||
        base::text::ToLower(app.platform).find(query) != std::string::npos) {
      out.push_back(app);
    }
  }
  return out;
}

std::optional<api::App> selectedDeviceStartApp(const hubModel& m) {
  int64_t cursor = m.devicesView.deviceStartAppCursor;
  // Row 0 stands for starting without an app.
  if (cursor < 1) return std::nullopt;
  std::vector<api::App> apps = filteredDeviceStartApps(m);
  // A cursor past the filtered list yields no app instead of reading out of bounds.
  if (cursor > static_cast<int64_t>(apps.size())) return std::nullopt;
  return apps[static_cast<size_t>(cursor - 1)];
}

void clampDeviceStartCursor(hubModel& m) {
  auto count = static_cast<int64_t>(filteredDeviceStartApps(m).size());
  int64_t& cursor = m.devicesView.deviceStartAppCursor;
  // The count itself is a valid row because of the "No app" row. With the cursor at 5 and two
  // matches left it lands on 2, the second match; with no matches it lands on 0.
  if (cursor > count) cursor = count;
  if (cursor < 0) cursor = 0;
}

std::pair<hubModel, Cmd> beginDeviceStartLaunch(const hubModel& model) {
  hubModel m = model;
  devicesState& d = m.devicesView;
  if (!m.client) {
    d.deviceStartErr = "not authenticated";
    return {std::move(m), Cmd()};
  }
  auto app = selectedDeviceStartApp(m);
  std::vector<std::string> ids;
  // Walks the list rather than the selection, so the ids follow the list's order and a selected id
  // that is no longer listed is left out.
  for (const LaunchVarItem& item : m.library.launchVarItems) {
    if (d.deviceStartLaunchVarSelection.count(item.ID)) ids.push_back(item.ID);
  }
  // From here handleDeviceStartKey blocks further keys, which also prevents a second start from
  // this overlay. The step is unchanged, so the current screen shows the progress.
  d.deviceStarting = true;
  d.deviceStartErr.clear();
  // Built before the model is moved, since its arguments are read from it. A missing app becomes
  // an empty id, which makes startDevice skip the artifact lookup.
  Cmd cmd =
      startDeviceSessionCmd(d.deviceStartPlatform, d.deviceStartDeviceModel, d.deviceStartOSVersion,
                            std::move(ids), app ? app->id : "", m.client, m.deviceStarts);
  return {std::move(m), std::move(cmd)};
}

namespace {

// Starts a device; with an app id, the download address and package of its
// latest build go into the request first.
base::Result<api::StartDeviceResponse> startDevice(const base::Context& ctx,
                                                   const api::Families& families,
                                                   api::StartDeviceRequest req,
                                                   std::string_view app_id,
                                                   device::StartsUnderWay* underWay) {
  if (!base::text::TrimSpace(app_id).empty()) {
    device::ClientResolver resolver(families.apps, families.variables);
    device::StartArtifactOptions options;
    options.AppID = std::string(app_id);
    auto artifact = device::ResolveStartArtifact(ctx, resolver, options);
    // A failed lookup returns before any device has been requested.
    if (!artifact.ok()) return artifact.error();
    req.app_url = artifact->AppURL;
    req.app_package = artifact->AppPackage;
  }
  // Its warnings go to standard error, which the hub shows once the terminal
  // is back.
  progress::WarningSink warnings(
      [](std::string_view text) { ui::PrintPlainError(std::string(text) + "\n"); });
  // The tracker is lent as a raw pointer; the calling command holds the shared pointer for the
  // length of the call.
  return device::RequestDeviceStart(ctx, families.devices, req,
                                    {.out = &warnings, .underWay = underWay});
}

}  // namespace

Cmd startDeviceSessionCmd(std::string platform, std::string deviceModel, std::string osVersion,
                          std::vector<std::string> launchVarIDs, std::string appID,
                          std::shared_ptr<const api::Families> client,
                          std::shared_ptr<device::StartsUnderWay> underWay) {
  // Captures copies of the texts and shares of both pointers, so the command does not depend on
  // the hub model that created it.
  return [=](const base::Context& parent) -> term_msg {
    // The 180 seconds are shared by the artifact lookup and the start request, so a slow lookup
    // leaves less time for the start.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(180));
    api::StartDeviceRequest req;
    req.platform = platform;
    req.is_simulation = true;
    req.device_model = deviceModel;
    req.os_version = osVersion;
    req.launch_env_var_ids = launchVarIDs;
    std::string app(base::text::TrimSpace(appID));
    auto resp = startDevice(ctx, *client, std::move(req), app, underWay.get());
    cancel();
    // This has to be tested before the general failure below. An error that leaves the outcome
    // open must not be reported as a failed start, since the user might then start a second
    // device; the message points to the device list instead.
    if (!resp.ok() && api::OutcomeUnknown(resp.error())) {
      return DeviceStartedMsg{
          "", "", "",
          api::MayHaveHappenedError("the device may have started", resp.error(),
                                    base::ShownCommand::Of("tamso", "device", "list"))};
    }
    if (!resp.ok()) {
      return DeviceStartedMsg{"", "", "",
                              base::Error::Wrap("failed to start device", resp.error())};
    }
    // A reply without an error can still lack a usable run: an absent id and the all-zero id are
    // both treated as no run. A missing viewer address is accepted and passed on as empty text.
    if (resp->workflow_run_id && *resp->workflow_run_id != base::UUID{}) {
      return DeviceStartedMsg{resp->workflow_run_id->String(), platform,
                              resp->iframe_url.value_or(""), std::nullopt};
    }
    // The service's own message is preferred when it is there and not empty; otherwise the user
    // reads "failed to start device: no workflow run ID returned".
    std::string why =
        resp->error && !resp->error->empty() ? *resp->error : "no workflow run ID returned";
    return DeviceStartedMsg{"", "", "", base::Error("failed to start device: " + why)};
  };
}

std::string renderDeviceStartProgress(const hubModel& m) {
  const auto& s = styles();
  const devicesState& d = m.devicesView;
  static const char* const stages[] = {"Platform", "App", "Device", "Launch vars", "Start"};
  int64_t current = d.deviceStartStep >= 1 && d.deviceStartStep <= 3 ? d.deviceStartStep : 0;
  // No step has number 4. It is the index of "Start", shown for as long as the request runs,
  // whichever step it was launched from.
  if (d.deviceStarting) current = 4;
  std::vector<std::string> parts;
  for (int64_t i = 0; i < 5; ++i) {
    // Stages before the current one are drawn as done and later ones dimmed. At step 2, Platform
    // and App are done, Device is highlighted, and Launch vars and Start are dim.
    const auto& style = i == current ? s.selectedStyle : i < current ? s.successStyle : s.dimStyle;
    parts.push_back(style.Render(stages[i]));
  }
  return base::text::Join(parts, s.dimStyle.Render(" -> "));
}

std::string renderDeviceStartOverlay(const hubModel& m, int inner_w) {
  const auto& s = styles();
  const devicesState& d = m.devicesView;
  std::string out = s.sectionStyle.Render("  Start device") + "\n";
  out += "  " + separator(inner_w) + "\n";
  out += "  " + renderDeviceStartProgress(m) + "\n";
  // Drawn above the step's own content, so an error is visible whichever step is open.
  if (!d.deviceStartErr.empty()) {
    out += "\n" + errorLines(d.deviceStartErr, failureWindow(m.width));
  }
  switch (d.deviceStartStep) {
    case 0: {
      out += "\n  " + s.normalStyle.Render("Select platform:") + "\n\n";
      out += "  " + startMarkRow(d.deviceStartCursor == 0, "iOS") + "\n";
      out += "  " + startMarkRow(d.deviceStartCursor == 1, "Android") + "\n";
      out += "\n" + keyHelpSentence("enter to continue, 1/2 shortcuts, esc to cancel", s.helpStyle,
                                    m.width);
      break;
    }
    case 1: {
      out += "\n  " + s.dimStyle.Render("Platform: ") +
             s.platformStyle.Render(d.deviceStartPlatform) + "\n";
      if (d.deviceStartFilterMode) {
        out +=
            "\n  " + s.filterPromptStyle.Render("/") + " " + d.deviceStartFilterInput.View() + "\n";
      }
      out += "\n  " + s.normalStyle.Render("Choose app:") + "\n\n";
      if (d.deviceStarting) {
        out += startSpinnerLine(m, " Starting device...");
      } else if (d.deviceStartLoading) {
        out += startSpinnerLine(m, " Loading apps...");
      } else {
        std::vector<api::App> apps = filteredDeviceStartApps(m);
        // One is added for the "No app" row, which stays on offer even when the search matches
        // nothing.
        out += startWindowed(
            m, d.deviceStartAppCursor, static_cast<int64_t>(apps.size()) + 1, [&](int64_t i) {
              bool selected = i == d.deviceStartAppCursor;
              if (i == 0) {
                return "  " + startMarkRow(selected, "No app") + "     " +
                       s.dimStyle.Render("Start a bare streaming device") + "\n";
              }
              // Row 0 has returned above, so i - 1 starts at 0.
              const api::App& app = apps[static_cast<size_t>(i - 1)];
              return "  " + startMarkRow(selected, ui::StripToOneLine(app.name)) + "     " +
                     s.dimStyle.Render(ui::StripToOneLine(formatCreateAppDetails(app))) + "\n";
            });
        // Shown just when a query is what emptied the list; a platform without apps gets no such
        // line.
        if (apps.empty() && !base::text::TrimSpace(d.deviceStartFilterInput.Value()).empty()) {
          out += "  " + s.dimStyle.Render("No apps match the current search") + "\n";
        }
      }
      out += "\n" + keyHelpSentence(
                        "enter to continue, / to search, r to refresh, backspace to change "
                        "platform, esc to cancel",
                        s.helpStyle, m.width);
      break;
    }
    case 2: {
      out += startChosenLines(m);
      // Leaving the case here also skips the key help, which would name keys that are blocked
      // during a start.
      if (d.deviceStarting) {
        out += "\n" + startSpinnerLine(m, " Starting device...");
        break;
      }
      out += "\n  " + s.normalStyle.Render("Select device:") + "\n\n";
      std::string auto_label = "Auto";
      // The default pair is looked up for the label alone. Choosing this row still sends an empty
      // model and version, and a failed lookup leaves the plain "Auto".
      if (auto def = devicetargets::GetDefaultPair(d.deviceStartPlatform);
          def.ok() && !def->Model.empty()) {
        auto_label = fmt::format("Auto ({} · {})", def->Model, def->Runtime);
      }
      out += "  " + startMarkRow(d.deviceStartDeviceCursor == 0, auto_label) + "     " +
             s.dimStyle.Render("Use platform default") + "\n";
      std::vector<devicetargets::DevicePair> pairs = startTargetPairs(d.deviceStartPlatform);
      for (size_t i = 0; i < pairs.size(); ++i) {
        // The i + 1 mirrors the shift in handleDeviceStartDeviceKey; the two must change together
        // or the highlighted row and the chosen pair would differ.
        out += "  " +
               startMarkRow(d.deviceStartDeviceCursor == static_cast<int64_t>(i) + 1,
                            fmt::format("{} · {}", pairs[i].Model, pairs[i].Runtime)) +
               "\n";
      }
      out += "\n" + keyHelpSentence("enter to continue, backspace to change app, esc to cancel",
                                    s.helpStyle, m.width);
      break;
    }
    case 3: {
      out += startChosenLines(m);
      if (d.deviceStarting) {
        out += "\n" + startSpinnerLine(m, " Starting device...");
        break;
      }
      out += "\n  " + s.normalStyle.Render("Attach launch vars:") + "   " +
             s.dimStyle.Render(fmt::format("{} selected", d.deviceStartLaunchVarSelection.size())) +
             "\n\n";
      const auto& items = m.library.launchVarItems;
      if (d.deviceStartLaunchVarsLoading) {
        out += startSpinnerLine(m, " Loading launch vars...");
      } else {
        std::string rows;
        if (!items.empty()) {
          rows = startWindowed(
              m, d.deviceStartLaunchVarCursor, static_cast<int64_t>(items.size()), [&](int64_t i) {
                const LaunchVarItem& item = items[static_cast<size_t>(i)];
                bool on = d.deviceStartLaunchVarSelection.count(item.ID) > 0;
                // The tick shows membership in the selection and the arrow shows the cursor, so a
                // row can have either, both or neither.
                std::string box = on ? s.successStyle.Render("[x]") : "[ ]";
                bool selected = i == d.deviceStartLaunchVarCursor;
                return "  " + (selected ? s.selectedStyle.Render("▸ ") : "  ") + box + " " +
                       (selected ? s.selectedStyle : s.normalStyle)
                           .Render(ui::StripToOneLine(item.Key)) +
                       "\n";
              });
        }
        std::string empty =
            "  " + s.dimStyle.Render("No org launch variables defined") + "\n" + "  " +
            s.dimStyle.Render("Create via: tamso global launch-var create KEY=VALUE") + "\n";
        // The load error, the rows and the text for an empty list are handed over together. With
        // no items, rows is an empty string.
        out += listBody(m.library.launchVarListErr, rows, empty, "", failureWindow(m.width));
      }
      out += "\n" + keyHelpSentence(
                        "space to toggle, enter to start, s to skip, backspace to change device, "
                        "esc to cancel",
                        s.helpStyle, m.width);
      break;
    }
    default:
      break;
  }
  return out + "\n";
}

}  // namespace tamso::tui
