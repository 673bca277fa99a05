// The full-screen renderer, the text input, the spinner, bracketed paste, the
// full-screen terminal mode and the hand-over of the terminal to a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/term/keys.h"
#include "platform/term/pty_session.h"
#include "platform/term/renderer.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "platform/term/stderr_capture.h"
#include "platform/term/terminal.h"
#include "platform/term/text_input.h"
#include "platform/term/width.h"

namespace tamso::platform::term {
namespace {

using namespace std::chrono_literals;

// Keeps each string handed to the sink as its own entry, so a test can count the writes as well as
// compare their bytes. The sink captures `this`, so the Recorder must not move and must outlive
// the renderer; the tests declare it first for that reason.
struct Recorder {
  std::vector<std::string> writes;
  RenderSink Sink() {
    return [this](std::string_view bytes) { writes.emplace_back(bytes); };
  }
};

TEST(FullScreenRendererTest, RepaintsOnlyTheRowsThatChanged) {
  Recorder rec;
  auto r = NewFullScreenRenderer(rec.Sink());
  r->Start();
  r->Resize(20, 10);
  r->Render("one\ntwo\nthree\n");
  ASSERT_EQ(rec.writes.size(), 1u);
  // A first frame goes home and clears the screen, then places each row by its number, writes it
  // and erases the rest of the line. The newline that ends the view does not make a fourth row.
  EXPECT_EQ(rec.writes[0], "\x1b[H\x1b[2J\x1b[1;1Hone\x1b[K\x1b[2;1Htwo\x1b[K\x1b[3;1Hthree\x1b[K");

  r->Render("one\ntwo\nthree\n");
  EXPECT_EQ(rec.writes.size(), 1u) << "an unchanged view writes nothing";

  r->Render("one\nTWO\nthree\n");
  ASSERT_EQ(rec.writes.size(), 2u);
  EXPECT_EQ(rec.writes[1], "\x1b[2;1HTWO\x1b[K");

  r->Render("one\n");
  // Rows 2 and 3 were on the screen in the last frame, so each is addressed and erased; row 1 is
  // the same and is left out.
  EXPECT_EQ(rec.writes[2], "\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K") << "rows below are cleared";

  // After Repaint the same text is drawn in full again, screen clear included, although nothing in
  // the view differs.
  r->Repaint();
  r->Render("one\n");
  EXPECT_EQ(rec.writes[3], "\x1b[H\x1b[2J\x1b[1;1Hone\x1b[K");
}

TEST(FullScreenRendererTest, ClipsToTheWindowAndRedrawsAllOnResize) {
  Recorder rec;
  auto r = NewFullScreenRenderer(rec.Sink());
  r->Start();
  r->Resize(5, 2);
  // In five cells 登录 takes four, and the next character would need cells 5 and 6, so it is dropped
  // whole. The third line falls outside the two rows.
  r->Render("abcdefgh\n登录测试\nthird\n");
  EXPECT_EQ(rec.writes.back(), "\x1b[H\x1b[2J\x1b[1;1Habcde\x1b[K\x1b[2;1H登录\x1b[K")
      << "cut to 5 cells (never half of a wide character) and 2 rows";

  // Escape sequences take no cells: "bold " is the five that fit. The reset that follows the cut
  // is still written, or bold would run on into later output.
  r->Render("\x1b[1mbold line\x1b[0m\n");
  EXPECT_NE(rec.writes.back().find("\x1b[1mbold \x1b[0m"), std::string::npos) << rec.writes.back();

  r->Resize(8, 3);
  r->Render("\x1b[1mbold line\x1b[0m\n");
  EXPECT_TRUE(rec.writes.back().starts_with("\x1b[H\x1b[2J")) << "a new size repaints";
}

// The limit counts characters, not bytes: "héllo" is six bytes in UTF-8 but five characters, so it
// fits and only the "!" is refused.
TEST(TextInputTest, EditsAtTheCursorWithinTheLimit) {
  TextInput input;
  input.char_limit = 5;
  input.placeholder = "type...";
  auto key = [](KeyType type, char32_t rune = 0, bool ctrl = false) {
    Key k{type, rune};
    k.ctrl = ctrl;
    return Msg(KeyMsg{k});
  };
  input.Update(key(KeyType::kRune, 'x'));
  EXPECT_EQ(input.Value(), "") << "an unfocused input takes no keys";
  input.Focus();
  for (char32_t c : std::u32string(U"héllo!"))
    input.Update(key(KeyType::kRune, c));
  EXPECT_EQ(input.Value(), "héllo");
  // From the end of "héllo", Left puts the cursor between the second l and the o, so Backspace
  // takes that l. Home and Delete then take the h.
  input.Update(key(KeyType::kLeft));
  input.Update(key(KeyType::kBackspace));
  EXPECT_EQ(input.Value(), "hélo");
  input.Update(key(KeyType::kHome));
  input.Update(key(KeyType::kDelete));
  EXPECT_EQ(input.Value(), "élo");
  // With ctrl set, a letter is a command and is not inserted: the two keys together leave the
  // input empty.
  input.Update(key(KeyType::kRune, 'e', true));
  input.Update(key(KeyType::kRune, 'u', true));
  EXPECT_EQ(input.Value(), "");
  Key paste{KeyType::kPaste};
  // The tab becomes a space and the ESC is dropped, but the printable rest of its sequence stays.
  // The limit then cuts the text after five characters: a, space, b, [ and 3.
  paste.paste = "a\tb\x1b[31mc\nd";
  input.Update(Msg(KeyMsg{paste}));
  EXPECT_EQ(input.Value(), "a b[3") << "controls never enter the text";
  input.SetValue("1234567");
  EXPECT_EQ(input.Value(), "12345");
  input.Reset();
  input.Blur();
  EXPECT_NE(input.View().find("type..."), std::string::npos);
}

TEST(TextInputTest, AnEchoMaskHidesEveryCharacterButKeepsTheValue) {
  TextInput input;
  input.placeholder = "value...";
  input.echo_mask = U'*';
  input.Focus();
  // Six characters in seven bytes, so the six masks expected below show that masking goes by
  // character.
  for (char32_t c : std::u32string(U"s3crét"))
    input.Update(Msg(KeyMsg{Key{KeyType::kRune, c}}));
  EXPECT_EQ(input.Value(), "s3crét");
  std::string shown = StripAnsi(input.View());
  EXPECT_EQ(shown, "> ****** ") << "six masks and the cursor cell";
  input.Blur();
  EXPECT_EQ(StripAnsi(input.View()), "> ******");
  input.Reset();
  EXPECT_NE(input.View().find("value..."), std::string::npos) << "the placeholder is not masked";
}

TEST(TextInputTest, ADisplayWidthShowsTheCellsAroundTheCursor) {
  TextInput input;
  // Without a prompt, the view holds just the window onto the text.
  input.prompt = "";
  input.width = 5;
  input.SetValue("abcdefgh");
  EXPECT_EQ(StripAnsi(input.View()), "abcde") << "unfocused: the start";
  // SetValue left the cursor after the h. Its blank cell counts towards the width, which leaves
  // four cells for text.
  input.Focus();
  EXPECT_EQ(StripAnsi(input.View()), "efgh ") << "the end, with the cursor's cell";
  for (int i = 0; i < 8; ++i)
    input.Update(Msg(KeyMsg{Key{KeyType::kLeft}}));
  EXPECT_EQ(StripAnsi(input.View()), "abcde") << "the cursor on the first character";
  // End and two Lefts put the cursor on the g. The five cells shown end at the cursor, c to g,
  // even though the window "efgh " would also have contained it.
  input.Update(Msg(KeyMsg{Key{KeyType::kEnd}}));
  input.Update(Msg(KeyMsg{Key{KeyType::kLeft}}));
  input.Update(Msg(KeyMsg{Key{KeyType::kLeft}}));
  EXPECT_EQ(StripAnsi(input.View()), "cdefg");
  EXPECT_EQ(input.Value(), "abcdefgh") << "the value is whole";
  // Two wide characters and the cursor cell fill 2 + 2 + 1 = 5 cells, so a third character no
  // longer fits. A width of 0, set below, lifts the limit.
  input.SetValue("日本語です");
  EXPECT_EQ(StripAnsi(input.View()), "です ") << "wide characters take two cells";
  input.width = 0;
  EXPECT_EQ(StripAnsi(input.View()), "日本語です ");
}

TEST(SpinnerTest, TicksBelongToOneSpinnerAndOneChain) {
  Spinner a({"a", "b"}, 1ms), b({"x", "y"}, 1ms);
  EXPECT_NE(a.ID(), b.ID());
  Msg tick_a = a.Tick()(base::Background());
  EXPECT_FALSE(b.Update(tick_a)) << "another spinner's tick";
  EXPECT_EQ(b.View(), "x");
  // The copy must be taken before `a` accepts the tick: it then still waits for that same tick and
  // can take it further down, when `a` no longer does.
  Spinner copy = a;
  Cmd next = a.Update(tick_a);
  ASSERT_TRUE(next);
  EXPECT_EQ(a.View(), "b");
  EXPECT_FALSE(a.Update(tick_a)) << "a stale tick starts no second chain";
  EXPECT_TRUE(copy.Update(tick_a)) << "a copy keeps the identity";
  // The command returned for an accepted tick yields the next tick of the chain. With two frames,
  // this second step wraps from "b" back to "a".
  EXPECT_TRUE(a.Update(next(base::Background())));
  EXPECT_EQ(a.View(), "a");
}

TEST(KeyDecoderPasteTest, BracketedPasteIsOneKeyEvenInPieces) {
  KeyDecoder d;
  // Just the "a" comes out. The start mark and the text after it are held, so the line end and the
  // "q" inside the paste do not become enter and q keys.
  auto keys = d.Feed("a\x1b[200~hello\r\nq");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.Flush().empty()) << "the paste waits for its end mark";
  keys = d.Feed("\x1b[201~b");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].type, KeyType::kPaste);
  EXPECT_EQ(keys[0].paste, "hello\r\nq");
  EXPECT_EQ(keys[0].String(), "paste");
  EXPECT_EQ(keys[1].String(), "b");
  // A cut start mark waits for the rest.
  KeyDecoder cut;
  EXPECT_TRUE(cut.Feed("\x1b[20").empty());
  keys = cut.Feed("0~x\x1b[201~");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].paste, "x");
}

