// Terminal services: is-a-terminal tests, window size, raw key mode and
// no-echo input, each mode change undone on every way out of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::platform::term {

// True when fd refers to a terminal.
bool IsTerminal(int fd);

struct WindowSize {
  int width = 0;   // columns
  int height = 0;  // rows
};
// The size of the terminal on fd, or nothing when fd is not a terminal.
std::optional<WindowSize> GetWindowSize(int fd);

// A terminal mode change in force. Destroying the guard (or calling Restore)
// puts back the settings the terminal had before. The settings are also put
// back when the process ends by exit() or by SIGINT, SIGTERM, SIGHUP or
// SIGQUIT (restored, then the signal is raised again with the disposition it
// had before), and while the process is stopped by SIGTSTP (the mode is taken
// up again on continue).
class ModeGuard {
 public:
  ModeGuard() = default;
  ModeGuard(ModeGuard&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  ModeGuard& operator=(ModeGuard&& other) noexcept;
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;
  ~ModeGuard() { Restore(); }

  // Puts the previous settings back; harmless when already restored.
  void Restore();
  bool active() const { return slot_ >= 0; }

 private:
  friend base::Result<ModeGuard> EnterRawMode(int fd);
  friend base::Result<ModeGuard> DisableEcho(int fd);
  friend base::Result<ModeGuard> EnterFullScreen(int input_fd, int output_fd);
  explicit ModeGuard(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// Raw key mode: no echo, no line editing, no signal keys (ctrl+c arrives as
// the byte 0x03), no input or output translation; reads return each byte.
base::Result<ModeGuard> EnterRawMode(int fd);

// Raw key mode on input_fd, and on output_fd the alternate screen with the
// cursor hidden and bracketed paste on. Restoring (also on exit() and on the
// signals above) leaves the alternate screen and shows the cursor before the
// settings are put back; a stop by SIGTSTP does the same, and continuing
// takes the full screen up again.
base::Result<ModeGuard> EnterFullScreen(int input_fd, int output_fd);

// Echo off, everything else as in cooked mode (lines, signal keys).
base::Result<ModeGuard> DisableEcho(int fd);

// Reads one line from the terminal fd without echo. The prompt, when given,
// is written to standard error only once echo is off, so a line typed as soon
// as it shows is never echoed. The line feed that ends the line is not part of
// the result; end of input after some text returns that text, end of input
// before any text fails with ErrEndOfInput().
base::Result<std::string> ReadPassword(int fd, std::string_view prompt = {});

// "EOF": the input ended before a line (test with base::Is).
const base::Error& ErrEndOfInput();

}  // namespace tamso::platform::term
