// Prompts on standard error: a line of text, a secret, a yes/no question, and
// single and multiple selection lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::ui {

struct SelectOption {
  std::string Label;
  std::string Value;
  std::string Description;  // shown dimmed; optional
};

// "selection cancelled", returned by a cancelled MultiSelect (test with Is).
const base::Error& ErrSelectionCancelled();

// "EOF", what a prompt fails with when its input ends before an answer
// (test with base::Is).
const base::Error& ErrEndOfInput();

// Writes the message and a space, reads one line; the answer is trimmed. End
// of input before a line feed fails with ErrEndOfInput().
base::Result<std::string> Prompt(std::string_view message);
// Reads a line from the terminal without echo; the line ending is removed,
// blanks are kept. End of input before any text fails with ErrEndOfInput().
// Fails when standard input is not a terminal.
base::Result<std::string> PromptSecret(std::string_view message);
// Asks "<message> [Y/n]" or "[y/N]"; an empty answer gives the default.
base::Result<bool> PromptConfirm(std::string_view message, bool default_yes);
// PromptConfirm with yes as default; false when the prompt fails.
bool Confirm(std::string_view message);

// One of the options, by 0-based index: an inline list on a terminal, a
// numbered list answered by number elsewhere.
base::Result<int> PromptSelect(std::string_view message, const std::vector<std::string>& options);

struct Selection {
  int Index = -1;
  std::string Value;
};
// One of the options, starting at default_index (0 when out of range).
base::Result<Selection> Select(std::string_view message, const std::vector<SelectOption>& options,
                               int default_index);
// Several of the options (their values, in option order), starting with
// initial_values selected. Only on a terminal.
base::Result<std::vector<std::string>> MultiSelect(std::string_view message,
                                                   const std::vector<SelectOption>& options,
                                                   const std::vector<std::string>& initial_values);

}  // namespace tamso::ui
