/*
 * Prints the program's messages and results and keeps the process-wide state behind them. A status
 * message passes the quiet or debug check where it has one, gives up its hint lines to the current
 * holder, is reported to the observer, then is cleaned, styled and written through the replaceable
 * standard-error writer. Results go to standard output through std::cout instead. Hints wait in a
 * HeldHints object until it is told to say them or is destroyed. The writer, observer and browser
 * opener are copied under their locks and used after the lock is released.
 */
#include "ui/output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "base/hint_lines.h"
#include "base/text.h"
#include "base/text_split.h"
#include "platform/proc/proc.h"
#include "platform/term/control_text.h"
#include "platform/term/terminal.h"
#include "ui/internal.h"
#include "ui/terminal_text.h"
#include "ui/testing.h"

namespace tamso::ui {

using platform::term::BorderKind;
using platform::term::Color;
using platform::term::Style;

// The colours must stay above the styles: globals of one file are initialized in the order they
// are written, and the styles read the colours while being built.
const Color Purple("#9D61FF");
const Color Teal("#14B8A6");
const Color Red("#EF4444");
const Color Amber("#F59E0B");
const Color Green("#22C55E");
const Color DimGray("#9CA3AF");

const Style TitleStyle = Style().Bold().Foreground(Purple);
const Style SuccessStyle = Style().Foreground(Green).Bold();
const Style ErrorStyle = Style().Foreground(Red).Bold();
const Style WarningStyle = Style().Foreground(Amber);
// Has no attributes of its own; it marks the places where plain text is meant.
const Style InfoStyle = Style();
const Style DimStyle = Style().Foreground(DimGray);
const Style LinkStyle = Style().Foreground(Purple).Underline();
const Style AccentStyle = Style().Foreground(Purple);
const Style BoxStyle = Style().Border(BorderKind::kRounded).BorderForeground(Purple).Padding(0, 1);
const Style BoxTitleStyle = Style().Foreground(Purple).Bold();
const Style ResultBoxPassedStyle =
    Style().Border(BorderKind::kRounded).BorderForeground(Green).Padding(0, 1);
const Style ResultBoxFailedStyle =
    Style().Border(BorderKind::kRounded).BorderForeground(Red).Padding(0, 1);
// Table::Render counts on two cells of padding on each side, four per column, when it sizes its
// rule; a change here or in TableCellStyle has to be matched there.
const Style TableHeaderStyle = Style().Foreground(DimGray).Bold().Padding(0, 2);
const Style TableCellStyle = Style().Padding(0, 2);
const Style StatusPassedStyle = Style().Foreground(Green);
const Style StatusFailedStyle = Style().Foreground(Red);
const Style StatusRunningStyle = Style().Foreground(Teal);
const Style DiffAddStyle = Style().Foreground(Green);
const Style DiffRemoveStyle = Style().Foreground(Red);
const Style DiffContextStyle = Style().Foreground(DimGray);

// Pending hints in the order they came, without duplicates. Guarded by g_hints_mu, and shared
// between the HeldHints object and the g_holder slot.
struct HeldHints::State {
  std::vector<std::string> hints;
};

namespace {

// Atomic, so that any thread may read these two switches without a lock.
std::atomic<bool> g_quiet{false};
std::atomic<bool> g_debug{false};

// Guards the slot, not the writing: two threads may be inside the same writer at once.
std::mutex g_stderr_mu;
// Returns a reference to the slot itself, so callers hold g_stderr_mu while they use it. Being a
// local static, it is ready even for output printed while other globals are still being
// initialized.
std::shared_ptr<Writer>& StderrSlot() {
  static std::shared_ptr<Writer> w = std::make_shared<FdWriter>(2);
  return w;
}

// Shared by every thread of the process, the MCP server's concurrent calls
// among them. Each is safe to share for its own reason:
//
// The observer belongs to the one command this process runs: it is set when
// that command starts and cleared when it ends, and what any of its threads
// prints is that command's output. Calls only read a copy under the lock.
std::shared_mutex g_observer_mu;
OutputObserver g_observer;

// Whether the process's own standard files are terminals: found once, on
// first use, and the same for every caller. Only tests replace it.
std::mutex g_flags_mu;
std::optional<internal::TerminalFlags> g_flags;

// The holder of the running command's hints (a HeldHints of that command),
// or none: the slot only links the printers to it.
std::mutex g_hints_mu;
std::shared_ptr<HeldHints::State> g_holder;

// The last whole line written to the human output stream.
std::mutex g_last_line_mu;
std::string g_last_line;

// Set by tests before anything opens an address; callers copy it under the
// lock and never change it.
std::mutex g_opener_mu;
BrowserOpener g_opener;

// The result is dropped on purpose: there is nowhere left to report that standard error cannot be
// written.
void WriteFd(int fd, std::string_view bytes) {
  (void)FdWriter(fd).Write(bytes);
}

// Standard output goes through std::cout, after what it holds, at once: the
// command framework owns its buffer and fails a command whose output could
// not be written.
void WriteStdout(std::string_view bytes) {
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
}

// "xdg-open <address>" as an argv (no shell), with no standard files of
// ours; the child is waited for in the background so that it is reaped.
base::Status SystemOpen(const std::string& address) {
  platform::proc::Command cmd = platform::proc::MakeCommand({"xdg-open", address});
  cmd.stdin_from = platform::proc::Input::Null();
  cmd.stdout_to = platform::proc::Output::Null();
  cmd.stderr_to = platform::proc::Output::Null();
  // Only a failure to start is reported. Ok means that the program was launched, not that it
  // opened the address; its exit status is discarded.
  auto started = platform::proc::Process::Start(cmd);
  if (!started.ok()) return std::move(started).error();
  // The thread owns the process by move, so nothing refers to this function's locals once it has
  // returned.
  std::thread([process = std::move(started).value()]() mutable { (void)process.Wait(); }).detach();
  return base::Ok();
}

// Common path of the one-line printers. Quiet and debug mode are the callers' business; nothing is
// checked here.
void PrintObserved(std::string_view level, std::string_view message_in, std::string_view prefix,
                   const Style& style) {
  const std::string message = internal::HoldHints(message_in);
  // A message made up of hints alone has nothing left to show, so neither the observer nor the
  // terminal gets a bare prefix. A message that was empty from the start still prints its prefix.
  if (message.empty() && !message_in.empty()) return;
  // The observer gets the text without hints, but also without prefix, styling or cleaning.
  internal::Observe(level, message);
  std::string line = style.Render(std::string(prefix) + TerminalSafe(message));
  // Added after styling, so the line feed is not part of the styled text.
  line += '\n';
  internal::WriteStderrW(line);
}

}  // namespace

namespace internal {

TerminalFlags Flags() {
  std::lock_guard lock(g_flags_mu);
  if (!g_flags) {
    g_flags = TerminalFlags{platform::term::IsTerminal(0), platform::term::IsTerminal(1),
                            platform::term::IsTerminal(2)};
  }
  return *g_flags;
}

bool IsTTY() {
  return Flags().error;
}
bool QuietMode() {
  return g_quiet.load();
}
bool DebugMode() {
  return g_debug.load();
}

// Trims, remembers the last line, then writes. The lock covers only the remembering, so a slow
// writer does not hold up LastStderrLine.
void WriteStderrW(std::string_view bytes) {
  const std::string trimmed = TrimLineEnds(bytes);
  {
    std::lock_guard lock(g_last_line_mu);
    std::string_view rest = trimmed;
    if (rest.ends_with('\n')) {
      rest.remove_suffix(1);
      const size_t start = rest.rfind('\n');
      // "a\nb\n" loses its final line feed, the last one left is at 1, and "b" is kept. A lone
      // line feed leaves an empty record.
      g_last_line.assign(start == std::string_view::npos ? rest : rest.substr(start + 1));
    } else if (!rest.empty()) {
      // Text without a final line feed leaves the cursor in mid-line, so there is no whole last
      // line to report. An empty write changes nothing.
      g_last_line.clear();
    }
  }
  (void)StderrW()->Write(trimmed);
}
std::string LastStderrLine() {
  std::lock_guard lock(g_last_line_mu);
  return g_last_line;
}
void ForgetLastStderrLine() {
  std::lock_guard lock(g_last_line_mu);
  g_last_line.clear();
}
// Bypasses the installed writer, so no carriage returns are added in raw mode and the last-line
// record stays as it was.
void WriteStderrFile(std::string_view bytes) {
  WriteFd(2, TrimLineEnds(bytes));
}
void WriteStdoutFile(std::string_view bytes) {
  WriteStdout(TrimLineEnds(bytes));
}

// Splits the text into lines, passes the hints to the current holder and returns the rest. When
// nothing was held the text comes back byte for byte; when it was all hints, the result is empty,
// which PrintObserved tests for.
std::string HoldHints(std::string_view text) {
  // The usual case, one line that is no hint, is answered without splitting or locking.
  if (text.find('\n') == std::string_view::npos && !base::IsHintLine(text)) {
    return std::string(text);
  }
  std::vector<std::string_view> kept;
  bool held = false;
  for (std::string_view line : base::text::SplitLines(text)) {
    if (base::IsHintLine(line)) {
      std::string hint(base::text::TrimSpace(line));
      std::lock_guard lock(g_hints_mu);
      // With no holder nobody would say the hint later, so the text is returned whole with the
      // hint in its place.
      if (!g_holder) return std::string(text);
      std::vector<std::string>& hints = g_holder->hints;
      // Duplicates are found by comparing the trimmed text, so the same hint with other
      // indentation is kept once.
      if (std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(hint);
      held = true;
      continue;
    }
    kept.push_back(line);
  }
  if (!held) return std::string(text);
  // The blank lines that led to a hint go with it.
  while (!kept.empty() && base::text::TrimSpace(kept.back()).empty())
    kept.pop_back();
  std::string out = base::text::Join(std::span<const std::string_view>(kept), "\n");
  // Joining leaves no line feed at the end, so one is put back if the text had it. A failure line,
  // a blank line and a hint thus shrink to the failure line alone, ended as before.
  if (!out.empty() && text.ends_with('\n')) out += '\n';
  return out;
}

// The observer is called on a copy after the lock is released, so it may itself print or replace
// the observer without a deadlock. In return, a call already under way can outlast
// SetOutputObserver.
void Observe(std::string_view level, std::string_view message) {
  OutputObserver observer;
  {
    std::shared_lock lock(g_observer_mu);
    observer = g_observer;
  }
  if (observer) observer(level, message);
}

}  // namespace internal

namespace testing {

// The old flags are read in the initializer list, before the body locks: Flags() takes the same
// mutex, which is not recursive.
ScopedTerminalFlags::ScopedTerminalFlags(internal::TerminalFlags flags)
    : saved_(internal::Flags()) {
  std::lock_guard lock(g_flags_mu);
  g_flags = flags;
}

ScopedTerminalFlags::~ScopedTerminalFlags() {
  std::lock_guard lock(g_flags_mu);
  g_flags = saved_;
}

}  // namespace testing

// write may take only part of the bytes, so the loop goes on from where it stopped: if 4 of 10 are
// taken, the next call offers the other 6. Success therefore means that everything was written.
base::Result<size_t> FdWriter::Write(std::string_view bytes) {
  size_t total = 0;
  while (total < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      // A signal arrived before any byte was taken; the same piece is tried again.
      if (errno == EINTR) continue;
      return base::Error(std::string("write: ") + std::strerror(errno));
    }
    total += static_cast<size_t>(n);
  }
  return total;
}

// A terminal in raw mode does not return to the first column at a line feed, so each one gets a
// carriage return before it.
base::Result<size_t> CrlfWriter::Write(std::string_view bytes) {
  if (bytes.find('\n') == std::string_view::npos) return w_->Write(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  auto written = w_->Write(out);
  if (!written.ok()) return std::move(written).error();
  // Reports the caller's bytes, not the enlarged count: "a\nb" goes out as 4 bytes, but 3 is
  // returned.
  return bytes.size();
}

// Hands out shared ownership, so a writer replaced by another thread lives on until a write in
// progress has finished with it.
std::shared_ptr<Writer> StderrW() {
  std::lock_guard lock(g_stderr_mu);
  return StderrSlot();
}

void SetStderrW(std::shared_ptr<Writer> w) {
  // Null stands for the default, plain descriptor 2; the slot is never left empty, and callers use
  // it unchecked.
  if (!w) w = std::make_shared<FdWriter>(2);
  std::lock_guard lock(g_stderr_mu);
  StderrSlot() = std::move(w);
}

void SetQuietMode(bool quiet) {
  g_quiet.store(quiet);
}
void SetDebugMode(bool debug) {
  g_debug.store(debug);
}

// Either call replaces whatever writer is installed; one set earlier through SetStderrW does not
// come back when raw mode ends.
void SetRawMode(bool enabled) {
  if (enabled) {
    SetStderrW(std::make_shared<CrlfWriter>(std::make_shared<FdWriter>(2)));
  } else {
    SetStderrW(nullptr);
  }
}

void SetOutputObserver(OutputObserver observer) {
  std::unique_lock lock(g_observer_mu);
  g_observer = std::move(observer);
}

bool IsInteractive() {
  internal::TerminalFlags f = internal::Flags();
  // One terminal for output is enough: with standard output redirected to a file, questions can
  // still be shown on standard error.
  return f.input && (f.output || f.error);
}

bool IsInputTTY() {
  return internal::Flags().input;
}

void Println() {
  if (internal::QuietMode()) return;
  internal::Observe("blank", "");
  internal::WriteStderrW("\n");
  // The line feed just written has ended any progress line, so later output no longer starts
  // behind one.
  internal::SetLiveLineOpen(false);
}

// Success, error and warning lines appear in quiet mode too; the info and dim printers are the
// ones that check it.
void PrintSuccess(std::string_view message) {
  PrintObserved("success", message, "✓ ", SuccessStyle);
}

void PrintError(std::string_view message) {
  PrintObserved("error", message, "✗ ", ErrorStyle);
}

void PrintWarning(std::string_view message) {
  PrintObserved("warning", message, "⚠ ", WarningStyle);
}

void PrintInfo(std::string_view message) {
  if (internal::QuietMode()) return;
  PrintObserved("info", message, "", InfoStyle);
}

void PrintDim(std::string_view message) {
  if (internal::QuietMode()) return;
  PrintObserved("dim", message, "", DimStyle);
}

void PrintDebug(std::string_view message) {
  // Depends on debug mode alone; quiet mode does not silence it.
  if (!internal::DebugMode()) return;
  PrintObserved("debug", message, "[debug] ", DimStyle);
}

void PrintLink(std::string_view label, std::string_view address) {
  if (internal::QuietMode()) return;
  // The observer receives label and address joined by a space, without the colon shown on screen.
  internal::Observe("link", std::string(label) + " " + std::string(address));
  std::string line =
      DimStyle.Render(TerminalSafe(label) + ":") + " " + LinkStyle.Render(TerminalSafe(address));
  line += '\n';
  internal::WriteStderrW(line);
}

void PrintKeyValue(std::string_view key, std::string_view value) {
  if (internal::QuietMode()) return;
  std::string padded = "  " + std::string(key);
  size_t runes = base::text::RuneCount(key);
  // Fills the key to 16 runes: "Status" gets 10 blanks, and its value starts after 2 + 16 + 1 = 19
  // cells. A longer key is not cut and pushes its value to the right.
  if (runes < 16) padded.append(16 - runes, ' ');
  std::string line = DimStyle.Render(padded) + " " + InfoStyle.Render(TerminalSafe(value));
  line += '\n';
  internal::WriteStderrW(line);
}

// For a command's results: printed in quiet mode as well, not shown to the observer, and with no
// line feed added.
void PrintPlain(std::string_view text) {
  internal::WriteStdoutFile(TerminalSafe(text, 1));
}

void PrintPlainError(std::string_view text) {
  // The lines as given, blanks at their ends too; a hint comes last.
  WriteFd(2, TerminalSafe(internal::HoldHints(text)));
}

HeldHints::HeldHints() : state_(std::make_shared<State>()) {
  std::lock_guard lock(g_hints_mu);
  // The newest holder takes over the slot and remembers the one before, so with nested holders
  // hints collect in the innermost.
  outer_ = std::exchange(g_holder, state_);
}

HeldHints::~HeldHints() {
  // Has to come before the lock, since Say takes the same mutex.
  Say();
  std::lock_guard lock(g_hints_mu);
  // Restores the outer holder only if this one is still in the slot, so as not to displace another
  // put there since.
  if (g_holder == state_) g_holder = outer_;
}

// Takes the list out under the lock and writes after it, so a second call repeats nothing. WriteFd
// is used because the message printers would hold the hints again.
void HeldHints::Say() {
  std::vector<std::string> hints;
  {
    std::lock_guard lock(g_hints_mu);
    hints.swap(state_->hints);
  }
  for (const std::string& hint : hints)
    WriteFd(2, TerminalSafe(hint) + "\n");
}

HintsInline::HintsInline() {
  std::lock_guard lock(g_hints_mu);
  // An empty slot makes HoldHints leave hints where they stand in the text, for as long as this
  // object lives.
  outer_ = std::exchange(g_holder, nullptr);
}

HintsInline::~HintsInline() {
  std::lock_guard lock(g_hints_mu);
  if (!g_holder) g_holder = outer_;
}

// Does what Say does for whichever holder is current, without access to the object. The holder
// stays in place and goes on collecting; a hint already said may be held anew.
void SayHeldHints() {
  std::vector<std::string> hints;
  {
    std::lock_guard lock(g_hints_mu);
    if (g_holder) hints.swap(g_holder->hints);
  }
  for (const std::string& hint : hints)
    WriteFd(2, TerminalSafe(hint) + "\n");
}

namespace {

// Off a terminal the text passes unchanged. On one, colours and other text attributes stay and the
// remaining control sequences are removed.
std::string StylesOnly(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  return platform::term::StripControls(text, platform::term::KeepStyles::kSgr);
}

}  // namespace

void PrintStyledPlain(std::string_view text) {
  // A block the caller laid out keeps its blanks at line ends.
  WriteStdout(StylesOnly(text, internal::Flags().output));
}

void PrintStyledError(std::string_view text) {
  WriteFd(2, StylesOnly(text, internal::Flags().error));
}

void PrintSectionHeader(std::string_view title) {
  if (internal::QuietMode()) return;
  std::string rule;
  // Counts cells, not bytes: the rule character takes three bytes in UTF-8.
  for (int i = 0; i < 49; ++i)
    rule += "─";
  const std::string styled_rule = DimStyle.Render(rule);
  internal::WriteStderrW("\n");
  internal::WriteStderrW(styled_rule + "\n");
  internal::WriteStderrW(TitleStyle.Render(TerminalSafeLine(title)) + "\n");
  internal::WriteStderrW(styled_rule + "\n");
  internal::WriteStderrW("\n");
}

void PrintNextSteps(const std::vector<NextStep>& steps) {
  // Without steps the blank line and the heading are left out as well.
  if (internal::QuietMode() || steps.empty()) return;
  Println();
  PrintDim("Next:");
  for (const NextStep& step : steps) {
    // A command that holds a line feed goes on as it is, each line styled
    // alone so that no padding joins its words.
    std::string line = "  " + DimStyle.Render(TerminalSafeLine(step.Label)) + "  ";
    const std::string command = step.Command.Shown();
    for (size_t start = 0;;) {
      size_t nl = command.find('\n', start);
      // On the last piece nl is npos, the difference is larger than what remains, and substr stops
      // at the end. For "a\nb" the loop takes "a" with nl at 1, then "b" from 2.
      line += InfoStyle.Render(TerminalSafe(command.substr(start, nl - start)));
      if (nl == std::string_view::npos) break;
      line += '\n';
      start = nl + 1;
    }
    internal::WriteStderrW(line + "\n");
  }
}

void PrintDiff(std::string_view diff) {
  if (internal::QuietMode()) return;
  // Splits at line feeds and keeps empty pieces, so a diff that ends in a line feed is followed by
  // an empty line.
  size_t start = 0;
  for (;;) {
    size_t nl = diff.find('\n', start);
    std::string_view piece =
        diff.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // The first character alone decides, so file header lines such as "+++" and "---" are coloured
    // like changed lines.
    const Style& style = piece.starts_with("+")   ? DiffAddStyle
                         : piece.starts_with("-") ? DiffRemoveStyle
                                                  : DiffContextStyle;
    internal::WriteStderrW(style.Render(TerminalSafe(piece)) + "\n");
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

base::Status OpenBrowser(std::string_view address) {
  // The lowered and trimmed copy serves the test only; the opener gets the address as it was
  // given. The test is there because xdg-open also starts handlers for local files and other
  // schemes.
  const std::string lowered = base::text::ToLower(base::text::TrimSpace(address));
  if (!lowered.starts_with("http://") && !lowered.starts_with("https://")) {
    return base::Error("refusing to open non-HTTP URL: " + std::string(address));
  }
  BrowserOpener opener;
  {
    std::lock_guard lock(g_opener_mu);
    opener = g_opener;
  }
  // Called on a copy outside the lock, so an opener may take its time or call SetBrowserOpener. An
  // empty one means the system's own.
  if (opener) return opener(std::string(address));
  return SystemOpen(std::string(address));
}

void SetBrowserOpener(BrowserOpener opener) {
  std::lock_guard lock(g_opener_mu);
  g_opener = std::move(opener);
}

}  // namespace tamso::ui
