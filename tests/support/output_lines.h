// The lines the output kit prints while the recorder lives, as
// "level: message".
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/output.h"

namespace tamso::harness {

class OutputLines {
 public:
  OutputLines() {
    ui::SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::string(level) + ": " + std::string(message));
    });
  }
  ~OutputLines() { ui::SetOutputObserver({}); }
  OutputLines(const OutputLines&) = delete;
  OutputLines& operator=(const OutputLines&) = delete;
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tamso::harness
