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
// The lines below the key help's rule, at most: a long key help wraps, and
// a status line may stand between them.
constexpr size_t kMaxKeyHelpLines = 6;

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

// Lines of the key help at the bottom: the lines below the last rule (a few
// at most) and that rule; the last line alone when no rule is that close.
size_t keyHelpLines(const std::vector<std::string_view>& lines, size_t first) {
  size_t n = lines.size() - first;
  if (n == 0) return 0;
  for (size_t below = 1; below <= kMaxKeyHelpLines && below < n; ++below) {
    if (isRule(lines[lines.size() - 1 - below])) return below + 1;
  }
  return 1;
}

// A screen taller than its window: the kept lines at both ends and the body
// between them, its empty lines dropped as far as that helps.
struct fitLayout {
  std::vector<std::string_view> lines;
  size_t head = 0;
  size_t foot = 0;
  size_t avail = 0;
  std::vector<std::string_view> body;
  size_t focus = 0;

  size_t total() const { return body.size(); }
  bool fits() const { return avail >= body.size(); }
  int64_t limit() const {
    if (fits()) return 0;
    if (avail < 3) return static_cast<int64_t>(total() - avail);
    return static_cast<int64_t>(total() - avail + 1);
  }
  // The position of the window that holds the focus line.
  int64_t following() const {
    if (fits()) return 0;
    if (avail < 3) return static_cast<int64_t>(std::min(focus, total() - avail));
    if (focus + 1 < avail) return 0;
    if (focus >= total() - (avail - 1)) return limit();
    size_t window = avail - 2;
    size_t first = focus - std::min(focus, window / 2);
    first = std::clamp<size_t>(first, 1, total() - window - 1);
    return static_cast<int64_t>(first) - 1;
  }
};

fitLayout layOutScreen(std::string_view screen, int64_t height) {
  fitLayout l;
  l.lines = screenLines(screen);
  const auto rows = static_cast<size_t>(height);
  l.head = bannerLines(l.lines);
  l.foot = keyHelpLines(l.lines, l.head);
  if (l.head + l.foot >= rows) l.head = 0;  // a tiny window keeps the key help first
  if (l.foot > rows) l.foot = rows;
  l.avail = rows - l.head - l.foot;
  l.body.assign(l.lines.begin() + static_cast<std::ptrdiff_t>(l.head),
                l.lines.end() - static_cast<std::ptrdiff_t>(l.foot));
  // Spacing goes before content: empty lines of the body are dropped, the
  // lowest first, as far as that helps.
  for (size_t i = l.body.size(); i > 0 && l.body.size() > l.avail; --i) {
    if (term::StripAnsi(l.body[i - 1]).find_first_not_of(' ') == std::string::npos) {
      l.body.erase(l.body.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  }
  for (size_t i = 0; i < l.body.size(); ++i) {
    if (term::StripAnsi(l.body[i]).find(kCursorMark) != std::string::npos) {
      l.focus = i;
      break;
    }
  }
  return l;
}

bool tallerThan(std::string_view screen, int64_t height) {
  return height > 0 && screenLines(screen).size() > static_cast<size_t>(height);
}

}  // namespace

std::string fitScreenHeight(std::string_view screen, int64_t height,
                            std::optional<int64_t> scroll) {
  if (!tallerThan(screen, height)) return std::string(screen);
  fitLayout l = layOutScreen(screen, height);
  const std::vector<std::string_view>& body = l.body;
  const size_t total = l.total();
  const size_t avail = l.avail;
  const int64_t position = std::clamp<int64_t>(scroll.value_or(l.following()), 0, l.limit());

  const std::string up = styles().dimStyle.Render("  ↑ more");
  const std::string down = styles().dimStyle.Render("  ↓ more");
  auto rows = [&](size_t first, size_t count) {
    return std::vector<std::string>(body.begin() + static_cast<std::ptrdiff_t>(first),
                                    body.begin() + static_cast<std::ptrdiff_t>(first + count));
  };
  std::vector<std::string> shown;
  if (l.fits()) {
    shown = rows(0, total);
  } else if (avail < 3) {
    shown = rows(static_cast<size_t>(position), avail);
  } else if (position == 0) {
    // The top of the body, cut below.
    shown = rows(0, avail - 1);
    shown.push_back(down);
  } else if (position == l.limit()) {
    // The end of the body, cut above.
    shown.push_back(up);
    auto end = rows(total - (avail - 1), avail - 1);
    shown.insert(shown.end(), end.begin(), end.end());
  } else {
    // Each position past the top shows one more line at the bottom.
    auto middle = rows(static_cast<size_t>(position) + 1, avail - 2);
    shown.push_back(up);
    shown.insert(shown.end(), middle.begin(), middle.end());
    shown.push_back(down);
  }

  std::string out;
  for (size_t i = 0; i < l.head; ++i)
    out.append(l.lines[i]).push_back('\n');
  for (const std::string& line : shown)
    out.append(line).push_back('\n');
  for (size_t i = l.lines.size() - l.foot; i < l.lines.size(); ++i)
    out.append(l.lines[i]).push_back('\n');
  if (!screen.ends_with('\n') && !out.empty()) out.pop_back();
  return out;
}

int64_t screenScrollLimit(std::string_view screen, int64_t height) {
  if (!tallerThan(screen, height)) return 0;
  return layOutScreen(screen, height).limit();
}

int64_t screenScrollPosition(std::string_view screen, int64_t height) {
  if (!tallerThan(screen, height)) return 0;
  return layOutScreen(screen, height).following();
}

}  // namespace tamso::tui
