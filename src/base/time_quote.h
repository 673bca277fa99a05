// The quoting of the time package's error texts (private to base).
#pragma once

#include <string>
#include <string_view>

namespace tamso::base::detail {

// Like Go's %q for printable ASCII; every other byte is written as \xHH.
inline std::string TimeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tamso::base::detail
