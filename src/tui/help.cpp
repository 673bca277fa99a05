// The help screen: the sign-in layout while signed out, else the health
// checks, the getting-started guide and the keyboard shortcuts.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/sign_in_text.h"
#include "tui/styles.h"
#include "tui/viewport.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;
namespace term = platform::term;

namespace {

// The screen ended by its key help; on a terminal too low for it the key
// help names the keys that scroll it.
std::string withKeyHelp(const std::string& screen, std::vector<keyHint> hints,
                        const hubModel& model) {
  // The screen is measured with its key help attached, since those lines take up height too. When
  // it does not fit, the key help is built again with the scroll hint in front.
  std::string plain = screen + keyHelp(hints, model.width);
  if (screenScrollLimit(plain, model.height) == 0) return plain;
  hints.insert(hints.begin(), {"↑/↓", "scroll"});
  return screen + keyHelp(hints, model.width);
}

// True only when the login is the sole step. With further steps renderHelp draws the full screen
// instead.
bool signInLayout(const std::vector<SetupStep>& steps) {
  return steps.size() == 1 && steps.front().Label == "Log in" && isSelectableStep(steps.front());
}

// Looser than signInLayout: the login may stand among other steps, so the "a" key works in both
// layouts.
bool loginSelectable(const std::vector<SetupStep>& steps) {
  return std::any_of(steps.begin(), steps.end(),
                     [](const SetupStep& s) { return s.Label == "Log in" && isSelectableStep(s); });
}

// Takes the status words that the health checks set; an unknown word gets a dim dot.
std::string checkIcon(std::string_view status) {
  const auto& s = styles();
  if (status == "ok") return s.successStyle.Render("✓");
  if (status == "error") return s.errorStyle.Render("✗");
  if (status == "warning") return s.warningStyle.Render("⚠");
  return s.dimStyle.Render("·");
}

}  // namespace

// The whole key must be a number once blanks and one leading "+" are gone. With a count of 5, "3"
// and "+3" give index 2, while "0", "6", "3x" and an empty key give nothing.
std::optional<int> actionNumberIndex(std::string_view key, int count) {
  std::string_view digits = base::text::TrimSpace(key);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t n = 0;
  const char* end = digits.data() + digits.size();
  // A number too large for 64 bits is reported through ec and so names no action.
  auto [ptr, ec] = std::from_chars(digits.data(), end, n);
  if (digits.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (n < 1 || n > count) return std::nullopt;
  return static_cast<int>(n - 1);
}

std::pair<hubModel, Cmd> handleHelpKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  // Refers into model, not into the copies made below, so it stays valid while those are changed
  // and moved.
  const auto& steps = model.guide.setupSteps;
  if (name == "q" || name == "ctrl+c") return {model, term::Quit()};
  if (name == "esc") {
    hubModel m = model;
    m.currentView = viewDashboard;
    // Forgetting the position lets the screen follow the selected step when it is next opened.
    m.helpScroll.reset();
    return {std::move(m), Cmd()};
  }
  // The arrows scroll a screen that does not fit; j and k, and the arrows on
  // a screen that fits, move through the guide's steps.
  if (name == "down" || name == "up") {
    // The full screen is rendered just to learn whether it fits, so renderHelp must give the same
    // text here as when it is drawn.
    std::string screen = renderHelp(model);
    if (int64_t limit = screenScrollLimit(screen, model.height); limit > 0) {
      // Without a stored position the move starts from where the screen now stands. With a limit
      // of 10 and a position of 4, "down" stores 5; at 10 it stays 10.
      int64_t at = model.helpScroll.value_or(screenScrollPosition(screen, model.height));
      // A stored position can lie past the limit once the window has grown or the text has become
      // shorter.
      at = std::clamp<int64_t>(at, 0, limit);
      hubModel m = model;
      m.helpScroll = std::clamp<int64_t>(at + (name == "down" ? 1 : -1), 0, limit);
      return {std::move(m), Cmd()};
    }
  }
  if (name == "j" || name == "down" || name == "k" || name == "up") {
    hubModel m = model;
    m.guide.setupCursor =
        moveSetupCursor(steps, model.guide.setupCursor, name == "j" || name == "down");
    // Dropping the manual position brings the newly selected step back into view.
    m.helpScroll.reset();
    return {std::move(m), Cmd()};
  }
  if (name == "enter") {
    // With no steps even cursor 0 is out of range, and enter then does nothing.
    if (model.guide.setupCursor < 0 ||
        model.guide.setupCursor >= static_cast<int64_t>(steps.size())) {
      return {model, Cmd()};
    }
    return executeSetupStep(steps, model.guide.setupCursor, model);
  }
  if (name == "R") {
    hubModel m = model;
    m.healthLoading = true;
    // The old rows go at once, so that results of the previous round do not stand beside the new
    // one.
    m.healthChecks.clear();
    Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
    return {std::move(m), std::move(cmd)};
  }
  if (name == "a" || name == "A") {
    // The "login" mark set below keeps a second press from starting another login while one is
    // running.
    if (!loginSelectable(steps) || model.guide.running.contains("login")) return {model, Cmd()};
    hubModel m = model;
    m.returnToDashboardAfterAuth = true;
    m.guide.running.insert("login");
    return {std::move(m), runAuthLoginCmd(m.services, true, m.devMode)};
  }
  return {model, Cmd()};
}

