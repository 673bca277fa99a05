/*
 * Checks a name in one pass, remembering whether the last character was a separator.
 */
#include "execution/variable_names.h"

namespace tamso::execution {

bool isValidVariableName(std::string_view name) {
  if (name.empty()) return false;
  bool prev_separator = true;  // a separator may not come first
  for (char c : name) {
    const bool separator = c == '-' || c == '_';
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!separator && !alnum) return false;
    if (separator && prev_separator) return false;
    prev_separator = separator;
  }
  // True here means the name ended in a separator: "a-b" passes, "ab-" fails.
  return !prev_separator;
}

}  // namespace tamso::execution
