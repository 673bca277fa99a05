/*
 * Decodes terminal input bytes into key presses, keeping back a tail that may be the start of
 * something longer. Feed and Flush both run Decode over the buffered bytes; they differ only in
 * whether a cut-off tail waits or is decoded now. Decode tries a paste first, then escape
 * sequences, then single control bytes, then UTF-8 characters, and erases from the buffer what it
 * used. The caller has to call Flush when Pending stays true for too long, as a lone ESC would
 * otherwise never come out.
 */
#include "platform/term/keys.h"

#include <optional>

#include "base/text.h"

namespace tamso::platform::term {
namespace {

Key Simple(KeyType type) {
  return Key{type};
}

Key CtrlRune(char32_t r) {
  Key k{KeyType::kRune, r};
  k.ctrl = true;
  return k;
}

// A single byte outside an escape sequence.
std::optional<Key> ControlByte(unsigned char b) {
  switch (b) {
    case 0x0D:
    case 0x0A:
      return Simple(KeyType::kEnter);
    case 0x09:
      return Simple(KeyType::kTab);
    case 0x7F:
    case 0x08:
      return Simple(KeyType::kBackspace);
    case 0x1B:
      return Simple(KeyType::kEscape);
    case 0x20:
      return Simple(KeyType::kSpace);
    case 0x00:
      return CtrlRune('@');
    case 0x1C:
      return CtrlRune('\\');
    case 0x1D:
      return CtrlRune(']');
    case 0x1E:
      return CtrlRune('^');
    case 0x1F:
      return CtrlRune('_');
    default:
      break;
  }
  // Control letters count from 1, so 0x03 gives 'a' + 3 - 1 = 'c', ctrl+c. Bytes the switch takes
  // first never get here: ctrl+i is the same byte as tab and comes out as tab.
  if (b >= 0x01 && b <= 0x1A) return CtrlRune(static_cast<char32_t>('a' + b - 1));
  return std::nullopt;
}

// Length of the UTF-8 sequence that starts with b, 0 when b cannot start one.
size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lead past U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// s must not be empty. The lead byte gives its low bits and each later byte six more: C3 A9
// becomes 0x03 << 6 | 0x29 = 0xE9.
std::optional<char32_t> DecodeUtf8(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  size_t n = Utf8Length(b0);
  if (n == 0 || s.size() < n) return std::nullopt;
  char32_t r = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    r = (r << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogates; E0 80 80, for one, would
  // decode to 0.
  if ((n == 3 && r < 0x800) || (n == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF)) {
    return std::nullopt;
  }
  return r;
}

void ApplyModifier(Key& k, int mod) {
  // xterm modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4).
  if (mod < 2) return;
  // A parameter of 5 leaves bits 4, which is ctrl; 2 leaves 1, which is shift. Higher bits are
  // ignored.
  int bits = mod - 1;
  k.shift = bits & 1;
  k.alt = bits & 2;
  k.ctrl = bits & 4;
}

std::optional<KeyType> CursorFinal(char final) {
  switch (final) {
    case 'A':
      return KeyType::kUp;
    case 'B':
      return KeyType::kDown;
    case 'C':
      return KeyType::kRight;
    case 'D':
      return KeyType::kLeft;
    case 'H':
      return KeyType::kHome;
    case 'F':
      return KeyType::kEnd;
    case 'P':
      return KeyType::kF1;
    case 'Q':
      return KeyType::kF2;
    case 'R':
      return KeyType::kF3;
    case 'S':
      return KeyType::kF4;
    default:
      return std::nullopt;
  }
}

// Terminals differ in the numbers they send for home and end, so each has two.
std::optional<KeyType> TildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return KeyType::kHome;
    case 2:
      return KeyType::kInsert;
    case 3:
      return KeyType::kDelete;
    case 4:
    case 8:
      return KeyType::kEnd;
    case 5:
      return KeyType::kPageUp;
    case 6:
      return KeyType::kPageDown;
    case 11:
      return KeyType::kF1;
    case 12:
      return KeyType::kF2;
    case 13:
      return KeyType::kF3;
    case 14:
      return KeyType::kF4;
    default:
      return std::nullopt;
  }
}

// The key of a complete CSI sequence: parameters and final byte.
std::optional<Key> CsiKey(std::string_view params, char final) {
  // "1;5" becomes {1, 5}. A missing number counts as 0, so ";5" becomes {0, 5}, while no
  // parameters at all leave the list empty.
  std::vector<int> nums;
  int current = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      // Checked after each digit, so a long run of digits can't overflow the int.
      if (current > 10000) return std::nullopt;
    } else if (c == ';') {
      nums.push_back(current < 0 ? 0 : current);
      current = -1;
    } else {
      return std::nullopt;  // private markers and the like
    }
  }
  if (current >= 0 || !params.empty()) nums.push_back(current < 0 ? 0 : current);
  // CSI Z is what terminals send for shift+tab.
  if (final == 'Z' && nums.empty()) {
    Key k{KeyType::kTab};
    k.shift = true;
    return k;
  }
  if (final == '~') {
    if (nums.empty()) return std::nullopt;
    auto type = TildeKey(nums[0]);
    if (!type) return std::nullopt;
    Key k{*type};
    if (nums.size() > 1) ApplyModifier(k, nums[1]);
    return k;
  }
  // The first number is not looked at for these keys; the second is the modifier, so "1;5" with
  // 'A' is ctrl+up.
  auto type = CursorFinal(final);
  if (!type) return std::nullopt;
  Key k{*type};
  if (nums.size() > 1) ApplyModifier(k, nums[1]);
  return k;
}

}  // namespace

