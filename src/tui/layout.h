// Layout helpers of the hub's screens: the scroll window of a list and the
// text layout of the run histories (byte truncation, word wrapping to
// terminal cells, labelled wrapped values).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamso::tui {

// The first and the end row of a list's visible window: all rows when they
// fit, else centred on the cursor and kept inside the list.
std::pair<int64_t, int64_t> scrollWindow(int64_t cursor, int64_t total, int64_t visible);

// text for a single line: tabs and line feeds become blanks.
std::string singleLine(std::string_view text);

// text followed by blanks up to `cells` terminal cells, the one padding of
// the hub's columns: wide characters take two cells, escape sequences none;
// never cut.
std::string padCells(std::string_view text, int cells);
// A status icon and the blanks after it, taking 1 + gap cells so that a
// two-cell icon keeps the columns after it in line with one-cell icons; at
// least one blank.
std::string iconColumn(std::string_view icon, int gap);

// The first max bytes, the last three of them dots when cut and max > 3;
// never ends inside a UTF-8 sequence.
std::string truncateText(std::string_view value, int max);
// text wrapped greedily on whole words to width cells; paragraphs split at
// line feeds, blank paragraphs kept as empty lines, longer words cut with
// splitHubWord. A width of 0 or less gives the text as one line.
std::vector<std::string> wrapHubText(std::string_view text, int width);
// "label: value" wrapped to width cells, the continuation lines indented
// under the value; "label:" alone for an empty value.
std::vector<std::string> wrappedLabelLines(std::string_view label, std::string_view value,
                                           int width);
// A piece of a hub line: its text, the caller's tag for the style it is drawn
// in, whether it is a command line, which is never broken inside a word, and
// whether that command goes on lines of its own even where it would fit
// among the words around it (a sentence set it on a line of its own).
struct hubTextRun {
  std::string text;
  int style = 0;
  bool command = false;
  bool own_lines = false;
  bool operator==(const hubTextRun&) const = default;
};
// A laid-out line. A command broken across lines ends each line but its last
// with " \" (continued), which every shell reads as one line. A line that
// goes on inside a command's quoted word after a line feed of the word is
// drawn from the window's first column (flush), so that a copy of the lines
// holds the word as it is.
struct hubLine {
  std::vector<hubTextRun> runs;
  bool continued = false;
  bool flush = false;
  bool operator==(const hubLine&) const = default;
};
// The runs laid out in lines of at most width cells, broken at blanks. A
// command that does not fit on the current line starts the next one; one
// longer than a whole line, or holding a line feed, goes on lines of its own
// (what follows it starts the next line), broken only between its words. A command with a word
// wider than a line becomes kCommandTooWide. Text glued to a command (a closing full stop) stays
// with it. Runs of one style and kind that meet on a line are merged; the blank between a command
// and prose goes with the prose.
std::vector<hubLine> wrapHubRuns(const std::vector<hubTextRun>& runs, int width);

// Said in place of a command that cannot be drawn whole at the window's width.
inline constexpr std::string_view kCommandTooWide =
    "(a command that is wider than the window; widen it to see the command)";

// text as runs of the given style in which each command line that a sentence
// quotes ('tamso …', `git …`, "tamso …", quotes included) or sets on a line
// of its own (a line feed, blanks, then "tamso " or "git ") is a command run,
// the latter on lines of its own. The runs make up the text.
std::vector<hubTextRun> quotedCommandRuns(std::string_view text, int style);
// The runs' lines joined into plain text lines (for texts drawn in one style).
std::vector<std::string> hubRunLines(const std::vector<hubLine>& lines);

// The longest head of whole characters within width cells (at least one
// character) and the rest of the word.
std::pair<std::string, std::string> splitHubWord(std::string_view word, int width);

}  // namespace tamso::tui
