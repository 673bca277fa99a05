/*
 * Fits text into a window measured in terminal cells and picks the rows of a list to show. A
 * sentence that may quote commands passes through three steps: quotedCommandRuns splits it into
 * prose and command runs, wrapHubRuns cuts the runs into tokens and packs these into lines, and
 * hubRunLines flattens the lines to strings. Plain text takes the shorter way through wrapHubText,
 * which wrappedLabelLines reuses for the room beside a label. The functions keep no state between
 * calls; within wrapHubRuns one pending_space flag travels from run to run, so that words touching
 * across a run boundary stay together.
 */
#include "tui/layout.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/shell_quote.h"
#include "base/text.h"
#include "base/text_cut.h"
#include "base/text_split.h"
#include "base/trimmed.h"
#include "platform/term/width.h"

namespace tamso::tui {

namespace term = platform::term;

// The end row is exclusive. With 100 rows, 10 visible and the cursor on 97, centring gives a first
// row of 92, which would run to 102, so the window is pulled back to {90, 100}.
std::pair<int64_t, int64_t> scrollWindow(int64_t cursor, int64_t total, int64_t visible) {
  if (total <= visible) return {0, total};
  int64_t first = std::max<int64_t>(cursor - visible / 2, 0);
  if (first + visible > total) first = total - visible;
  return {first, std::min(first + visible, total)};
}

std::string singleLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Each byte is swapped for one byte, so the length stays the same, and UTF-8 sequences are
    // untouched because their bytes never equal an ASCII control character.
    if (c == '\n' || c == '\t') c = ' ';
  }
  return line;
}

std::string padCells(std::string_view text, int cells) {
  return term::PadRight(text, cells);
}

std::string iconColumn(std::string_view icon, int gap) {
  // With a gap of 2, a one-cell icon gets two blanks and a two-cell icon one, three cells either
  // way. With a gap of 0 a two-cell icon would get none, hence the floor of 1.
  int blanks = std::max(1 + gap - term::StringWidth(icon), 1);
  return std::string(icon) + std::string(static_cast<size_t>(blanks), ' ');
}

std::string truncateText(std::string_view value, int max) {
  if (max <= 0) return "";
  // Three bytes or fewer leave no room for text beside the dots, so the cut is bare. Above that, a
  // max of 10 keeps up to 7 bytes and adds three dots. The limit counts bytes, not cells.
  if (max <= 3) return term::Cut(value, max, max, "", term::Measure::kBytes);
  return term::Cut(value, max, max - 3, "...", term::Measure::kBytes);
}

std::pair<std::string, std::string> splitHubWord(std::string_view word, int width) {
  if (width <= 0) return {std::string(word), ""};
  size_t head = term::CellPrefixBytes(word, width);
  // A two-cell character at width 1 gives an empty head. Taking the first cluster whole makes the
  // head wider than asked, but wrapHubText's loop needs each call to shorten the word or it would
  // never end.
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
        // At width 5 a word of 12 one-cell letters gives two full lines of 5, and the last 2
        // letters stay in word, where the following words can still join them. The line collected
        // so far is flushed first to keep the order.
        while (term::StringWidth(word) > width) {
          auto [head, tail] = splitHubWord(word, width);
          if (!current.empty()) lines.push_back(std::exchange(current, std::string()));
          lines.push_back(std::move(head));
          word = std::move(tail);
        }
        // Nothing is left when the last piece cut off was a single character wider than the line.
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
  // Callers get at least one line, even for empty text.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::vector<std::string> wrappedLabelLines(std::string_view label, std::string_view value,
                                           int width) {
  std::string prefix = base::text::Trimmed(label) + ": ";
  // Drops the blank after the colon, so that a label without a value has no trailing blank.
  if (value.empty()) return {prefix.substr(0, prefix.size() - 1)};
  int prefix_width = term::StringWidth(prefix);
  // A label such as "Branch" takes 8 cells with its colon and blank, leaving 12 of 20 for the
  // value. When the label fills the window the value still gets one cell, and the lines then pass
  // the width.
  std::vector<std::string> wrapped = wrapHubText(value, std::max(width - prefix_width, 1));
  std::vector<std::string> out;
  out.reserve(wrapped.size());
  for (size_t i = 0; i < wrapped.size(); ++i) {
    std::string lead = i == 0 ? prefix : std::string(static_cast<size_t>(prefix_width), ' ');
    out.push_back(lead + wrapped[i]);
  }
  return out;
}

