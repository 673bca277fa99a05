// The dashboard while the hub's error is set: what went wrong, the state of
// the directory, the configuration and the sign-in, and the commands that
// repair the project configuration.
#include <algorithm>

#include "base/shown_command.h"
#include "base/text.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace {

// Draws the page shown while the hub holds an error: the message, three status rows, the next
// steps and the key hints. renderErrorDashboard works out the configuration recovery and the
// sign-in standing once and hands them to the helpers, so the rows, the advice and the hints agree
// with each other. The advice is built as rows of styled runs, wrapped to the window, and only
// then turned into styled text.
std::string directoryText(const HubServices& services) {
  const auto& s = styles();
  auto wd = services.workingDirectory();
  if (!wd.ok()) return s.dimStyle.Render("unknown");
  std::string dir = *wd;
  // The home lookup may be unset; an empty home leaves the path in full.
  std::string home = services.homeDirectory ? services.homeDirectory() : std::string();
  if (!home.empty()) {
    // With home "/home/dev", "/home/dev/src" becomes "~/src", while "/home/device" stays whole
    // because the character after the prefix is not a slash.
    if (dir == home) {
      dir = "~";
    } else if (dir.size() > home.size() && dir.starts_with(home) && dir[home.size()] == '/') {
      dir = "~" + dir.substr(home.size());
    }
  }
  // A directory name may hold line feeds or control characters, which would break the row.
  return s.normalStyle.Render(ui::StripToOneLine(dir));
}

// The state is matched as exact text, and a state not named here, an empty one included, ends in
// the "unavailable" row.
std::string configRow(const projectConfigState& state) {
  const auto& s = styles();
  if (state == "configured") {
    return s.successStyle.Render("✓") + s.dimStyle.Render(" .tamso/config.yaml");
  }
  if (state == "missing") {
    return s.warningStyle.Render("✗") + s.dimStyle.Render(" .tamso/config.yaml not found");
  }
  if (state == "legacy") {
    return s.warningStyle.Render("⚠") +
           s.dimStyle.Render(" .tamso/config.yaml found — migration required");
  }
  if (state == "invalid") {
    return s.warningStyle.Render("⚠") + s.dimStyle.Render(" .tamso/config.yaml found — invalid");
  }
  if (state == "selection_required") {
    return s.warningStyle.Render("⚠") + s.dimStyle.Render(" nested project selection required");
  }
  return s.warningStyle.Render("✗") + s.dimStyle.Render(" unavailable");
}

enum stepStyle { kNormal, kSelected };

// One line of the next steps: prose in the normal style, commands selected.
using stepLine = std::vector<hubTextRun>;

hubTextRun prose(std::string_view t) {
  return {std::string(t), kNormal, false};
}
hubTextRun key(std::string_view t) {
  return {std::string(t), kSelected, false};
}
// Keys and commands share the selected style; the true flag is what tells a command from a key.
hubTextRun command(const base::ShownCommand& c) {
  return {c.Line(), kSelected, true};
}

// The sign-in row: signed in, or why not.
std::string authRow(api::SignInState standing) {
  const auto& s = styles();
  switch (standing) {
    case api::SignInState::kAccepted:
    // A credential not yet checked counts as signed in, as it does for signed_in in
    // renderErrorDashboard.
    case api::SignInState::kUnchecked:
      return s.successStyle.Render("✓") + s.dimStyle.Render(" logged in");
    case api::SignInState::kRejected:
      return s.warningStyle.Render("✗") + s.dimStyle.Render(" rejected by the service");
    case api::SignInState::kExpired:
      return s.warningStyle.Render("✗") + s.dimStyle.Render(" token expired");
    default:
      return s.warningStyle.Render("✗") + s.dimStyle.Render(" not logged in");
  }
}

