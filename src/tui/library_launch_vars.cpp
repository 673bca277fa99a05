// The library's Launch Vars tab: the organisation's launch variables listed,
// created, edited with their secret mask and deleted.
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

// Runs the Launch Vars tab, where one form serves both creating and editing. The form has three
// inputs, the number of the one being typed into, and a secret switch that may differ from the
// flag stored with the selected item. A stored secret's value is not put into the form: a mask
// stands in for it, and saving compares the input with that mask to tell an untouched value from a
// new one. Keys give a changed model copy and a command; the result message lowers
// launchVarsLoading, then stores an error or starts a reload.
TextInput& launchVarInput(libraryState& lib, int field) {
  // Fields are numbered 0 key, 1 value, 2 description. Any other number falls back to the key
  // input, so the returned reference is valid in each case.
  if (field == 1) return lib.launchVarValueInput;
  if (field == 2) return lib.launchVarDescriptionInput;
  return lib.launchVarKeyInput;
}

// Leaves at most one input focused. A field outside 0 to 2, such as the -1 used when the form
// closes, matches none and blurs all three.
void launchVarFocus(libraryState& lib, int field) {
  for (int f = 0; f < 3; ++f) {
    if (f == field) {
      launchVarInput(lib, f).Focus();
    } else {
      launchVarInput(lib, f).Blur();
    }
  }
}

// Tells what was stored, not what the form's switch says: after ctrl+s the two differ. False for a
// new variable, which has no selected item.
bool launchVarStoredSecret(const libraryState& lib) {
  return lib.selectedLaunchVar && lib.selectedLaunchVar->IsSecret;
}

hubResult launchVarSave(const hubModel& model) {
  const libraryState& lib = model.library;
  // A second enter while the save runs sends nothing more.
  if (lib.launchVarsLoading) return {model, Cmd()};
  // Spaces around the key are dropped, while value and description go out as typed.
  std::string key(base::text::TrimSpace(lib.launchVarKeyInput.Value()));
  std::string value = lib.launchVarValueInput.Value();
  std::string description = lib.launchVarDescriptionInput.Value();
  // An empty key or value stops the save without a message, and the form stays as it is.
  if (key.empty() || value.empty() || !model.client) return {model, Cmd()};
  // A new variable goes out with an empty id, an edited one with the id of the selected item.
  std::string id =
      !lib.launchVarIsCreating && lib.selectedLaunchVar ? lib.selectedLaunchVar->ID : std::string();
  std::optional<std::string> sent = value;
  // The mask must not be sent as if it were the value. For a stored secret, an untouched mask with
  // the switch on sends no value, and a typed "abc" sends "abc". For other variables the text is
  // sent as it stands.
  if (launchVarStoredSecret(lib) && value == librarySecretMask) {
    // With the switch off, the mask would be all there is to show as the plain value, so nothing
    // is sent until a real one is typed.
    if (!lib.launchVarIsSecret) return {model, Cmd()};
    sent.reset();
  }
  hubModel m = model;
  m.library.launchVarsLoading = true;
  m.library.launchVarErr.clear();
  Cmd cmd = saveLaunchVarCmd(m.client, std::move(id), std::move(key), std::move(sent),
                             std::move(description), m.library.launchVarIsSecret);
  return {std::move(m), std::move(cmd)};
}

// Both forms take 15 columns, so the inputs do not move with the focus: two spaces and 13 when
// unfocused, or two spaces, 12 styled and one plain space. "Description:" is exactly 12
// characters, so a longer label would need wider fields in both.
std::string launchVarLabel(std::string_view name, bool focused) {
  if (!focused) return fmt::format("  {:<13}", std::string(name) + ":");
  return "  " + styles().selectedStyle.Render(fmt::format("{:<12}", std::string(name) + ":")) + " ";
}

}  // namespace

