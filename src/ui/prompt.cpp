/*
 * Asks questions on the terminal and turns the replies into values or errors. The public question
 * functions go through Ask, which refuses with an UnansweredQuestion error when WhyNoQuestion
 * finds a reason, before anything is drawn or read. Text and yes/no questions then read a line
 * through one shared buffered reader, secrets go through the terminal library, and selections run
 * a model in a terminal program and read the outcome from that model afterwards. If input ends
 * before a text or secret reply, that becomes an UnansweredQuestion error too.
 */
#include "ui/prompt.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/term/runtime.h"
#include "platform/term/terminal.h"
#include "ui/internal.h"
#include "ui/output.h"
#include "ui/select_model.h"
#include "ui/terminal_text.h"

namespace tamso::ui {

namespace term = platform::term;

namespace {

// A buffered reader over the standard-input file it was made for.
class StdinReader {
 public:
  // The device and inode pair identifies the file behind descriptor 0, which can be replaced while
  // its number stays the same.
  StdinReader(dev_t dev, ino_t ino) : dev_(dev), ino_(ino) {}

  bool MadeFor(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }

  // The next line with its line feed; "EOF" when the input ends first (the
  // partial line is dropped).
  base::Result<std::string> ReadLine() {
    std::string line;
    for (;;) {
      // Unread bytes are those from pos_ up to len_, and only an empty range triggers a new read.
      // If one read brings "yes\nno\n", the first call returns "yes\n" and leaves pos_ at 4; the
      // second returns "no\n" without reading.
      if (pos_ == len_) {
        ssize_t n = read(0, buffer_, sizeof buffer_);
        if (n < 0) {
          // A signal that interrupts the read is no failure; the loop simply tries again, with the
          // part of the line gathered so far intact.
          if (errno == EINTR) continue;
          return base::Error(std::string("read: ") + std::strerror(errno));
        }
        if (n == 0) return ErrEndOfInput();
        pos_ = 0;
        len_ = static_cast<size_t>(n);
      }
      const char* start = buffer_ + pos_;
      const void* nl = std::memchr(start, '\n', len_ - pos_);
      if (nl) {
        size_t count = static_cast<const char*>(nl) - start + 1;
        line.append(start, count);
        pos_ += count;
        return line;
      }
      // No line feed yet: keep this piece and refill, so a line may be longer than the buffer.
      line.append(start, len_ - pos_);
      pos_ = len_;
    }
  }

