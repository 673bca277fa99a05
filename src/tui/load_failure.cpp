// A failed load as the hub's screens show it.
#include "tui/load_failure.h"

#include <algorithm>

#include "api/errors.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "base/text_split.h"
#include "tui/layout.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace {

// loadFailureBlock draws key runs in the selected style and others in the normal one. markedLines
// also gives the prose number to quotedCommandRuns, but renders whole lines in the style it was
// passed.
enum failureRunStyle { kFailureProse, kFailureKey };

hubTextRun failureProse(std::string_view text) {
  return {std::string(text), kFailureProse, false};
}
hubTextRun failureKey(std::string_view text) {
  return {std::string(text), kFailureKey, false};
}

// Whether the service refused the credentials the hub signed in with.
bool refusedCredentials(const base::Error& err) {
  // An error that didn't come from the service's API gives null and counts as not refused, as does
  // any status but 401, so those get the plain retry advice.
  const api::APIError* api_error = api::AsAPIError(err);
  return api_error != nullptr && api_error->StatusCode == 401;
}

// With retry key "3", a refused sign-in reads "Press esc, then ? to sign in again, or 3 to retry."
// and any other error "Press 3 to retry, or esc to go back." Without a key the latter shrinks to
// "Press esc to go back."
std::vector<hubTextRun> whatToDo(const base::Error& err, std::string_view retry_key) {
  std::vector<hubTextRun> runs = {failureProse("Press ")};
  if (refusedCredentials(err)) {
    runs.push_back(failureKey("esc"));
    runs.push_back(failureProse(", then "));
    runs.push_back(failureKey("?"));
    runs.push_back(failureProse(" to sign in again"));
    if (!retry_key.empty()) {
      runs.push_back(failureProse(", or "));
      runs.push_back(failureKey(retry_key));
      runs.push_back(failureProse(" to retry"));
    }
    runs.push_back(failureProse("."));
    return runs;
  }
  if (!retry_key.empty()) {
    runs.push_back(failureKey(retry_key));
    runs.push_back(failureProse(" to retry, or "));
  }
  runs.push_back(failureKey("esc"));
  runs.push_back(failureProse(" to go back."));
  return runs;
}

}  // namespace

std::optional<base::Error> loadFailure(std::string_view what,
                                       const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return base::Error::Wrap(std::string(what), *err);
}

std::string failureText(const base::Error& err) {
  return failureText(std::string_view(err.text()));
}

// Walks the text line by line, trimming prose and joining it: "not found\nTry again" becomes "not
// found. Try again", and "not found:\nTry again" becomes "not found: Try again". Offsets refer to
// the stripped copy, so the controls have to go before the walk starts.
std::string failureText(std::string_view raw) {
  const std::string text = ui::StripTerminalControls(raw);
  std::string out;
  bool after_command = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = std::string_view(text).substr(start, end - start);
    std::string_view piece = base::text::TrimSpace(line);
    if (piece.starts_with("tamso ") || piece.starts_with("git ")) {
      // A command on a line of its own stays on its lines, the line feeds
      // inside its quotes included.
      size_t at = start + static_cast<size_t>(piece.data() - line.data());
      // Measured over the rest of the text rather than over `line`, which ends at the first line
      // feed even when that one sits inside quotes.
      size_t length = base::ShellLineLength(std::string_view(text).substr(at));
      out += "\n  " + text.substr(at, length) + "\n";
      after_command = true;
      // Steps over the line feed after the command. At the end of the text this lands past its
      // size, which ends the loop.
      start = at + length + 1;
      continue;
    }
    start = end + 1;
    std::string words = ui::StripToOneLine(piece);
    if (words.empty()) continue;
    // A command already ends with a line feed, so prose after it needs no joining mark. Blank
    // lines in between are skipped above without clearing the flag.
    if (!out.empty() && !after_command) {
      char last = out.back();
      bool ends_sentence =
          last == '.' || last == '!' || last == '?' || last == ':' || last == ';' || last == ',';
      out += ends_sentence ? " " : ". ";
    }
    after_command = false;
    out += words;
  }
  return out;
}

namespace {

// The text wrapped at the window's edge, its first line led by "  ", the
// mark and a blank, the others indented under it (the mark's cells and
// blank left out when there is no mark).
std::string markedLines(std::string_view mark, const platform::term::Style& style,
                        std::string_view text, int window) {
  std::string out;
  const int lead_cells = mark.empty() ? 2 : 4;
  // The lead takes its cells from the wrapping width: in a window of 80, text after a mark wraps
  // at 76 and unmarked text at 78.
  std::vector<hubLine> lines =
      wrapHubRuns(quotedCommandRuns(text, kFailureProse), window - lead_cells);
  std::vector<std::string> texts = hubRunLines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The marked first line gets its lead even if it is flush; other flush lines start at the edge
    // with none.
    std::string lead = i == 0 && !mark.empty() ? "  " + std::string(mark) + " "
                       : lines[i].flush        ? ""
                                               : std::string(static_cast<size_t>(lead_cells), ' ');
    out += style.Render(lead + texts[i]) + "\n";
  }
  return out;
}

}  // namespace

std::string errorLines(std::string_view text, int window) {
  const std::string shown = failureText(text);
  if (shown.empty()) return "";
  return markedLines("", styles().errorStyle, shown, window);
}

// Wraps the text as given, without passing it through failureText as errorLines does;
// loadFailureBlock does that before calling.
std::string failureLines(std::string_view text, int window) {
  return markedLines("✗", styles().errorStyle, text, window);
}

std::string warningLines(std::string_view text, int window) {
  return markedLines("⚠", styles().warningStyle, text, window);
}

std::string loadFailureBlock(const base::Error& err, std::string_view retry_key, int window) {
  const auto& s = styles();
  std::string out = failureLines(failureText(err), window);
  for (const hubLine& line : wrapHubRuns(whatToDo(err, retry_key), window - 2)) {
    out += "  ";
    for (const hubTextRun& run : line.runs)
      out += (run.style == kFailureKey ? s.selectedStyle : s.normalStyle).Render(run.text);
    out += "\n";
  }
  return out;
}

// A failure wins over `empty` even when `rows` is "", so the first load failing shows the failure
// alone.
std::string listBody(const std::optional<base::Error>& failure, std::string_view rows,
                     std::string_view empty, std::string_view retry_key, int window) {
  if (failure) return loadFailureBlock(*failure, retry_key, window) + std::string(rows);
  if (rows.empty()) return std::string(empty);
  return std::string(rows);
}

// Rows held from an earlier load still count after a failure, so the number matches what listBody
// draws below it.
std::string listCount(const std::optional<base::Error>& failure, size_t held, std::string count) {
  if (failure && held == 0) return "";
  return count;
}

int failureWindow(int64_t width) {
  return width > 0 ? static_cast<int>(width) : 80;
}

}  // namespace tamso::tui
