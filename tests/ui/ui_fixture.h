// What the output kit's tests share: the bytes written to standard output and
// standard error, the lines the observer saw, a fixed colour profile, and the
// process-wide switches put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/term/style.h"
#include "ui/output.h"
#include "ui/testing.h"

namespace tamso::ui {

// Sends fd to a temporary file until Take() (or destruction) puts it back.
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd), file_(tmpfile()) {
    fflush(nullptr);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~FdCapture() {
    Take();
    fclose(file_);
  }
  std::string Take() {
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
    std::string out;
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
      out.append(buf, n);
    return out;
  }

 private:
  int fd_;
  FILE* file_;
  int saved_ = -1;
};

// Standard input from a pipe holding `input` (closed after it).
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0) return;
    (void)!write(fds[1], input.data(), input.size());
    close(fds[1]);
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  ~StdinFrom() {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

struct Observed {
  std::string level, message;
  bool operator==(const Observed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Observed& o) {
  return os << o.level << ":" << o.message;
}

class UiTest : public ::testing::Test {
 protected:
  UiTest() : flags_(internal::TerminalFlags{}) {
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
    SetQuietMode(false);
    SetDebugMode(false);
    SetOutputObserver([this](std::string_view level, std::string_view message) {
      std::lock_guard lock(mu_);
      observed_.push_back({std::string(level), std::string(message)});
    });
  }
  ~UiTest() override {
    SetOutputObserver(nullptr);
    SetQuietMode(false);
    SetDebugMode(false);
    SetRawMode(false);
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  }

  std::vector<Observed> TakeObserved() {
    std::lock_guard lock(mu_);
    return std::exchange(observed_, {});
  }

  // What fn wrote to standard error and standard output.
  template <class Fn>
  std::pair<std::string, std::string> Capture(Fn&& fn) {
    FdCapture err(2), out(1);
    fn();
    std::string o = out.Take();
    return {err.Take(), o};
  }
  template <class Fn>
  std::string Stderr(Fn&& fn) {
    return Capture(std::forward<Fn>(fn)).first;
  }

 private:
  testing::ScopedTerminalFlags flags_;
  std::mutex mu_;
  std::vector<Observed> observed_;
};

// Styled text as the true-colour profile writes it.
inline std::string S(std::string_view sgr, std::string_view text) {
  return "\x1b[" + std::string(sgr) + "m" + std::string(text) + "\x1b[0m";
}
inline constexpr std::string_view kSuccess = "1;38;2;34;197;94";
inline constexpr std::string_view kError = "1;38;2;239;68;68";
inline constexpr std::string_view kWarning = "38;2;245;158;11";
inline constexpr std::string_view kDim = "38;2;156;163;175";
inline constexpr std::string_view kTitle = "1;38;2;157;97;255";
inline constexpr std::string_view kLink = "4;38;2;157;97;255";
inline constexpr std::string_view kAccent = "38;2;157;97;255";
inline constexpr std::string_view kGreen = "38;2;34;197;94";
inline constexpr std::string_view kRed = "38;2;239;68;68";
inline constexpr std::string_view kTeal = "38;2;20;184;166";
inline constexpr std::string_view kTableHeader = "1;38;2;156;163;175";

}  // namespace tamso::ui
