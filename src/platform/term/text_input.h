// A one-line text input: typing, deleting, cursor movement and paste while it
// has the focus, a placeholder while it is empty, and a limit in characters.
#pragma once

#include <string>
#include <string_view>

#include "platform/term/runtime.h"
#include "platform/term/style.h"

namespace tamso::platform::term {

class TextInput {
 public:
  std::string placeholder;
  int char_limit = 0;  // 0: no limit
  std::string prompt = "> ";
  Style prompt_style;
  Style text_style;
  Style placeholder_style = Style().Faint();
  // When set, every character of the text is shown as this one (a secret
  // being typed); the placeholder shows as usual.
  char32_t echo_mask = 0;
  // When above 0, the view shows at most this many cells of the text: the
  // part around the cursor (the start while unfocused).
  int width = 0;

  // The text, and setting it (cut to the limit, cursor at its end).
  std::string Value() const;
  void SetValue(std::string_view text);
  void Reset() { SetValue(""); }

  // Takes the keyboard; returns the cursor's command (the cursor is drawn
  // steadily, so none).
  Cmd Focus();
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }
  int Cursor() const { return cursor_; }

  // Keys edit the text while the input is focused; other messages and keys
  // of an unfocused input change nothing. Control characters are never
  // taken into the text (a pasted line feed or tab becomes a blank).
  Cmd Update(const Msg& msg);
  // The prompt, the text with the cursor shown in reverse video, or the
  // placeholder when empty.
  std::string View() const;

 private:
  void Insert(std::u32string_view runes);
  std::u32string runes_;
  int cursor_ = 0;
  bool focused_ = false;
};

}  // namespace tamso::platform::term
