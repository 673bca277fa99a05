#include "base/text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gotext.h"
#include "base/text_cut.h"

namespace tamso::base::text {
namespace {

TEST(TextTest, DecodeRuneLikeGo) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  };
  const Case cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9!", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},  // an encoded U+FFFD is valid
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\x80", kRuneError, 1},
      {"\xff", kRuneError, 1},
      {"\xc3", kRuneError, 1},
      {"\xe2\x82", kRuneError, 1},
      {"\xc3(", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},          // overlong
      {"\xe0\x9f\xbf", kRuneError, 1},      // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", kRuneError, 1},
  };
  for (const Case& c : cases) {
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << Quote(c.in);
    EXPECT_EQ(d.size, c.size) << Quote(c.in);
  }
}

TEST(TextTest, AppendRuneEncodesAndReplacesInvalid) {
  struct Case {
    char32_t rune;
    std::string want;
  };
  const Case cases[] = {
      {'a', "a"},
      {0xE9, "\xc3\xa9"},
      {0x20AC, "\xe2\x82\xac"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendRune(out, c.rune);
    EXPECT_EQ(out, "x" + c.want) << static_cast<uint32_t>(c.rune);
  }
}

TEST(TextTest, ValidatesAndReplacesInvalidUTF8) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("h\xc3\xa9llo \xf0\x9f\x98\x80"));
  EXPECT_FALSE(ValidUTF8("a\xff"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));
  EXPECT_EQ(ReplaceInvalidUTF8("ok \xc3\xa9"), "ok \xc3\xa9");
  // One replacement per invalid byte.
  EXPECT_EQ(ReplaceInvalidUTF8("a\xff"
                               "b\xe2\x82"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(TextTest, UnicodeClassesLikeGo) {
  struct Case {
    char32_t r;
    bool space, print, letter, digit;
  };
  const Case cases[] = {
      {' ', true, true, false, false},       {'\t', true, false, false, false},
      {'\n', true, false, false, false},     {'\v', true, false, false, false},
      {'\f', true, false, false, false},     {'\r', true, false, false, false},
      {0x1C, false, false, false, false},    {0x7F, false, false, false, false},
      {0x85, true, false, false, false},     {0xA0, true, false, false, false},
      {0xAD, false, false, false, false},    {0x1680, true, false, false, false},
      {0x180E, false, false, false, false},  {0x2000, true, false, false, false},
      {0x200A, true, false, false, false},   {0x200B, false, false, false, false},
      {0x2028, true, false, false, false},   {0x2029, true, false, false, false},
      {0x202F, true, false, false, false},   {0x205F, true, false, false, false},
      {0x3000, true, false, false, false},   {0xFEFF, false, false, false, false},
      {'a', false, true, true, false},       {'Z', false, true, true, false},
      {'_', false, true, false, false},      {'~', false, true, false, false},
      {'0', false, true, false, true},       {0xB2, false, true, false, false},  // superscript two
      {0xE9, false, true, true, false},                                          // é
      {0x1C5, false, true, true, false},                                         // ǅ
      {0x301, false, true, false, false},   // combining acute accent
      {0x378, false, false, false, false},  // unassigned
      {0x660, false, true, false, true},    // Arabic-Indic zero
      {0x2160, false, true, false, false},  // Roman numeral one
      {0x65E5, false, true, true, false},   // 日
      {0xE000, false, false, false, false},  {0xFF10, false, true, false, true},  // fullwidth zero
      {0xFFFD, false, true, false, false},   {0x1F600, false, true, false, false},
      {0xE0001, false, false, false, false}, {0x110000, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsSpace(c.r), c.space);
    EXPECT_EQ(IsPrint(c.r), c.print);
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsDigit(c.r), c.digit);
  }
}

TEST(TextTest, TrimSpaceTrimsUnicodeSpace) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\t\n a \r\n\v\f", "a"},
      {"\xc2\xa0"
       "a\xe3\x80\x80",
       "a"},                                                   // U+00A0, U+3000
      {"\xe2\x80\xa8\xe2\x80\xa9x\xe2\x81\x9f\xc2\x85", "x"},  // U+2028/9, U+205F, U+0085
      {"\xe2\x80\x8b"
       "a\xe2\x80\x8b",
       "\xe2\x80\x8b"
       "a\xe2\x80\x8b"},  // U+200B is no space
      // Invalid bytes are not space, even the byte of U+0085.
      {" \xff a ", "\xff a"},
      {"\x85x\x85", "\x85x\x85"},
      {" a\xc2 ", "a\xc2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
  }
}

