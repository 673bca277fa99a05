// The library's Variables tab: the organisation's global variables listed by
// their reference form, created, edited with their secret mask and deleted.
#include <fmt/format.h>

#include "base/text.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;
using platform::term::TextInput;

namespace {

// Field 1 is the value and every other index falls to the name. The reference points into the
// state passed in, so focusing or updating it changes that state and no copy.
TextInput& variableInput(libraryState& lib, int field) {
  return field == 1 ? lib.varValueInput : lib.varNameInput;
}

// Focuses the field whose index matches and blurs the other, so at most one input takes text. An
// index that matches neither, such as the -1 passed on esc, blurs both.
void variableFocus(libraryState& lib, int field) {
  for (int f = 0; f < 2; ++f) {
    if (f == field) {
      variableInput(lib, f).Focus();
    } else {
      variableInput(lib, f).Blur();
    }
  }
}

// Builds the save from the form without closing it: the form stays in edit mode until
// updateVariableMessage gets the answer. A save that can't go out returns the model unchanged,
// with no message. The name is trimmed, but the value goes as typed, since blanks at its ends may
// matter.
hubResult variableSave(const hubModel& model) {
  const libraryState& lib = model.library;
  // varsLoading is set below once a save starts and cleared by its answer, so a second enter in
  // between can't send the variable twice.
  if (lib.varsLoading) return {model, Cmd()};
  std::string name(base::text::TrimSpace(lib.varNameInput.Value()));
  std::string value = lib.varValueInput.Value();
  if (name.empty() || !model.client) return {model, Cmd()};
  if (lib.varIsSecret && value.empty()) return {model, Cmd()};
  std::optional<std::string> sent = value;
  // A variable stored as a secret shows the mask in place of its value, so the mask must not be
  // saved as text. Kept secret with the mask untouched, `sent` is emptied and no value is passed
  // on. Turned into a plain variable, it needs a newly typed value: an empty field or the mask
  // stops the save.
  if (lib.selectedVar && lib.selectedVar->IsSecret) {
    if (!lib.varIsSecret && (value.empty() || value == librarySecretMask)) return {model, Cmd()};
    if (lib.varIsSecret && value == librarySecretMask) sent.reset();
  }
  // An empty ID marks a new variable, and an edited one passes the ID of the item the form was
  // opened on, even when its name was changed.
  std::string id = !lib.varIsCreating && lib.selectedVar ? lib.selectedVar->ID : std::string();
  hubModel m = model;
  m.library.varsLoading = true;
  m.library.varErr.clear();
  Cmd cmd =
      saveVariableCmd(m.client, std::move(id), std::move(name), std::move(sent), lib.varIsSecret);
  return {std::move(m), std::move(cmd)};
}

// Both forms take nine cells, so the inputs don't shift as the focus moves: two blanks and seven
// padded cells without focus, or two blanks, six styled cells and one plain blank with it.
// "Value:" fills the six exactly.
std::string variableLabel(std::string_view name, bool focused) {
  if (!focused) return fmt::format("  {:<7}", std::string(name) + ":");
  return "  " + styles().selectedStyle.Render(fmt::format("{:<6}", std::string(name) + ":")) + " ";
}

}  // namespace

// Every field of the form is set in both branches, because esc leaves the previous text and
// selection behind. No item means a new variable.
hubModel libraryVariablesBeginEdit(const hubModel& model, const std::optional<VariableItem>& item) {
  hubModel m = model;
  libraryState& lib = m.library;
  m.library.libraryModeValue = libModeEdit;
  lib.varEditField = 0;
  lib.varErr.clear();
  if (item) {
    lib.selectedVar = *item;
    lib.varIsCreating = false;
    lib.varIsSecret = item->IsSecret;
    lib.varNameInput.SetValue(item->Name);
    // The mask stands for "unchanged" here: variableSave compares the field with it to tell a kept
    // secret from a retyped one.
    lib.varValueInput.SetValue(item->IsSecret ? librarySecretMask : item->Value);
  } else {
    lib.selectedVar.reset();
    lib.varIsCreating = true;
    lib.varIsSecret = false;
    lib.varNameInput.Reset();
    lib.varValueInput.Reset();
  }
  variableFocus(lib, 0);
  return m;
}

