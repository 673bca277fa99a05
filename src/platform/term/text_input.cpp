/*
 * Holds one line of text as code points with a cursor index and edits it from key messages. UTF-8
 * is decoded on the way in and encoded again by Value and View, so the cursor moves by code
 * points, not bytes. Text from SetValue, typing and paste goes through Insert, which filters and
 * limits it. Update changes the state only while focused_ is set, and View draws from that state
 * without changing it.
 */
#include "platform/term/text_input.h"

#include "base/text.h"
#include "platform/term/width.h"

namespace tamso::platform::term {
namespace {

// The loop relies on DecodeRune reporting a size of at least one byte for text that is not empty;
// a size of 0 would never shorten it.
std::u32string DecodeRunes(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    auto decoded = base::text::DecodeRune(text);
    out.push_back(decoded.rune);
    text.remove_prefix(decoded.size);
  }
  return out;
}

std::string EncodeRunes(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes)
    base::text::AppendRune(out, r);
  return out;
}

bool IsControlRune(char32_t r) {
  return r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0);
}

}  // namespace

std::string TextInput::Value() const {
  return EncodeRunes(runes_);
}

void TextInput::SetValue(std::string_view text) {
  runes_.clear();
  cursor_ = 0;
  Insert(DecodeRunes(text));
}

Cmd TextInput::Focus() {
  focused_ = true;
  return nullptr;
}

void TextInput::Insert(std::u32string_view runes) {
  for (char32_t r : runes) {
    // These three must become blanks before the control test below, which would otherwise drop
    // them and join the words around them.
    if (r == U'\n' || r == U'\t' || r == U'\r') r = U' ';
    if (IsControlRune(r)) continue;
    // The limit counts code points and cuts off the rest of the insertion. With char_limit 5,
    // "abcd" and the cursor at 1, inserting "XY" gives "aXbcd" and the cursor at 2; the Y is
    // dropped.
    if (char_limit > 0 && static_cast<int>(runes_.size()) >= char_limit) break;
    runes_.insert(runes_.begin() + cursor_, r);
    ++cursor_;
  }
}

// Every case must leave cursor_ between 0 and runes_.size(): erase throws when its start lies
// beyond the end, and Insert builds an iterator from the index.
Cmd TextInput::Update(const Msg& msg) {
  const auto* key_msg = std::any_cast<KeyMsg>(&msg);
  if (!focused_ || !key_msg) return nullptr;
  const Key& key = key_msg->key;
  int size = static_cast<int>(runes_.size());
  switch (key.type) {
    case KeyType::kRune:
      if (key.ctrl) {
        switch (key.rune) {
          case 'a':
            cursor_ = 0;
            break;
          case 'e':
            cursor_ = size;
            break;
          case 'u':
            runes_.erase(0, static_cast<size_t>(cursor_));
            cursor_ = 0;
            break;
          case 'k':
            runes_.erase(static_cast<size_t>(cursor_));
            break;
          case 'h':
            if (cursor_ > 0) runes_.erase(static_cast<size_t>(--cursor_), 1);
            break;
          default:
            break;
        }
      } else if (!key.alt) {
        Insert(std::u32string(1, key.rune));
      }
      break;
    case KeyType::kSpace:
      Insert(U" ");
      break;
    case KeyType::kPaste:
      Insert(DecodeRunes(key.paste));
      break;
    case KeyType::kBackspace:
      // The decrement comes before the erase, so the character left of the cursor goes: "abc" with
      // the cursor at 2 becomes "ac" with the cursor at 1.
      if (cursor_ > 0) runes_.erase(static_cast<size_t>(--cursor_), 1);
      break;
    case KeyType::kDelete:
      if (cursor_ < size) runes_.erase(static_cast<size_t>(cursor_), 1);
      break;
    case KeyType::kLeft:
      if (cursor_ > 0) --cursor_;
      break;
    case KeyType::kRight:
      if (cursor_ < size) ++cursor_;
      break;
    case KeyType::kHome:
      cursor_ = 0;
      break;
    case KeyType::kEnd:
      cursor_ = size;
      break;
    default:
      break;
  }
  return nullptr;
}

std::string TextInput::View() const {
  std::string out = prompt_style.Render(prompt);
  if (runes_.empty()) {
    if (focused_) {
      // The cursor is drawn over the first character of the placeholder, or over a blank when
      // there is none, so focus shows in an empty input too.
      std::u32string first = placeholder.empty() ? U" " : DecodeRunes(placeholder).substr(0, 1);
      std::u32string rest = placeholder.empty() ? U"" : DecodeRunes(placeholder).substr(1);
      out += "\x1b[7m" + EncodeRunes(first) + "\x1b[0m";
      if (!rest.empty()) out += placeholder_style.Render(EncodeRunes(rest));
    } else if (!placeholder.empty()) {
      out += placeholder_style.Render(placeholder);
    }
    return out;
  }
  std::u32string masked;
  // One mask character per code point keeps the indices equal to those of runes_, so cursor_ is
  // valid in either text.
  if (echo_mask != 0) masked.assign(runes_.size(), echo_mask);
  std::u32string_view all = echo_mask != 0 ? std::u32string_view(masked) : runes_;
  int cursor = cursor_;
  if (width > 0) {
    // The window of at most width cells, the cursor's cell included.
    auto cells = [&](size_t i) { return StringWidth(EncodeRunes(all.substr(i, 1))); };
    size_t first = 0;
    if (focused_) {
      // Walks left from the cursor while cells fit. With width 5, ten one-cell characters and the
      // cursor at 7, first becomes 3, the window is characters 3 to 7, and the cursor is at index
      // 4 of it.
      int used = 1;  // the cursor's cell
      size_t i = static_cast<size_t>(cursor_);
      while (i > 0 && used + cells(i - 1) <= width)
        used += cells(--i);
      first = i;
    }
    size_t last = first;
    // A cursor behind the last character is drawn as an extra blank, which needs a cell of its own
    // out of the width.
    int used = focused_ && static_cast<size_t>(cursor_) == all.size() ? 1 : 0;
    while (last < all.size() && used + cells(last) <= width)
      used += cells(last++);
    all = all.substr(first, last - first);
    cursor -= static_cast<int>(first);
  }
  if (!focused_) return out + text_style.Render(EncodeRunes(all));
  out += text_style.Render(EncodeRunes(all.substr(0, static_cast<size_t>(cursor))));
  std::string under = cursor < static_cast<int>(all.size())
                          ? EncodeRunes(all.substr(static_cast<size_t>(cursor), 1))
                          : std::string(" ");
  out += "\x1b[7m" + under + "\x1b[0m";
  if (cursor + 1 < static_cast<int>(all.size())) {
    out += text_style.Render(EncodeRunes(all.substr(static_cast<size_t>(cursor) + 1)));
  }
  return out;
}

}  // namespace tamso::platform::term
