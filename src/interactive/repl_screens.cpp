/*
 * Draws the shell's text screens: welcome, ready banner, help, session status, the step list, and
 * the progress and result of a running step. Each screen builds its text with fmt, colours it
 * through styles_ or styles made on the spot, and sends it out by line(). The status and list
 * screens read the session through its getters and change nothing in it. The two step screens
 * first move up and erase one line, so a line that may be replaced must stand above the cursor
 * when they are called.
 */
#include <fmt/format.h>

#include "api/worker_ws_client.h"
#include "base/text_cut.h"
#include "interactive/repl.h"
#include "interactive/session.h"
#include "platform/term/width.h"

namespace tamso::interactive {

namespace {

// ESC[1A moves the cursor up one row and ESC[K erases from the cursor to the end of that row. The
// column does not change, so the whole row is cleared only when the cursor stands at its start.
constexpr std::string_view kUpAndErase = "\x1b[1A\x1b[K";

// Takes a string, not a char, because the rule characters used here take several bytes in UTF-8. A
// count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// Counts bytes, so columns line up only for plain ASCII text. Pad before Render: the escape codes
// a style adds would otherwise count towards the width. Text already at or over the width comes
// back uncut.
std::string pad(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

void REPL::printWelcome() {
  line();
  line(styles_.Header.Render("Tamso Interactive Test Creation"));
  line();
  line("Type natural language instructions to create test steps.");
  line("Type 'help' for available commands, 'quit' to exit.");
  if (!hotReloadURL_.empty()) {
    line();
    line(styles_.Info.Render("Hot reload mode: Type 'navigate' to open the dev app"));
  }
  line();
}

void REPL::printReadyBanner() {
  const std::string rule = repeat("━", 60);
  line(styles_.Success.Render(rule));
  line(styles_.Success.Render("  Ready! Enter your first instruction below."));
  line(styles_.Success.Render(rule));
  line();
}

void REPL::printHelp() {
  using platform::term::Color;
  using platform::term::Style;
  const Style first_heading = Style().Foreground(Color("#9D61FF")).Bold();
  const Style second_heading = Style().Foreground(Color("#14B8A6")).Bold();
  const Style command = Style().Bold();
  const Style description = Style().Foreground(Color("#9CA3AF"));
  const Style example = Style().Foreground(Color("#6B7280"));
  const Style rule_style = Style().Foreground(Color("#374151"));
  const std::string rule = "  " + rule_style.Render(repeat("─", 57));

  struct stepCommand {
    std::string_view cell, description;
    std::vector<std::string_view> examples;
  };
  // Every group has four slots. A group that lists fewer commands has its other slots
  // value-initialized, which leaves their cell empty; the loop below relies on that to skip them.
  // A group with more than four commands needs a larger bound here.
  const stepCommand groups[][4] = {
      {{"<instruction>",
        "Natural language action on the device",
        {"Tap the Sign In button", "Type test@example.com in the email field"}}},
      {{"validate <text>",
        "Assert something is true on screen",
        {"validate Welcome message is visible"}}},
      {{"wait <time/cond>",
        "Pause or wait for a condition",
        {"wait 3s", "wait for loading to complete"}}},
      {{"navigate <url>", "Open a URL or deep link", {"navigate myapp://settings"}}},
      {{"back", "Press the back button", {}},
       {"home", "Press the home button", {}},
       {"open-app <id>", "Launch app by bundle ID", {}},
       {"kill-app [id]", "Terminate app (current if no ID)", {}}},
  };

  line();
  line("  " + first_heading.Render("STEP COMMANDS"));
  line(rule);
  line();
  for (const auto& group : groups) {
    for (const auto& c : group) {
      if (c.cell.empty()) continue;
      line(fmt::format("  {}  {}", command.Render(pad(c.cell, 18)),
                       description.Render(c.description)));
      for (auto ex : c.examples) {
        // Two spaces, an 18-wide cell and two more spaces start the description at offset 22, so
        // 23 sets the arrow one column further in.
        line(std::string(23, ' ') + example.Render(fmt::format("→ {}", ex)));
      }
    }
    line();
  }

  line("  " + second_heading.Render("SESSION COMMANDS"));
  line(rule);
  line();
  // Each row holds two commands with their descriptions, side by side. The pad widths below must
  // cover the longest text in a column: "Remove last step" fills its 16 exactly, as "status" does
  // its 6.
  const std::string_view pairs[][4] = {
      {"undo", "Remove last step", "list", "Show all steps"},
      {"save", "Export to YAML", "status", "Session info"},
      {"clear", "Clear all steps", "run", "Execute all"},
      {"replay", "Re-run a step", "quit", "Exit"},
  };
  for (const auto& p : pairs) {
    line(fmt::format("  {} {}      {} {}", command.Render(pad(p[0], 9)),
                     description.Render(pad(p[1], 16)), command.Render(pad(p[2], 6)),
                     description.Render(p[3])));
  }
  line();
  line(rule);
  line(fmt::format(
      "  {} {}", example.Render("tip:"),
      description.Render("Steps auto-save after each execution. Use natural language!")));
  line();
}

// Each locking getter takes the session's lock on its own, so the values shown can come from
// slightly different moments while a step runs.
void REPL::printStatus() {
  line();
  line(styles_.Header.Render("Session Status"));
  line();
  line(fmt::format("  State:        {}", session_.State()));
  line(fmt::format("  Platform:     {}", session_.GetPlatform()));
  line(fmt::format("  Test ID:      {}", session_.GetTestID()));
  line(fmt::format("  Workflow Run: {}", session_.WorkflowRunID()));
  line(fmt::format("  Steps:        {}", session_.Steps().size()));
  line();
}

void REPL::printSteps() {
  // Steps() returns a copy made under the session's lock, so the loop can print at leisure while
  // the session goes on recording.
  std::vector<StepRecord> steps = session_.Steps();
  if (steps.empty()) {
    line(styles_.Info.Render("No steps recorded yet"));
    return;
  }
  line();
  line(styles_.Header.Render("Recorded Steps"));
  line();
  for (const auto& s : steps) {
    // Success is optional: unset means no verdict was reported, which is shown as a neutral circle
    // and not as a failure.
    std::string mark = !s.Success   ? "○"
                       : *s.Success ? styles_.Success.Render("✓")
                                    : styles_.Error.Render("✗");
    // Index counts from zero and is shown from one, right-aligned to three digits: index 0 prints
    // as "  1.".
    line(fmt::format("  {} {} {} {}", styles_.StepIndex.Render(fmt::format("{:3d}.", s.Index + 1)),
                     mark, styles_.StepType.Render(fmt::format("[{}]", s.StepType)),
                     s.Instruction));
    if (!s.Error.empty()) line("      " + styles_.Error.Render(s.Error));
  }
  line();
}

// The headline prefers the result's current step, then the message's own action type, then the
// result's action type. With none of them, only the status word is shown. Reasoning and action
// description follow on lines of their own when present.
void REPL::printStepProgress(const api::StepStreamMessage& msg) {
  writeControl(kUpAndErase);
  std::string action = msg.action_type;
  if (action.empty() && msg.result) action = msg.result->action_type;
  std::string detail =
      msg.result && !msg.result->current_step.empty() ? msg.result->current_step : action;
  // A status other than the two named ones reads as "executing", so a new value from the worker
  // still shows something sensible.
  std::string word = msg.status == "started"       ? "starting"
                     : msg.status == "in_progress" ? "in progress"
                                                   : "executing";
  if (!detail.empty()) {
    line(fmt::format("    {} {}: {}", styles_.Running.Render("⋯"), styles_.Running.Render(word),
                     styles_.Action.Render(detail)));
  } else {
    line(fmt::format("    {} {}", styles_.Running.Render("⋯"), styles_.Running.Render(word)));
  }
  if (!msg.result) return;
  if (!msg.result->reasoning.empty()) {
    std::string reasoning = msg.result->reasoning;
    // The limits count bytes, not columns: 77 bytes and three dots make 80.
    reasoning = platform::term::Cut(reasoning, 80, 77, "...", platform::term::Measure::kBytes);
    line(fmt::format("      {} {}", styles_.Dim.Render("\U0001F4AD"),
                     styles_.Dim.Render(reasoning)));
  }
  if (!msg.result->action_description.empty()) {
    line(fmt::format("      {} {}", styles_.Action.Render("→"),
                     styles_.Action.Render(msg.result->action_description)));
  }
}

// Durations are in milliseconds: 999 prints as "999ms" and 1500 as "1.5s". The time is shown only
// for a successful step, while the actions taken are listed for all three outcomes.
void REPL::printStepResult(const StepRecord& rec) {
  std::string duration = rec.Duration < 1000
                             ? fmt::format("{}ms", rec.Duration)
                             : fmt::format("{:.1f}s", static_cast<double>(rec.Duration) / 1000.0);
  writeControl(kUpAndErase);
  if (!rec.Success) {
    line(fmt::format("    {}", styles_.Dim.Render("○ executed")));
  } else if (*rec.Success) {
    line(fmt::format("    {} {}", styles_.Success.Render("✓ completed"),
                     styles_.Duration.Render(duration)));
  } else {
    line(fmt::format("    {}", styles_.Error.Render("✗ failed")));
    line(fmt::format("      {}", styles_.Error.Render(rec.Error)));
  }
  for (const auto& a : rec.ActionsTaken) {
    const std::string& text = a.description.empty() ? a.type : a.description;
    line(fmt::format("      {} {}", styles_.Action.Render("→"), styles_.Action.Render(text)));
  }
}

}  // namespace tamso::interactive
