/*
 * Says yes only when neither json nor quiet is set and descriptor 1, standard output, is a
 * terminal.
 */
#include "platform/term/terminal.h"
#include "tui/tui.h"

namespace tamso::tui {

bool ShouldRunTUI(bool json, bool quiet) {
  if (json || quiet) return false;
  return platform::term::IsTerminal(1);
}

}  // namespace tamso::tui
