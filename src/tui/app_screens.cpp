// The app list (view 7) and the build versions of one app (view 8).
#include <fmt/format.h>

#include <chrono>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/records.h"
#include "base/text.h"
#include "base/time.h"
#include "tui/create_app.h"
#include "tui/device_app_screens.h"
#include "tui/key_help.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// Rows left for the list once the reserved lines are taken off, with a floor of 5 so a short
// terminal still shows some: height 24 with 12 reserved gives 12, height 10 gives 5.
int64_t appWindowRows(int64_t height, int64_t reserved) {
  return std::max<int64_t>(height - reserved, 5);
}

}  // namespace

// A negative inner width is raised to 0 before it reaches the style.
std::string screenBanner(std::string_view title, int inner_w) {
  const auto& s = styles();
  std::string inner = s.titleStyle.Render("TAMSO") + "  " + s.dimStyle.Render(title);
  return s.headerBannerStyle.Width(inner_w < 0 ? 0 : inner_w).Render(inner) + "\n";
}

// The half-open range [first, end) of rows to draw. The end is capped at count, so a list shorter
// than the window, say 3 items in 12 rows starting at 0, gives {0, 3} and indexing stays in
// bounds.
std::pair<int64_t, int64_t> centredWindow(int64_t cursor, int64_t count, int64_t rows) {
  int64_t first = libraryWindowStart(cursor, count, rows, rows / 2);
  return {first, std::min(first + rows, count)};
}

// The client must not be null, since the command dereferences it unchecked; the key handler tests
// it first. Capturing the shared pointer keeps the service families alive until the command has
// run.
Cmd deleteAppCmd(std::shared_ptr<const api::Families> client, std::string appID) {
  return [client = std::move(client),
          appID = std::move(appID)](const base::Context& parent) -> term_msg {
    // The 10 seconds start when the command runs, not when it is built, because the deadline is
    // set inside the lambda.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto deleted = client->apps.DeleteApp(ctx, appID);
    cancel();
    if (!deleted.ok()) return AppDeletedMsg{deleted.error()};
    return AppDeletedMsg{std::nullopt};
  };
}

// Same shape as deleteAppCmd: the caller checks the client, and both outcomes come back as a
// BuildDeletedMsg, with an error or with none.
Cmd deleteBuildCmd(std::shared_ptr<const api::Families> client, std::string buildID) {
  return [client = std::move(client),
          buildID = std::move(buildID)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto deleted = client->apps.DeleteBuildVersion(ctx, buildID);
    cancel();
    if (!deleted.ok()) return BuildDeletedMsg{deleted.error()};
    return BuildDeletedMsg{std::nullopt};
  };
}

// The key handler and the renderer both take their rows from here, so appCursor indexes this
// filtered list and not a.apps. The service order is kept.
std::vector<api::App> filteredApps(const hubModel& m) {
  const appsState& a = m.appsView;
  std::string query = base::text::ToLower(a.reportFilterInput.Value());
  if (query.empty()) return a.apps;
  std::vector<api::App> out;
  for (const api::App& app : a.apps) {
    // Both sides are lowercased and matched as substrings, so "ios" finds an app on platform "iOS"
    // and also one named "Kiosk".
    if (base::text::ToLower(app.name).find(query) != std::string::npos ||
        base::text::ToLower(app.platform).find(query) != std::string::npos) {
      out.push_back(app);
    }
  }
  return out;
}

