// The text styles of the authoring shell.
#pragma once

#include "platform/term/style.h"

namespace tamso::interactive {

struct REPLStyles {
  platform::term::Style Prompt, Success, Error, Info, Dim, StepIndex, StepType, Header, Running,
      Action, Duration;
};

REPLStyles NewREPLStyles();

}  // namespace tamso::interactive
