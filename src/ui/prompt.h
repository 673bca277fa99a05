// Questions on standard error: a line of text, a secret, a yes/no question, and
// single and multiple selection lists.
//
// A question is asked only where someone can answer it: standard input and
// standard error are terminals and CI is not set (CanAsk). Anywhere else it
// fails at once, without reading, with the sentence its caller gives for
// answering it another way (`otherwise`: "use --force to delete without
// asking"); so does a question whose input ends before an answer. Every read
// of standard input for an answer goes through these functions.
#pragma once

#include <optional>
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

// "selection cancelled", returned by a selection left with esc (test with Is).
const base::Error& ErrSelectionCancelled();

// "EOF", the cause of a question whose input ended before an answer (test with
// base::Is).
const base::Error& ErrEndOfInput();

// The payload of a question nobody answered: the question, why ("standard
// input is not a terminal", "CI is set", "the input ended") and how to answer
// it otherwise. Its text: no answer to "<question>" (<why>): <otherwise>.
struct UnansweredQuestion {
  std::string question;
  std::string why;
  std::string otherwise;
  std::string Text() const;
};

// Why no question can be asked in this process, or nothing when one can.
std::optional<std::string> WhyNoQuestion();
// Whether a question can be asked: WhyNoQuestion() gives nothing.
bool CanAsk();

// Writes the message and a space, reads one line; the answer is trimmed.
base::Result<std::string> Prompt(std::string_view message, std::string_view otherwise);
// Reads a line without echo; the line ending is removed, blanks are kept.
base::Result<std::string> PromptSecret(std::string_view message, std::string_view otherwise);
// Asks "<message> [Y/n]" or "[y/N]"; an empty answer gives the default.
base::Result<bool> PromptConfirm(std::string_view message, bool default_yes,
                                 std::string_view otherwise);

// One of the options, by 0-based index.
base::Result<int> PromptSelect(std::string_view message, const std::vector<std::string>& options,
                               std::string_view otherwise);

struct Selection {
  int Index = -1;
  std::string Value;
};
// One of the options, starting at default_index (0 when out of range).
base::Result<Selection> Select(std::string_view message, const std::vector<SelectOption>& options,
                               int default_index, std::string_view otherwise);
// Several of the options (their values, in option order), starting with
// initial_values selected.
base::Result<std::vector<std::string>> MultiSelect(std::string_view message,
                                                   const std::vector<SelectOption>& options,
                                                   const std::vector<std::string>& initial_values,
                                                   std::string_view otherwise);

// ctrl+c at a selection list interrupts the process as it does at a line
// question (SIGINT, status 130); where the interrupt is caught, the list
// fails with this error ("interrupted").
const base::Error& ErrQuestionInterrupted();

}  // namespace tamso::ui
