// What the first-build engines need of the terminal: styled lines for the
// user and the questions they ask. The command layer binds both to the output
// kit and its prompts; tests record them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::firstbuild {

class wizardOutput {
 public:
  virtual ~wizardOutput() = default;
  virtual void Blank() = 0;
  virtual void Info(std::string_view line) = 0;
  virtual void Success(std::string_view line) = 0;
  virtual void Warning(std::string_view line) = 0;
  virtual void Dim(std::string_view line) = 0;
  virtual void KeyValue(std::string_view key, std::string_view value) = 0;
  // A long step began (what it does, as the user reads it) and ended; shown
  // nowhere by default.
  virtual void StepBegan(std::string_view) {}
  virtual void StepEnded() {}
};

struct wizardChoice {
  std::string Label;
  std::string Value;
  std::string Description;
};

// A failing prompt counts as the answer that skips the question's work.
struct wizardPrompts {
  std::function<base::Result<bool>(std::string_view question, bool default_yes)> confirm;
  // The value of the chosen option; the first option is preselected.
  std::function<base::Result<std::string>(std::string_view question,
                                          const std::vector<wizardChoice>& options)>
      select;
  // One line of text, trimmed.
  std::function<base::Result<std::string>(std::string_view question)> prompt;
};

// An upload's warnings ("warning: …" lines) as the wizard's own warnings;
// `lock` serialises them with the other output of a batch when given.
void warnOfUpload(wizardOutput& out, std::mutex* lock, std::string_view line);

}  // namespace tamso::firstbuild
