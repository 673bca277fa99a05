// The UTF-8 check the program gives Beast for text frames, against the rule
// (RFC 3629) and against Beast's own check, which it replaces: the same
// verdict for every write and for the end of the message, however the
// message is split into pieces.
#include <gtest/gtest.h>

#include <boost/beast/websocket/detail/utf8_checker.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "beast_utf8_reference.h"

namespace tamso::platform::ws {
namespace {

using Checker = boost::beast::websocket::detail::utf8_checker;

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// What a check says of a message written in pieces: each write's verdict up
// to the first refusal, then the end's when every write passed.
template <class C>
std::vector<bool> Verdicts(const std::string& text, const std::vector<size_t>& cuts) {
  C checker;
  std::vector<bool> out;
  size_t at = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());
  for (size_t end : ends) {
    bool ok = checker.write(Bytes(text) + at, end - at);
    out.push_back(ok);
    if (!ok) return out;
    at = end;
  }
  out.push_back(checker.finish());
  return out;
}

// Ours and Beast's agree on every split of text into two and three pieces
// and on a byte at a time.
void ExpectSameAsBeast(const std::string& text, const std::string& label) {
  auto same = [&](const std::vector<size_t>& cuts) {
    auto ours = Verdicts<Checker>(text, cuts);
    auto beast = Verdicts<ReferenceUtf8Checker>(text, cuts);
    std::string at;
    for (size_t c : cuts)
      at += std::to_string(c) + " ";
    EXPECT_EQ(ours, beast) << label << " cut at " << at;
  };
  for (size_t a = 0; a <= text.size(); ++a) {
    same({a});
    for (size_t b = a; b <= text.size() && text.size() <= 24; ++b)
      same({a, b});
  }
  std::vector<size_t> each;
  for (size_t i = 1; i < text.size(); ++i)
    each.push_back(i);
  same(each);
}

struct Case {
  const char* name;
  std::string text;
  bool prefix_ok;  // the bytes can begin valid UTF-8: every write passes
  bool whole_ok;   // and they are whole: the end passes too
};

std::vector<Case> Cases() {
  const std::string ascii32(32, 'a');
  return {
      {"empty", "", true, true},
      {"ascii", "hello, world", true, true},
      {"ascii over two blocks", ascii32 + ascii32 + "z", true, true},
      {"two-byte", "\xC2\xA9", true, true},
      {"three-byte", "\xE2\x82\xAC", true, true},
      {"four-byte", "\xF0\x9F\x98\x80", true, true},
      {"lowest of each length", std::string("\x00", 1) + "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
       true, true},
      {"highest of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, true},
      {"noncharacters U+FFFE U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", true, true},
      {"last before surrogates U+D7FF", "\xED\x9F\xBF", true, true},
      {"first after surrogates U+E000", "\xEE\x80\x80", true, true},
      {"multi-byte after 32 ASCII", ascii32 + "\xE2\x82\xAC" + ascii32, true, true},
      {"multi-byte across a 32-byte block", std::string(30, 'a') + "\xF0\x9F\x98\x80" + ascii32,
       true, true},
      {"multi-byte across a 64-byte block",
       std::string(62, 'a') + "\xF0\x9F\x98\x80" + ascii32 + ascii32, true, true},
      {"multi-byte in the second half of a 64-byte block",
       std::string(40, 'a') + "\xC2\xA9" + std::string(100, 'b'), true, true},
      // Overlong forms.
      {"overlong two-byte C0", "\xC0\xAF", false, false},
      {"overlong two-byte C1", "\xC1\xBF", false, false},
      {"overlong three-byte", "\xE0\x80\xAF", false, false},
      {"overlong three-byte highest", "\xE0\x9F\xBF", false, false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, false},
      {"overlong four-byte highest", "\xF0\x8F\xBF\xBF", false, false},
      {"truncated overlong E0 80", "\xE0\x80", false, false},
      {"truncated overlong F0 8F", "\xF0\x8F", false, false},
      // Surrogates.
      {"high surrogate U+D800", "\xED\xA0\x80", false, false},
      {"low surrogate U+DFFF", "\xED\xBF\xBF", false, false},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false, false},
      {"truncated surrogate ED A0", "\xED\xA0", false, false},
      // Above U+10FFFF.
      {"U+110000", "\xF4\x90\x80\x80", false, false},
      {"truncated U+110000", "\xF4\x90", false, false},
      {"F5 lead", "\xF5\x80\x80\x80", false, false},
      {"F7 lead alone", "\xF7", false, false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false, false},
      {"FE", "\xFE", false, false},
      {"FF", "\xFF", false, false},
      // Stray and missing continuation bytes.
      {"lone continuation", "\x80", false, false},
      {"continuation after ASCII", "ab\xBF", false, false},
      {"continuation after 32 ASCII", ascii32 + "\x80", false, false},
      {"continuation after 70 ASCII", std::string(70, 'a') + "\x80" + ascii32, false, false},
      {"surrogate after 128 ASCII", std::string(128, 'a') + "\xED\xA0\x80", false, false},
      {"two-byte lead then ASCII",
       "\xC2"
       "a",
       false, false},
      {"three-byte lead, one continuation, then ASCII",
       "\xE2\x82"
       "a",
       false, false},
      {"four-byte lead then a lead", "\xF0\x9F\xC2\xA9", false, false},
      {"extra continuation", "\xC2\xA9\xA9", false, false},
      // Truncated at the end of the message: every write passes, the end
      // does not.
      {"truncated two-byte", "\xC2", true, false},
      {"truncated three-byte", "\xE2\x82", true, false},
      {"truncated three-byte at its lead", "\xE2", true, false},
      {"truncated four-byte", "\xF0\x9F\x98", true, false},
      {"truncated after 32 ASCII", ascii32 + "\xF4\x8F\xBF", true, false},
      {"truncated E0 A0", "\xE0\xA0", true, false},
      {"truncated ED 9F", "\xED\x9F", true, false},
      {"truncated F4 8F", "\xF4\x8F", true, false},
  };
}

TEST(BeastUtf8Test, FollowsTheRuleAndAgreesWithBeastOnEverySplit) {
  for (const Case& c : Cases()) {
    Checker whole;
    bool wrote = whole.write(Bytes(c.text), c.text.size());
    EXPECT_EQ(wrote, c.prefix_ok) << c.name;
    if (wrote) EXPECT_EQ(whole.finish(), c.whole_ok) << c.name;
    EXPECT_EQ(boost::beast::websocket::detail::check_utf8(c.text.data(), c.text.size()), c.whole_ok)
        << c.name;
    ExpectSameAsBeast(c.text, c.name);
  }
}

TEST(BeastUtf8Test, AgreesWithBeastOnRandomMixtures) {
  // Pieces of valid and invalid text around the 32-byte blocks of ASCII.
  const std::vector<std::string> parts = {"a",
                                          std::string(31, 'b'),
                                          std::string(33, 'c'),
                                          "\xC2\xA9",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80",
                                          "\xED\x9F\xBF",
                                          "\xEF\xBF\xBF",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xC0",
                                          "\x80",
                                          "\xED\xA0",
                                          "\xF4\x90",
                                          "\xE0\x9F",
                                          "\xF8",
                                          "\xFF"};
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i)
      text += parts[rng() % parts.size()];
    std::vector<size_t> cuts;
    size_t at = 0;
    while (at < text.size()) {
      at += 1 + rng() % 40;
      if (at < text.size()) cuts.push_back(at);
    }
    EXPECT_EQ(Verdicts<Checker>(text, cuts), Verdicts<ReferenceUtf8Checker>(text, cuts))
        << "round " << round;
  }
}

TEST(BeastUtf8Test, StartsAfreshAfterTheEndOfAMessage) {
  Checker c;
  ASSERT_TRUE(c.write(Bytes("\xE2\x82"), 2));
  EXPECT_FALSE(c.finish());
  ASSERT_TRUE(c.write(Bytes("ok"), 2));
  EXPECT_TRUE(c.finish());
}

}  // namespace
}  // namespace tamso::platform::ws
