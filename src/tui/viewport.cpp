#include "tui/viewport.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "platform/term/width.h"
#include "tui/styles.h"

namespace tamso::tui {

namespace term = platform::term;

namespace {

constexpr std::string_view kCursorMark = "▸";

std::vector<std::string_view> screenLines(std::string_view screen) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string_view::npos) end = screen.size();
    lines.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool startsWith(std::string_view line, std::string_view mark) {
  return base::text::TrimSpace(term::StripAnsi(line)).starts_with(mark);
}

bool isRule(std::string_view line) {
  std::string plain = term::StripAnsi(line);
  std::string_view rule = base::text::TrimSpace(plain);
  if (rule.empty()) return false;
  for (size_t i = 0; i < rule.size(); i += std::string_view("─").size()) {
    if (rule.substr(i, std::string_view("─").size()) != "─") return false;
  }
  return true;
}

// Lines of the banner box at the top; 0 when the screen has none.
size_t bannerLines(const std::vector<std::string_view>& lines) {
  if (lines.empty() || !startsWith(lines[0], "╭")) return 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (startsWith(lines[i], "╰")) return i + 1;
  }
  return 0;
}

// Lines of the key help at the bottom: the last line and the rule above it.
size_t keyHelpLines(const std::vector<std::string_view>& lines, size_t first) {
  size_t n = lines.size() - first;
  if (n == 0) return 0;
  if (n >= 2 && isRule(lines[lines.size() - 2])) return 2;
  return 1;
}

}  // namespace

std::string fitScreenHeight(std::string_view screen, int64_t height) {
  if (height <= 0) return std::string(screen);
  std::vector<std::string_view> lines = screenLines(screen);
  const auto rows = static_cast<size_t>(height);
  if (lines.size() <= rows) return std::string(screen);

  size_t head = bannerLines(lines);
  size_t foot = keyHelpLines(lines, head);
  if (head + foot >= rows) head = 0;  // a tiny window keeps the key help first
  if (foot > rows) foot = rows;
  size_t avail = rows - head - foot;
  std::vector<std::string_view> body(lines.begin() + static_cast<std::ptrdiff_t>(head),
                                     lines.end() - static_cast<std::ptrdiff_t>(foot));
  // Spacing goes before content: empty lines of the body are dropped, the
  // lowest first, as far as that helps.
  for (size_t i = body.size(); i > 0 && body.size() > avail; --i) {
    if (term::StripAnsi(body[i - 1]).find_first_not_of(' ') == std::string::npos) {
      body.erase(body.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  }
  size_t focus = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (term::StripAnsi(body[i]).find(kCursorMark) != std::string::npos) {
      focus = i;
      break;
    }
  }

  const std::string up = styles().dimStyle.Render("  ↑ more");
  const std::string down = styles().dimStyle.Render("  ↓ more");
  std::vector<std::string> shown;
  const size_t total = body.size();
  if (avail >= total) {
    shown.assign(body.begin(), body.end());
  } else if (avail < 3) {
    size_t first = std::min(focus, total - avail);
    shown.assign(body.begin() + static_cast<std::ptrdiff_t>(first),
                 body.begin() + static_cast<std::ptrdiff_t>(first + avail));
  } else if (focus + 1 < avail) {
    // The top of the body, cut below.
    shown.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(avail - 1));
    shown.push_back(down);
  } else if (focus >= total - (avail - 1)) {
    // The end of the body, cut above.
    shown.push_back(up);
    shown.insert(shown.end(), body.end() - static_cast<std::ptrdiff_t>(avail - 1), body.end());
  } else {
    size_t window = avail - 2;
    size_t first = focus - std::min(focus, window / 2);
    first = std::clamp<size_t>(first, 1, total - window - 1);
    shown.push_back(up);
    shown.insert(shown.end(), body.begin() + static_cast<std::ptrdiff_t>(first),
                 body.begin() + static_cast<std::ptrdiff_t>(first + window));
    shown.push_back(down);
  }

  std::string out;
  for (size_t i = 0; i < head; ++i)
    out.append(lines[i]).push_back('\n');
  for (const std::string& line : shown)
    out.append(line).push_back('\n');
  for (size_t i = lines.size() - foot; i < lines.size(); ++i)
    out.append(lines[i]).push_back('\n');
  if (!screen.ends_with('\n') && !out.empty()) out.pop_back();
  return out;
}

}  // namespace tamso::tui
