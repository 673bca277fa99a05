/*
 * Compares one line, blanks trimmed, with the hint prefix and the two hints lacking it.
 */
#include "base/hint_lines.h"

#include "base/text.h"

namespace tamso::base {

bool IsHintLine(std::string_view line) {
  const std::string_view text = text::TrimSpace(line);
  return text.starts_with("Hint: ") || text == kSessionExpiredHint ||
         text == kConcurrencyUpgradeHint;
}

}  // namespace tamso::base