// Works on a copy of the model. The branches that return the original model drop every change made
// so far, including the cleared notice, so a key that cannot act leaves the screen as it was.
std::pair<hubModel, Cmd> handleAppListKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  m.notice.clear();
  appsState& a = m.appsView;
  std::vector<api::App> rows = filteredApps(model);
  auto count = static_cast<int64_t>(rows.size());
  // Typing in the filter does not move the cursor, so it can lie past the shorter list: with
  // cursor 4 and 2 matches this is false, and enter and d do nothing.
  bool on_row = m.appsView.appCursor >= 0 && m.appsView.appCursor < count;

  // The open question takes keys first, then the filter input, then the list. So "q" answers no to
  // the question and is typed as text in the filter, and quits only from the plain list.
  if (a.confirmDelete) {
    if (k == "y" || k == "Y") {
      // The app is the one the question was opened on.
      if (a.deleteTarget.empty() || !m.client) return {model, Cmd()};
      m.appsView.appsLoading = true;
      a.confirmDelete = false;
      std::string target = a.deleteTarget;
      return {std::move(m), deleteAppCmd(m.client, std::move(target))};
    }
    a.confirmDelete = false;
    a.deleteTarget.clear();
    return {std::move(m), Cmd()};
  }
  if (a.reportFilterMode) {
    if (k == "esc") {
      a.reportFilterMode = false;
      a.reportFilterInput.Blur();
      a.reportFilterInput.Reset();
      return {std::move(m), Cmd()};
    }
    if (k == "enter") {
      // Enter leaves the typed text in place, so the list stays filtered while its keys work
      // again; esc above also empties it.
      a.reportFilterMode = false;
      a.reportFilterInput.Blur();
      return {std::move(m), Cmd()};
    }
    Cmd cmd = a.reportFilterInput.Update(term_msg(key));
    return {std::move(m), std::move(cmd)};
  }
  if (k == "up" || k == "k") {
    if (m.appsView.appCursor > 0) --m.appsView.appCursor;
  } else if (k == "down" || k == "j") {
    // The count is signed so that an empty list compares against -1 and the cursor stays put; an
    // unsigned count would wrap to a huge limit.
    if (m.appsView.appCursor < count - 1) ++m.appsView.appCursor;
  } else if (k == "enter") {
    if (!on_row) return {model, Cmd()};
    const api::App& app = rows[static_cast<size_t>(m.appsView.appCursor)];
    a.selectedAppID = app.id;
    a.selectedAppName = app.name;
    a.appBuildCursor = 0;
    // The previous app's builds and error are dropped before the view changes, so they cannot show
    // under the new app's name.
    a.appBuilds.clear();
    a.buildsErr.reset();
    m.appsView.appsLoading = true;
    m.currentView = viewAppDetail;
    // std::move(m) is only a cast here: the command is built from m.client and the selected id
    // before the pair's constructor takes the model over.
    if (m.client) return {std::move(m), fetchAppBuildsCmd(m.client, a.selectedAppID)};
  } else if (k == "d") {
    if (on_row) {
      a.confirmDelete = true;
      // The id is stored, not the row, because a reload could put another app under the cursor
      // before the answer is given.
      a.deleteTarget = rows[static_cast<size_t>(m.appsView.appCursor)].id;
    }
  } else if (k == "/") {
    a.reportFilterMode = true;
    return {std::move(m), a.reportFilterInput.Focus()};
  } else if (k == "R") {
    if (!m.client) return {model, Cmd()};
    m.appsView.appsLoading = true;
    a.apps.clear();
    return {std::move(m), fetchAppsCmd(m.client)};
  } else if (k == "c") {
    return openCreateApp(m);
  } else if (k == "esc") {
    m.currentView = viewDashboard;
    // Leaving for the dashboard drops the filter, whereas opening an app keeps it for the way
    // back.
    a.reportFilterInput.Reset();
  } else if (k == "q" || k == "ctrl+c") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

// Follows the same copy-and-return pattern as handleAppListKey, with the question taking keys
// first, but has no filter, so the cursor indexes appBuilds directly.
std::pair<hubModel, Cmd> handleAppDetailKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  m.notice.clear();
  appsState& a = m.appsView;
  auto count = static_cast<int64_t>(a.appBuilds.size());
  bool on_row = a.appBuildCursor >= 0 && a.appBuildCursor < count;

  if (a.confirmDelete) {
    if (k == "y" || k == "Y") {
      // The build is the one the question was opened on.
      if (a.deleteTarget.empty() || !m.client) return {model, Cmd()};
      // The loading flag, the question and its target are shared with the app list; the view
      // decides whether the target is an app or a build.
      m.appsView.appsLoading = true;
      a.confirmDelete = false;
      std::string target = a.deleteTarget;
      return {std::move(m), deleteBuildCmd(m.client, std::move(target))};
    }
    a.confirmDelete = false;
    a.deleteTarget.clear();
    return {std::move(m), Cmd()};
  }
  if (k == "up" || k == "k") {
    if (a.appBuildCursor > 0) --a.appBuildCursor;
  } else if (k == "down" || k == "j") {
    if (a.appBuildCursor < count - 1) ++a.appBuildCursor;
  } else if (k == "u") {
    return openUploadBuild(m, a.selectedAppID, a.selectedAppName);
  } else if (k == "d") {
    if (on_row) {
      a.confirmDelete = true;
      a.deleteTarget = a.appBuilds[static_cast<size_t>(a.appBuildCursor)].id;
    }
  } else if (k == "R") {
    // Without a selected app there is nothing to fetch, so the current builds are kept rather than
    // cleared.
    if (!m.client || a.selectedAppID.empty()) return {model, Cmd()};
    m.appsView.appsLoading = true;
    a.appBuilds.clear();
    return {std::move(m), fetchAppBuildsCmd(m.client, a.selectedAppID)};
  } else if (k == "esc") {
    // The list's cursor and filter were not touched here, so it reopens where it was left.
    m.currentView = viewAppList;
  } else if (k == "q" || k == "ctrl+c") {
    return {std::move(m), platform::term::Quit()};
  }
  return {std::move(m), Cmd()};
}

