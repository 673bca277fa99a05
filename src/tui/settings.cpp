// The settings screen: the project's device-session idle time-out, edited and
// written back into the configuration file.
#include <charconv>

#include "base/text.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"
#include "config/config_write.h"
#include "config/project_context.h"
#include "tui/device_app_screens.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/styles.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// Whether the YAML text holds a comment: a "#" that starts a line's content or
// follows a blank (a "#" inside a quoted text may count too; the save then
// asks once more than it needs to).
bool hasYAMLComment(std::string_view text) {
  // The scan ends at the first "#" that opens a comment. "a: b # c" counts, as a blank stands
  // before the "#"; "a: b#c" does not, as a "b" does.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') continue;
    // The test for i == 0 comes first, so that text[i - 1] is not read before the start of the
    // text.
    if (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

// Both enter in the edit field and saveSettings check the typed text here. A refused text leaves
// the earlier timeout as it was and sets the status; an accepted one leaves the status alone, so
// clearing an old message is the caller's part.
std::pair<hubModel, bool> commitSettingsTimeoutInput(const hubModel& model) {
  hubModel m = model;
  const std::string raw = m.settingsView.timeoutInput.Value();
  std::string_view text = base::text::TrimSpace(raw);
  // std::from_chars takes no leading plus sign, so one is removed here: "+90" gives 90, while
  // "++90" still fails at the second sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must use up the whole text: "90s" reads 90 but stops at the "s" and is refused. A
  // number too large for int64_t sets ec, and "0" or "-5" parse well but fail the last test.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0) {
    m.settingsView.status = "Timeout must be a positive integer (seconds).";
    m.settingsView.statusError = true;
    return {std::move(m), false};
  }
  m.settingsView.timeout = value;
  return {std::move(m), true};
}

// Only the idle time-out changes: the rest of the authored configuration and of its session is
// copied over, and a configuration without a session gets a default one to hold the value. A
// failure to marshal returns before the file is replaced.
base::Status writeCanonicalSettingsTimeout(const config::ProjectContext& project, int64_t timeout) {
  config::AuthoredConfig authored = project.Authored;
  config::AuthoredSession session = authored.Session.value_or(config::AuthoredSession{});
  session.IdleTimeoutSeconds = timeout;
  authored.Session = session;
  auto bytes = config::MarshalCanonicalConfig(authored);
  if (!bytes.ok()) return bytes.error();
  return config::ReplaceConfigAtomically(project.ConfigPath, *bytes, project.OriginalBytes);
}

hubModel saveSettings(const hubModel& model) {
  hubModel m = model;
  m.settingsView.status.clear();
  m.settingsView.statusError = false;
  auto [committed, accepted] = commitSettingsTimeoutInput(m);
  m = std::move(committed);
  if (!accepted) return m;
  // Captures m by reference and returns a copy of it, so what was set before the failure, such as
  // configPath or commentsConfirmed, stays in the returned model.
  auto fail = [&m](std::string status) {
    m.settingsView.status = std::move(status);
    m.settingsView.statusError = true;
    return m;
  };
  // The project is resolved anew on each save, and the new timeout is put into that configuration;
  // the settings state itself holds just the path.
  auto wd = m.services->workingDirectory();
  if (!wd.ok()) return fail("Failed to resolve project directory: " + wd.error().text());
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) return fail("Failed to load project config: " + project.error().text());
  m.settingsView.configPath = project->ConfigPath;
  // The first save of a file with comments stops here and writes nothing. The flag stays set in
  // the returned model, so the next save passes this test and goes on to the write.
  if (!m.settingsView.commentsConfirmed && hasYAMLComment(project->OriginalBytes)) {
    // The canonical form keeps no comments: say so before anything is lost.
    m.settingsView.commentsConfirmed = true;
    return fail(
        "Saving rewrites the file in canonical form and drops its comments. Press s "
        "again to save.");
  }
  if (auto written = writeCanonicalSettingsTimeout(*project, m.settingsView.timeout);
      !written.ok()) {
    return fail("Failed to save settings: " + written.error().text());
  }
  m.settingsView.status = "Settings saved.";
  return m;
}

