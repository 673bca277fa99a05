// Quiet output for the run of a JSON-mode handler, and the spinner of a
// text-mode one.
#include "cmd/report_print/report_cmds.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

reportQuietScope::reportQuietScope(bool on) : on_(on) {
  if (on_) ui::SetQuietMode(true);
}

reportQuietScope::reportQuietScope(bool json, std::string_view loading) : reportQuietScope(json) {
  if (json) return;
  ui::StartSpinner(loading);
  spinning_ = true;
}

reportQuietScope::~reportQuietScope() {
  StopSpinner();
  if (on_) ui::SetQuietMode(false);
}

void reportQuietScope::StopSpinner() {
  if (!spinning_) return;
  spinning_ = false;
  ui::StopSpinner();
}

}  // namespace tamso::cmd