std::string renderAppList(const hubModel& m) {
  const auto& s = styles();
  const appsState& a = m.appsView;
  int inner_w = innerW(m.width);
  std::vector<api::App> rows = filteredApps(m);
  auto count = static_cast<int64_t>(rows.size());

  std::string out = screenBanner("Manage apps", inner_w);
  if (a.reportFilterMode) {
    out += "\n  " + s.filterPromptStyle.Render("/") + " " + a.reportFilterInput.View() + "\n";
  }
  // With filter text and loaded apps the count reads matches over total, such as "2/7"; otherwise
  // just the number of rows. It tests the text, not the filter mode, so the total stays visible
  // after enter.
  std::string shown = !a.reportFilterInput.Value().empty() && !a.apps.empty()
                          ? fmt::format("{}/{}", count, a.apps.size())
                          : fmt::format("{}", count);
  out += s.sectionStyle.Render("  Apps") +
         listCount(a.appsErr, a.apps.size(), " " + s.dimStyle.Render(shown)) + "\n";
  out += "  " + separator(inner_w) + "\n";
  if (a.confirmDelete) {
    out += "\n  " + s.warningStyle.Render("Delete this app? (y/n)") + "\n\n";
  }
  if (m.appsView.appsLoading) {
    out += "  " + m.spinner.View() + " Loading apps...\n";
  } else {
    std::string lines;
    // The same filtered rows and cursor as in the key handler, so the highlighted row is the one
    // enter and d act on.
    auto [first, end] = centredWindow(m.appsView.appCursor, count, appWindowRows(m.height, 12));
    if (first > 0) lines += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = first; i < end; ++i) {
      const api::App& app = rows[static_cast<size_t>(i)];
      bool selected = i == m.appsView.appCursor;
      // Each app has to stay on one terminal line, because the window size counts rows as lines.
      std::string name = ui::StripToOneLine(app.name);
      lines += "  ";
      lines += selected ? s.selectedStyle.Render("▸ ") : "  ";
      lines += selected ? s.selectedRowStyle.Render(name) : s.normalStyle.Render(name);
      if (!app.platform.empty()) {
        lines += " [" + s.platformStyle.Render(ui::StripToOneLine(app.platform)) + "]";
      }
      lines += s.dimStyle.Render(fmt::format("  {} versions", app.versions_count)) + "\n";
    }
    if (end < count) lines += s.dimStyle.Render("  ↓ more") + "\n";
    out += listBody(a.appsErr, lines, "  " + s.dimStyle.Render("No apps found") + "\n", "R",
                    failureWindow(m.width));
  }
  if (!m.notice.empty()) out += "\n  " + s.warningStyle.Render(m.notice) + "\n";
  out += "\n  " + separator(inner_w) + "\n";
  out += keyHelp({{"enter", "view builds"},
                  {"c", "create"},
                  {"d", "delete"},
                  {"/", "filter"},
                  {"R", "refresh"},
                  {"esc", "back"},
                  {"q", "quit"}},
                 m.width);
  return out;
}

// Draws the builds of the app chosen in the list, using the name saved at that moment rather than
// looking the app up again.
std::string renderAppDetail(const hubModel& m) {
  const auto& s = styles();
  const appsState& a = m.appsView;
  int inner_w = innerW(m.width);
  auto count = static_cast<int64_t>(a.appBuilds.size());

  std::string out = screenBanner(ui::StripToOneLine(a.selectedAppName), inner_w);
  out += s.sectionStyle.Render("  Build Versions") +
         listCount(a.buildsErr, a.appBuilds.size(),
                   " " + s.dimStyle.Render(fmt::format("{}", count))) +
         "\n";
  out += "  " + separator(inner_w) + "\n";
  if (a.confirmDelete) {
    out += "\n  " + s.warningStyle.Render("Delete this build? (y/n)") + "\n\n";
  }
  if (m.appsView.appsLoading) {
    out += "  " + m.spinner.View() + " Loading builds...\n";
  } else {
    std::string lines;
    // Read once before the loop so that the ages of all rows are measured from the same instant.
    base::Time now = m.services->now();
    auto [first, end] = centredWindow(a.appBuildCursor, count, appWindowRows(m.height, 10));
    if (first > 0) lines += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = first; i < end; ++i) {
      const api::BuildVersion& build = a.appBuilds[static_cast<size_t>(i)];
      bool selected = i == a.appBuildCursor;
      std::string version = ui::StripToOneLine(build.version);
      lines += "  ";
      lines += selected ? s.selectedStyle.Render("▸ ") : "  ";
      lines += selected ? s.selectedRowStyle.Render(version) : s.normalStyle.Render(version);
      if (build.is_current) lines += s.successStyle.Render(" (current)");
      base::Time uploaded;
      // An upload time that does not parse leaves the default-constructed time in place, so the
      // row is still drawn.
      if (auto t = base::ParseRFC3339(build.uploaded_at); t.ok()) uploaded = *t;
      lines += s.dimStyle.Render("  " + relativeTime(uploaded, now)) + "\n";
    }
    if (end < count) lines += s.dimStyle.Render("  ↓ more") + "\n";
    out += listBody(a.buildsErr, lines, "  " + s.dimStyle.Render("No builds found") + "\n", "R",
                    failureWindow(m.width));
  }
  if (!m.notice.empty()) out += "\n  " + s.warningStyle.Render(m.notice) + "\n";
  out += "\n  " + separator(inner_w) + "\n";
  out +=
      keyHelp({{"u", "upload"}, {"d", "delete"}, {"R", "refresh"}, {"esc", "back"}, {"q", "quit"}},
              m.width);
  return out;
}

}  // namespace tamso::tui
