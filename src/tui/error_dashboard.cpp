// The dashboard while the hub's error is set: what went wrong, the state of
// the directory, the configuration and the sign-in, and the commands that
// repair the project configuration.
#include <algorithm>

#include "base/text.h"
#include "tui/hub.h"
#include "tui/styles.h"

namespace tamso::tui {

namespace {

std::string directoryText(const HubServices& services) {
  const auto& s = styles();
  auto wd = services.workingDirectory();
  if (!wd.ok()) return s.dimStyle.Render("unknown");
  std::string dir = *wd;
  std::string home = services.homeDirectory ? services.homeDirectory() : std::string();
  if (!home.empty()) {
    if (dir == home) {
      dir = "~";
    } else if (dir.size() > home.size() && dir.starts_with(home) && dir[home.size()] == '/') {
      dir = "~" + dir.substr(home.size());
    }
  }
  return s.normalStyle.Render(cleanServiceText(dir));
}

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

std::vector<std::string> nextSteps(const std::optional<projectConfigRecovery>& recovery,
                                   const std::string& err_text) {
  const auto& s = styles();
  auto normal = [&](std::string_view t) { return s.normalStyle.Render(t); };
  auto selected = [&](std::string_view t) { return s.selectedStyle.Render(t); };
  // A directory name with control characters gets no command line to paste.
  if (recovery && recovery->Command.empty() &&
      std::all_of(recovery->CandidateCommands.begin(), recovery->CandidateCommands.end(),
                  [](const std::string& c) { return c.empty(); })) {
    return {normal(recovery->Summary + ".")};
  }
  if (recovery && recovery->Action == "migrate_project") {
    return {
        normal("Preview dropped, defaulted, and ambiguous fields with:"),
        selected(recovery->PreviewCommand),
        normal("Press ") + selected("m") + normal(" to review the proposal and confirm migration,"),
        normal("or run ") + selected(recovery->Command) + normal(" directly.")};
  }
  if (recovery && !recovery->CandidateCommands.empty()) {
    std::vector<std::string> lines = {normal(recovery->CandidateCommands.size() == 1
                                                 ? "Open the nested Tamso project with:"
                                                 : "Choose a nested Tamso project:")};
    for (const std::string& c : recovery->CandidateCommands)
      lines.push_back(selected(c));
    return lines;
  }
  if (recovery && !recovery->AlternativeCommand.empty()) {
    return {
        normal("Run ") + selected(recovery->Command) + normal(" to restore an existing project,"),
        normal("or run ") + selected(recovery->AlternativeCommand) +
            normal(" to create a new one.")};
  }
  if (recovery) {
    return {normal(recovery->Summary + ". Run ") + selected(recovery->Command) + normal(".")};
  }
  if (err_text.find("not configured") != std::string::npos) {
    return {normal("Run ") + selected("tamso init --detect") + normal(" to re-detect your"),
            normal("build system and configure the dev loop.")};
  }
  if (err_text.find("not authenticated") != std::string::npos ||
      err_text.find("authentication") != std::string::npos) {
    return {normal("Press ") + selected("?") + normal(" then Enter to log in via browser,"),
            normal("or ") + selected("a") + normal(" for API key authentication.")};
  }
  return {normal("Press ") + selected("R") + normal(" to refresh or ") + selected("?") +
          normal(" for help.")};
}

}  // namespace

std::string hubModel::renderErrorDashboard(std::string_view header, int inner_w) const {
  const auto& s = styles();
  std::string err_text = err ? cleanServiceText(err->text()) : std::string();
  auto recovery = projectConfigRecoveryForStatus(err, projectConfigStatus);

  std::string out = std::string(header) + "\n";
  std::string message = recovery && !recovery->CandidateCommands.empty()
                            ? cleanServiceText(recovery->Summary)
                            : err_text;
  out += "\n" + s.errorStyle.Render("  ✗ " + message) + "\n";

  out += s.sectionStyle.Render("  STATUS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  out += "  " + s.dimStyle.Render("directory     ") + directoryText(*services) + "\n";
  out += "  " + s.dimStyle.Render("config        ") + configRow(projectConfigStatus.State) + "\n";
  out += "  " + s.dimStyle.Render("auth          ") +
         (isAuthenticated() ? s.successStyle.Render("✓") + s.dimStyle.Render(" logged in")
                            : s.warningStyle.Render("✗") + s.dimStyle.Render(" not logged in")) +
         "\n";

  out += s.sectionStyle.Render("  NEXT STEPS") + "\n";
  out += "  " + separator(inner_w) + "\n";
  for (const std::string& line : nextSteps(recovery, err_text))
    out += "  " + line + "\n";

  out += "\n  " + separator(inner_w) + "\n";
  std::vector<std::string> hints;
  if (recovery && recovery->Action == "migrate_project")
    hints.push_back(helpKeyRender("m", "migrate"));
  hints.push_back(helpKeyRender("R", "refresh"));
  hints.push_back(helpKeyRender("?", "help/setup"));
  hints.push_back(helpKeyRender("q", "quit"));
  out += "  " + base::text::Join(hints, "  ") + "\n";
  return out;
}

}  // namespace tamso::tui
