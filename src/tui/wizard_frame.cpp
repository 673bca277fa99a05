/*
 * Draws the pieces that the step-by-step wizards share and tells which terminal messages concern
 * them. The drawing functions work from their arguments and the shared styles alone and keep no
 * state, so each wizard holds its own step, cursor and spinner and passes them in.
 */
#include "tui/wizard_frame.h"

#include <vector>

#include "base/text.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "tui/key_help.h"
#include "tui/styles.h"

namespace tamso::tui {

namespace term = platform::term;

// With three labels and step 1 the crumbs come out green, selected, dim. For a finished wizard
// that passes step 3, no index equals the step, so the done test is what keeps label 2 selected
// instead of green.
std::string wizardCrumbs(std::initializer_list<std::string_view> labels, int step, bool done) {
  const auto& s = styles();
  const int last = static_cast<int>(labels.size()) - 1;
  std::vector<std::string> crumbs;
  int i = 0;
  for (std::string_view label : labels) {
    std::string text(label);
    if (i == step || (done && i == last)) {
      crumbs.push_back(s.selectedStyle.Render(text));
    } else if (i < step) {
      crumbs.push_back(term::Style().Foreground(term::Color(green)).Render(text));
    } else {
      crumbs.push_back(s.dimStyle.Render(text));
    }
    ++i;
  }
  return base::text::Join(crumbs, s.dimStyle.Render(" → "));
}

std::string wizardChoiceRow(bool at, const std::string& label) {
  const auto& s = styles();
  // Marker and indent take four cells here, as the plain indent does below, so a label does not
  // shift when the cursor reaches it.
  if (at) return "  " + s.selectedStyle.Render("▸ ") + s.selectedStyle.Render(label) + "\n";
  return "    " + s.normalStyle.Render(label) + "\n";
}

std::string wizardHelpLine(std::string_view text, int64_t width) {
  return "\n" + keyHelpSentence(text, styles().helpStyle, width);
}

bool wizardTerminalMsg(const term::Spinner& spinner, const term::Msg& msg) {
  if (std::any_cast<term::KeyMsg>(&msg) || std::any_cast<term::WindowSizeMsg>(&msg)) return true;
  const auto* tick = std::any_cast<term::SpinnerTickMsg>(&msg);
  // Ticks carry the id of their spinner; one meant for another spinner gives false.
  return tick && tick->id == spinner.ID();
}

}  // namespace tamso::tui
