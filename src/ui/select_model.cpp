/*
 * Turns key messages into state and state into text for the two selection lists. Update ignores
 * other messages, tries the cursor keys first, and on an answer or a cancel sets the outcome flags
 * and returns Quit. View rebuilds the list from the same fields and is empty once the list is
 * done. Shown texts are stripped in the constructors, so the views add them as they are. Whoever
 * runs a model must look at cancelled() before taking its result.
 */
#include "ui/select_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "ui/internal.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::ui::internal {

namespace term = platform::term;

namespace {

// The lists run on a terminal only: what they show of their texts has no
// controls, and an option stays on its row.
std::vector<std::string> OneLineEach(std::vector<std::string> texts) {
  for (std::string& t : texts)
    t = StripToOneLine(t);
  return texts;
}

// Value is left as given: it is handed back to the caller and compared with the initial values, so
// stripping it would break both.
std::vector<SelectOption> ShownOptions(std::vector<SelectOption> options) {
  for (SelectOption& o : options) {
    o.Label = StripToOneLine(o.Label);
    o.Description = StripToOneLine(o.Description);
  }
  return options;
}

// Null for a message of another type, since any_cast on a pointer does not throw. The result
// points into msg and lives no longer than it.
const term::KeyMsg* AsKey(const term::Msg& msg) {
  return std::any_cast<term::KeyMsg>(&msg);
}

// Moves the cursor for "up"/"k" and "down"/"j" without wrapping; false for
// any other key.
bool MoveCursor(const std::string& key, int& cursor, int rows) {
  // At either end the key still counts as handled, though the cursor stays.
  if (key == "up" || key == "k") {
    if (cursor > 0) --cursor;
    return true;
  }
  if (key == "down" || key == "j") {
    if (cursor < rows - 1) ++cursor;
    return true;
  }
  return false;
}

}  // namespace

// The index is 0-based and shown from 1. The unmarked row has four blanks where the marked one has
// "  > ", so the numbers line up.
std::string OptionRow(int index, const std::string& label, bool marked) {
  const std::string number = AccentStyle.Render(fmt::format("[{}]", index + 1));
  if (marked) {
    return fmt::format("  {} {} {}\n", AccentStyle.Render(">"), number, TitleStyle.Render(label));
  }
  return fmt::format("    {} {}\n", number, InfoStyle.Render(label));
}

// Descriptions belong to options by position. The cursor is stored unchecked and enter returns it
// as the selection, so it must already be a valid index.
SelectModel::SelectModel(std::string message, std::vector<std::string> options,
                         std::vector<std::string> descriptions, int cursor)
    : message_(StripTerminalControls(message)),
      options_(OneLineEach(std::move(options))),
      descriptions_(OneLineEach(std::move(descriptions))),
      cursor_(cursor) {}

term::Cmd SelectModel::Update(const term::Msg& msg) {
  const term::KeyMsg* key = AsKey(msg);
  if (!key || done_) return nullptr;
  const std::string k = key->key.String();
  const int n = static_cast<int>(options_.size());
  if (MoveCursor(k, cursor_, n)) return nullptr;
  if (k == "enter") {
    selected_ = cursor_;
    done_ = true;
    return term::Quit();
  } else if (k.size() == 1 && k[0] >= '1' && k[0] <= '9') {
    // A digit answers at once, without enter and without moving the cursor: "3" selects index 2. A
    // digit past the last option does nothing, and options after the ninth are reached with the
    // cursor only.
    int index = k[0] - '1';
    if (index < n) {
      selected_ = index;
      done_ = true;
      return term::Quit();
    }
  } else if (k == "esc" || k == "ctrl+c") {
    // selected_ keeps its -1 here, unlike on the two paths above.
    cancelled_ = true;
    interrupted_ = k == "ctrl+c";
    done_ = true;
    return term::Quit();
  }
  return nullptr;
}

