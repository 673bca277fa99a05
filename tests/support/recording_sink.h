// A progress sink that keeps every call as "kind: text", in order, for the
// tests of the engines that print through one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "progress/sink.h"

namespace tamso::harness {

class RecordingSink final : public progress::Sink {
 public:
  void Println() override { add("blank: "); }
  void PrintSuccess(std::string_view m) override { add("success: ", m); }
  void PrintWarning(std::string_view m) override { add("warning: ", m); }
  void PrintInfo(std::string_view m) override { add("info: ", m); }
  void PrintDim(std::string_view m) override { add("dim: ", m); }
  void PrintDebug(std::string_view m) override { add("debug: ", m); }
  void PrintLink(std::string_view label, std::string_view address) override {
    add("link: ", std::string(label) + " " + std::string(address));
  }
  void PrintBanner(std::string_view version) override { add("banner: ", version); }
  void PrintPlainError(std::string_view text) override { add("plain: ", text); }
  void StartSpinner(std::string_view m) override { add("spinner: ", m); }
  void StopSpinner() override { add("spinner stop: "); }
  void SetRawMode(bool enabled) override { add("raw: ", enabled ? "on" : "off"); }
  void OpenBrowser(std::string_view address) override { add("browser: ", address); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void add(std::string_view kind, std::string_view text = {}) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(kind) + std::string(text));
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tamso::harness
