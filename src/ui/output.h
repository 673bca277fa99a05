// The process-wide output kit: the human-output stream on standard error, the
// quiet and debug switches, the output observer, the palette and named styles,
// the line printers and the browser opener.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/shown_command.h"
#include "platform/term/style.h"

namespace tamso::ui {

// A byte sink. Write hands over all of `bytes` and returns the count taken.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Result<size_t> Write(std::string_view bytes) = 0;
};

// Writes to a file descriptor. On fd 2 every write goes to whatever file
// standard error is at that moment.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  base::Result<size_t> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Turns each line feed into carriage return and line feed, for a terminal in
// raw mode. A write without line feeds passes unchanged with w's count;
// otherwise the changed bytes go to w in one write and the count returned is
// that of the bytes given.
class CrlfWriter : public Writer {
 public:
  explicit CrlfWriter(std::shared_ptr<Writer> w) : w_(std::move(w)) {}
  base::Result<size_t> Write(std::string_view bytes) override;

 private:
  std::shared_ptr<Writer> w_;
};

// The human-output stream every printer writes to.
std::shared_ptr<Writer> StderrW();
// Replaces the human-output stream; nullptr puts back the standard-error one.
void SetStderrW(std::shared_ptr<Writer> w);

void SetQuietMode(bool quiet);
void SetDebugMode(bool debug);
// true: the human-output stream becomes a CrlfWriter over standard error;
// false: plain standard error again. For the time a terminal is in raw mode.
void SetRawMode(bool enabled);

// Receives each observed line: its level ("success", "error", "warning",
// "info", "dim", "debug", "blank", "link") and its message without prefix and
// styling.
using OutputObserver = std::function<void(std::string_view level, std::string_view message)>;
// Installs the observer; an empty function removes it.
void SetOutputObserver(OutputObserver observer);

// Standard input is a terminal and standard output or standard error is.
bool IsInteractive();
bool IsInputTTY();

// Palette.
extern const platform::term::Color Purple;
extern const platform::term::Color Teal;
extern const platform::term::Color Red;
extern const platform::term::Color Amber;
extern const platform::term::Color Green;
extern const platform::term::Color DimGray;

// Named styles.
extern const platform::term::Style TitleStyle;
extern const platform::term::Style SuccessStyle;
extern const platform::term::Style ErrorStyle;
extern const platform::term::Style WarningStyle;
extern const platform::term::Style InfoStyle;
extern const platform::term::Style DimStyle;
extern const platform::term::Style LinkStyle;
extern const platform::term::Style AccentStyle;
extern const platform::term::Style BoxStyle;
extern const platform::term::Style BoxTitleStyle;
extern const platform::term::Style ResultBoxPassedStyle;
extern const platform::term::Style ResultBoxFailedStyle;
extern const platform::term::Style TableHeaderStyle;
extern const platform::term::Style TableCellStyle;
extern const platform::term::Style StatusPassedStyle;
extern const platform::term::Style StatusFailedStyle;
extern const platform::term::Style StatusRunningStyle;
extern const platform::term::Style DiffAddStyle;
extern const platform::term::Style DiffRemoveStyle;
extern const platform::term::Style DiffContextStyle;

// Every printer of the kit treats the text it is given as outside text: on a
// terminal its control characters and escape sequences go (TerminalSafe)
// before the kit adds its own styles; and no line it prints ends in blanks.

// Line printers. Each takes a finished message, or a fmt format and its
// arguments. Success, error and warning lines print also in quiet mode; info,
// dim and blank lines do not; debug lines print only in debug mode.
void Println();
void PrintSuccess(std::string_view message);  // "✓ " + message
void PrintError(std::string_view message);    // "✗ " + message
void PrintWarning(std::string_view message);  // "⚠ " + message
void PrintInfo(std::string_view message);
void PrintDim(std::string_view message);
void PrintDebug(std::string_view message);  // "[debug] " + message

#define TAMSO_UI_FORMATTED_PRINTER(Name)                                      \
  template <class A, class... Args>                                           \
  void Name(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {   \
    const std::string message =                                               \
        fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...); \
    Name(std::string_view(message));                                          \
  }
TAMSO_UI_FORMATTED_PRINTER(PrintSuccess)
TAMSO_UI_FORMATTED_PRINTER(PrintError)
TAMSO_UI_FORMATTED_PRINTER(PrintWarning)
TAMSO_UI_FORMATTED_PRINTER(PrintInfo)
TAMSO_UI_FORMATTED_PRINTER(PrintDim)
TAMSO_UI_FORMATTED_PRINTER(PrintDebug)
#undef TAMSO_UI_FORMATTED_PRINTER

// Text of the program's plain words and outside data (names, an app's log
// lines), unstyled, straight to standard output, also in quiet mode: made
// terminal-safe when standard output is a terminal, else as given.
void PrintPlain(std::string_view text);
// Finished lines (outside text among their words) straight to the
// standard-error file, also in quiet mode and not observed: made TerminalSafe,
// else as given (blanks at line ends are kept).
void PrintPlainError(std::string_view text);
// The hints ("Hint: ..." lines) one command's printed lines hold back, each
// once, in the order they came, for the command to say after its last line.
// While one lives the printers hold the hints of their lines in it; with
// none (or under HintsInline) a hint stays in its line.
//
//   ui::HeldHints hints;   // for the time the command runs
//   ... the command prints ...
//   hints.Say();
class HeldHints {
 public:
  HeldHints();
  // What is still held is said: a hint is never lost.
  ~HeldHints();
  HeldHints(const HeldHints&) = delete;
  HeldHints& operator=(const HeldHints&) = delete;

  // Says what is held, on standard error, and holds it no more.
  void Say();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<State> outer_;
};

// For a front end that lives long (a server, the hub): while it lives, hints
// stay in their lines rather than wait for an end that is hours away.
class HintsInline {
 public:
  HintsInline();
  ~HintsInline();
  HintsInline(const HintsInline&) = delete;
  HintsInline& operator=(const HintsInline&) = delete;

 private:
  std::shared_ptr<HeldHints::State> outer_;
};

// Says the hints held for the running command now: for an exit that never
// returns to the command's end.
void SayHeldHints();
// Text the caller styled with the kit's styles (outside text in it made
// TerminalSafe first), straight to standard output or to the standard-error
// file with the blanks at line ends it has, also in quiet mode: when that
// file is a terminal only the styles pass, no other control.
void PrintStyledPlain(std::string_view text);
void PrintStyledError(std::string_view text);

// "label: address" (label dimmed, address as a link).
void PrintLink(std::string_view label, std::string_view address);
// Two spaces, the key padded to 16 characters, one space, the value.
void PrintKeyValue(std::string_view key, std::string_view value);
// An empty line, a rule, the title, the rule, an empty line.
void PrintSectionHeader(std::string_view title);

struct NextStep {
  std::string Label;
  base::ShownCommand Command;
};
// An empty line, "Next:", then one line per step; nothing for no steps.
void PrintNextSteps(const std::vector<NextStep>& steps);
// Each line of a unified diff, coloured by its first character.
void PrintDiff(std::string_view diff);

// Starts the system's URL handler for an http or https address without
// waiting for it; any other address fails with "refusing to open non-HTTP
// URL: <address>".
base::Status OpenBrowser(std::string_view address);

// What OpenBrowser starts for an accepted address (the address untrimmed).
using BrowserOpener = std::function<base::Status(const std::string& address)>;
// Replaces the opener; an empty function puts back the system one ("xdg-open"
// with the address as its one argument, no shell).
void SetBrowserOpener(BrowserOpener opener);

}  // namespace tamso::ui
