/*
 * Checks two output streams that wrap a target stream and keep terminal controls from reaching it:
 * one drops them, the other writes them as JSON escapes. Both pass a line on once its newline
 * arrives and hold an unfinished line until a flush or their own destruction. The tests write in
 * pieces to a string target and compare its content at each step, since when bytes arrive matters
 * as much as which.
 */
#include "platform/term/control_free_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tamso::platform::term {
namespace {

TEST(ControlFreeStream, WhatReachesTheTargetAndWhen) {
  struct Case {
    const char* name;
    KeepStyles keep;
    std::vector<std::string> writes;  // each written on its own, then a flush
    std::string before_flush;         // what the target holds before the flush
    std::string after_flush;
  };
  // In the case written in pieces, the title sequence starts in the first write and ends with the
  // BEL in the second. No newline comes, so the target stays empty until the flush, which then
  // yields "xy".
  const std::vector<Case> cases = {
      {"a whole line passes at once", KeepStyles::kNone, {"name\n"}, "name\n", "name\n"},
      {"the rest of a line waits for the flush", KeepStyles::kNone, {"a\nb"}, "a\n", "a\nb"},
      {"an escape written in pieces goes whole",
       KeepStyles::kNone,
       {"x\x1b]0;TIT", "LE\x07y"},
       "",
       "xy"},
      {"styles go from outside text",
       KeepStyles::kNone,
       {"\x1b[5;35mhot\x1b[0m\n"},
       "hot\n",
       "hot\n"},
      {"styles pass for the program's styled text",
       KeepStyles::kSgr,
       {"\x1b[1mTitle\x1b[0m\x1b[2J\n"},
       "\x1b[1mTitle\x1b[0m\n",
       "\x1b[1mTitle\x1b[0m\n"},
      {"C1 sequences and hidden format characters go",
       KeepStyles::kNone,
       {"a\xc2\x9b"
        "1Jb\xe2\x80\xae"
        "c\n"},
       "abc\n",
       "abc\n"},
      {"tabs stay", KeepStyles::kNone, {"k\tv\n"}, "k\tv\n", "k\tv\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the wrapping stream, so it is still alive when that stream is destroyed and
    // passes on its rest.
    std::ostringstream target;
    std::unique_ptr<std::ostream> out = NewControlFreeStream(target, c.keep);
    for (const std::string& w : c.writes)
      *out << w;
    EXPECT_EQ(target.str(), c.before_flush);
    out->flush();
    EXPECT_EQ(target.str(), c.after_flush);
    EXPECT_TRUE(out->good());
  }
}

// A flush may come in the middle of a character: its first bytes wait for
// the rest, so that no byte-order mark or override arrives in two halves.
TEST(ControlFreeStream, AFlushKeepsBackAnUnfinishedCharacter) {
  std::ostringstream target;
  std::unique_ptr<std::ostream> out = NewControlFreeStream(target, KeepStyles::kNone);
  *out << "a\xef" << std::flush;
  EXPECT_EQ(target.str(), "a");
  *out << "\xbb\xbf" << std::flush;
  *out << "b\xe2\x80" << std::flush << "\xae"
       << "c" << std::flush;
  // The three bytes EF BB BF and then E2 80 AE were each split by a flush. Both characters are
  // dropped once whole, which leaves only the letters.
  EXPECT_EQ(target.str(), "abc");
}

TEST(ControlEscapingStream, ADocumentGetsItsControlsAsEscapes) {
  std::ostringstream target;
  {
    std::unique_ptr<std::ostream> out = NewControlEscapingStream(target);
    *out << "{\"name\": \"a\xc2\x9b"
            "1J\xe2\x80"
         << std::flush;
    // The flush passes the open line but not E2 80, the first two bytes of a three-byte character.
    EXPECT_EQ(target.str(), "{\"name\": \"a\\u009b1J");
    *out << "\xae\x7f\",\n";
    // No flush here: AE completes the held character to U+202E, and the newline sends the line
    // out.
    EXPECT_EQ(target.str(), "{\"name\": \"a\\u009b1J\\u202e\\u007f\",\n");
    *out << "  \"n\": 1}";
  }
  // The last line has no newline and was not flushed; destroying the stream delivered it.
  EXPECT_EQ(target.str(), "{\"name\": \"a\\u009b1J\\u202e\\u007f\",\n  \"n\": 1}");
}

TEST(ControlFreeStream, SingleCharactersAndTheEndOfTheStream) {
  std::ostringstream target;
  {
    std::unique_ptr<std::ostream> out = NewControlFreeStream(target, KeepStyles::kNone);
    for (char c : std::string("a\x07"
                              "b\n"))
      out->put(c);
    // The newline alone released the line, although each character came through put; the BEL is
    // gone.
    EXPECT_EQ(target.str(), "ab\n");
    *out << "tail\x1b[2J";
  }
  EXPECT_EQ(target.str(), "ab\ntail");
}

TEST(ControlFreeStream, AFailedTargetFailsTheStream) {
  std::ostringstream target;
  // The target refuses output from the start, so the failure can only show in the wrapping stream
  // if it is passed back.
  target.setstate(std::ios::badbit);
  std::unique_ptr<std::ostream> out = NewControlFreeStream(target, KeepStyles::kNone);
  *out << "line\n" << std::flush;
  EXPECT_FALSE(out->good());
}

}  // namespace
}  // namespace tamso::platform::term