// Opens the form, for a new variable when no item is given. Texts, switch and selection are all
// set anew on either path, since the inputs still hold whatever an earlier edit left in them.
hubModel libraryLaunchVarsBeginEdit(const hubModel& model,
                                    const std::optional<LaunchVarItem>& item) {
  hubModel m = model;
  libraryState& lib = m.library;
  m.library.libraryModeValue = libModeEdit;
  lib.launchVarEditField = 0;
  lib.launchVarErr.clear();
  if (item) {
    lib.selectedLaunchVar = *item;
    lib.launchVarIsCreating = false;
    lib.launchVarIsSecret = item->IsSecret;
    lib.launchVarKeyInput.SetValue(item->Key);
    // Saving and ctrl+s both compare against this same constant, so the three places have to
    // agree.
    lib.launchVarValueInput.SetValue(item->IsSecret ? librarySecretMask : item->Value);
    lib.launchVarDescriptionInput.SetValue(item->Description);
  } else {
    // An old selection would make launchVarStoredSecret answer for a variable that is not being
    // edited.
    lib.selectedLaunchVar.reset();
    lib.launchVarIsCreating = true;
    lib.launchVarIsSecret = false;
    lib.launchVarKeyInput.Reset();
    lib.launchVarValueInput.Reset();
    lib.launchVarDescriptionInput.Reset();
  }
  // Focus and launchVarEditField have to name the same field, as keys are routed by the number.
  launchVarFocus(lib, 0);
  return m;
}

hubResult handleLibraryLaunchVarsEditKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel m = model;
  libraryState& lib = m.library;
  if (name == "esc") {
    m.library.libraryModeValue = libModeList;
    // No field has this number, so all inputs lose the focus. The typed texts stay until the form
    // is next opened.
    launchVarFocus(lib, -1);
    return {std::move(m), Cmd()};
  }
  if (name == "tab") {
    // Goes round the fields: 0, 1, 2 and back to 0.
    lib.launchVarEditField = (lib.launchVarEditField + 1) % 3;
    launchVarFocus(lib, lib.launchVarEditField);
    return {std::move(m), Cmd()};
  }
  if (name == "ctrl+s") {
    // Only a stored secret has a mask to swap. The tests read the switch before it flips below:
    // with the mask in the field, the first ctrl+s empties it and turns the switch off, and a
    // second one finds it empty, puts the mask back and turns the switch on. Text the user typed
    // is kept both ways.
    if (launchVarStoredSecret(lib)) {
      if (lib.launchVarIsSecret && lib.launchVarValueInput.Value() == librarySecretMask) {
        lib.launchVarValueInput.Reset();
      } else if (!lib.launchVarIsSecret && lib.launchVarValueInput.Value().empty()) {
        lib.launchVarValueInput.SetValue(librarySecretMask);
      }
    }
    lib.launchVarIsSecret = !lib.launchVarIsSecret;
    return {std::move(m), Cmd()};
  }
  if (name == "enter") return launchVarSave(model);
  // The input is a reference into the copy m, so the typed character is in the model that is
  // returned.
  Cmd cmd = launchVarInput(lib, lib.launchVarEditField).Update(term_msg(key));
  return {std::move(m), std::move(cmd)};
}