// The keys have two meanings. While the field is edited, letters such as "s", "q" or "j" are text
// for the input; otherwise they save, quit or move the cursor.
std::pair<hubModel, Cmd> handleSettingsKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  if (model.settingsView.editing) {
    if (name == "esc") {
      m.settingsView.editing = false;
      m.settingsView.timeoutInput.Blur();
      // The timeout changes only when a text is accepted, so it still holds the value to go back
      // to: with 1800 set and "90" typed, esc puts "1800" back into the field.
      m.settingsView.timeoutInput.SetValue(std::to_string(m.settingsView.timeout));
      return {std::move(m), Cmd()};
    }
    if (name == "enter") {
      auto [committed, accepted] = commitSettingsTimeoutInput(m);
      m = std::move(committed);
      // A refused text keeps the field open with the reason in the status. An accepted one is
      // taken into the model only; the file waits for a save.
      if (accepted) {
        m.settingsView.editing = false;
        m.settingsView.timeoutInput.Blur();
        m.settingsView.status.clear();
        m.settingsView.statusError = false;
      }
      return {std::move(m), Cmd()};
    }
    Cmd cmd = m.settingsView.timeoutInput.Update(platform::term::Msg(key));
    return {std::move(m), std::move(cmd)};
  }
  if (name == "q" || name == "ctrl+c") return {model, platform::term::Quit()};
  if (name == "s") return {saveSettings(model), Cmd()};
  if (name == "j" || name == "down") {
    // There are two rows, 0 for the timeout and 1 for the save, so down moves from row 0 alone and
    // the cursor never passes 1.
    if (m.settingsView.cursor <= 0) ++m.settingsView.cursor;
    return {std::move(m), Cmd()};
  }
  if (name == "k" || name == "up") {
    if (m.settingsView.cursor > 0) --m.settingsView.cursor;
    return {std::move(m), Cmd()};
  }
  if (name == "esc") {
    m.currentView = viewDashboard;
    return {std::move(m), Cmd()};
  }
  if (name == "enter") {
    if (m.settingsView.cursor == 0) {
      m.settingsView.editing = true;
      // The command is taken before m is moved into the result, as Focus also changes the input
      // held in m.
      Cmd blink = m.settingsView.timeoutInput.Focus();
      return {std::move(m), std::move(blink)};
    }
    return {saveSettings(model), Cmd()};
  }
  return {model, Cmd()};
}

std::string renderSettings(const hubModel& model) {
  const auto& s = styles();
  int inner_w = innerW(model.width);
  std::string out = screenBanner("Settings", inner_w);
  out += s.sectionStyle.Render("  SETTINGS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  // An empty configPath shows the usual relative path; a save fills in the resolved one.
  std::string path =
      model.settingsView.configPath.empty() ? ".tamso/config.yaml" : model.settingsView.configPath;
  out += "  " + s.dimStyle.Render(path) + "\n\n";
  // Both forms are two cells wide, so the rows do not shift when the cursor moves.
  auto cursor = [&](int64_t row) {
    return model.settingsView.cursor == row ? s.selectedStyle.Render("▸ ") : std::string("  ");
  };
  out += "  " + cursor(0) + s.dimStyle.Render("session.idle_timeout_seconds: ");
  out += model.settingsView.editing
             ? model.settingsView.timeoutInput.View()
             : s.normalStyle.Render(std::to_string(model.settingsView.timeout));
  out += "\n";
  out += "  " + cursor(1) + s.normalStyle.Render("Save settings") + "\n";
  if (!model.settingsView.status.empty()) {
    out += "\n  ";
    out += model.settingsView.statusError ? s.errorStyle.Render("✗ " + model.settingsView.status)
                                          : s.successStyle.Render("✓ " + model.settingsView.status);
    out += "\n";
  }
  out += "\n  " + separator(inner_w) + "\n";
  out +=
      keyHelp({{"enter", "edit/save"}, {"s", "save"}, {"esc", "back"}, {"q", "quit"}}, model.width);
  return out;
}

}  // namespace tamso::tui