std::string SelectModel::View() const {
  if (done_) return "";
  std::string out = InfoStyle.Render(message_) + "\n";
  for (size_t i = 0; i < options_.size(); ++i) {
    out += OptionRow(static_cast<int>(i), options_[i], static_cast<int>(i) == cursor_);
    // The list of descriptions may be shorter than the options, or empty.
    if (i < descriptions_.size() && !descriptions_[i].empty()) {
      out += "      " + DimStyle.Render(descriptions_[i]) + "\n";
    }
  }
  out += "\n" + DimStyle.Render("  ↑/↓ navigate • enter select • 1-9 jump • esc cancel");
  return out;
}

// Selection is kept by Value, not by row, so options with equal values are toggled together. An
// initial value that no option has stays in the set but is neither shown nor returned.
MultiSelectModel::MultiSelectModel(std::string message, std::vector<SelectOption> options,
                                   const std::vector<std::string>& initial_values)
    : message_(StripTerminalControls(message)),
      options_(ShownOptions(std::move(options))),
      selected_(initial_values.begin(), initial_values.end()) {}

term::Cmd MultiSelectModel::Update(const term::Msg& msg) {
  const term::KeyMsg* key = AsKey(msg);
  if (!key || done_) return nullptr;
  const std::string k = key->key.String();
  if (MoveCursor(k, cursor_, static_cast<int>(options_.size()))) return nullptr;
  if (k == "space") {
    const std::string& value = options_[static_cast<size_t>(cursor_)].Value;
    // erase gives the number removed; 0 means the value was not selected, so it is added.
    if (!selected_.erase(value)) selected_.insert(value);
  } else if (k == "a") {
    // Clears only when everything is selected. With two of three selected, the first "a" adds the
    // third and the next one clears all.
    bool all = std::all_of(options_.begin(), options_.end(),
                           [&](const SelectOption& o) { return selected_.count(o.Value) > 0; });
    if (all) {
      selected_.clear();
    } else {
      for (const SelectOption& o : options_)
        selected_.insert(o.Value);
    }
  } else if (k == "enter") {
    done_ = true;
    return term::Quit();
  } else if (k == "esc" || k == "ctrl+c") {
    // The selection is not cleared, so SelectedValues() still gives values after a cancel.
    cancelled_ = true;
    interrupted_ = k == "ctrl+c";
    done_ = true;
    return term::Quit();
  }
  return nullptr;
}

std::string MultiSelectModel::View() const {
  if (done_) return "";
  constexpr int kWindow = 8;
  const int n = static_cast<int>(options_.size());
  std::string out = InfoStyle.Render(message_) + "\n\n";
  // The window follows from the cursor alone, with no scroll position to keep. Up to the eighth
  // row it starts at the top; after that the cursor is on its last row. With 12 options and the
  // cursor at 9, first is 2 and last is 9, shown as "3–10 of 12".
  const int first = std::max(0, cursor_ - (kWindow - 1));
  const int last = std::min(n, first + kWindow) - 1;
  for (int i = first; i <= last; ++i) {
    const SelectOption& option = options_[static_cast<size_t>(i)];
    out += fmt::format("{}{} {}\n", i == cursor_ ? "> " : "  ",
                       selected_.count(option.Value) ? "[x]" : "[ ]", option.Label);
    if (i == cursor_ && !option.Description.empty()) {
      out += "      " + DimStyle.Render(option.Description) + "\n";
    }
  }
  if (n > kWindow) out += fmt::format("\n  {}–{} of {}\n", first + 1, last + 1, n);
  out += "\n" + DimStyle.Render(
                    "↑/↓ navigate • space toggle • a toggle all • enter continue • esc cancel");
  return out;
}

std::vector<std::string> MultiSelectModel::SelectedValues() const {
  std::vector<std::string> values;
  // Walks the options because the set is sorted by value, which would lose the option order.
  for (const SelectOption& o : options_) {
    if (selected_.count(o.Value)) values.push_back(o.Value);
  }
  return values;
}

}  // namespace tamso::ui::internal
