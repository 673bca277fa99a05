/*
 * Checks the token rules of HTTP names, first byte by byte over all 256 values and then on whole
 * strings.
 */
#include "platform/http/token.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso::platform::http {
namespace {

TEST(TokenChar, ExactlyTheTchars) {
  const std::string tchars =
      "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) {
    bool expected = tchars.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(IsTokenChar(static_cast<unsigned char>(c)), expected) << "byte " << c;
  }
}

TEST(Token, NamesAndNonNames) {
  struct Case {
    std::string text;
    bool token;
  };
  // The empty string is no token. The last row passes its length, 4, so that the NUL byte stays in
  // the string.
  const Case cases[] = {
      {"GET", true},
      {"X-Forwarded-For", true},
      {"content-type", true},
      {"!#$%&'*+-.^_`|~", true},
      {"", false},
      {"bad name", false},
      {"Host:", false},
      {"a\tb", false},
      {"(comment)", false},
      {"quote\"", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0", 4), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsToken(c.text), c.token) << c.text;
}

}  // namespace
}  // namespace tamso::platform::http
