// The rendering of remote build log events on standard error.
#include "cmd/remote_build/remote_build_log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "api/remote_builds.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Log lines are best effort: a failed write is dropped.
void writeRemoteBuildLogLine(std::string_view text) {
  (void)platform::fs::WriteAll(STDERR_FILENO, std::string(text) + "\n");
}

}  // namespace

// Keeps colour (SGR) sequences and tabs; drops every other escape sequence
// and control character, so a log line cannot move the cursor, retitle the
// terminal or clear the screen.
std::string sanitizeRemoteBuildLogMessage(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1b) {
      if (i + 1 < in.size() && in[i + 1] == '[') {
        size_t j = i + 2;
        // Skips the parameters up to the final byte of the sequence, which lies in 0x40 to 0x7e.
        while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7e))
          ++j;
        if (j < in.size() && in[j] == 'm') {
          // Ending in 'm' is not enough: only digits and semicolons may stand before it. ESC[1;31m
          // is copied whole, ESC[?1m is dropped whole.
          bool plain = true;
          for (size_t k = i + 2; k < j; ++k) {
            if (!((in[k] >= '0' && in[k] <= '9') || in[k] == ';')) plain = false;
          }
          if (plain) out.append(in.substr(i, j - i + 1));
        }
        // j is on the final byte and the loop's ++i steps past it. For a sequence that never ends,
        // j is in.size(), so the rest of the message is dropped.
        i = j;
        continue;
      }
      if (i + 1 < in.size() && in[i + 1] == ']') {
        size_t j = i + 2;
        // An ESC ] sequence runs up to a BEL or to ESC followed by a backslash; with neither,
        // everything to the end is dropped.
        while (j < in.size() && in[j] != 0x07 &&
               !(in[j] == 0x1b && j + 1 < in.size() && in[j + 1] == '\\')) {
          ++j;
        }
        // Moves from the ESC to its backslash, which would otherwise be printed as text.
        if (j < in.size() && in[j] == 0x1b) ++j;
        i = j;
        continue;
      }
      if (i + 1 < in.size()) ++i;  // the one character the escape introduces
      continue;
    }
    // The test needs the unsigned c: as a negative char, the bytes of UTF-8 text from 0x80 up
    // would count as below 0x20 and be lost.
    if ((c < 0x20 && c != '\t') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string commandCompletionLabel(std::string_view command) {
  // A double-dash flag is looked for first, even when a single-dash one comes earlier: "git -C dir
  // fetch --all" becomes "git -C dir fetch", and "ls -l" becomes "ls". A command without flags is
  // returned whole.
  size_t pos = command.find(" --", 1);
  if (pos == std::string_view::npos) pos = command.find(" -", 1);
  if (pos == std::string_view::npos || pos == 0) return std::string(command);
  return base::text::Trimmed(command.substr(0, pos));
}

std::string durationSuffix(std::string_view message) {
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find(' ', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view word = message.substr(start, end - start);
    if (word.starts_with("duration_ms=")) {
      std::string_view digits = word.substr(12);
      // The first duration_ms word decides: if its value is empty or has a sign, point or letter,
      // the result is "" and later words are not looked at.
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                         [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return "";
      }
      // strtod, unlike stod, reports a count past the range without throwing.
      const std::string text(digits);
      // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
      // would wrongly discard a good number.
      errno = 0;
      const double ms = std::strtod(text.c_str(), nullptr);
      if (errno == ERANGE) return "";
      return fmt::format(" in {:.1f}s", ms / 1000.0);
    }
    start = end + 1;
  }
  return "";
}

std::string remoteBuildLogFormatter::completionLabel(std::string_view message) const {
  // The checkout step wins over the command, and the command over the message. With neither, the
  // second word of the message is used: "step:end build-ios" gives "ios", and a message of one
  // word gives "Step".
  if (currentStep == "checkout") return "Checkout";
  if (!currentCommand.empty()) return commandCompletionLabel(currentCommand);
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find(' ', start);
    if (end == std::string_view::npos) end = message.size();
    if (end > start) words.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() < 2) return "Step";
  std::string_view w = words[1];
  if (w.starts_with("build-")) w.remove_prefix(6);
  return std::string(w);
}

void remoteBuildLogFormatter::Print(const api::RemoteBuildLogEvent& event) {
  std::string message = event.message;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) {
    message.pop_back();
  }
  if (base::text::TrimSpace(message).empty()) return;
  // Done before the markers are compared, so the stored step and command are sanitised too and can
  // be printed later as they are.
  message = sanitizeRemoteBuildLogMessage(message);
  auto line = [](std::string_view text) { writeRemoteBuildLogLine(text); };
  if (message.starts_with("step:start ")) {
    // A step start prints nothing and leaves printedAny alone. The old command is cleared so that
    // it cannot label the new step.
    currentStep = base::text::Trimmed(std::string_view(message).substr(11));
    currentCommand.clear();
    return;
  }
  if (message == "source:download") {
    line("Downloading source");
  } else if (message == "source:extract") {
    line("Extracting source");
  } else if (message.starts_with("command ")) {
    std::string command(base::text::TrimSpace(std::string_view(message).substr(8)));
    // Commands of the checkout step are neither shown nor stored, so its other output is not
    // indented.
    if (currentStep == "checkout") return;
    currentCommand = command;
    // A blank line separates a command from earlier output; the first thing printed gets none.
    if (printedAny) line("");
    line(command);
  } else if (message.starts_with("step:end ")) {
    // The label is built from currentCommand, so the command may be cleared only after this line.
    // currentStep stays until the next step:start.
    line(ui::SuccessStyle.Render("✓ " + completionLabel(message) + " completed" +
                                 durationSuffix(message)));
    currentCommand.clear();
  } else if (message.starts_with("step:failed ")) {
    line(ui::ErrorStyle.Render("✗ " + completionLabel(message) + " failed" +
                               durationSuffix(message)));
    currentCommand.clear();
  } else {
    // An event without a level counts as info, and an unknown level is printed without a style.
    std::string level =
        event.level ? base::text::ToLower(base::text::TrimSpace(*event.level)) : "info";
    // Output is indented by two spaces while a command is current.
    std::string text = (currentCommand.empty() ? "" : "  ") + message;
    if (level == "error") {
      line(ui::ErrorStyle.Render(text));
    } else if (level == "warn" || level == "warning") {
      line(ui::WarningStyle.Render(text));
    } else {
      line(text);
    }
  }
  printedAny = true;
}

}  // namespace tamso::cmd
