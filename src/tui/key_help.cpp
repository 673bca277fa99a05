#include "tui/key_help.h"

#include "platform/term/style.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/load_failure.h"

namespace tamso::tui {

namespace {

constexpr std::string_view kIndent = "  ";

// The drawn entries on lines of at most `width` cells, `gap` between two
// entries of a line; an entry wider than a line has one of its own.
std::string layOut(const std::vector<std::string>& entries, std::string_view gap, int width) {
  const int indent = static_cast<int>(kIndent.size());
  const int gap_cells = platform::term::StringWidth(gap);
  std::string out;
  std::string line;
  int cells = 0;
  for (const std::string& entry : entries) {
    int w = platform::term::StringWidth(entry);
    if (!line.empty() && indent + cells + gap_cells + w > width) {
      out += std::string(kIndent) + line + "\n";
      line.clear();
      cells = 0;
    }
    if (!line.empty()) {
      line += gap;
      cells += gap_cells;
    }
    line += entry;
    cells += w;
  }
  return out + std::string(kIndent) + line + "\n";
}

}  // namespace

std::string keyHelp(const std::vector<keyHint>& hints, int64_t width) {
  std::vector<std::string> entries;
  entries.reserve(hints.size());
  for (const keyHint& hint : hints)
    entries.push_back(helpKeyRender(hint.key, hint.desc));
  return layOut(entries, "  ", failureWindow(width));
}

std::string keyHelpSentence(std::string_view text, const platform::term::Style& style,
                            int64_t width) {
  std::vector<std::string> clauses;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(", ", start);
    std::string_view clause =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // A clause that a comma ends keeps it; a broken line then ends in it.
    bool last = comma == std::string_view::npos;
    clauses.push_back(style.Render(std::string(clause) + (last ? "" : ",")));
    if (last) break;
    start = comma + 2;
  }
  return layOut(clauses, " ", failureWindow(width));
}

}  // namespace tamso::tui
