// The questions the first-build engines ask. What they report goes to the
// progress sink their caller gives (progress/first_build.h); the command
// layer binds the questions to the output kit's prompts; tests answer them
// from a script.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::progress {
class Sink;
}

namespace tamso::firstbuild {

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
void warnOfUpload(progress::Sink& out, std::mutex* lock, std::string_view line);

}  // namespace tamso::firstbuild