// Works on the copy `m`, so the caller's model stays as it was. The named keys are taken first,
// and what is left goes to the focused input as text.
hubResult handleLibraryVariablesEditKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  libraryState& lib = m.library;
  if (name == "esc") {
    m.library.libraryModeValue = libModeList;
    variableFocus(lib, -1);
    return {std::move(m), Cmd()};
  }
  if (name == "tab") {
    lib.varEditField = (lib.varEditField + 1) % 2;
    variableFocus(lib, lib.varEditField);
    return {std::move(m), Cmd()};
  }
  if (name == "ctrl+s") {
    // For a stored secret, the switch also swaps the placeholder. Turning secrecy off clears an
    // untouched mask, so the user types a real value; turning it on again with the field still
    // empty restores the mask, which means "keep the stored value". Text already typed survives
    // both switches.
    if (lib.selectedVar && lib.selectedVar->IsSecret) {
      if (lib.varIsSecret && lib.varValueInput.Value() == librarySecretMask) {
        lib.varValueInput.Reset();
      } else if (!lib.varIsSecret && lib.varValueInput.Value().empty()) {
        lib.varValueInput.SetValue(librarySecretMask);
      }
    }
    lib.varIsSecret = !lib.varIsSecret;
    return {std::move(m), Cmd()};
  }
  if (name == "enter") return variableSave(model);
  // The input must be updated before `m` is moved out in the return, as `lib` refers to it.
  Cmd cmd = variableInput(lib, lib.varEditField).Update(term_msg(key));
  return {std::move(m), std::move(cmd)};
}

// Edit and delete modes are served before the tab navigation, so letters typed in a form or an
// answer to the question can't switch tabs or move the cursor.
hubResult handleLibraryVariablesKey(const hubModel& m, const KeyMsg& key) {
  if (m.library.libraryModeValue == libModeEdit) return handleLibraryVariablesEditKey(m, key);
  std::string name = key.key.String();
  const libraryState& lib = m.library;
  // Signed, so that an empty list gives count - 1 = -1 and "down" stays put; an unsigned size
  // would wrap to a huge number.
  int64_t count = static_cast<int64_t>(lib.varItems.size());
  bool on_row = lib.varCursor >= 0 && lib.varCursor < count;
  if (m.library.libraryModeValue == libModeDelete) {
    if (name != "y" && name != "n" && name != "esc") return {m, Cmd()};
    hubModel next = m;
    next.library.libraryModeValue = libModeList;
    // Any of the three answers closes the question, but a request goes out only for "y" with a
    // selected variable and a client.
    if (name != "y" || !lib.selectedVar || !m.client) return {std::move(next), Cmd()};
    next.library.varsLoading = true;
    next.library.varErr.clear();
    Cmd cmd = deleteVariableCmd(next.client, lib.selectedVar->ID);
    return {std::move(next), std::move(cmd)};
  }
  if (auto nav = handleLibraryTabNav(m, key)) return std::move(*nav);
  hubModel next = m;
  if (name == "j" || name == "down") {
    if (next.library.varCursor < count - 1) ++next.library.varCursor;
  } else if (name == "k" || name == "up") {
    if (next.library.varCursor > 0) --next.library.varCursor;
  } else if (name == "n") {
    return {libraryVariablesBeginEdit(m, std::nullopt), Cmd()};
  } else if ((name == "e" || name == "enter") && on_row) {
    return {libraryVariablesBeginEdit(m, lib.varItems[static_cast<size_t>(lib.varCursor)]), Cmd()};
  } else if (name == "d" && on_row) {
    // The item is copied when the question opens, so a list that arrives meanwhile can't change
    // which variable "y" deletes.
    next.library.selectedVar = lib.varItems[static_cast<size_t>(lib.varCursor)];
    next.library.libraryModeValue = libModeDelete;
    next.library.varErr.clear();
  }
  return {std::move(next), Cmd()};
}

