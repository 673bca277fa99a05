// Key presses decoded from the bytes a terminal sends in raw mode.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::platform::term {

enum class KeyType {
  kRune,  // a printable character in `rune`; with `ctrl`, a control key (ctrl+c)
  kSpace,
  kEnter,
  kTab,
  kBackspace,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kPaste,  // bracketed paste: the pasted text in `paste`
};

struct Key {
  KeyType type = KeyType::kRune;
  char32_t rune = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string paste;

  // The key's name: "up", "enter", "esc", "space", "tab", "shift+tab",
  // "backspace", "ctrl+c", "alt+x", "ctrl+up", "paste", or the character itself ("j").
  std::string String() const;
  bool operator==(const Key&) const = default;
};

// How long a lone ESC waits for the rest of a sequence before it counts as
// the escape key.
constexpr std::chrono::milliseconds kEscapeTimeout{50};

// Turns a byte stream into keys. Arrows and the other cursor keys are
// understood in their CSI ("\x1b[A", "\x1b[1;5A", "\x1b[3~") and SS3
// ("\x1bOA") forms; unknown sequences are skipped whole. Text between the
// bracketed-paste marks ("\x1b[200~" ... "\x1b[201~") is one kPaste key.
class KeyDecoder {
 public:
  // Takes more bytes; returns the keys they complete.
  std::vector<Key> Feed(std::string_view bytes);
  // True when the bytes taken so far end in the start of a sequence or of a
  // multi-byte character, so that more may follow.
  bool Pending() const { return !buffer_.empty(); }
  // No byte followed in time: the waiting bytes are decoded as they stand
  // (a lone ESC is the escape key, ESC and a character is alt+character).
  std::vector<Key> Flush();

 private:
  std::vector<Key> Decode(bool final);
  std::string buffer_;
};

}  // namespace tamso::platform::term
