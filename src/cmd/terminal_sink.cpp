/*
 * Adapts the engines' sink interface to the output kit, so engine code can print, spin, switch raw
 * mode and open a browser without calling the kit itself. Each method is a single forwarding call
 * and the object keeps no fields; spinner and raw mode state live behind the ui functions.
 */
#include "cmd/terminal_sink.h"

#include "progress/sink.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

namespace {

class terminalSink final : public progress::Sink {
 public:
  void Println() override { ui::Println(); }
  void PrintSuccess(std::string_view message) override { ui::PrintSuccess(message); }
  void PrintWarning(std::string_view message) override { ui::PrintWarning(message); }
  void PrintInfo(std::string_view message) override { ui::PrintInfo(message); }
  void PrintDim(std::string_view message) override { ui::PrintDim(message); }
  void PrintError(std::string_view message) override { ui::PrintError(message); }
  void PrintDebug(std::string_view message) override { ui::PrintDebug(message); }
  void PrintLink(std::string_view label, std::string_view address) override {
    ui::PrintLink(label, address);
  }
  void PrintBanner(std::string_view version) override { ui::PrintBanner(version); }
  void PrintPlainError(std::string_view text) override { ui::PrintPlainError(text); }
  void StartSpinner(std::string_view message) override { ui::StartSpinner(message); }
  void StopSpinner() override { ui::StopSpinner(); }
  void SetRawMode(bool enabled) override { ui::SetRawMode(enabled); }
  // The sink's method returns void, so the outcome of opening the browser is dropped here and the
  // engine is not told of it.
  void OpenBrowser(std::string_view address) override { (void)ui::OpenBrowser(address); }
};

}  // namespace

progress::Sink& TerminalSink() {
  static terminalSink sink;
  return sink;
}

}  // namespace tamso::cmd