namespace {

// A word of a run and whether a blank separates it from the word before.
struct hubToken {
  // Holds blanks when a command that fits is kept as one token, and is empty for an empty line
  // inside a command's quoted word.
  std::string text;
  int style;
  bool spaced;
  bool command;
  bool fresh = false;  // starts a line: the head of a command on lines of its own
  bool flush = false;  // starts a flush line: a command's word after its line feed
  bool more = false;   // a command's word with more of the command after it
  bool ends = false;   // the last word of a command on lines of its own
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool isCommandDelimiter(char c) {
  return c == '\'' || c == '`' || c == '"';
}

void appendProseTokens(std::string_view text, int style, bool& pending_space,
                       std::vector<hubToken>& out) {
  // pending_space is read before it is set here: a blank at the end of the previous run marks this
  // run's first word as spaced, while a full stop right after a command stays glued to it.
  size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      pending_space = true;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !isBlank(text[end]))
      ++end;
    out.push_back({std::string(text.substr(i, end - i)), style, pending_space, false});
    pending_space = false;
    i = end;
  }
}

// The pieces of a command that goes on lines of its own: its words (the
// sentence's quotes on the first and the last), each cut at its line feeds.
// Empty when a piece, with the " \" a break after it takes, is wider than
// width.
std::vector<hubToken> commandTokens(std::string_view whole, int style, int width) {
  std::string_view inner = whole;
  std::string_view lead;
  std::string_view trail;
  // The size check keeps a lone quote from being taken as both the opening and the closing one.
  if (whole.size() >= 2 && isCommandDelimiter(whole.front()) && whole.back() == whole.front()) {
    lead = whole.substr(0, 1);
    trail = whole.substr(whole.size() - 1);
    inner = whole.substr(1, whole.size() - 2);
  }
  std::vector<std::string_view> words = base::ShellLineWords(inner);
  std::vector<hubToken> out;
  for (size_t w = 0; w < words.size(); ++w) {
    std::string word = std::string(w == 0 ? lead : "") + std::string(words[w]) +
                       std::string(w + 1 == words.size() ? trail : "");
    size_t start = 0;
    for (bool first = true;; first = false) {
      size_t nl = word.find('\n', start);
      std::string piece = word.substr(start, nl == std::string::npos ? nl : nl - start);
      // Only the first piece of a word after the first word is spaced. A piece after a line feed
      // continues the same word, and appendTokens sets the flag of the very first piece.
      hubToken token{piece, style, !first ? false : w > 0, true};
      token.flush = !first;
      // Only the last piece of a word can be followed by a " \" break; at a line feed inside the
      // quotes a backslash would become part of the word.
      token.more = nl == std::string::npos && w + 1 < words.size();
      // The 2 is the room for " \". At width 10 a nine-cell word with more after it fails, while a
      // final word of ten cells passes. One failure drops the whole command, so it is never shown
      // in part.
      if (term::StringWidth(piece) + (token.more ? 2 : 0) > width) return {};
      out.push_back(std::move(token));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  if (!out.empty()) {
    out.front().fresh = true;
    out.back().ends = true;
  }
  return out;
}

// The run's words; a command that fits in width and holds no line feed is
// one word.
void appendTokens(const hubTextRun& run, int width, bool& pending_space,
                  std::vector<hubToken>& out) {
  std::string_view text = run.text;
  if (!run.command) {
    appendProseTokens(text, run.style, pending_space, out);
    return;
  }
  size_t lead = 0;
  while (lead < text.size() && isBlank(text[lead]))
    ++lead;
  size_t end = text.size();
  while (end > lead && isBlank(text[end - 1]))
    --end;
  if (lead == end) {
    // A command run of blanks alone yields no token, but still separates its neighbours.
    pending_space = pending_space || !text.empty();
    return;
  }
  if (lead > 0) pending_space = true;
  std::string_view whole = text.substr(lead, end - lead);
  if (!run.own_lines && whole.find('\n') == std::string_view::npos &&
      term::StringWidth(whole) <= width) {
    out.push_back({std::string(whole), run.style, pending_space, true});
  } else if (std::vector<hubToken> pieces = commandTokens(whole, run.style, width);
             !pieces.empty()) {
    pieces.front().spaced = pending_space;
    for (hubToken& piece : pieces)
      out.push_back(std::move(piece));
  } else {
    // The notice goes in as prose, so it can itself wrap at its blanks in a narrow window.
    appendProseTokens(kCommandTooWide, run.style, pending_space, out);
  }
  pending_space = end < text.size();
}

// The blank between two runs stays out of a command's run.
void appendToLine(std::vector<hubTextRun>& line, const hubToken& token) {
  std::string lead = line.empty() || !token.spaced ? "" : " ";
  // Merging also puts the words of a split command back into one run, with their blanks inside it.
  if (!line.empty() && line.back().style == token.style && line.back().command == token.command) {
    line.back().text += lead + token.text;
  } else if (!line.empty() && !lead.empty() && !line.back().command) {
    line.back().text += lead;
    line.push_back({token.text, token.style, token.command});
  } else {
    line.push_back({lead + token.text, token.style, token.command});
  }
}

}  // namespace

std::vector<hubLine> wrapHubRuns(const std::vector<hubTextRun>& runs, int width) {
  // A width of 0 or less means no limit, so only commands on lines of their own cause breaks.
  int limit = width <= 0 ? std::numeric_limits<int>::max() : width;
  std::vector<hubToken> tokens;
  bool pending_space = false;
  for (const hubTextRun& run : runs)
    appendTokens(run, limit, pending_space, tokens);

  std::vector<hubLine> lines(1);
  int used = 0;
  bool after_more = false;  // the last word placed has more of its command after it
  bool after_ends = false;  // the last word placed ends a command on lines of its own
  for (size_t i = 0; i < tokens.size();) {
    // A unit is a word and the words glued to it without a blank.
    size_t end = i + 1;
    int unit = term::StringWidth(tokens[i].text);
    // Glued words are measured together so that no break separates a command from the punctuation
    // after it. A unit wider than the limit is placed whole on a fresh line and passes the edge;
    // prose words are not cut here.
    while (end < tokens.size() && !tokens[end].spaced && !tokens[end].fresh && !tokens[end].flush) {
      unit += term::StringWidth(tokens[end].text);
      ++end;
    }
    const int reserve = tokens[end - 1].more ? 2 : 0;
    bool fresh_line = lines.back().runs.empty();
    int gap = fresh_line ? 0 : 1;
    // Tested first, because a line feed inside a quoted word must break the line whether or not
    // there is room, and without a backslash.
    if (tokens[i].flush) {
      lines.push_back({.flush = true});
      used = 0;
      gap = 0;
      fresh_line = true;
    } else if (!fresh_line &&
               (tokens[i].fresh || after_ends || used + gap + unit + reserve > limit)) {
      // At width 12, "tamso run --all" places "tamso" and "run" (9 cells used); "--all" would
      // reach 15, so the line becomes "tamso run \", 11 cells. The reserve counted when "run" was
      // placed guarantees that room.
      if (after_more) {
        lines.back().runs.back().text += " \\";
        lines.back().continued = true;
      }
      lines.emplace_back();
      used = 0;
      gap = 0;
      fresh_line = true;
    }
    for (size_t k = i; k < end; ++k) {
      hubToken token = tokens[k];
      if (k == i && fresh_line) token.spaced = false;
      appendToLine(lines.back().runs, token);
    }
    after_more = tokens[end - 1].more;
    after_ends = tokens[end - 1].ends;
    used += gap + unit;
    i = end;
  }
  return lines;
}

std::vector<hubTextRun> quotedCommandRuns(std::string_view text, int style) {
  std::vector<hubTextRun> runs;
  size_t prose_start = 0;
  // Emits the prose since the last command, then the command, and moves prose_start past it.
  // Commands must be reported from left to right for the runs to add up to the text.
  auto commandAt = [&](size_t start, size_t end, bool own_lines) {
    if (start > prose_start)
      runs.push_back({std::string(text.substr(prose_start, start - prose_start)), style});
    runs.push_back({std::string(text.substr(start, end - start)), style, true, own_lines});
    prose_start = end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::string_view rest = text.substr(i + 1);
    const bool starts_command = rest.starts_with("tamso ") || rest.starts_with("git ");
    if (c == '\n') {
      // A command on a line of its own: blanks, then the command up to the
      // first line feed outside its quotes.
      size_t at = i + 1;
      while (at < text.size() && text[at] == ' ')
        ++at;
      std::string_view line = text.substr(at);
      // The indentation is what marks such a command; a line that begins with "git " in its first
      // column stays prose. The text's first line has no line feed before it and cannot match
      // either.
      if (at == i + 1 || (!line.starts_with("tamso ") && !line.starts_with("git "))) continue;
      size_t end = at + base::ShellLineLength(line);
      while (end > at && isBlank(text[end - 1]))
        --end;
      commandAt(at, end, true);
      // The loop's increment then lands on end, so the line feed after this command is examined
      // and can introduce another one.
      i = end - 1;
      continue;
    }
    if (!isCommandDelimiter(c) || !starts_command) continue;
    size_t end = text.find(c, i + 1);
    // Without a closing delimiter the scan stops and the remainder goes out as prose.
    if (end == std::string_view::npos) break;
    if (text.substr(i, end - i).find('\n') != std::string_view::npos) continue;
    // In "run `git pull`." the runs are "run ", "`git pull`" and "."; end + 1 keeps the closing
    // delimiter in the command.
    commandAt(i, end + 1, false);
    i = end;
  }
  if (prose_start < text.size()) runs.push_back({std::string(text.substr(prose_start)), style});
  return runs;
}

// The " \" of a continued line is already in its text, but the flush mark is lost, so a caller
// that indents lines needs the hubLine form to leave flush ones alone.
std::vector<std::string> hubRunLines(const std::vector<hubLine>& lines) {
  std::vector<std::string> out;
  for (const hubLine& line : lines) {
    std::string text;
    for (const hubTextRun& run : line.runs)
      text += run.text;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tamso::tui
