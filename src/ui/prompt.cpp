#include "ui/prompt.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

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
  StdinReader(dev_t dev, ino_t ino) : dev_(dev), ino_(ino) {}

  bool MadeFor(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }

  // The next line with its line feed; "EOF" when the input ends first (the
  // partial line is dropped).
  base::Result<std::string> ReadLine() {
    std::string line;
    for (;;) {
      if (pos_ == len_) {
        ssize_t n = read(0, buffer_, sizeof buffer_);
        if (n < 0) {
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

std::mutex g_reader_mu;
std::shared_ptr<StdinReader> g_reader;

std::shared_ptr<StdinReader> SharedReader() {
  struct stat st {};
  if (fstat(0, &st) != 0) st = {};
  std::lock_guard lock(g_reader_mu);
  if (!g_reader || !g_reader->MadeFor(st.st_dev, st.st_ino)) {
    g_reader = std::make_shared<StdinReader>(st.st_dev, st.st_ino);
  }
  return g_reader;
}

int SelectOutputFd() {
  internal::TerminalFlags f = internal::Flags();
  return !f.output && f.error ? 2 : 1;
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
  if (model.cancelled()) return base::Error("selection cancelled");
  if (model.selected() < 0 || model.selected() >= static_cast<int>(options.size())) {
    return base::Error("interactive select failed: invalid selection");
  }
  return model.selected();
}

// The leading decimal integer of s, if any.
std::optional<long> LeadingInteger(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  size_t digits_start = i;
  long n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (n < 1000000000) n = n * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits_start) return std::nullopt;
  return negative ? -n : n;
}

// The numbered list answered by number. With a default, an empty answer
// chooses it and descriptions are shown.
base::Result<int> NumberedFallback(std::string_view message, const std::vector<std::string>& labels,
                                   const std::vector<std::string>& descriptions,
                                   std::optional<int> default_index) {
  std::string listing = InfoStyle.Render(TerminalSafe(message)) + "\n";
  for (size_t i = 0; i < labels.size(); ++i) {
    listing += internal::OptionRow(static_cast<int>(i), TerminalSafeLine(labels[i]),
                                   default_index && static_cast<int>(i) == *default_index);
    if (default_index && i < descriptions.size() && !descriptions[i].empty()) {
      listing += "      " + DimStyle.Render(TerminalSafeLine(descriptions[i])) + "\n";
    }
  }
  internal::WriteStderrFile(listing);
  const std::string question = default_index
                                   ? fmt::format("Select option [{}]:", *default_index + 1)
                                   : std::string("Select option:");
  const long count = static_cast<long>(labels.size());
  for (;;) {
    std::string answer = TAMSO_TRY(Prompt(question));
    if (default_index && answer.empty()) return *default_index;
    if (auto n = LeadingInteger(answer); n && *n >= 1 && *n <= count) {
      return static_cast<int>(*n - 1);
    }
    PrintWarning("Please enter a number between 1 and {}", count);
  }
}

}  // namespace

const base::Error& ErrEndOfInput() {
  return term::ErrEndOfInput();
}

const base::Error& ErrSelectionCancelled() {
  static const base::Error err("selection cancelled");
  return err;
}

base::Result<std::string> Prompt(std::string_view message) {
  internal::WriteStderrFile(InfoStyle.Render(TerminalSafe(message)) + " ");
  std::string line = TAMSO_TRY(SharedReader()->ReadLine());
  return base::text::Trimmed(line);
}

base::Result<std::string> PromptSecret(std::string_view message) {
  if (!term::IsTerminal(0)) return base::Error("secret prompt requires an interactive terminal");
  base::Result<std::string> secret =
      term::ReadPassword(0, InfoStyle.Render(TerminalSafe(message)) + " ");
  internal::WriteStderrFile("\n");
  if (!secret.ok()) return std::move(secret).error();
  std::string value = std::move(secret).value();
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

base::Result<bool> PromptConfirm(std::string_view message, bool default_yes) {
  std::string answer =
      TAMSO_TRY(Prompt(fmt::format("{} {}", message, default_yes ? "[Y/n]" : "[y/N]")));
  const std::string lowered = base::text::ToLower(base::text::TrimSpace(answer));
  if (lowered.empty()) return default_yes;
  return lowered == "y" || lowered == "yes";
}

bool Confirm(std::string_view message) {
  return PromptConfirm(message, true).value_or(false);
}

base::Result<int> PromptSelect(std::string_view message, const std::vector<std::string>& options) {
  if (IsInteractive()) return RunSelectTea(message, options, {}, 0);
  return NumberedFallback(message, options, {}, std::nullopt);
}

base::Result<Selection> Select(std::string_view message, const std::vector<SelectOption>& options,
                               int default_index) {
  if (options.empty()) return base::Error("no options provided");
  if (default_index < 0 || default_index >= static_cast<int>(options.size())) default_index = 0;
  std::vector<std::string> labels, descriptions;
  for (const SelectOption& o : options) {
    labels.push_back(o.Label);
    descriptions.push_back(o.Description);
  }
  int index = 0;
  if (IsInteractive()) {
    index = TAMSO_TRY(RunSelectTea(message, labels, descriptions, default_index));
  } else {
    index = TAMSO_TRY(NumberedFallback(message, labels, descriptions, default_index));
  }
  return Selection{index, options[static_cast<size_t>(index)].Value};
}

base::Result<std::vector<std::string>> MultiSelect(std::string_view message,
                                                   const std::vector<SelectOption>& options,
                                                   const std::vector<std::string>& initial_values) {
  if (!IsInteractive()) return base::Error("selection requires an interactive terminal");
  if (options.empty()) return base::Error("no options provided");
  internal::MultiSelectModel model(std::string(message), options, initial_values);
  term::ProgramOptions program_options;
  program_options.input_fd = 0;
  program_options.output_fd = 2;
  term::Program program(model, std::move(program_options));
  base::Status run = program.Run();
  if (!run.ok()) return base::Error::Wrap("interactive selection failed", run.error());
  if (model.cancelled()) return ErrSelectionCancelled();
  return model.SelectedValues();
}

}  // namespace tamso::ui
