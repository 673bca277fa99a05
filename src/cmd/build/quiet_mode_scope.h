// Quiet output for the run of a JSON-mode handler.
#pragma once

#include "ui/output.h"

namespace tamso::cmd {

// While it lives (and on is set), only the document reaches the output.
class quietModeScope {
 public:
  explicit quietModeScope(bool on) : on_(on) {
    if (on_) ui::SetQuietMode(true);
  }
  ~quietModeScope() {
    if (on_) ui::SetQuietMode(false);
  }
  quietModeScope(const quietModeScope&) = delete;
  quietModeScope& operator=(const quietModeScope&) = delete;

 private:
  bool on_;
};

}  // namespace tamso::cmd