std::string Key::String() const {
  std::string out;
  // The order of the prefixes is fixed, so a combination has one spelling: ctrl+alt+x, not
  // alt+ctrl+x.
  if (ctrl) out += "ctrl+";
  if (alt) out += "alt+";
  if (shift) out += "shift+";
  switch (type) {
    case KeyType::kRune:
      base::text::AppendRune(out, rune);
      break;
    case KeyType::kSpace:
      out += "space";
      break;
    case KeyType::kEnter:
      out += "enter";
      break;
    case KeyType::kTab:
      out += "tab";
      break;
    case KeyType::kBackspace:
      out += "backspace";
      break;
    case KeyType::kEscape:
      out += "esc";
      break;
    case KeyType::kUp:
      out += "up";
      break;
    case KeyType::kDown:
      out += "down";
      break;
    case KeyType::kLeft:
      out += "left";
      break;
    case KeyType::kRight:
      out += "right";
      break;
    case KeyType::kHome:
      out += "home";
      break;
    case KeyType::kEnd:
      out += "end";
      break;
    case KeyType::kPageUp:
      out += "pgup";
      break;
    case KeyType::kPageDown:
      out += "pgdown";
      break;
    case KeyType::kInsert:
      out += "insert";
      break;
    case KeyType::kDelete:
      out += "delete";
      break;
    case KeyType::kF1:
      out += "f1";
      break;
    case KeyType::kF2:
      out += "f2";
      break;
    case KeyType::kF3:
      out += "f3";
      break;
    case KeyType::kF4:
      out += "f4";
      break;
    case KeyType::kPaste:
      out += "paste";
      break;
  }
  return out;
}

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  // New bytes join the tail left by the last call, so a sequence split between two reads is seen
  // whole.
  buffer_.append(bytes);
  return Decode(false);
}

std::vector<Key> KeyDecoder::Flush() {
  return Decode(true);
}