// A running load or save hides everything else, the form included. Its text stays in the inputs
// and is drawn again when a save fails.
std::string renderLibraryVariablesBody(const hubModel& m, int) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  if (lib.varsLoading) return libraryLoadingLine(m);
  if (m.library.libraryModeValue == libModeEdit) {
    std::string out = s.sectionStyle.Render(lib.varIsCreating ? "  New global variable"
                                                              : "  Edit global variable") +
                      "\n\n";
    // The echo mask goes on a copy, so it lasts for this one drawing and the typed text shows
    // again once secrecy is switched off.
    TextInput value = lib.varValueInput;
    if (lib.varIsSecret) value.echo_mask = U'*';
    out += variableLabel("Name", lib.varEditField == 0) + lib.varNameInput.View() + "\n";
    out += variableLabel("Value", lib.varEditField == 1) + value.View() + "\n\n";
    out +=
        "  " + s.dimStyle.Render(fmt::format("Secret: {}", lib.varIsSecret ? "on" : "off")) + "\n";
    out += "  " +
           s.dimStyle.Render("tab: switch field  ctrl+s: toggle secret  enter: save  esc: cancel") +
           "\n";
    out += libraryErrorLine(lib.varErr, m.width);
    return out;
  }
  if (m.library.libraryModeValue == libModeDelete && lib.selectedVar) {
    return "  " +
           s.errorStyle.Render("Delete variable \"" + ui::StripToOneLine(lib.selectedVar->Name) +
                               "\"? (y/n)") +
           "\n";
  }
  std::string out = librarySection("  Global variables") + "\n";
  // varErr holds the last failed save or delete, while varListErr holds the last failed load,
  // which listBody draws. The two can show together.
  out += libraryErrorLine(lib.varErr, m.width);
  std::string empty = "  " + s.dimStyle.Render("No global variables set") + "\n" + "  " +
                      renderLibraryCLIHint(libTabVariables) + "\n";
  std::string rows;
  if (lib.varItems.empty()) {
    return out + listBody(lib.varListErr, rows, empty, "3", failureWindow(m.width));
  }
  int64_t count = static_cast<int64_t>(lib.varItems.size());
  // At most twelve rows are drawn: with 30 variables and first = 10, rows 10 to 21; with 5 and
  // first = 0, last stops at 5.
  int64_t first = libraryWindowStart(lib.varCursor, count, 12, 6);
  int64_t last = std::min<int64_t>(count, first + 12);
  for (int64_t i = first; i < last; ++i) {
    const VariableItem& item = lib.varItems[static_cast<size_t>(i)];
    std::string value = item.IsSecret ? std::string(librarySecretMask)
                                      : libraryShorten(ui::StripToOneLine(item.Value), 32);
    std::string row = "  ";
    row += i == lib.varCursor ? s.selectedStyle.Render("▸ ") : "  ";
    row += s.normalStyle.Render("{{global." + ui::StripToOneLine(item.Name) + "}}");
    row += "   " + s.dimStyle.Render(value);
    rows += row + "\n";
  }
  rows += "\n  " + renderLibraryCLIHint(libTabVariables) + "\n";
  return out + listBody(lib.varListErr, rows, empty, "3", failureWindow(m.width));
}

// Empty for a message that isn't about variables, which leaves it to the caller. Each handled
// answer clears varsLoading, without which the tab would stay on its loading line.
std::optional<hubResult> updateVariableMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<VariableListMsg>(&msg)) {
    hubModel m = model;
    m.library.varsLoading = false;
    m.library.varListErr = loadFailure("failed to load global variables", list->Err);
    // A failed load leaves the old rows and cursor alone, so listBody can show them under the
    // failure.
    if (!list->Err) libraryTakeList(m.library.varItems, m.library.varCursor, list->Variables);
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* saved = std::any_cast<VariableSavedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.varsLoading = false;
    if (saved->Err) {
      lib.varErr = libraryErrorText(*saved->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.varErr.clear();
    // The form closes only when it is this tab's; an answer that comes while another tab is in
    // edit mode leaves that mode alone.
    if (m.library.libraryTabValue == libTabVariables && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeList;
      lib.varNameInput.Blur();
      lib.varValueInput.Blur();
    }
    Cmd cmd = libraryReload(m, lib.varsLoading, fetchVariablesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<VariableDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.varsLoading = false;
    lib.selectedVar.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.varErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.varErr.clear();
    Cmd cmd = libraryReload(m, lib.varsLoading, fetchVariablesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
