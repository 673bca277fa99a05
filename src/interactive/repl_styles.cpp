/*
 * Builds the shell's palette: purple for prompt, headers and step labels, green and red for
 * outcomes, teal for running work, greys for secondary text.
 */
#include "interactive/repl_styles.h"

namespace tamso::interactive {

REPLStyles NewREPLStyles() {
  using platform::term::Color;
  using platform::term::Style;
  const Color purple("#9D61FF");
  REPLStyles s;
  s.Prompt = Style().Foreground(purple).Bold();
  s.Success = Style().Foreground(Color("#22C55E"));
  s.Error = Style().Foreground(Color("#EF4444"));
  // Deliberately plain: callers can render Info like any other style without adding colour.
  s.Info = Style();
  s.Dim = Style().Foreground(Color("#6B7280"));
  s.StepIndex = Style().Foreground(purple).Bold();
  s.StepType = Style().Foreground(purple);
  s.Header = Style().Foreground(purple).Bold().Underline();
  s.Running = Style().Foreground(Color("#14B8A6"));
  s.Action = Style().Foreground(Color("#9CA3AF"));
  s.Duration = Style().Foreground(Color("#6B7280"));
  return s;
}

}  // namespace tamso::interactive