TEST(TextTest, EqualFoldUsesSimpleCaseFolding) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"abc", "abcd", false},
      {"a", "", false},
      {"@", "`", false},  // differ by the ASCII case bit but are no letters
      {"[", "{", false},
      {"\xc7\x85", "\xc7\x86", true},  // ǅ ǆ
      {"\xc7\x85", "\xc7\x84", true},  // ǅ Ǆ
      {"\xc7\x84", "\xc7\x86", true},  // Ǆ ǆ
      {"k", "\xe2\x84\xaa", true},     // Kelvin sign
      {"K", "\xe2\x84\xaa", true},
      {"s", "\xc5\xbf", true},  // long s
      {"S", "\xc5\xbf", true},
      {"\xc3\x9f", "\xe1\xba\x9e", true},  // ß ẞ
      {"\xc3\x9f", "ss", false},           // no full folding
      {"stra\xc3\x9f"
       "e",
       "STRASSE", false},
      {"\xc2\xb5", "\xce\x9c", true},      // micro sign, capital mu
      {"\xc2\xb5", "\xce\xbc", true},      // micro sign, small mu
      {"\xcf\x83", "\xcf\x82", true},      // σ ς
      {"\xce\xa3", "\xcf\x82", true},      // Σ ς
      {"\xe2\x84\xa6", "\xcf\x89", true},  // ohm sign, ω
      {"\xc3\xa5", "\xe2\x84\xab", true},  // å, angstrom sign
      {"\xce\x90", "\xe1\xbf\x93", true},  // ΐ and its compatibility twin
      {"i", "I", true},
      {"\xc4\xb0", "i", false},  // dotted capital I
      {"\xc4\xb0", "I", false},
      {"\xc4\xb1", "I", false},  // dotless small i
      {"\xc4\xb1", "i", false},
      {"\xe1\x8e\xa0", "\xea\xad\xb0", true},  // Cherokee A, small a
      {"H\xc3\x89LLO w\xc3\xb6rld", "h\xc3\xa9llo W\xc3\x96RLD", true},
      {"\xff", "\xff", true},
      {"\xff", "\xfe", true},  // both decode to U+FFFD, as in Go
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << Quote(c.a) << " " << Quote(c.b);
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << Quote(c.b) << " " << Quote(c.a);
  }
}

TEST(TextTest, ToLowerAndToUpperMapEachRune) {
  EXPECT_EQ(ToLower("H\xc3\x89LLO W\xc3\x96rld"), "h\xc3\xa9llo w\xc3\xb6rld");
  EXPECT_EQ(ToUpper("h\xc3\xa9llo"), "H\xc3\x89LLO");
  EXPECT_EQ(ToUpper("stra\xc3\x9f"
                    "e"),
            "STRA\xc3\x9f"
            "E");  // ß has no one-rune upper case
  EXPECT_EQ(ToLower("\xc7\x85"), "\xc7\x86");
  EXPECT_EQ(ToUpper("\xc7\x85"), "\xc7\x84");
  EXPECT_EQ(ToLower("\xe2\x84\xaa"), "k");
  EXPECT_EQ(ToLower("\xc4\xb0"), "i");
  EXPECT_EQ(ToUpper("\xc4\xb1"), "I");
  EXPECT_EQ(ToLower("\xce\xa3\xce\x91"), "\xcf\x83\xce\xb1");  // ΣΑ → σα
  EXPECT_EQ(ToUpper("123 _-"), "123 _-");
  // Invalid bytes become U+FFFD, as Go's strings.Map writes them.
  EXPECT_EQ(ToLower("A\xff"), "a\xef\xbf\xbd");
}

