// The hub's rendering: the screen dispatch, the header, the dashboard and the
// small renderers every hub screen shares.
#include <fmt/format.h>

#include "base/text.h"
#include "platform/term/width.h"
#include "tui/create_app.h"
#include "tui/create_test.h"
#include "tui/device_app_screens.h"
#include "tui/execution.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/library_screens.h"
#include "tui/screens.h"
#include "tui/styles.h"
#include "tui/upload_build.h"
#include "tui/viewport.h"
#include "tui/workflow_screens.h"
#include "tui/workflow_settings.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;

// Yields exactly `cells` columns, so the columns that follow line up: wider text is cut with an
// ellipsis, and padding runs after the cut as well, filling up a result that came out short. Zero
// or negative `cells` gives an empty string. Widths are terminal cells, not bytes.
std::string fitCells(std::string_view s, int cells) {
  if (cells <= 0) return "";
  std::string out(s);
  if (term::StringWidth(out) > cells) out = term::Truncate(out, cells, "…");
  return padCells(out, cells);
}

// A width of 0 means the size is not known yet and counts as 80. Four columns go to the margins
// and the rest is capped at 58: 80 gives 76 and so 58, while 40 gives 36. Widths 1 to 3 give a
// negative result, which callers must expect.
int innerW(int64_t width) {
  int64_t w = width == 0 ? 80 : width;
  w -= 4;
  if (w > 58) w = 58;
  return static_cast<int>(w);
}

// The result ends with exactly one newline after the banner; renderDashboard relies on it when it
// strips that last character for the error screen.
std::string renderHeader(std::string_view version, int inner_w) {
  const auto& s = styles();
  // A release number is shown as "v1.2.3" (a "v" it has is not doubled); a
  // build without one ("dev") as it is.
  std::string_view bare = version;
  if (!bare.empty() && bare.front() == 'v') bare.remove_prefix(1);
  // The digit test runs on the text without its leading "v", but a failed test renders the
  // untouched `version`. So "1.2.3" and "v1.2.3" both show as "v1.2.3", while a name such as
  // "vnext" keeps its own "v".
  const bool number = !bare.empty() && bare.front() >= '0' && bare.front() <= '9';
  std::string inner =
      s.titleStyle.Render("TAMSO") + "  " +
      s.versionStyle.Render(number ? "v" + std::string(bare) : std::string(version));
  // innerW can be negative in a very narrow window, so the banner width is held at 0 or more.
  return s.headerBannerStyle.Width(inner_w < 0 ? 0 : inner_w).Render(inner) + "\n";
}

std::string helpKeyRender(std::string_view key, std::string_view desc) {
  static const term::Style key_style = term::Style().Bold().Foreground(term::Color(purple));
  return key_style.Render(key) + " " + styles().helpStyle.Render(desc);
}

// Matching ignores case, and any other status, the empty one included, gets the dim dot. The
// groups mirror statusStyle, so a status added here needs adding there too, or its icon and text
// will differ in colour.
std::string statusIcon(std::string_view status) {
  const auto& s = styles();
  std::string lower = base::text::ToLower(status);
  if (lower == "passed" || lower == "completed" || lower == "success")
    return s.successStyle.Render("✓");
  if (lower == "failed" || lower == "error") return s.errorStyle.Render("✗");
  if (lower == "running" || lower == "active") return s.runningStyle.Render("●");
  if (lower == "queued" || lower == "pending") return s.warningStyle.Render("⏳");
  if (lower == "cancelled" || lower == "timeout") return s.warningStyle.Render("⊘");
  return s.dimStyle.Render("·");
}

