// Resolution of untagged plain scalars to their type tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::platform::yaml {

// The tag that a plain scalar of this text resolves to under the YAML 1.2 core
// schema with timestamps and the merge key added: kNullTag ("", "~", "null",
// "Null", "NULL"), kBoolTag ("true", "True", "TRUE" and the same for false),
// kIntTag (decimal with optional sign, "0o" octal, "0x" hexadecimal),
// kFloatTag (decimal with a point or exponent, ".inf" forms, ".nan" forms),
// kTimestampTag ("2001-12-14", "2001-12-14t21:59:43.10-05:00" and the other
// forms of the timestamp type), kMergeTag ("<<"), otherwise kStrTag.
std::string_view ResolvePlainTag(std::string_view text);

// The value of an integer scalar's text: an optional sign, then decimal, "0x"
// hexadecimal or "0o" octal digits. Nothing when it is not such a number or
// does not fit 64 bits.
struct IntText {
  bool negative = false;
  uint64_t magnitude = 0;
  // The value when it lies within the range of int64_t.
  std::optional<int64_t> Int64() const;
};
std::optional<IntText> ParseIntText(std::string_view text);
// The same within the range of int64_t.
std::optional<int64_t> ParseInt64Text(std::string_view text);
// The value of a float (or integer) scalar's text, ".inf", "+.inf", "-.inf"
// and ".nan" in any case included; nothing when the text is not a number.
std::optional<double> ParseFloatText(const std::string& text);

}  // namespace tamso::platform::yaml
