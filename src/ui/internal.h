// State shared by the files of the output kit.
#pragma once

#include <string>
#include <string_view>

namespace tamso::ui::internal {

struct TerminalFlags {
  bool input = false;   // standard input is a terminal
  bool output = false;  // standard output is a terminal
  bool error = false;   // standard error is a terminal
};

// Taken once from the process's three standard files.
TerminalFlags Flags();
// Animations and in-place rewriting are allowed (standard error is a terminal).
bool IsTTY();
bool QuietMode();
bool DebugMode();

// The text with the blanks at the end of each finished line removed (escape
// sequences there are kept); a last line without a line feed keeps them.
std::string TrimLineEnds(std::string_view text);

// The writers below trim line ends (TrimLineEnds).
// Writes to the human-output stream, ignoring errors.
void WriteStderrW(std::string_view bytes);
// The last whole line a printer wrote through WriteStderrW, without its line
// feed; ForgetLastStderrLine clears it (after a line of the spinner's own).
std::string LastStderrLine();
void ForgetLastStderrLine();
// Writes straight to the standard-error file, ignoring errors.
void WriteStderrFile(std::string_view bytes);
// Writes to standard output (std::cout, flushed); a failure is the command
// framework's to report.
void WriteStdoutFile(std::string_view bytes);
// Whether a progress line rewritten in place stands unfinished on standard
// error (a terminal): what is written there next starts behind it.
void SetLiveLineOpen(bool open);
bool LiveLineOpen();

// The text without its hint lines (base::IsHintLine), which are kept, each
// once, for PrintHeldHints to say after the command's last line.
std::string HoldHints(std::string_view text);

// Reports one line to the observer, if one is installed.
void Observe(std::string_view level, std::string_view message);

}  // namespace tamso::ui::internal
