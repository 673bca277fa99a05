// Resolution of untagged plain scalars to their type tag.
#pragma once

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

}  // namespace tamso::platform::yaml