 private:
  dev_t dev_;
  ino_t ino_;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Guards the pointer g_reader, not the reading itself, which happens after the lock is released.
std::mutex g_reader_mu;
std::shared_ptr<StdinReader> g_reader;

// One reader is shared across questions because a read may take in more than one line, and a fresh
// reader per question would lose the rest. When descriptor 0 refers to another file, a new reader
// takes over and the old buffer is not carried along; callers still holding the old one keep it
// alive.
std::shared_ptr<StdinReader> SharedReader() {
  struct stat st {};
  // A failed fstat leaves device and inode at zero, so repeated failures still find the same
  // reader.
  if (fstat(0, &st) != 0) st = {};
  std::lock_guard lock(g_reader_mu);
  if (!g_reader || !g_reader->MadeFor(st.st_dev, st.st_ino)) {
    g_reader = std::make_shared<StdinReader>(st.st_dev, st.st_ino);
  }
  return g_reader;
}

// Picks standard error only when standard output is not a terminal and standard error is, so a
// selection stays visible while the output is piped.
int SelectOutputFd() {
  internal::TerminalFlags f = internal::Flags();
  return !f.output && f.error ? 2 : 1;
}

base::Error Unanswered(std::string_view question, std::string why, std::string_view otherwise) {
  return base::Error::Of(
      UnansweredQuestion{std::string(question), std::move(why), std::string(otherwise)});
}

// A read that ended before an answer: the question's line ends (a terminal
// echoes no line feed for ctrl+d), and the error says how to answer otherwise.
template <class T>
base::Result<T> EndedBeforeAnAnswer(base::Result<T> got, std::string_view question,
                                    std::string_view otherwise, bool line_open) {
  // Successes and other errors pass through untouched. Only the end of input is reworded, with the
  // original error kept as the cause.
  if (got.ok() || !base::Is(got.error(), ErrEndOfInput())) return got;
  if (line_open) internal::WriteStderrFile("\n");
  return base::Error::Of(
      UnansweredQuestion{std::string(question), "the input ended", std::string(otherwise)},
      got.error());
}

// The one way to a question: refused at once where nobody can answer it,
// otherwise asked by `ask`.
template <class F>
auto Ask(std::string_view question, std::string_view otherwise, F ask) -> decltype(ask()) {
  // `ask` runs before this function returns, so callers may capture their arguments by reference.
  // Its result type must also be constructible from an error, for the refusal.
  if (std::optional<std::string> why = WhyNoQuestion()) {
    return Unanswered(question, std::move(*why), otherwise);
  }
  return ask();
}

// Writes `shown` (the question and its choices) and reads the answer's line.
base::Result<std::string> ReadAnswer(std::string_view question, std::string_view shown,
                                     std::string_view otherwise) {
  // No line feed is written after the question, so the cursor waits beside it; that is why the
  // line counts as open if the input ends.
  internal::WriteStderrFile(InfoStyle.Render(TerminalSafe(shown)) + " ");
  base::Result<std::string> line = SharedReader()->ReadLine();
  if (!line.ok()) return EndedBeforeAnAnswer(std::move(line), question, otherwise, true);
  return base::text::Trimmed(*line);
}

base::Result<int> RunSelectTea(std::string_view message, const std::vector<std::string>& options,
                               const std::vector<std::string>& descriptions, int cursor) {
  internal::SelectModel model(std::string(message), options, descriptions, cursor);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  term::ProgramOptions program_options;
  program_options.input_fd = 0;
  program_options.output_fd = SelectOutputFd();
  term::Program program(model, std::move(program_options));
  base::Status run = program.Run();
  if (!run.ok()) return base::Error::Wrap("interactive select failed", run.error());
  // The model is read only once Run has returned. Interruption and cancelling come before the
  // index check, so that neither is reported as an invalid selection.
  if (model.interrupted()) {
    // Hands the interrupt on as a real signal, so the process's usual SIGINT handling applies. The
    // return below matters when a handler lets execution continue.
    std::raise(SIGINT);
    return ErrQuestionInterrupted();
  }
  if (model.cancelled()) return ErrSelectionCancelled();
  // Callers use the result to index their options, so an index outside 0 to size - 1 must not get
  // past here.
  if (model.selected() < 0 || model.selected() >= static_cast<int>(options.size())) {
    return base::Error("interactive select failed: invalid selection");
  }
  return model.selected();
}

}  // namespace

std::string UnansweredQuestion::Text() const {
  return fmt::format("no answer to {} ({}): {}", base::Quote(question), why, otherwise);
}

const base::Error& ErrEndOfInput() {
  return term::ErrEndOfInput();
}

const base::Error& ErrSelectionCancelled() {
  // A function-local static is built once, on first use, and the reference stays valid for callers
  // to keep or compare against.
  static const base::Error err("selection cancelled");
  return err;
}

const base::Error& ErrQuestionInterrupted() {
  static const base::Error err("interrupted");
  return err;
}

std::optional<std::string> WhyNoQuestion() {
  const internal::TerminalFlags f = internal::Flags();
  if (!f.input) return "standard input is not a terminal";
  if (!f.error) return "standard error is not a terminal";
  const char* ci = std::getenv("CI");
  // Any value with something other than blanks counts, so CI=false and CI=0 also refuse questions,
  // while an empty or blank CI does not.
  if (ci != nullptr && !base::text::TrimSpace(ci).empty()) return "CI is set";
  return std::nullopt;
}

bool CanAsk() {
  return !WhyNoQuestion().has_value();
}

base::Result<std::string> Prompt(std::string_view message, std::string_view otherwise) {
  return Ask(message, otherwise, [&] { return ReadAnswer(message, message, otherwise); });
}

base::Result<std::string> PromptSecret(std::string_view message, std::string_view otherwise) {
  return Ask(message, otherwise, [&]() -> base::Result<std::string> {
    base::Result<std::string> secret =
        term::ReadPassword(0, InfoStyle.Render(TerminalSafe(message)) + " ");
    // Written whether or not the read succeeded, so later output starts on a new row; the call
    // below passes false to avoid a second line feed.
    internal::WriteStderrFile("\n");
    if (!secret.ok()) return EndedBeforeAnAnswer(std::move(secret), message, otherwise, false);
    std::string value = std::move(secret).value();
    // Drops just one line ending, "\n" or "\r\n", in that order: "pass \r\n" becomes "pass ".
    // Other blanks stay, as they may belong to the secret.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
  });
}

base::Result<bool> PromptConfirm(std::string_view message, bool default_yes,
                                 std::string_view otherwise) {
  return Ask(message, otherwise, [&]() -> base::Result<bool> {
    std::string answer = TAMSO_TRY(ReadAnswer(
        message, fmt::format("{} {}", message, default_yes ? "[Y/n]" : "[y/N]"), otherwise));
    const std::string lowered = base::text::ToLower(base::text::TrimSpace(answer));
    // Only an empty reply takes the default. "Y" and "yes" are true, and anything else, such as
    // "sure", is false even when default_yes is set.
    if (lowered.empty()) return default_yes;
    return lowered == "y" || lowered == "yes";
  });
}

base::Result<int> PromptSelect(std::string_view message, const std::vector<std::string>& options,
                               std::string_view otherwise) {
  return Ask(message, otherwise, [&] { return RunSelectTea(message, options, {}, 0); });
}

base::Result<Selection> Select(std::string_view message, const std::vector<SelectOption>& options,
                               int default_index, std::string_view otherwise) {
  // Checked ahead of Ask, so an empty list gives this error even where no question could be asked.
  if (options.empty()) return base::Error("no options provided");
  return Ask(message, otherwise, [&]() -> base::Result<Selection> {
    // An out-of-range default falls back to the first entry: with 3 options, 2 stays 2, while 3
    // and -1 become 0.
    const int start =
        default_index < 0 || default_index >= static_cast<int>(options.size()) ? 0 : default_index;
    // Both lists are filled in step with `options`, so the index that comes back fits all three.
    std::vector<std::string> labels, descriptions;
    for (const SelectOption& o : options) {
      labels.push_back(o.Label);
      descriptions.push_back(o.Description);
    }
    const int index = TAMSO_TRY(RunSelectTea(message, labels, descriptions, start));
    return Selection{index, options[static_cast<size_t>(index)].Value};
  });
}

base::Result<std::vector<std::string>> MultiSelect(std::string_view message,
                                                   const std::vector<SelectOption>& options,
                                                   const std::vector<std::string>& initial_values,
                                                   std::string_view otherwise) {
  if (options.empty()) return base::Error("no options provided");
  return Ask(message, otherwise, [&]() -> base::Result<std::vector<std::string>> {
    internal::MultiSelectModel model(std::string(message), options, initial_values);
    term::ProgramOptions program_options;
    program_options.input_fd = 0;
    // Standard error is known to be a terminal here, since Ask refuses otherwise; standard output
    // stays free for the program's results.
    program_options.output_fd = 2;
    term::Program program(model, std::move(program_options));
    base::Status run = program.Run();
    if (!run.ok()) return base::Error::Wrap("interactive selection failed", run.error());
    if (model.interrupted()) {
      std::raise(SIGINT);
      return ErrQuestionInterrupted();
    }
    if (model.cancelled()) return ErrSelectionCancelled();
    return model.SelectedValues();
  });
}

}  // namespace tamso::ui
