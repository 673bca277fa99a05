#include "cmd/terminal_run_lines.h"

#include "ui/ui.h"

namespace tamso::cmd {

namespace {

class terminalLines final : public execution::runLines {
 public:
  void StartSpinner(std::string_view message) override { ui::StartSpinner(message); }
  void StopSpinner() override { ui::StopSpinner(); }
  void Blank() override { ui::Println(); }
  void Banner(std::string_view version) override { ui::PrintBanner(version); }
  void Info(std::string_view message) override { ui::PrintInfo(message); }
  void Success(std::string_view message) override { ui::PrintSuccess(message); }
  void Warning(std::string_view message) override { ui::PrintWarning(message); }
  void Error(std::string_view message) override { ui::PrintError(message); }
  void Link(std::string_view label, std::string_view address) override {
    ui::PrintLink(label, address);
  }
};

}  // namespace

execution::runLines& terminalRunLines() {
  static terminalLines lines;
  return lines;
}

}  // namespace tamso::cmd
