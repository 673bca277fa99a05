// The settings screen: the project's session idle timeout and its editing,
// its keys and its drawing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/term/runtime.h"
#include "platform/term/text_input.h"

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::tui {

struct hubModel;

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

std::pair<hubModel, platform::term::Cmd> handleSettingsKey(const hubModel& model,
                                                           const platform::term::KeyMsg& key);
// The typed timeout taken when it is a positive whole number; else the
// model with the status saying why, and false.
std::pair<hubModel, bool> commitSettingsTimeoutInput(const hubModel& model);
// Writes the timeout into the project's configuration file.
hubModel saveSettings(const hubModel& model);
std::string renderSettings(const hubModel& model);

}  // namespace tamso::tui