hubResult handleLibraryLaunchVarsKey(const hubModel& m, const KeyMsg& key) {
  // Comes before any other key test, so that letters such as "n" or "d" can be typed into the
  // form.
  if (m.library.libraryModeValue == libModeEdit) return handleLibraryLaunchVarsEditKey(m, key);
  std::string name = key.key.String();
  const libraryState& lib = m.library;
  int64_t count = static_cast<int64_t>(lib.launchVarItems.size());
  bool on_row = lib.launchVarCursor >= 0 && lib.launchVarCursor < count;
  if (m.library.libraryModeValue == libModeDelete) {
    if (name != "y" && name != "n" && name != "esc") return {m, Cmd()};
    hubModel next = m;
    // The question closes on every accepted answer, even when no request can be sent.
    next.library.libraryModeValue = libModeList;
    if (name != "y" || !lib.selectedLaunchVar || !m.client) return {std::move(next), Cmd()};
    next.library.launchVarsLoading = true;
    next.library.launchVarErr.clear();
    Cmd cmd = deleteLaunchVarCmd(next.client, lib.selectedLaunchVar->ID);
    return {std::move(next), std::move(cmd)};
  }
  // Asked before the row keys, so a key that navigation claims does not reach the tests below.
  if (auto nav = handleLibraryTabNav(m, key)) return std::move(*nav);
  hubModel next = m;
  if (name == "j" || name == "down") {
    if (next.library.launchVarCursor < count - 1) ++next.library.launchVarCursor;
  } else if (name == "k" || name == "up") {
    if (next.library.launchVarCursor > 0) --next.library.launchVarCursor;
  } else if (name == "n") {
    return {libraryLaunchVarsBeginEdit(m, std::nullopt), Cmd()};
  } else if ((name == "e" || name == "enter") && on_row) {
    return {
        libraryLaunchVarsBeginEdit(m, lib.launchVarItems[static_cast<size_t>(lib.launchVarCursor)]),
        Cmd()};
  } else if (name == "d" && on_row) {
    // The question and the later request both read this copy, so they keep to the variable chosen
    // here even if the list is reloaded in between.
    next.library.selectedLaunchVar = lib.launchVarItems[static_cast<size_t>(lib.launchVarCursor)];
    next.library.libraryModeValue = libModeDelete;
    next.library.launchVarErr.clear();
  }
  return {std::move(next), Cmd()};
}

std::string renderLibraryLaunchVarsBody(const hubModel& m, int) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  // Comes before the form, so a running save shows the loading line. The form's state is untouched
  // and is drawn again if the save fails.
  if (lib.launchVarsLoading) return libraryLoadingLine(m);
  if (m.library.libraryModeValue == libModeEdit) {
    std::string out = s.sectionStyle.Render(lib.launchVarIsCreating ? "  New launch variable"
                                                                    : "  Edit launch variable") +
                      "\n\n";
    // The value of a secret never shows, also while it is typed.
    TextInput value = lib.launchVarValueInput;
    // Set on the local copy, so the input in the state keeps its own echo and the text shows again
    // once the switch is off.
    if (lib.launchVarIsSecret) value.echo_mask = U'*';
    out += launchVarLabel("Key", lib.launchVarEditField == 0) + lib.launchVarKeyInput.View() + "\n";
    out += launchVarLabel("Value", lib.launchVarEditField == 1) + value.View() + "\n";
    out += launchVarLabel("Description", lib.launchVarEditField == 2) +
           lib.launchVarDescriptionInput.View() + "\n\n";
    out += "  " +
           s.dimStyle.Render(fmt::format("Secret: {}", lib.launchVarIsSecret ? "on" : "off")) +
           "\n";
    out += "  " +
           s.dimStyle.Render("tab: switch field  ctrl+s: toggle secret  enter: save  esc: cancel") +
           "\n";
    out += libraryErrorLine(lib.launchVarErr, m.width);
    return out;
  }
  if (m.library.libraryModeValue == libModeDelete && lib.selectedLaunchVar) {
    return "  " +
           s.errorStyle.Render("Delete launch variable \"" +
                               ui::StripToOneLine(lib.selectedLaunchVar->Key) + "\"? (y/n)") +
           "\n";
  }
  std::string out = librarySection("  Launch vars") + "\n";
  out += libraryErrorLine(lib.launchVarErr, m.width);
  std::string empty = "  " + s.dimStyle.Render("No launch variables set") + "\n" + "  " +
                      renderLibraryCLIHint(libTabLaunchVars) + "\n";
  std::string rows;
  if (lib.launchVarItems.empty()) {
    return out + listBody(lib.launchVarListErr, rows, empty, "2", failureWindow(m.width));
  }
  int64_t count = static_cast<int64_t>(lib.launchVarItems.size());
  // Same window as in the Files tab: 12 rows with up to 6 above the cursor. For 15 variables and
  // cursor 14, 14 - 6 = 8 is pulled back to 3, which shows rows 3 to 14.
  int64_t first = libraryWindowStart(lib.launchVarCursor, count, 12, 6);
  int64_t last = std::min<int64_t>(count, first + 12);
  for (int64_t i = first; i < last; ++i) {
    const LaunchVarItem& item = lib.launchVarItems[static_cast<size_t>(i)];
    // For a secret the item's value is not read at all, so whatever the list holds for it cannot
    // reach the screen here. Other values are cut to 16 bytes.
    std::string value = item.IsSecret ? std::string(librarySecretMask)
                                      : libraryShorten(ui::StripToOneLine(item.Value), 16);
    std::string row = "  ";
    row += i == lib.launchVarCursor ? s.selectedStyle.Render("▸ ") : "  ";
    row += s.normalStyle.Render(ui::StripToOneLine(item.Key));
    row += "   " + s.dimStyle.Render(value);
    row += "   " + s.dimStyle.Render(item.IsSecret ? "secret" : "plain");
    row += "   " + s.dimStyle.Render(fmt::format("{} tests", item.AttachedTestCount));
    std::string description = ui::StripToOneLine(item.Description);
    if (!description.empty()) row += "   " + s.dimStyle.Render(libraryShorten(description, 24));
    rows += row + "\n";
  }
  rows += "\n  " + s.dimStyle.Render("Non-secret values are visible; secrets stay masked") + "\n";
  rows += "  " + renderLibraryCLIHint(libTabLaunchVars) + "\n";
  return out + listBody(lib.launchVarListErr, rows, empty, "2", failureWindow(m.width));
}