// Builds the text from top to bottom without cutting it to the window's height. It changes nothing
// in the model, which lets handleHelpKey call it merely to measure.
std::string renderHelp(const hubModel& model) {
  const auto& s = styles();
  int w = innerW(model.width);
  // A very narrow window could otherwise hand a negative width to the styles and separators.
  if (w < 0) w = 0;
  // Long rows wrap at the window's edge, where the terminal would cut them.
  const int window = model.width > 0 ? static_cast<int>(model.width) : 80;
  bool sign_in = signInLayout(model.guide.setupSteps);
  std::string subtitle = sign_in ? "Getting Started" : "Help & Status";
  std::string out = s.headerBannerStyle.Width(w).Render(s.titleStyle.Render("TAMSO") + "  " +
                                                        s.dimStyle.Render(subtitle)) +
                    "\n";
  if (sign_in) {
    out += s.sectionStyle.Render("  SIGN IN TO CONTINUE") + "\n";
    out += "  " + separator(w) + "\n";
    if (model.healthLoading) {
      out += "  " + model.spinner.View() + " Checking authentication...\n";
    } else {
      out += "  " + s.normalStyle.Render("Use browser login for the fastest setup.") + "\n\n";
      out += "  " + s.selectedStyle.Render("▸ enter") + " " +
             s.normalStyle.Render("Continue with browser login") + "\n";
      out += "  " + s.selectedStyle.Render("▸ a") + " " +
             s.normalStyle.Render("Use API key login (SSH/headless)") + "\n";
    }
    // At most one warning is drawn, and a specific error goes before a lapsed standing. The plain
    // not-signed-in reason falls through to the second test. Control sequences are stripped so
    // that the error's text cannot steer the terminal.
    if (model.authErr && model.authErr->text() != kNotSignedInReason) {
      out += "\n";
      out += warningLines(ui::StripTerminalControls(model.authErr->text()), window);
    } else if (signInLapsed(model.signInState())) {
      // Why the hub asks again: the service refused the credentials, or they
      // expired.
      out += "\n";
      out += warningLines(std::string(signInProblem(model.signInState())) + "; sign in again.",
                          window);
    }
    out += "\n  " + separator(w) + "\n";
    // Returning here leaves the health checks, the notice and the shortcuts out of the sign-in
    // layout.
    return withKeyHelp(
        out, {{"enter", "browser login"}, {"a", "api key"}, {"R", "refresh"}, {"q", "quit"}},
        model);
  }

  out += s.sectionStyle.Render("  HEALTH CHECKS") + "\n";
  out += "  " + separator(w) + "\n";
  if (model.healthLoading) {
    out += "  " + model.spinner.View() + " Running checks...\n";
  } else if (!model.healthChecks.empty()) {
    for (const HealthCheck& check : model.healthChecks) {
      // Padding lines the messages up: two blanks, the icon and a blank make 4 cells, the name 18
      // and the blank after it 1, so a message starts after 23 cells and has 57 left in a window
      // of 80.
      std::string name = padCells(ui::StripToOneLine(check.Name), 18);
      // The message wraps under itself at the window's edge.
      int lead = 4 + term::StringWidth(name) + 1;
      std::vector<hubLine> lines = wrapHubRuns(
          quotedCommandRuns(ui::StripTerminalControls(check.Message), 0), window - lead);
      std::vector<std::string> texts = hubRunLines(lines);
      // Relies on the wrapping to give at least one line, even for an empty message.
      out += fmt::format("  {} {} {}\n", checkIcon(check.Status), s.dimStyle.Render(name),
                         s.normalStyle.Render(texts.front()));
      for (size_t i = 1; i < lines.size(); ++i) {
        // A flush line starts at the window's edge and gets no indent.
        std::string indent(lines[i].flush ? 0 : static_cast<size_t>(lead), ' ');
        out += indent + s.normalStyle.Render(texts[i]) + "\n";
      }
    }
    // The guide is drawn only below finished checks, not while they run or before the first round.
    std::string guide_text =
        renderSetupGuide(model.guide.setupSteps, model.guide.setupCursor, w, model.guide.running);
    if (!guide_text.empty()) out += "\n" + guide_text;
  } else {
    out += "  " + s.dimStyle.Render("No checks run yet") + "\n";
  }
  if (!model.notice.empty()) out += "\n  " + s.warningStyle.Render(model.notice) + "\n";

  out += s.sectionStyle.Render("  KEYBOARD SHORTCUTS") + "\n";
  out += "  " + separator(w) + "\n";
  // The quick actions' keys as the footers name them.
  const std::string jump_keys = quickActionJumpKeys();
  // The table holds views, so jump_keys has to be a named string that outlives it.
  const std::pair<std::string_view, std::string_view> shortcuts[] = {
      {"enter", "Select / drill in / open"},
      {"a", "API key login (on Log in step)"},
      {"esc", "Go back one level"},
      {"tab", "Switch dashboard section"},
      {jump_keys, "Jump to quick action"},
      {"/", "Filter / search lists"},
      {"R", "Refresh current view"},
      {"x", "Delete tests/workflows (where shown)"},
      {"d", "Delete in app/module/tag views"},
      {"?", "This help screen"},
      {"q", "Quit"},
  };
  // Built once, on the first call. Eight cells hold the longest key text, "1-9,0,t" with its 7,
  // and keep the descriptions in one column.
  static const term::Style key_style =
      term::Style().Bold().Foreground(term::Color(purple)).Width(8);
  for (const auto& [key, desc] : shortcuts) {
    out += "  " + key_style.Render(key) + " " + s.dimStyle.Render(desc) + "\n";
  }
  out += "\n  " + separator(w) + "\n";
  return withKeyHelp(out, {{"R", "re-run checks"}, {"esc", "back"}, {"q", "quit"}}, model);
}

}  // namespace tamso::tui