TEST(StderrCaptureTest, HoldsStandardErrorAndGivesItBack) {
  auto capture = StderrCapture::Start();
  ASSERT_TRUE(capture.ok()) << capture.error().text();
  (void)!write(2, "warning: one\n", 13);
  // The shell inherits descriptor 2, so its output lands in the same capture, after the line this
  // process wrote itself.
  int code = std::system("echo from-child >&2");
  EXPECT_EQ(code, 0);
  std::string got = (*capture)->Stop();
  EXPECT_EQ(got, "warning: one\nfrom-child\n");
  EXPECT_EQ((*capture)->Stop(), "");
}

TEST(StderrCaptureTest, StopsWhileAChildStillHoldsThePipe) {
  auto capture = StderrCapture::Start();
  ASSERT_TRUE(capture.ok());
  // The background sleep inherits standard error and keeps it open for 30 seconds after the shell
  // has returned. A Stop that waited for end of file would last that long, hence the 10-second
  // bound.
  ASSERT_EQ(std::system("(sleep 30 &) ; echo left >&2"), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ((*capture)->Stop(), "left\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A model that hands the terminal to a child on "x" and quits on "q".
class HandOverModel : public Model {
 public:
  // Key names and child results in order of arrival. The driver thread doesn't touch it, and the
  // test reads it after Run, so it needs no lock.
  std::vector<std::string> events;
  Cmd Update(const Msg& msg) override {
    if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
      std::string name = key->key.String();
      events.push_back(name);
      if (name == "q") return Quit();
      if (name == "x") {
        // The child prints its marker only if the terminal is back in canonical mode. Its exit
        // status is that of the last test, so it is zero only if it read the line "typed". The
        // callback turns the status into a string message, which Update records as "done:ok" on
        // success.
        return Exec(
            ExecSpec{{"/bin/sh", "-c",
                      "stty -a | grep -q ' icanon' && echo child-cooked; "
                      "read line; test \"$line\" = typed"}},
            [](base::Status st) -> Msg { return std::string(st.ok() ? "ok" : st.error().text()); });
      }
    }
    if (const auto* done = std::any_cast<std::string>(&msg)) events.push_back("done:" + *done);
    return nullptr;
  }
  std::string View() const override { return "hub view"; }
};

TEST(FullScreenProgramTest, EntersAndLeavesTheFullScreenAndHandsTheTerminalOver) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  HandOverModel model;
  ProgramOptions options;
  options.input_fd = pty.slave();
  options.output_fd = pty.slave();
  options.full_screen = true;
  options.child_stderr_fd = pty.slave();
  Program program(model, std::move(options));
  // Run holds the test's own thread until the program ends, so the typing is done from a second
  // one.
  std::thread driver([&] {
    if (!pty.WaitFor("hub view")) return;
    // Read while the program runs: with these flags off, ctrl+s, ctrl+q and ctrl+c arrive as bytes
    // and a carriage return is not turned into a newline.
    termios raw = pty.Settings();
    EXPECT_FALSE(raw.c_iflag & IXON);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_FALSE(raw.c_lflag & ISIG);
    // The collected output already contains "hub view". Searching past this mark makes the later
    // wait find the view that is drawn after the child has ended.
    size_t mark = pty.screen().size();
    pty.Type("x");
    if (!pty.WaitFor("child-cooked", 20s, mark)) return;
    // This line goes to the child's `read`, not to the model, which is why no t or y shows up in
    // the events.
    pty.Type("typed\n");
    if (!pty.WaitFor("hub view", 20s, mark + 1)) return;
    pty.Type("q");
  });
  base::Status st = program.Run();
  // Join before using pty again: its collected output has no lock, and Drain below appends to it.
  driver.join();
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(model.events, (std::vector<std::string>{"x", "done:ok", "q"}));
  const std::string& out = pty.Drain();
  // Alternate screen on, cursor hidden, bracketed paste on; the exit undoes all three. The first
  // entry and the last exit are looked up, so whatever is written around the child does not
  // matter.
  size_t enter = out.find("\x1b[?1049h\x1b[?25l\x1b[?2004h");
  size_t leave = out.rfind("\x1b[?2004l\x1b[?1049l\x1b[?25h");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
  EXPECT_TRUE(pty.Settings().c_lflag & ICANON);
  EXPECT_TRUE(pty.Settings().c_iflag & ICRNL);
}

// A model whose update throws.
class ThrowingModel : public Model {
 public:
  // Only a key throws. Other messages pass, so the program can draw its first view before it
  // fails.
  Cmd Update(const Msg& msg) override {
    if (std::any_cast<KeyMsg>(&msg)) throw std::runtime_error("broken");
    return nullptr;
  }
  std::string View() const override { return "view"; }
};

TEST(FullScreenProgramTest, AnExceptionRestoresTheTerminalAndIsReported) {
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  ThrowingModel model;
  ProgramOptions options;
  options.input_fd = pty.slave();
  options.output_fd = pty.slave();
  options.full_screen = true;
  Program program(model, std::move(options));
  std::thread driver([&] {
    // The key is typed once the view is on the screen, so the exception strikes when full-screen
    // mode is already in force.
    if (pty.WaitFor("view")) pty.Type("k");
  });
  base::Status st = program.Run();
  driver.join();
  ASSERT_FALSE(st.ok());
  // The exception does not leave Run: its what() text comes back in the error status.
  EXPECT_EQ(st.error().text(), "program failed: broken");
  EXPECT_NE(pty.Drain().rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(pty.Settings().c_lflag & ICANON);
}

}  // namespace
}  // namespace tamso::platform::term
