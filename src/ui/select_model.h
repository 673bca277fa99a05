// The models of the two selection lists (kept apart from prompt.cpp so that
// their keys and views can be tested on their own).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/term/runtime.h"
#include "ui/prompt.h"

namespace tamso::ui::internal {

class SelectModel : public platform::term::Model {
 public:
  SelectModel(std::string message, std::vector<std::string> options,
              std::vector<std::string> descriptions, int cursor);
  platform::term::Cmd Update(const platform::term::Msg& msg) override;
  std::string View() const override;

  int cursor() const { return cursor_; }
  int selected() const { return selected_; }
  bool done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  // Left with ctrl+c (also cancelled).
  bool interrupted() const { return interrupted_; }

 private:
  std::string message_;
  std::vector<std::string> options_;
  std::vector<std::string> descriptions_;
  int cursor_ = 0;
  int selected_ = -1;
  bool done_ = false;
  bool cancelled_ = false;
  bool interrupted_ = false;
};

class MultiSelectModel : public platform::term::Model {
 public:
  MultiSelectModel(std::string message, std::vector<SelectOption> options,
                   const std::vector<std::string>& initial_values);
  platform::term::Cmd Update(const platform::term::Msg& msg) override;
  std::string View() const override;

  int cursor() const { return cursor_; }
  bool done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  // Left with ctrl+c (also cancelled).
  bool interrupted() const { return interrupted_; }
  // The selected values in option order.
  std::vector<std::string> SelectedValues() const;

 private:
  std::string message_;
  std::vector<SelectOption> options_;
  std::set<std::string> selected_;
  int cursor_ = 0;
  bool done_ = false;
  bool cancelled_ = false;
  bool interrupted_ = false;
};

// One row of the numbered list, as the single-selection view and the
// fallback draw it, with its line feed.
std::string OptionRow(int index, const std::string& label, bool marked);

}  // namespace tamso::ui::internal
