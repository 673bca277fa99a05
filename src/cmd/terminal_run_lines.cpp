/*
 * Forwards each line of a run to the matching output kit call, through one shared object. The
 * class holds no state, so the order and pairing of calls, such as starting and stopping the
 * spinner, stay with the caller.
 */
#include "cmd/terminal_run_lines.h"

#include "ui/ui.h"

namespace tamso::cmd {

namespace {

class terminalLines final : public execution::runLines {
 public:
  void StartSpinner(std::string_view message) const override { ui::StartSpinner(message); }
  void StopSpinner() const override { ui::StopSpinner(); }
  void Blank() const override { ui::Println(); }
  void Banner(std::string_view version) const override { ui::PrintBanner(version); }
  void Info(std::string_view message) const override { ui::PrintInfo(message); }
  void Success(std::string_view message) const override { ui::PrintSuccess(message); }
  void Warning(std::string_view message) const override { ui::PrintWarning(message); }
  void Error(std::string_view message) const override { ui::PrintError(message); }
  void Link(std::string_view label, std::string_view address) const override {
    ui::PrintLink(label, address);
  }
};

}  // namespace

const execution::runLines& terminalRunLines() {
  // Built on the first call and kept until the process ends, so callers may hold the reference.
  static const terminalLines lines;
  return lines;
}

}  // namespace tamso::cmd
