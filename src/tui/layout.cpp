#include "tui/layout.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "base/text_cut.h"
#include "base/text_split.h"
#include "platform/term/width.h"

namespace tamso::tui {

namespace term = platform::term;

std::pair<int64_t, int64_t> scrollWindow(int64_t cursor, int64_t total, int64_t visible) {
  if (total <= visible) return {0, total};
  int64_t first = std::max<int64_t>(cursor - visible / 2, 0);
  if (first + visible > total) first = total - visible;
  return {first, std::min(first + visible, total)};
}

std::string singleLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return line;
}

std::string padCells(std::string_view text, int cells) {
  return term::PadRight(text, cells);
}

std::string iconColumn(std::string_view icon, int gap) {
  int blanks = std::max(1 + gap - term::StringWidth(icon), 1);
  return std::string(icon) + std::string(static_cast<size_t>(blanks), ' ');
}

std::string truncateText(std::string_view value, int max) {
  if (max <= 0) return "";
  if (value.size() <= static_cast<size_t>(max)) return std::string(value);
  if (max <= 3) return std::string(base::text::PrefixBytes(value, static_cast<size_t>(max)));
  return std::string(base::text::PrefixBytes(value, static_cast<size_t>(max - 3))) + "...";
}

std::pair<std::string, std::string> splitHubWord(std::string_view word, int width) {
  if (width <= 0) return {std::string(word), ""};
  size_t head = term::CellPrefixBytes(word, width);
  if (head == 0) head = term::FirstClusterBytes(word);
  return {std::string(word.substr(0, head)), std::string(word.substr(head))};
}

std::vector<std::string> wrapHubText(std::string_view text, int width) {
  if (width <= 0) return {std::string(text)};
  std::vector<std::string> lines;
  for (std::string_view line : base::text::SplitLines(text)) {
    std::string_view paragraph = base::text::TrimSpace(line);
    if (paragraph.empty()) {
      lines.emplace_back();
    } else {
      std::string current;
      for (std::string_view piece : base::text::Fields(paragraph)) {
        std::string word(piece);
        while (term::StringWidth(word) > width) {
          auto [head, tail] = splitHubWord(word, width);
          if (!current.empty()) lines.push_back(std::exchange(current, std::string()));
          lines.push_back(std::move(head));
          word = std::move(tail);
        }
        if (word.empty()) continue;
        if (current.empty()) {
          current = std::move(word);
        } else if (term::StringWidth(current) + 1 + term::StringWidth(word) <= width) {
          current += " " + word;
        } else {
          lines.push_back(std::exchange(current, std::move(word)));
        }
      }
      if (!current.empty()) lines.push_back(std::move(current));
    }
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::vector<std::string> wrappedLabelLines(std::string_view label, std::string_view value,
                                           int width) {
  std::string prefix = std::string(base::text::TrimSpace(label)) + ": ";
  if (value.empty()) return {prefix.substr(0, prefix.size() - 1)};
  int prefix_width = term::StringWidth(prefix);
  std::vector<std::string> wrapped = wrapHubText(value, std::max(width - prefix_width, 1));
  std::vector<std::string> out;
  out.reserve(wrapped.size());
  for (size_t i = 0; i < wrapped.size(); ++i) {
    std::string lead = i == 0 ? prefix : std::string(static_cast<size_t>(prefix_width), ' ');
    out.push_back(lead + wrapped[i]);
  }
  return out;
}

}  // namespace tamso::tui