TEST(TextTest, RuneCountAndTruncation) {
  struct Case {
    std::string in;
    size_t count;
  };
  const Case counts[] = {
      {"", 0},
      {"abc", 3},
      {"h\xc3\xa9llo", 5},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 3},
      {"\xf0\x9f\x98\x80", 1},
      {"a\xff"
       "b",
       3},
      {"\xe2\x82", 2},
  };
  for (const Case& c : counts)
    EXPECT_EQ(RuneCount(c.in), c.count) << Quote(c.in);

  struct Cut {
    std::string in;
    size_t max;
    std::string want;
  };
  const std::string nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  const Cut cuts[] = {
      {"h\xc3\xa9llo", 2, "h\xc3\xa9"},
      {"h\xc3\xa9llo", 1, "h"},
      {nihongo, 0, ""},
      {nihongo, 2, "\xe6\x97\xa5\xe6\x9c\xac"},
      {nihongo, 3, nihongo},
      {nihongo, 10, nihongo},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80"},
      {"a\xff\xfe"
       "b",
       2, "a\xff"},
      {"", 3, ""},
  };
  for (const Cut& c : cuts) {
    EXPECT_EQ(TruncateRunes(c.in, c.max), c.want) << Quote(c.in) << " " << c.max;
  }

  // Byte budgets that never split a sequence, from either end.
  struct Bytes {
    std::string in;
    size_t max;
    std::string prefix, suffix;
  };
  const Bytes bytes[] = {
      {"h\xc3\xa9llo", 2, "h", "lo"},
      {"h\xc3\xa9llo", 3, "h\xc3\xa9", "llo"},
      {"\xc3\xa9llo", 4, "\xc3\xa9ll", "llo"},
      {nihongo, 5, "\xe6\x97\xa5", "\xe8\xaa\x9e"},
      {nihongo, 6, "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x9c\xac\xe8\xaa\x9e"},
      {nihongo, 20, nihongo, nihongo},
      {"\xf0\x9f\x98\x80", 3, "", ""},
      {"a\xff\xfe", 2, "a\xff", "\xff\xfe"},
      {"", 4, "", ""},
  };
  for (const Bytes& c : bytes) {
    EXPECT_EQ(PrefixBytes(c.in, c.max), c.prefix) << Quote(c.in) << " " << c.max;
    EXPECT_EQ(SuffixBytes(c.in, c.max), c.suffix) << Quote(c.in) << " " << c.max;
  }

  // The same budgets between words: at a blank in the half next to the cut,
  // else at a character boundary.
  const Bytes words[] = {
      {"Internal Server Error", 21, "Internal Server Error", "Internal Server Error"},
      {"Internal Server Error", 18, "Internal Server", "Server Error"},
      {"Internal Server Error", 15, "Internal Server", "Server Error"},
      {"Internal Server Error", 16, "Internal Server", "Server Error"},
      {"Internal Server Error", 12, "Internal", "Server Error"},
      {"Internal Server Error", 9, "Internal", "Error"},
      {"Internal\tServer\nError", 12, "Internal", "Server\nError"},
      {"a Supercalifragilistic", 12, "a Supercalif", "ifragilistic"},
      {"h\xc3\xa9llo w\xc3\xb6rld", 9, "h\xc3\xa9llo", "w\xc3\xb6rld"},
      {"aaaa bbbbbbbbb", 6, "aaaa", "bbbbbb"},
      {"", 4, "", ""},
  };
  for (const Bytes& c : words) {
    EXPECT_EQ(PrefixWords(c.in, c.max), c.prefix) << Quote(c.in) << " " << c.max;
    EXPECT_EQ(SuffixWords(c.in, c.max), c.suffix) << Quote(c.in) << " " << c.max;
  }
}