// Expects the bare status word: the comparison is exact apart from case, so a padded "passed"
// would fall through to the dim style. Cancelled and timed-out runs share the colour of queued
// ones and differ from them only by icon.
term::Style statusStyle(std::string_view status) {
  const auto& s = styles();
  std::string lower = base::text::ToLower(status);
  if (lower == "passed" || lower == "completed" || lower == "success") return s.successStyle;
  if (lower == "failed" || lower == "error") return s.errorStyle;
  if (lower == "running" || lower == "active") return s.runningStyle;
  if (lower == "queued" || lower == "pending" || lower == "cancelled" || lower == "timeout")
    return s.warningStyle;
  return s.dimStyle;
}

// Units are truncated, not rounded: 119 seconds is "1m ago" and 47 hours is "1d ago". An unset
// time gives an empty string. A time ahead of `now` has a negative age and so reads "just now".
std::string relativeTime(const base::Time& t, const base::Time& now) {
  if (t.IsZero()) return "";
  auto age = now.Sub(t);
  if (age < std::chrono::minutes(1)) return "just now";
  if (age < std::chrono::hours(1)) {
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(age).count();
    return minutes == 1 ? "1m ago" : fmt::format("{}m ago", minutes);
  }
  auto hours = std::chrono::duration_cast<std::chrono::hours>(age).count();
  if (hours < 24) return hours == 1 ? "1h ago" : fmt::format("{}h ago", hours);
  auto days = hours / 24;
  return days == 1 ? "1d ago" : fmt::format("{}d ago", days);
}

// The arrow carries the sign, so the number is printed without one: -12.6 becomes "↓13%". Zero
// would take the down branch; both callers filter it out first.
std::string wowDelta(float change) {
  const auto& s = styles();
  if (change > 0) return s.wowPositiveStyle.Render(fmt::format("↑{:.0f}%", change));
  return s.wowNegativeStyle.Render(fmt::format("↓{:.0f}%", change < 0 ? -change : change));
}

std::string metricRender(std::string_view label, std::string_view value,
                         std::optional<float> change) {
  const auto& s = styles();
  std::string out = s.dimStyle.Render(std::string(label) + " ") + s.metricValueStyle.Render(value);
  if (change && *change != 0) out += " " + wowDelta(*change);
  return out;
}

std::string metricRenderFail(std::string_view label, std::string_view value,
                             std::optional<float> change, float fail_percent) {
  const auto& s = styles();
  // Both limits are exclusive: exactly 20 is amber and exactly 10 is green. The colour follows the
  // unrounded percentage, so 20.4 is red although the caller prints it as "20%".
  const char* colour = fail_percent > 20 ? red : fail_percent > 10 ? amber : green;
  std::string out = s.dimStyle.Render(std::string(label) + " ") +
                    term::Style().Bold().Foreground(term::Color(colour)).Render(value);
  if (change && *change != 0) out += " " + wowDelta(*change);
  return out;
}

