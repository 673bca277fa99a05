/*
 * Runs Match over two tables, one of valid patterns and one of malformed ones. Match returns a
 * Result holding a bool: a name that does not fit is a successful false, and an error is kept for
 * patterns that cannot be read.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

namespace tamso::base::glob {
namespace {

TEST(GlobTest, MatchesLikeGoFilepathMatch) {
  struct Case {
    std::string pattern, name;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"*", "", true},
      {"*", "abc", true},
      {"*", "a/b", false},
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*", "abc", true},
      {"a*", "ab/c", false},
      {"a*/b", "abc/b", true},
      {"a*/b", "a/c/b", false},
      {"*/*.yaml", "tests/login.yaml", true},
      {"*.yaml", "tests/login.yaml", false},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"*x", "xxx", true},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^b-d]", "abc", false},
      {"ab[^e-g]", "abc", true},
      {"[a-c0-9]x", "7x", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"a\\?", "a?", true},
      {"a?b",
       "a\xe2\x98\xba"
       "b",
       true},
      {"a[^a]b",
       "a\xe2\x98\xba"
       "b",
       true},
      {"a???b",
       "a\xe2\x98\xba"
       "b",
       false},
      {"a[^a][^a][^a]b",
       "a\xe2\x98\xba"
       "b",
       false},
      {"[a-\xce\xb6]*", "\xce\xb1", true},  // [a-ζ]* matches α
      {"*[a-\xce\xb6]", "A", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"a[/]b", "a/b", true},  // only ? and * stop at the separator
      {"[\\]a]", "]", true},
      {"[\\-]", "-", true},
      {"[x\\-]", "x", true},
      {"[x\\-]", "-", true},
      {"[x\\-]", "z", false},
      {"[\\-x]", "x", true},
      {"[\\-x]", "-", true},
      {"[\\-x]", "a", false},
      {"login-*.yaml", "login-ios.yaml", true},
      {"login-*.yaml", "signup-ios.yaml", false},
  };
  for (const Case& c : cases) {
    // The name must match as a whole, which is why abc does not match abcd.
    auto got = Match(c.pattern, c.name);
    ASSERT_TRUE(got.ok()) << c.pattern << " " << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(GlobTest, ReportsBadPatterns) {
  struct Case {
    std::string pattern, name;
  };
  // Inside brackets a bare - or ] cannot stand where a character is expected; the table of valid
  // patterns has them escaped. Also refused are unclosed brackets, a trailing backslash and a byte
  // that is not valid UTF-8. The pattern [x-] appears with the name x to show that a fitting first
  // character does not hide the fault.
  const Case cases[] = {
      {"[]a]", "]"},
      {"[-]", "-"},
      {"[x-]", "x"},
      {"[x-]", "-"},
      {"[x-]", "z"},
      {"[-x]", "x"},
      {"[-x]", "-"},
      {"[-x]", "a"},
      {"\\", "a"},
      {"a\\", "a"},
      {"[a-b-c]", "a"},
      {"[", "a"},
      {"[^", "a"},
      {"[^bc", "a"},
      {"a[", "a"},
      {"a[", "ab"},
      {"a[", "x"},
      {"a/b[", "x"},
      {"[\xff]", "a"},
      {"[a-\\", "a"},
      // A mismatch early on still reports the fault later in the pattern.
      {"a*b[", "xyz"},
  };
  for (const Case& c : cases) {
    auto got = Match(c.pattern, c.name);
    ASSERT_FALSE(got.ok()) << "pattern " << c.pattern << " name " << c.name << " gave " << *got;
    // Callers can recognise the failure by the sentinel; the text is pinned separately below.
    EXPECT_TRUE(Is(got.error(), ErrBadPattern()));
    EXPECT_EQ(got.error().text(), "syntax error in pattern");
  }
}

}  // namespace
}  // namespace tamso::base::glob