// The first case that fits wins, from the most specific to the general. A recovery plan comes
// before any reading of the error text, and plans that cannot be pasted are sorted out before a
// branch prints their commands. Each inner list is one row before wrapping.
std::vector<stepLine> nextSteps(const std::optional<projectConfigRecovery>& recovery,
                                const std::string& err_text, bool signed_in) {
  // A directory name that cannot be shown gets no command line to paste.
  if (recovery && !pasteablePlan(*recovery)) {
    return {{prose(recovery->Summary + " " + std::string(base::kUnshownCommand) + ".")}};
  }
  if (recovery && recovery->Action == "migrate_project") {
    return {{prose("Preview dropped, defaulted, and ambiguous fields with:")},
            {command(recovery->PreviewCommand)},
            {prose("Press "), key("m"), prose(" to review the proposal and confirm migration,")},
            {prose("or run "), command(recovery->Command), prose(" directly.")}};
  }
  if (recovery && !recovery->CandidateCommands.empty()) {
    // One candidate gets the wording for opening it, several the wording for choosing; each
    // command then has a row of its own.
    std::vector<stepLine> lines = {
        {prose(recovery->CandidateCommands.size() == 1 ? "Open the nested Tamso project with:"
                                                       : "Choose a nested Tamso project:")}};
    for (const base::ShownCommand& c : recovery->CandidateCommands)
      lines.push_back({command(c)});
    return lines;
  }
  if (recovery && !recovery->AlternativeCommand.Empty()) {
    return {
        {prose("Run "), command(recovery->Command), prose(" to restore an existing project,")},
        {prose("or run "), command(recovery->AlternativeCommand), prose(" to create a new one.")}};
  }
  // The command ends its row: nothing glued to its last word goes with it
  // when the row is copied.
  if (recovery) return {{prose(recovery->Summary + ". Run "), command(recovery->Command)}};
  // Tested before the sign-in, so a signed-out user whose error says "not configured" is told to
  // run init first.
  if (err_text.find("not configured") != std::string::npos) {
    return {{prose("Run "), command("tamso init --detect"), prose(" to re-detect your")},
            {prose("build system and configure the dev loop.")}};
  }
  // The error text is searched as well, because the standing may still be unchecked when a request
  // has failed on authentication.
  if (!signed_in || err_text.find("not authenticated") != std::string::npos ||
      err_text.find("authentication") != std::string::npos) {
    return {{prose("Press "), key("?"), prose(" then Enter to log in via browser,")},
            {prose("or "), key("a"), prose(" for API key authentication.")}};
  }
  return {{prose("Press "), key("R"), prose(" to refresh or "), key("?"), prose(" for help.")}};
}

// The line drawn in its styles.
std::string renderStepLine(const stepLine& line) {
  const auto& s = styles();
  std::string out;
  for (const hubTextRun& run : line)
    out += (run.style == kSelected ? s.selectedStyle : s.normalStyle).Render(run.text);
  return out;
}

}  // namespace

std::string renderErrorDashboard(const hubModel& model, std::string_view header, int inner_w) {
  const auto& s = styles();
  // Line feeds stay for the commands set on lines of their own; the layout
  // reads the others as blanks.
  std::string err_text = model.err ? ui::StripTerminalControls(model.err->text()) : std::string();
  auto recovery = projectConfigRecoveryForStatus(model.err, model.projectConfigStatus);

  std::string out = std::string(header) + "\n";
  std::string message;
  // When nested projects were found, the recovery's summary takes the place of the error. With
  // neither, the message stays empty.
  if (recovery && !recovery->CandidateCommands.empty()) {
    message = ui::StripToOneLine(recovery->Summary);
  } else if (model.err) {
    message = failureText(*model.err);
  }
  // Lines are wrapped at the window's edge, where the terminal would cut them.
  const int window = failureWindow(model.width);
  out += "\n";
  out += failureLines(message, window);

  out += s.sectionStyle.Render("  STATUS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  // The labels are padded to 14 cells, so the values of the three rows start in the same column.
  // The services must be set by now.
  out += "  " + s.dimStyle.Render("directory     ") + directoryText(*model.services) + "\n";
  out += "  " + s.dimStyle.Render("config        ") + configRow(model.projectConfigStatus.State) +
         "\n";
  // A client whose credential the service has not refused is signed in.
  const api::SignInState standing =
      model.isAuthenticated() ? model.signInState() : model.signedOutStanding;
  out += "  " + s.dimStyle.Render("auth          ") + authRow(standing) + "\n";

  out += s.sectionStyle.Render("  NEXT STEPS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  const bool signed_in =
      standing == api::SignInState::kAccepted || standing == api::SignInState::kUnchecked;
  for (const stepLine& step : nextSteps(recovery, err_text, signed_in)) {
    // Two cells are held back for the indent: a window of 80 wraps at 78. A flush line is written
    // without the indent, from the first column.
    for (const hubLine& line : wrapHubRuns(step, window - 2))
      out += (line.flush ? "" : "  ") + renderStepLine(line.runs) + "\n";
  }

  out += "\n  " + separator(inner_w) + "\n";
  std::vector<keyHint> hints;
  // Offered under the same condition as the step that tells the user to press m, so the two appear
  // together.
  if (recovery && recovery->Action == "migrate_project") hints.push_back({"m", "migrate"});
  hints.push_back({"R", "refresh"});
  hints.push_back({"?", "help/setup"});
  hints.push_back({quickActionJumpKeys(), "screens"});
  hints.push_back({"q", "quit"});
  out += keyHelp(hints, model.width);
  return out;
}

}  // namespace tamso::tui