// Each pass either moves i past the bytes it used or breaks, which leaves everything from i on in
// the buffer for the next call.
std::vector<Key> KeyDecoder::Decode(bool final) {
  constexpr size_t kMaxSequence = 32;
  std::vector<Key> keys;
  // A view into buffer_: the buffer must not change before the loop is over, which is why the
  // erase comes last.
  std::string_view s = buffer_;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    constexpr std::string_view kPasteStart = "\x1b[200~";
    constexpr std::string_view kPasteEnd = "\x1b[201~";
    constexpr size_t kMaxPaste = 1 << 20;
    // The second test holds back a tail such as "\x1b[20" that may grow into the paste mark. On
    // Flush it no longer applies, and the tail goes through the escape code below.
    if (s.substr(i).starts_with(kPasteStart) ||
        (b == 0x1B && !final && kPasteStart.starts_with(s.substr(i)))) {
      if (s.size() - i < kPasteStart.size()) break;  // the mark may be cut
      size_t end = s.find(kPasteEnd, i + kPasteStart.size());
      // This wait holds on Flush too, so a paste slower than the escape timeout is not cut. Once 1
      // MiB is buffered without an end mark, all of it is taken as the paste.
      if (end == std::string_view::npos && s.size() - i < kMaxPaste) break;  // more to come
      Key k{KeyType::kPaste};
      size_t text_end = end == std::string_view::npos ? s.size() : end;
      k.paste = std::string(s.substr(i + kPasteStart.size(), text_end - i - kPasteStart.size()));
      keys.push_back(std::move(k));
      i = end == std::string_view::npos ? s.size() : end + kPasteEnd.size();
      continue;
    }
    if (b == 0x1B) {
      if (i + 1 >= s.size()) {
        if (!final) break;
        keys.push_back(Simple(KeyType::kEscape));
        i += 1;
        continue;
      }
      char next = s[i + 1];
      if (next == '[') {
        // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E.
        size_t j = i + 2;
        // Parameters and intermediates are scanned as one run; CsiKey turns down a run holding
        // anything but digits and semicolons.
        while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
               static_cast<unsigned char>(s[j]) <= 0x3F) {
          ++j;
        }
        if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x40 &&
            static_cast<unsigned char>(s[j]) <= 0x7E) {
          // Bytes are used up whether or not a key came of them, so an unknown sequence doesn't
          // leak into the input as text.
          if (auto k = CsiKey(s.substr(i + 2, j - i - 2), s[j])) keys.push_back(*k);
          i = j + 1;
          continue;
        }
        bool incomplete = j >= s.size() && j - i < kMaxSequence;
        if (incomplete && !final) break;
        // Not a sequence after all: ESC followed by "[" typed with alt.
        Key k{KeyType::kRune, '['};
        k.alt = true;
        keys.push_back(k);
        // Only ESC and "[" are used up; the bytes after them are decoded afresh as ordinary input.
        i += 2;
        continue;
      }
      if (next == 'O') {
        if (i + 2 >= s.size()) {
          if (!final) break;
          Key k{KeyType::kRune, 'O'};
          k.alt = true;
          keys.push_back(k);
          i += 2;
          continue;
        }
        if (auto type = CursorFinal(s[i + 2])) keys.push_back(Simple(*type));
        i += 3;
        continue;
      }
      // The second ESC is left for the next pass, as it may open a sequence: ESC ESC [ A gives
      // esc, then up.
      if (static_cast<unsigned char>(next) == 0x1B) {
        keys.push_back(Simple(KeyType::kEscape));
        i += 1;
        continue;
      }
      // ESC and one key: that key with alt.
      auto nb = static_cast<unsigned char>(next);
      if (auto k = ControlByte(nb)) {
        k->alt = true;
        keys.push_back(*k);
        i += 2;
        continue;
      }
      size_t n = Utf8Length(nb);
      if (n > 0 && i + 1 + n > s.size() && !final) break;
      if (auto r = n > 0 && i + 1 + n <= s.size() ? DecodeUtf8(s.substr(i + 1, n)) : std::nullopt) {
        Key k{KeyType::kRune, *r};
        k.alt = true;
        keys.push_back(k);
        i += 1 + n;
      } else {
        // No valid character follows, so ESC stands alone and the next pass deals with the byte
        // after it.
        keys.push_back(Simple(KeyType::kEscape));
        i += 1;
      }
      continue;
    }
    if (auto k = ControlByte(b)) {
      keys.push_back(*k);
      i += 1;
      continue;
    }
    size_t n = Utf8Length(b);
    if (n == 0) {
      i += 1;  // a stray continuation or invalid byte
      continue;
    }
    if (i + n > s.size()) {
      if (!final) break;
      i = s.size();  // a cut-off character: dropped
      continue;
    }
    if (auto r = DecodeUtf8(s.substr(i, n))) {
      keys.push_back(Key{KeyType::kRune, *r});
      i += n;
    } else {
      // Skips just the lead byte so that good input after it survives: C3 41 drops C3 and still
      // gives "A".
      i += 1;
    }
  }
  buffer_.erase(0, i);
  return keys;
}

}  // namespace tamso::platform::term
