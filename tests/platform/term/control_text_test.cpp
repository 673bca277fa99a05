// The scanner of terminal controls: what the output kit's strip drops, what a
// renderer keeps of a frame (its styles), and that both renderers draw no
// control of a frame but its styles.
#include "platform/term/control_text.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/term/renderer.h"

namespace tamso::platform::term {
namespace {

// Runs each input through StripControls twice, once dropping styles and once keeping them. The two
// results differ only for true style sequences; other controls go in both modes.
TEST(ControlTextTest, StylesStayOnlyWhenAskedFor) {
  struct Case {
    std::string in, none, sgr;
  };
  // Literals are split after some hex escapes because \x takes as many hex digits as follow:
  // "\x9b" joined to "31m" would be read as one oversized escape.
  const Case cases[] = {
      {"\x1b[1;38;2;1;2;3mbold\x1b[0m", "bold", "\x1b[1;38;2;1;2;3mbold\x1b[0m"},
      {"\x1b[38:5:201mx\x1b[m", "x", "\x1b[38:5:201mx\x1b[m"},
      // Other CSI sequences are not styles, even when they end in "m".
      {"\x1b[?1mx\x1b[>4;2m", "x", "x"},
      {"\x1b[2J\x1b[H\x1b[5A\x1b[3;7Hx\x1b[K", "x", "x"},
      {"\x1b[31", "", ""},  // unfinished
      {"\x1b]0;title\x07\x1b]52;c;eA==\x07\x1b]8;;http://x\x1b\\l\x1b]8;;\x1b\\", "l", "l"},
      {"\xc2\x9b"
       "31mc1\xc2\x9d"
       "0;t\xc2\x9c",
       "c1", "c1"},
      {"\x9b"
       "1mraw",
       "raw", "raw"},
      {"a\xe2\x80\xae"
       "b\xe2\x81\xa6"
       "c\xe2\x80\x8f"
       "d\xe2\x80\xa8"
       "e",
       "abcde", "abcde"},
      {"tab\tline\nbell\x07\r\x08", "tab\tline\nbell", "tab\tline\nbell"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripControls(c.in, KeepStyles::kNone), c.none) << ::testing::PrintToString(c.in);
    EXPECT_EQ(StripControls(c.in, KeepStyles::kSgr), c.sgr) << ::testing::PrintToString(c.in);
  }
  // For a frame a tab becomes one space, while the style stays and the screen clear goes.
  EXPECT_EQ(FrameText("a\tb\x1b[1mc\x1b[2J"), "a b\x1b[1mc");
}

TEST(ControlTextTest, HiddenFormatCharacters) {
  for (char32_t r : std::vector<char32_t>{0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                          0x2068, 0x2069, 0x200E, 0x200F, 0x061C, 0x200B, 0x2028,
                                          0x2029, 0xFEFF, 0x2060, 0x00AD}) {
    EXPECT_TRUE(IsHiddenFormatCharacter(r)) << std::hex << static_cast<uint32_t>(r);
  }
  // Mostly the direct neighbours of the hidden ranges, such as 0x202F after 0x202E and 0x2065
  // before 0x2066, to catch a range that is one too wide. The joiners 0x200C and 0x200D lie
  // between hidden characters but must stay, since emoji and some scripts need them.
  for (char32_t r : std::vector<char32_t>{0x200C, 0x200D, 0x202F, 0x2065, 0x206A, 0x2027, 0x200A,
                                          'a', 0xFEFE, 0xFF00, 0x205F, 0x00AC, 0x00AE}) {
    EXPECT_FALSE(IsHiddenFormatCharacter(r)) << std::hex << static_cast<uint32_t>(r);
  }
}

TEST(ControlTextTest, AnUnfinishedCharacterAtTheEnd) {
  struct Case {
    std::string text;
    // How many leading bytes can be used now; the rest is the start of a character still to be
    // completed. F0 9F 98 after "a" gives 1, and with a final 80 the count is 5.
    size_t complete;
  };
  const Case cases[] =
      {
          {"", 0},      {"abc", 3},   {"a\xe2\x80\xae", 4}, {"a\xe2\x80", 1},
          {"a\xe2", 1}, {"a\xc2", 1}, {"a\xf0\x9f\x98", 1}, {"a\xf0\x9f\x98\x80", 5},
          {"a\x80", 2},  // a stray continuation byte waits for nothing
      };
  for (const Case& c : cases)
    EXPECT_EQ(CompleteUTF8Length(c.text), c.complete) << ::testing::PrintToString(c.text);
}

TEST(ControlTextTest, JSONOnATerminalGetsItsControlsAsEscapes) {
  struct Case {
    const char* name;
    std::string in, want;
    bool valid = true;  // in is JSON: both decode to the same value
  };
  const Case cases[] = {
      {"what the writer escapes stays", "{\"a\": \"\\u001b]0;t\\u0007 \\\"q\\\" <\\u2028>\"}\n",
       "{\"a\": \"\\u001b]0;t\\u0007 \\\"q\\\" <\\u2028>\"}\n"},
      {"C1 controls and DEL",
       "[\"a\xc2\x9b"
       "1J\xc2\x85\x7f\"]",
       "[\"a\\u009b1J\\u0085\\u007f\"]"},
      {"bidirectional and zero-width characters",
       "\"\xe2\x80\xae"
       "x\xe2\x81\xa6\xe2\x80\x8f\xe2\x80\x8b\xef\xbb\xbf\xe2\x81\xa0\xc2\xad\"",
       "\"\\u202ex\\u2066\\u200f\\u200b\\ufeff\\u2060\\u00ad\""},
      {"joiners and other text stay",
       "\"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb caf\xc3\xa9\"",
       "\"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb caf\xc3\xa9\""},
      {"an escaped quote does not end the string",
       "[\"a\\\"\xe2\x80\xae\", \"\\\\\", \"\xc2\x9b\"]",
       "[\"a\\\"\\u202e\", \"\\\\\", \"\\u009b\"]"},
      {"carriage returns between values are blanks", "{\r\n  \"k\": 1\r\n}\r\n",
       "{ \n  \"k\": 1 \n} \n"},
      {"stray bytes around a carriage return do not join", "[\"a\"\xef\r\xbb\xbf]",
       "[\"a\"\xef \xbb\xbf]", false},
      {"raw controls inside a passed-through string", "\"\x1b[2J\ta\rb\nc\"",
       "\"\\u001b[2J\\u0009a\\u000db\\u000ac\"", false},
      {"other lone bytes pass", "\"\xef\xa0\"", "\"\xef\xa0\"", false},
      {"a lone byte read as a soft hyphen", "\"\xad\"", "\"\\ufffd\"", false},
      {"a lone C1 byte",
       "\"\x9b"
       "2J\"",
       "\"\\ufffd2J\"", false},
      {"controls between values", "\x1b[2J1", "\\u001b[2J1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = JSONControlEscaper().Escape(c.in);
    EXPECT_EQ(got, c.want);
    // Fed a byte at a time, whole characters still arrive together.
    JSONControlEscaper pieces;
    std::string fed, held;
    for (char ch : c.in) {
      held += ch;
      // Zero while the character is unfinished, so Escape gets an empty piece and the bytes stay
      // in held. For C2 9B the count is 0 after C2 and 2 after 9B. One escaper serves all pieces,
      // as it must remember between calls whether it is inside a string.
      const size_t n = CompleteUTF8Length(held);
      fed += pieces.Escape(held.substr(0, n));
      held.erase(0, n);
    }
    // Bytes that never became a whole character are handed over at the end as they are.
    fed += pieces.Escape(held);
    EXPECT_EQ(fed, c.want);
    // An escape and the raw character it stands for decode alike, so escaping must not change the
    // document's value.
    if (c.valid) EXPECT_EQ(nlohmann::json::parse(got), nlohmann::json::parse(c.in));
    EXPECT_EQ(StripControls(got, KeepStyles::kNone), got);  // nothing left to strip
  }
}

// One styled word among a title change, a clipboard write, a screen clear, a cursor move, a C1
// sequence and a direction override. With those gone, the styled "Title", a space and "name" stand
// side by side.
const std::string kFrame =
    "\x1b[1mTitle\x1b[0m \x1b]0;title\x07\x1b]52;c;eA==\x07name\x1b[2J\x1b[3;7H\xc2\x9b"
    "1J\xe2\x80\xae\n";

// No byte of the frame's controls reaches the terminal; its styles do.
void ExpectOnlyStyles(const std::string& written) {
  EXPECT_EQ(written.find("]0;"), std::string::npos) << written;
  EXPECT_EQ(written.find("]52;"), std::string::npos) << written;
  EXPECT_EQ(written.find("[3;7H"), std::string::npos) << written;
  EXPECT_EQ(written.find("\xc2\x9b"), std::string::npos) << written;
  EXPECT_EQ(written.find("\xe2\x80\xae"), std::string::npos) << written;
  // The searches above would also pass on empty output; this one proves that the text and its
  // styles were drawn.
  EXPECT_NE(written.find("\x1b[1mTitle\x1b[0m name"), std::string::npos) << written;
}

TEST(ControlTextTest, TheFullScreenRendererDrawsOnlyTheFramesStyles) {
  // The renderer's callback appends to this string by reference, so it is declared first and
  // outlives the renderer.
  std::string written;
  auto r = NewFullScreenRenderer([&](std::string_view bytes) { written += bytes; });
  r->Start();
  r->Resize(80, 10);
  r->Render(kFrame);
  ExpectOnlyStyles(written);
  // Its own screen clear starts the first frame; the frame's own is gone.
  ASSERT_TRUE(written.starts_with("\x1b[H\x1b[2J")) << written;
  // The renderer's own prefix is 3 + 4 = 7 bytes long, so the search from 7 starts just behind it
  // and finds only a clear that came from the frame.
  EXPECT_EQ(written.find("\x1b[2J", 7), std::string::npos) << written;
}

TEST(ControlTextTest, TheInlineRendererDrawsOnlyTheViewsStyles) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto r = NewInlineRenderer(fds[1]);
  r->Start();
  r->Render(kFrame);
  r->Stop(kFrame);
  // The read loop ends when read returns 0, which a pipe gives only after its last writing end is
  // closed. With this end open, the loop would block once the pipe is empty.
  close(fds[1]);
  std::string written;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    written.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  ExpectOnlyStyles(written);
  // Unlike the full-screen renderer, this one may not clear the screen even on its own account, so
  // the whole output is searched.
  EXPECT_EQ(written.find("\x1b[2J"), std::string::npos) << written;
}

}  // namespace
}  // namespace tamso::platform::term
