#include "platform/term/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tamso::platform::term {
namespace {

base::Error ErrnoError(const char* what, int err) {
  return base::Error(std::string(what) + ": " + std::strerror(err));
}

// Terminals whose settings this process changed. A terminal's settings are
// the process's own, so one table serves every thread: each change holds a
// slot of its own, taken and released under g_mu. The signal handler reads
// the slots without locking: a slot's settings are written before its state
// becomes active and are not touched while it is active.
struct Slot {
  std::atomic<bool> active{false};
  int fd = -1;
  termios saved{};
  termios applied{};
  // Written to screen_fd after the settings are put back (leave) and after
  // they are taken up again (enter): the full-screen state of the output.
  int screen_fd = -1;
  std::array<char, 48> leave{};
  size_t leave_len = 0;
  std::array<char, 48> enter{};
  size_t enter_len = 0;
};
constexpr int kSlots = 8;
std::array<Slot, kSlots> g_slots;
std::mutex g_mu;  // guards taking and releasing slots, and the handlers
int g_active_count = 0;

constexpr std::array<int, 5> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
std::array<struct sigaction, kSignals.size()> g_previous{};
bool g_at_exit_registered = false;

// Async-signal-safe: only write() and tcsetattr().
void WriteScreenBytes(int fd, const char* data, size_t len) {
  while (fd >= 0 && len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void RestoreSlot(Slot& slot) {
  WriteScreenBytes(slot.screen_fd, slot.leave.data(), slot.leave_len);
  tcsetattr(slot.fd, TCSANOW, &slot.saved);
}

void RestoreAll() {
  for (Slot& slot : g_slots) {
    if (slot.active.load(std::memory_order_acquire)) RestoreSlot(slot);
  }
}

void ReapplyAll() {
  for (Slot& slot : g_slots) {
    if (slot.active.load(std::memory_order_acquire)) {
      tcsetattr(slot.fd, TCSANOW, &slot.applied);
      WriteScreenBytes(slot.screen_fd, slot.enter.data(), slot.enter_len);
    }
  }
}

int SignalIndex(int sig) {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

void InstallHandler(int sig);

// Restores the terminals, hands the signal to the disposition that was there
// before (default: the process ends or stops here), and when the process goes
// on, takes the modes up again.
void OnSignal(int sig) {
  int saved_errno = errno;
  RestoreAll();
  int index = SignalIndex(sig);
  if (index >= 0) {
    sigaction(sig, &g_previous[index], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Still running: stopped and continued, ignored, or handled elsewhere.
    InstallHandler(sig);
    ReapplyAll();
  }
  errno = saved_errno;
}

void InstallHandler(int sig) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void InstallHandlersLocked() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, &g_previous[i]);
  }
  if (!g_at_exit_registered) {
    g_at_exit_registered = true;
    std::atexit(RestoreAll);
  }
}

void RemoveHandlersLocked() {
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &g_previous[i], nullptr);
}

// Takes a slot, applies the changed settings and returns the slot index.
struct ScreenBytes {
  int fd = -1;
  std::string_view enter;
  std::string_view leave;
};

base::Result<int> TakeSlot(int fd, void (*change)(termios&), ScreenBytes screen = {}) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return ErrnoError("tcgetattr", errno);
  termios applied = saved;
  change(applied);
  std::lock_guard lock(g_mu);
  int index = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_slots[i].active.load(std::memory_order_relaxed)) {
      index = i;
      break;
    }
  }
  if (index < 0) return base::Error("too many terminal mode changes in force");
  Slot& slot = g_slots[index];
  slot.fd = fd;
  slot.saved = saved;
  slot.applied = applied;
  slot.screen_fd = screen.fd;
  slot.enter_len = std::min(screen.enter.size(), slot.enter.size());
  std::copy_n(screen.enter.data(), slot.enter_len, slot.enter.data());
  slot.leave_len = std::min(screen.leave.size(), slot.leave.size());
  std::copy_n(screen.leave.data(), slot.leave_len, slot.leave.data());
  if (g_active_count++ == 0) InstallHandlersLocked();
  slot.active.store(true, std::memory_order_release);
  if (tcsetattr(fd, TCSANOW, &applied) != 0) {
    int err = errno;
    slot.active.store(false, std::memory_order_release);
    if (--g_active_count == 0) RemoveHandlersLocked();
    return ErrnoError("tcsetattr", err);
  }
  WriteScreenBytes(slot.screen_fd, slot.enter.data(), slot.enter_len);
  return index;
}

void MakeRaw(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void MakeNoEcho(termios& t) {
  t.c_lflag &= ~ECHO;
  t.c_lflag |= ICANON | ISIG;
  t.c_iflag |= ICRNL;
}

}  // namespace

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

std::optional<WindowSize> GetWindowSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

ModeGuard& ModeGuard::operator=(ModeGuard&& other) noexcept {
  if (this != &other) {
    Restore();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void ModeGuard::Restore() {
  if (slot_ < 0) return;
  std::lock_guard lock(g_mu);
  Slot& slot = g_slots[slot_];
  RestoreSlot(slot);
  slot.active.store(false, std::memory_order_release);
  if (--g_active_count == 0) RemoveHandlersLocked();
  slot_ = -1;
}

base::Result<ModeGuard> EnterRawMode(int fd) {
  int slot = TAMSO_TRY(TakeSlot(fd, MakeRaw));
  return ModeGuard(slot);
}

base::Result<ModeGuard> EnterFullScreen(int input_fd, int output_fd) {
  // Alternate screen, cursor hidden, bracketed paste; the cursor is shown again
  // after the alternate screen is left, which may restore its own state.
  constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
  constexpr std::string_view kLeave = "\x1b[?2004l\x1b[?1049l\x1b[?25h";
  int slot = TAMSO_TRY(TakeSlot(input_fd, MakeRaw, ScreenBytes{output_fd, kEnter, kLeave}));
  return ModeGuard(slot);
}

base::Result<ModeGuard> DisableEcho(int fd) {
  int slot = TAMSO_TRY(TakeSlot(fd, MakeNoEcho));
  return ModeGuard(slot);
}

const base::Error& ErrEndOfInput() {
  static const base::Error err("EOF");
  return err;
}

base::Result<std::string> ReadPassword(int fd, std::string_view prompt) {
  ModeGuard guard = TAMSO_TRY(DisableEcho(fd));
  while (!prompt.empty()) {
    ssize_t n = write(2, prompt.data(), prompt.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    prompt.remove_prefix(static_cast<size_t>(n));
  }
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", errno);
    }
    if (n == 0) {
      if (line.empty()) return ErrEndOfInput();
      return line;
    }
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace tamso::platform::term