// Takes the three results this tab waits for and returns nothing for others. A message is handled
// whichever tab is on show, since its load or save may have been started before a switch.
std::optional<hubResult> updateLaunchVarMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<LaunchVarListMsg>(&msg)) {
    hubModel m = model;
    m.library.launchVarsLoading = false;
    // The start-device overlay lists the same variables.
    m.devicesView.deviceStartLaunchVarsLoading = false;
    m.library.launchVarListErr = loadFailure("failed to load launch variables", list->Err);
    // After a failed load the previous variables stay, for the tab and for the overlay.
    if (!list->Err) {
      libraryTakeList(m.library.launchVarItems, m.library.launchVarCursor, list->LaunchVars);
      // The overlay has a cursor of its own into the same items. It is compared with the new size,
      // so this has to follow libraryTakeList: cursor 4 with 4 variables left goes back to 0.
      if (m.devicesView.deviceStartLaunchVarCursor >=
          static_cast<int64_t>(m.library.launchVarItems.size())) {
        m.devicesView.deviceStartLaunchVarCursor = 0;
      }
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* saved = std::any_cast<LaunchVarSavedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.launchVarsLoading = false;
    // A failed save keeps the form and its texts, with the error.
    if (saved->Err) {
      lib.launchVarErr = libraryErrorText(*saved->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.launchVarErr.clear();
    // Closes the form only if it is still the one open; the mode is shared, and another tab may
    // have a form of its own by now.
    if (m.library.libraryTabValue == libTabLaunchVars &&
        m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeList;
      lib.launchVarKeyInput.Blur();
      lib.launchVarValueInput.Blur();
      lib.launchVarDescriptionInput.Blur();
    }
    // Fetches the list again rather than patching the saved item in, as the message carries no
    // item. This raises the flag lowered above.
    Cmd cmd = libraryReload(m, lib.launchVarsLoading, fetchLaunchVarsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<LaunchVarDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.launchVarsLoading = false;
    // The question is over whether or not the delete worked, so the selection goes first; a
    // failure then shows above the list.
    lib.selectedLaunchVar.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.launchVarErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.launchVarErr.clear();
    Cmd cmd = libraryReload(m, lib.launchVarsLoading, fetchLaunchVarsCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
