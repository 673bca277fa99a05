/*
 * Runs the inline renderer and whole programs on pipes and on a pseudo-terminal, and compares the
 * exact bytes drawn and the messages the model got. Run occupies the test's own thread until the
 * model returns Quit or the input ends; where timing matters, a second thread types or sends
 * meanwhile. CounterModel records what Update receives. Its plain fields are read after Run has
 * returned, while the key list and the size counter are guarded so that another thread can wait on
 * them.
 */
#include "platform/term/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "platform/term/pty_session.h"
#include "platform/term/renderer.h"

namespace tamso::platform::term {
namespace {

using namespace std::chrono_literals;

// Owns both ends of a pipe. An end that is not open is -1, and CloseWrite sets that value, so a
// test may close the write end early without the destructor closing the same number again.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    CloseWrite();
    if (read_ >= 0) close(read_);
  }
  int read_fd() const { return read_; }
  int write_fd() const { return write_; }
  void Write(std::string_view s) { (void)!write(write_, s.data(), s.size()); }
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }
  std::string ReadAvailable() {
    std::string out;
    for (;;) {
      // A zero timeout returns at once when nothing is waiting. A plain read would block here,
      // because the write end is still open in this process.
      pollfd p{read_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return out;
      char buf[4096];
      ssize_t n = read(read_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int read_ = -1, write_ = -1;
};

TEST(InlineRendererTest, RedrawsInPlaceAndClearsWhatIsLeft) {
  Pipe out;
  auto r = NewInlineRenderer(out.write_fd());
  r->Start();
  EXPECT_EQ(out.ReadAvailable(), "\x1b[?25l");
  r->Render("one\ntwo\nthree");
  EXPECT_EQ(out.ReadAvailable(), "\rone\x1b[K\r\ntwo\x1b[K\r\nthree\x1b[K\x1b[J");
  r->Render("one\ntwo\nthree");
  EXPECT_EQ(out.ReadAvailable(), "");  // unchanged views are not drawn again
  r->Render("1\n2");
  // The cursor rests on the last line drawn, so redrawing a three-line view goes up two. The final
  // erase-below removes what is left of "three".
  EXPECT_EQ(out.ReadAvailable(), "\r\x1b[2A1\x1b[K\r\n2\x1b[K\x1b[J");
  // Resize draws the last view again by itself, with no Render call: two lines, so one up.
  r->Resize(3, 10);  // lines are cut to the width
  EXPECT_EQ(out.ReadAvailable(), "\r\x1b[1A1\x1b[K\r\n2\x1b[K\x1b[J");
  r->Render("abcdef");
  EXPECT_EQ(out.ReadAvailable(), "\r\x1b[1Aabc\x1b[K\x1b[J");
  r->Stop("");
  // An empty final view erases the block and shows the cursor again. The last view had one line,
  // so there is no move up.
  EXPECT_EQ(out.ReadAvailable(), "\r\x1b[J\x1b[?25h");
}

TEST(InlineRendererTest, LeavesTheCursorBelowANonEmptyFinalView) {
  Pipe out;
  auto r = NewInlineRenderer(out.write_fd());
  r->Start();
  r->Render("a");
  r->Stop("done");
  // A final view with text ends in a line break, so that what is printed next starts on a line of
  // its own.
  EXPECT_EQ(out.ReadAvailable(), "\x1b[?25l\ra\x1b[K\x1b[J\rdone\x1b[K\x1b[J\r\n\x1b[?25h");
}

struct DataMsg {
  int value;
};
struct TickDoneMsg {};

// Counts j and k, quits on q; records everything it is given.
class CounterModel : public Model {
 public:
  Cmd Init() override { return init_; }
  Cmd Update(const Msg& msg) override {
    if (auto* key = std::any_cast<KeyMsg>(&msg)) {
      {
        // The typing thread watches `keys`, so each access during the run needs the lock. The
        // inner block releases it before waiters are woken.
        std::lock_guard lock(keys_mu);
        keys.push_back(key->key.String());
      }
      keys_cv.notify_all();
      if (key->key.String() == "j") ++count;
      if (key->key.String() == "k") --count;
      if (key->key.String() == "q") return Quit();
    } else if (auto* data = std::any_cast<DataMsg>(&msg)) {
      data_values.push_back(data->value);
      // The value 1 starts a tick, and the tick's message quits. A test that sends it ends only if
      // both commands and ticks find their way back to Update.
      if (data->value == 1) {
        return Tick(10ms, [] { return Msg(TickDoneMsg{}); });
      }
      // Quits at the n-th value. The default of -1 never equals a size, so by default the values
      // do not end the program this way.
      if (static_cast<int>(data_values.size()) == quit_after_data) return Quit();
    } else if (std::any_cast<TickDoneMsg>(&msg)) {
      ticked = true;
      return Quit();
    } else if (auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
      sizes.push_back(size->width);
      // Counted after the width is stored, so a thread that sees the new count knows the size has
      // been taken in.
      size_updates.fetch_add(1);
    }
    return nullptr;
  }
  std::string View() const override { return "count: " + std::to_string(count); }

  // Waits until the model has taken n keys.
  bool WaitForKeys(size_t n) {
    // n is the total since the start, not the number of new keys. Gives up with false after 60
    // seconds instead of hanging.
    std::unique_lock lock(keys_mu);
    return keys_cv.wait_for(lock, 60s, [&] { return keys.size() >= n; });
  }

  Cmd init_;
  int quit_after_data = -1;
  int count = 0;
  bool ticked = false;
  std::mutex keys_mu;
  std::condition_variable keys_cv;
  std::vector<std::string> keys;
  std::vector<int> data_values;
  std::atomic<int> size_updates{0};
  std::vector<int> sizes;
};

// A program that reads its keys from in and draws on out.
ProgramOptions onPipes(const Pipe& in, const Pipe& out) {
  // Just the descriptor numbers are passed on, so both pipes must outlive the program.
  ProgramOptions options;
  options.input_fd = in.read_fd();
  options.output_fd = out.write_fd();
  return options;
}

// A program that reads no keys and draws on out.
ProgramOptions drawingOnly(const Pipe& out) {
  ProgramOptions options;
  // With no input there is neither a quit key nor an end of input, so the model has to end the
  // program itself.
  options.read_input = false;
  options.output_fd = out.write_fd();
  return options;
}

TEST(ProgramTest, KeysUpdateTheModelAndTheViewIsDrawn) {
  Pipe in, out;
  CounterModel model;
  Program program(model, onPipes(in, out));
  // Written before Run starts, so the bytes wait in the pipe. The up key is recorded but not
  // counted: j, j and j give 3.
  in.Write("jj\x1b[Ajq");
  ASSERT_TRUE(program.Run().ok());
  EXPECT_EQ(model.count, 3);
  EXPECT_EQ(model.keys, (std::vector<std::string>{"j", "j", "up", "j", "q"}));
  EXPECT_EQ(model.sizes, (std::vector<int>{0}));  // not a terminal: size unknown
  const std::string drawn = out.ReadAvailable();
  EXPECT_TRUE(drawn.starts_with("\x1b[?25l\rcount: 0\x1b[K\x1b[J")) << drawn;
  EXPECT_NE(drawn.find("count: 2"), std::string::npos);
  EXPECT_TRUE(drawn.ends_with("\rcount: 3\x1b[K\x1b[J\r\n\x1b[?25h")) << drawn;
}

TEST(ProgramTest, CommandsAndTicksComeBackAsMessages) {
  CounterModel model;
  model.init_ = [](const base::Context&) -> Msg { return DataMsg{1}; };
  Pipe out;
  Program program(model, drawingOnly(out));
  ASSERT_TRUE(program.Run().ok());
  EXPECT_EQ(model.data_values, (std::vector<int>{1}));
  EXPECT_TRUE(model.ticked);
}

TEST(ProgramTest, BatchRunsEveryCommandAndSendWorksFromOtherThreads) {
  CounterModel model;
  model.quit_after_data = 4;
  model.init_ = Batch({
      [](const base::Context&) -> Msg { return DataMsg{10}; },
      [](const base::Context&) -> Msg { return DataMsg{20}; },
      [](const base::Context&) -> Msg { return Msg(); },  // nothing comes back
  });
  Pipe out;
  Program program(model, drawingOnly(out));
  // Send may be called before Run has started, and these messages must not be lost: the model
  // quits only at the fourth value, two from the batch and two from here.
  std::thread sender([&] {
    program.Send(DataMsg{30});
    program.Send(DataMsg{40});
  });
  ASSERT_TRUE(program.Run().ok());
  sender.join();
  std::vector<int> values = model.data_values;
  // The commands and the sender run at the same time, so the order of arrival is open.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{10, 20, 30, 40}));
}

TEST(ProgramTest, CommandsSeeTheirContextEndWhenTheProgramStops) {
  CounterModel model;
  std::atomic<bool> saw_end{false};
  model.init_ = Batch({
      [&saw_end](const base::Context& ctx) -> Msg {
        (void)base::Sleep(ctx, std::chrono::seconds(30));
        saw_end = ctx.Done();
        return Msg();
      },
      Quit(),
  });
  Pipe out;
  Program program(model, drawingOnly(out));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.Run().ok());
  // Far below the 30 seconds asked for: stopping the program must cut the sleep short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The flag is already set when Run returns, so Run waits for a running command to finish.
  EXPECT_TRUE(saw_end);
}

TEST(ProgramTest, ALoneEscapeIsTheEscapeKeyOnceItsWaitRunsOutOnTheClock) {
  Pipe in, out;
  CounterModel model;
  base::FakeClock clock;
  ProgramOptions options = onPipes(in, out);
  options.clock = &clock;
  Program program(model, std::move(options));
  std::thread typist([&] {
    in.Write("\x1b");
    // The clock may move only once the program is waiting on it; an earlier Advance would pass
    // before the wait began and not count towards it.
    clock.WaitForSleepers(1);  // the ESC waits for the rest of a sequence
    // One millisecond short of the timeout, so the ESC is still held and "[B" completes it to a
    // down key.
    clock.Advance(kEscapeTimeout - 1ms);
    in.Write("[B");  // in time: one key with the ESC
    EXPECT_TRUE(model.WaitForKeys(1));
    in.Write("\x1b");
    clock.WaitForSleepers(1);
    // Now the whole timeout passes with nothing following, and the ESC becomes a key by itself.
    clock.Advance(kEscapeTimeout);
    EXPECT_TRUE(model.WaitForKeys(2));
    in.Write("\x1b[B\x1bOAq");
  });
  ASSERT_TRUE(program.Run().ok());
  typist.join();
  EXPECT_EQ(model.keys, (std::vector<std::string>{"down", "esc", "down", "up", "q"}));
}

TEST(ProgramTest, WithoutAClockALoneEscapeWaitsItsTimeoutInRealTime) {
  Pipe in, out;
  CounterModel model;
  Program program(model, onPipes(in, out));
  std::chrono::steady_clock::duration waited{};
  std::thread typist([&] {
    // The time starts before the write, so a slow machine can only lengthen the measured wait, and
    // the lower bound still holds.
    const auto start = std::chrono::steady_clock::now();
    in.Write("\x1b");
    EXPECT_TRUE(model.WaitForKeys(1));
    waited = std::chrono::steady_clock::now() - start;
    in.Write("q");
  });
  ASSERT_TRUE(program.Run().ok());
  typist.join();
  EXPECT_EQ(model.keys, (std::vector<std::string>{"esc", "q"}));
  EXPECT_GE(waited, kEscapeTimeout);
}

TEST(ProgramTest, EndOfInputEndsTheProgramWithAnError) {
  Pipe in, out;
  CounterModel model;
  Program program(model, onPipes(in, out));
  in.Write("j");
  in.CloseWrite();
  base::Status status = program.Run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "end of input");
  // The "j" written before the pipe was closed is still delivered ahead of the error.
  EXPECT_EQ(model.count, 1);
}

TEST(ProgramTest, HoldsATerminalInRawModeWhileRunning) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  CounterModel model;
  ProgramOptions options;
  options.input_fd = pty.slave();
  options.output_fd = pty.slave();
  Program program(model, std::move(options));
  std::atomic<bool> raw_seen{false};
  std::thread typist([&] {
    // Resize only once the program has read its first size, so that it
    // cannot read the new one first on a loaded machine.
    for (int i = 0; i < 5000 && !(raw_seen && model.size_updates.load() >= 1); ++i) {
      // Canonical mode off is the sign that the program has switched the terminal to raw mode.
      if (!(pty.Settings().c_lflag & ICANON)) raw_seen = true;
      std::this_thread::sleep_for(2ms);
    }
    // A resize: new size on the terminal, then the signal the kernel would
    // send to the terminal's foreground group.
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ioctl(pty.master(), TIOCSWINSZ, &ws);
    // The pseudo-terminal is not this process's controlling terminal, so setting its size sends no
    // signal here.
    raise(SIGWINCH);
    // Type only once the resize has reached the model, so that a loaded
    // machine cannot reorder the quit key before it.
    for (int i = 0; i < 5000 && model.size_updates.load() < 2; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    pty.Type("\x03q");  // ctrl+c is a key in raw mode, not a signal
  });
  ASSERT_TRUE(program.Run().ok());
  typist.join();
  EXPECT_TRUE(raw_seen);
  EXPECT_EQ(model.keys, (std::vector<std::string>{"ctrl+c", "q"}));
  // 80 columns is the size PtySession opens the terminal with, and 100 is the resize above.
  EXPECT_EQ(model.sizes, (std::vector<int>{80, 100}));
  EXPECT_TRUE(pty.Settings().c_lflag & ICANON);
  EXPECT_TRUE(pty.Settings().c_lflag & ECHO);
}

}  // namespace
}  // namespace tamso::platform::term
