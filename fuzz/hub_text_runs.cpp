// Feeds arbitrary bytes, read as a width and a service text, to the hub's
// command-aware wrapping. Beyond not crashing: the runs make up the text, the
// words come out in order and whole (a command too wide for the window as the
// sentence that stands in for it), no line holds a line feed, a command that
// fits stays on one line (a command on lines of its own with one space between
// its words), and a command is broken only between its words.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/width.h"
#include "support/shell_quotes.h"
#include "tui/layout.h"

namespace {

using tamso::harness::quoteAfter;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "hub_text_runs: %s\n", what);
  std::abort();
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
      ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
      ++end;
    if (end > i) out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// command with each run of blanks between its words as one space: a command
// on lines of its own is laid out word by word.
std::string spacedWords(std::string_view command) {
  std::string out;
  char open = 0;
  bool blank = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (open == 0 && (c == ' ' || c == '\t')) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
    if (open == '\'') {
      if (c == '\'') open = 0;
    } else if (open == '"') {
      if (c == '\\' && i + 1 < command.size()) {
        out += command[++i];
      } else if (c == '"') {
        open = 0;
      }
    } else if (c == '\'' || c == '"') {
      open = c;
    } else if (c == '\\' && i + 1 < command.size()) {
      out += command[++i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  if (size == 0) return 0;
  int width = data[0] % 120;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<tui::hubTextRun> runs = tui::quotedCommandRuns(text, 0);
  std::string joined;
  for (const tui::hubTextRun& run : runs)
    joined += run.text;
  if (joined != text) Broken("the runs do not make up the text");

  std::vector<tui::hubLine> lines = tui::wrapHubRuns(runs, width);
  std::vector<std::string> texts = tui::hubRunLines(lines);
  std::vector<std::string> laid;
  char open = 0;           // the quote a command's line feed left open
  bool in_quotes = false;  // inside a command the sentence quotes with ' or "
  for (size_t i = 0; i < lines.size(); ++i) {
    if (texts[i].find('\n') != std::string::npos) Broken("a line holds a line feed");
    std::vector<std::string> line_words = words(texts[i]);
    std::string command;
    for (const tui::hubTextRun& run : lines[i].runs) {
      if (run.command) command += run.text;
    }
    const bool goes_on = lines[i].flush || (i > 0 && lines[i - 1].continued);
    if (!goes_on) {
      open = 0;
      // The sentence's own quotes are not the command's (which then holds
      // none of that kind).
      in_quotes = command.starts_with("'") || command.starts_with("\"");
    }
    if (lines[i].continued) {
      if (line_words.empty() || line_words.back() != "\\") Broken("a continued line ends bare");
      line_words.pop_back();
      command.resize(command.size() - 2);
      if (!in_quotes && quoteAfter(command, open) != 0)
        Broken("a command was broken inside a quoted word");
    }
    open = in_quotes ? 0 : quoteAfter(command, open);
    laid.insert(laid.end(), line_words.begin(), line_words.end());
  }

  // The text's characters but blanks, in order; a command's may stand as the
  // sentence said in its place.
  std::string laid_chars;
  for (const std::string& w : laid)
    laid_chars += w;
  auto noBlanks = [](std::string_view t) {
    std::string out;
    for (char c : t) {
      if (c != ' ' && c != '\t' && c != '\n') out += c;
    }
    return out;
  };
  const std::string instead = noBlanks(tui::kCommandTooWide);
  size_t at = 0;
  for (const tui::hubTextRun& run : runs) {
    std::string want = noBlanks(run.text);
    if (laid_chars.compare(at, want.size(), want) == 0) {
      at += want.size();
    } else if (run.command && laid_chars.compare(at, instead.size(), instead) == 0) {
      at += instead.size();
    } else {
      Broken("the words changed on the way");
    }
  }
  if (at != laid_chars.size()) Broken("words were added on the way");

  for (const tui::hubTextRun& run : runs) {
    std::string_view command = run.text;
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t'))
      command.remove_prefix(1);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
      command.remove_suffix(1);
    // Control characters (an escape sequence may span words) have no width
    // of their own to check against.
    const bool printable = std::none_of(command.begin(), command.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    });
    if (!run.command || width <= 0 || !printable) continue;
    const std::string spaced = spacedWords(command);
    if (platform::term::StringWidth(run.own_lines ? spaced : command) > width) continue;
    bool whole = false;
    for (const std::string& line : texts) {
      whole = whole || line.find(command) != std::string::npos ||
              (run.own_lines && line.find(spaced) != std::string::npos);
    }
    if (!whole) Broken("a command that fits was broken");
  }
  return 0;
}
