// The state of the settings screen: the project's session idle timeout and
// its editing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/term/text_input.h"

namespace tamso::tui {

struct settingsState {
  int64_t cursor = 0;
  bool editing = false;
  int64_t timeout = 1800;
  platform::term::TextInput timeoutInput;
  std::string configPath;
  std::string status;
  bool statusError = false;
  // The file's comments are lost by a save: the save asks once first.
  bool commentsConfirmed = false;
};

}  // namespace tamso::tui