namespace {

std::string sectionTitle(std::string_view title, bool active) {
  const auto& s = styles();
  return (active ? s.activeSectionStyle : s.sectionStyle).Render(title) + "\n";
}

// Keeps "no value" apart from zero while narrowing to float.
std::optional<float> asChange(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

std::string_view screenLabel(view v) {
  switch (v) {
    case viewTestList:
      return "Browse tests";
    case viewRunsList:
      return "Recent runs";
    case viewWorkflowList:
      return "Browse workflows";
    case viewAppList:
      return "Manage apps";
    case viewLibrary:
      return "Browse library";
    case viewTagList:
      return "Browse tags";
    case viewDeviceList:
      return "Device sessions";
    case viewIntegrations:
      return "Integrations";
    default:
      return "This screen";
  }
}

}  // namespace

// Returns one line without a newline; the caller adds it. Metrics already loaded win over a later
// error, so the failure text appears only when there is nothing to show, and "Loading" only when
// there is neither.
std::string renderStats(const hubModel& model) {
  const auto& s = styles();
  if (!model.dashboard.metrics && !model.dashboard.metricsErr.empty()) {
    return "  " + s.errorStyle.Render("Failed to load metrics: " +
                                      ui::StripToOneLine(model.dashboard.metricsErr));
  }
  if (!model.dashboard.metrics) return "  " + s.dimStyle.Render("Loading metrics...");
  const api::DashboardMetrics& mt = *model.dashboard.metrics;
  std::vector<std::string> items;
  // A missing flag counts as not degraded. When degraded, the two totals stay but lose their
  // changes, and a single note replaces the run, failure and duration figures.
  bool degraded = mt.analytics_degraded.value_or(false);
  items.push_back(metricRender("Tests", fmt::format("{}", mt.total_tests),
                               degraded ? std::nullopt : asChange(mt.total_tests_wow)));
  items.push_back(metricRender("Workflows", fmt::format("{}", mt.total_workflows),
                               degraded ? std::nullopt : asChange(mt.total_workflows_wow)));
  if (degraded) {
    items.push_back(s.dimStyle.Render("analytics unavailable"));
  } else {
    items.push_back(
        metricRender("Runs", fmt::format("{}", mt.test_runs), asChange(mt.test_runs_wow)));
    float fail = static_cast<float>(mt.tests_failing_percent);
    items.push_back(metricRenderFail("Fail", fmt::format("{:.0f}%", fail),
                                     asChange(mt.tests_failing_percent_wow), fail));
    if (mt.avg_test_duration) {
      items.push_back(
          metricRender("Avg", fmt::format("{:.0f}s", static_cast<float>(*mt.avg_test_duration)),
                       asChange(mt.avg_test_duration_wow)));
    }
  }
  return "  " + base::text::Join(items, "    ");
}

std::string renderRecentRuns(const hubModel& model) {
  const auto& s = styles();
  if (model.dashboard.recentRuns.empty()) return "  " + s.dimStyle.Render("No recent runs") + "\n";
  // The clock is read once, so all rows measure their age from the same moment.
  base::Time now = model.services->now();
  std::string out;
  for (size_t i = 0; i < model.dashboard.recentRuns.size(); ++i) {
    const RecentRun& run = model.dashboard.recentRuns[i];
    // The cursor counts only while this section has the focus. Since the actions list tests for
    // its own focus value, at most one row on the dashboard carries "▸", the mark fitScreenHeight
    // looks for to keep the selected row in view.
    bool selected = model.dashboard.focus == focusRecent &&
                    static_cast<int64_t>(i) == model.dashboard.recentRunCursor;
    std::string cursor = selected ? s.selectedStyle.Render("▸ ") : "  ";
    std::string status = ui::StripToOneLine(run.Status);
    // Order matters: the name is stripped first, so control sequences or line breaks can't upset
    // the width, then fitted to 32 cells, and styled last, so the cut never lands inside styling
    // codes.
    std::string name = fitCells(ui::StripToOneLine(run.TestName), 32);
    name = selected ? s.selectedRowStyle.Render(name) : s.normalStyle.Render(name);
    // The style is looked up from the unpadded status, and only the rendered text is padded to 12
    // cells.
    out += "  " + cursor + iconColumn(statusIcon(status), 2) + name + "  " +
           statusStyle(status).Render(padCells(status, 12)) + "  " +
           s.dimStyle.Render(relativeTime(run.Time, now)) + "\n";
  }
  return out;
}

// Builds the screen from top to bottom with two early exits: an error replaces everything below
// the banner, and loading stops before the sections and the key help. A failed login doesn't stop
// it; the warning goes above whatever follows.
std::string renderDashboard(const hubModel& model) {
  const auto& s = styles();
  int inner_w = innerW(model.width);
  std::string header = renderHeader(model.version, inner_w);
  if (model.err) {
    // Drops the header's closing newline, as renderErrorDashboard is handed the bare box.
    std::string box = header.substr(0, header.size() - 1);
    return renderErrorDashboard(model, box, inner_w);
  }
  std::string out = header;
  if (model.authErr && !model.isAuthenticated()) {
    out += "\n";
    out += s.warningStyle.Render("  ⚠ " + ui::StripToOneLine(model.authErr->text())) + "  " +
           s.dimStyle.Render(
               "Press ? for setup, then Enter for browser login or 'a' for API key "
               "login.") +
           "\n";
  }
  if (model.loading) {
    out += "\n  " + model.spinner.View() + " Loading...\n";
    return out;
  }
  out += sectionTitle("  STATS", false);
  out += "  " + separator(inner_w) + "\n";
  out += renderStats(model) + "\n";
  out += sectionTitle("  RECENT RUNS", model.dashboard.focus == focusRecent);
  out += "  " + separator(inner_w) + "\n";
  out += renderRecentRuns(model);
  out += sectionTitle("  QUICK ACTIONS", model.dashboard.focus == focusActions);
  out += "  " + separator(inner_w) + "\n";
  const auto& actions = quickActions();
  for (size_t i = 0; i < actions.size(); ++i) {
    const quickAction& a = actions[i];
    // An action that needs a login stays listed and selectable when signed out; only its label and
    // colours change.
    bool disabled = a.RequiresAuth && !model.isAuthenticated();
    bool selected = model.dashboard.focus == focusActions &&
                    static_cast<int64_t>(i) == model.dashboard.actionCursor;
    std::string label(a.Label);
    if (disabled) label += " (login required)";
    const term::Style& label_style = disabled ? (selected ? s.warningStyle : s.dimStyle)
                                              : (selected ? s.selectedStyle : s.normalStyle);
    out += "  ";
    out += selected ? s.selectedStyle.Render("▸ ") : "  ";
    out += s.dimStyle.Render(fmt::format("[{}] ", quickActionKey(i)));
    out += label_style.Render(label);
    out += (disabled ? s.dimStyle : s.actionDescStyle).Render("  " + std::string(a.Desc));
    out += "\n";
  }
  if (!model.notice.empty()) out += "\n  " + s.warningStyle.Render(model.notice) + "\n";
  // This must remain the last rule on the screen, with nothing but the key help below it:
  // fitScreenHeight finds the lines to pin at the bottom by searching upwards for a rule. The
  // notice stands above it and so scrolls with the body.
  out += "\n  " + separator(inner_w) + "\n";
  out += keyHelp({{"enter", "select"},
                  {"tab", "section"},
                  {quickActionJumpKeys(), "jump"},
                  {"/", "search"},
                  {"R", "refresh"},
                  {"?", "help"},
                  {"q", "quit"}},
                 model.width);
  return out;
}

std::string renderUnavailable(const hubModel& model) {
  const auto& s = styles();
  int inner_w = innerW(model.width);
  std::string out = renderHeader(model.version, inner_w);
  std::string title = base::text::ToUpper(screenLabel(model.currentView));
  out += sectionTitle("  " + title, true);
  out += "  " + separator(inner_w) + "\n";
  out += "  " +
         s.warningStyle.Render(std::string(screenLabel(model.currentView)) +
                               " is not available in this version.") +
         "\n";
  out += "\n  " + separator(inner_w) + "\n";
  out += keyHelp({{"esc", "back"}, {"q", "quit"}}, model.width);
  return out;
}

// Only the help screen passes its own scroll position. Elsewhere the window follows the selected
// row.
std::string hubModel::View() const {
  return fitScreenHeight(renderScreen(), height,
                         currentView == viewHelp ? helpScroll : std::nullopt);
}

// The two wizards draw themselves, but only while their model exists. Without it, the view goes
// through the screen table like any other, and a view with no entry there falls back to the
// dashboard.
std::string hubModel::renderScreen() const {
  if (currentView == viewUploadBuild && uploadBuildModel) return uploadBuildModel->View();
  if (currentView == viewCreateApp && createAppModel) return createAppModel->View();
  const hubScreen* screen = findScreen(currentView);
  return screen ? screen->render(*this) : renderDashboard(*this);
}

}  // namespace tamso::tui