TEST(TextTest, JoinLikeGo) {
  struct Case {
    std::vector<std::string> items;
    std::string sep, want;
  };
  const Case cases[] = {
      {{}, ", ", ""},
      {{"a"}, ", ", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"a", "b", "c"}, "", "abc"},
      {{"x", "y"}, "\n  ", "x\n  y"},
      // Empty items keep their separators, at either end too.
      {{""}, ",", ""},
      {{"", ""}, ",", ","},
      {{"", "a", ""}, "/", "/a/"},
      {{"h\xc3\xa9", "\xff"}, " \xe2\x80\xa2 ", "h\xc3\xa9 \xe2\x80\xa2 \xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Join(c.items, c.sep), c.want) << FormatList(c.items) << " " << Quote(c.sep);
    // The same through the string_view forms.
    std::vector<std::string_view> views(c.items.begin(), c.items.end());
    EXPECT_EQ(Join(views, c.sep), c.want) << FormatList(c.items) << " " << Quote(c.sep);
  }
  EXPECT_EQ(Join({"ls", "-l", "dir"}, " "), "ls -l dir");
  EXPECT_EQ(Join({std::string_view("only")}, " "), "only");
  EXPECT_EQ(Join(std::initializer_list<std::string_view>{}, " "), "");
}

TEST(TextTest, PrefixAndSuffixTestsAreTheStandardOnes) {
  // Go's strings.HasPrefix / HasSuffix have no copy here: starts_with and
  // ends_with answer the same, edge cases included.
  struct Case {
    std::string_view s, affix;
    bool prefix, suffix;
  };
  const Case cases[] = {
      {"", "", true, true},
      {"abc", "", true, true},
      {"", "a", false, false},
      {"abc", "abc", true, true},
      {"abc", "abcd", false, false},
      {"abc", "ab", true, false},
      {"abc", "bc", false, true},
      {"--json=true", "--json=", true, false},
      {"h\xc3\xa9", "\xc3", false, false},  // a byte of a rune is not a rune
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.s.starts_with(c.affix), c.prefix) << Quote(c.s) << " " << Quote(c.affix);
    EXPECT_EQ(c.s.ends_with(c.affix), c.suffix) << Quote(c.s) << " " << Quote(c.affix);
  }
}

TEST(TextTest, JoinPathAsFilesystemPath) {
  struct Case {
    std::string dir, name, want;
  };
  const Case cases[] = {
      {"a", "b", "a/b"},
      {"a/b", "c.yaml", "a/b/c.yaml"},
      {"/", "etc", "/etc"},
      {"a/", "b", "a/b"},    // a trailing slash is not doubled
      {"a//", "b", "a//b"},  // nor are slashes collapsed
      {"a", "b/", "a/b/"},   // the name's trailing slash stays
      {"", "b", "b"},        // no directory: the name alone
      {"a", "", "a/"},       // no name: the directory as a directory
      {"a/", "", "a/"},
      {"", "", ""},
      {"a", "/abs", "/abs"},  // an absolute name replaces the directory
      {"", "/abs", "/abs"},
      {"a", "./b", "a/./b"},  // nothing is cleaned
      {"a/b", "../c", "a/b/../c"},
      {".", "b", "./b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << Quote(c.dir) << " " << Quote(c.name);
    EXPECT_EQ(JoinPath(c.dir, c.name), (std::filesystem::path(c.dir) / c.name).string())
        << Quote(c.dir) << " " << Quote(c.name);
  }
}

TEST(TextTest, MarkupEscapes) {
  const std::string in = "<a href='x'>\"Tom\" & Jerry</a>\t\n\r é";
  EXPECT_EQ(EscapeHTML(in),
            "&lt;a href=&#39;x&#39;&gt;&#34;Tom&#34; &amp; Jerry&lt;/a&gt;\t\n\r é");
  EXPECT_EQ(EscapeXMLText(in),
            "&lt;a href=&#39;x&#39;&gt;&#34;Tom&#34; &amp; Jerry&lt;/a&gt;&#x9;&#xA;&#xD; é");
  EXPECT_EQ(EscapeXMLText("\"etag-1\""), "&#34;etag-1&#34;");
}

}  // namespace
}  // namespace tamso::base::text
