/*
 * Checks how KeyDecoder turns terminal bytes into keys, mostly by comparing the names that
 * Key::String gives. Feed returns the keys that are complete and holds back an unfinished sequence
 * or character; Flush ends the wait and turns the held bytes into keys or drops them. The table
 * test gives each input to a fresh decoder and makes both calls, while the later tests feed one
 * decoder piece by piece.
 */
#include "platform/term/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::platform::term {
namespace {

std::vector<std::string> Names(const std::vector<Key>& keys) {
  std::vector<std::string> names;
  for (const Key& k : keys)
    names.push_back(k.String());
  return names;
}

// Flush is needed for input that ends in an ESC: Feed alone would keep it back as a possible start
// of a sequence.
std::vector<std::string> DecodeAll(std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> keys = d.Feed(bytes);
  std::vector<Key> rest = d.Flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return Names(keys);
}

TEST(KeyDecoderTest, DecodesKeysFromWholeInput) {
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
  // The second parameter of a cursor sequence is 1 plus the modifiers: 2 is shift, 3 alt and 5
  // ctrl. Some literals are split because a hex escape would swallow a following "a".
  const std::vector<Case> cases = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {"home", "end", "home", "end"}},
      {"\x1b[1;5A\x1b[1;2B\x1b[1;3C", {"ctrl+up", "shift+down", "alt+right"}},
      {"\x1b[3~\x1b[5~\x1b[6~\x1b[2~", {"delete", "pgup", "pgdown", "insert"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1bOP\x1b[12~", {"f1", "f2"}},
      {"\r\n\t \x7f\x08", {"enter", "enter", "tab", "space", "backspace", "backspace"}},
      {"\x03\x01\x1a", {"ctrl+c", "ctrl+a", "ctrl+z"}},
      {"jk19", {"j", "k", "1", "9"}},
      {"é€😀", {"é", "€", "😀"}},
      {"\x1bx", {"alt+x"}},
      {"\x1b", {"esc"}},
      {"\x1b\x1b", {"esc", "esc"}},
      {"\x1b[?1;2c"
       "a",
       {"a"}},               // an unknown sequence is skipped whole
      {"\x1b[99~x", {"x"}},  // so is an unknown tilde key
      {"\xff"
       "a\x80",
       {"a"}},  // invalid bytes are dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << "input bytes: " << c.bytes.size();
  }
}

TEST(KeyDecoderTest, WaitsForTheRestOfASplitSequence) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.Feed("[").empty());
  EXPECT_TRUE(d.Feed("1;5").empty());
  // The "B" ends a sequence fed in four pieces, ESC, [, 1;5 and B, and the "q" behind it is a key
  // of its own.
  EXPECT_EQ(Names(d.Feed("Bq")), (std::vector<std::string>{"ctrl+down", "q"}));
  EXPECT_FALSE(d.Pending());

  EXPECT_TRUE(d.Feed("\x1bO").empty());
  EXPECT_EQ(Names(d.Feed("A")), (std::vector<std::string>{"up"}));

  // A character split between two reads.
  EXPECT_TRUE(d.Feed("\xe2\x82").empty());
  EXPECT_EQ(Names(d.Feed("\xac")), (std::vector<std::string>{"€"}));
}

TEST(KeyDecoderTest, FlushTellsEscapeFromAnUnfinishedSequence) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_EQ(Names(d.Flush()), (std::vector<std::string>{"esc"}));
  EXPECT_FALSE(d.Pending());

  EXPECT_TRUE(d.Feed("\x1b[").empty());
  // Once the wait is over, ESC and one character read as alt with that character.
  EXPECT_EQ(Names(d.Flush()), (std::vector<std::string>{"alt+["}));

  EXPECT_TRUE(d.Feed("\x1bO").empty());
  EXPECT_EQ(Names(d.Flush()), (std::vector<std::string>{"alt+O"}));

  EXPECT_TRUE(d.Feed("\xe2\x82").empty());
  EXPECT_TRUE(d.Flush().empty());  // a cut-off character is dropped
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, KeyFieldsMatchTheirNames) {
  KeyDecoder d;
  std::vector<Key> keys = d.Feed("\x03x \x1b[A");
  ASSERT_EQ(keys.size(), 4u);
  // Control byte 3 is the third letter with ctrl set, so it compares equal to a "c" rune whose
  // first flag is true.
  EXPECT_EQ(keys[0], (Key{KeyType::kRune, 'c', true, false, false}));
  EXPECT_EQ(keys[1], (Key{KeyType::kRune, 'x'}));
  EXPECT_EQ(keys[2].type, KeyType::kSpace);
  EXPECT_EQ(keys[3].type, KeyType::kUp);
}

}  // namespace
}  // namespace tamso::platform::term
