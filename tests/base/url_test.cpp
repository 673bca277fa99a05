#include "base/url.h"

#include <gtest/gtest.h>

namespace tamso::base::url {
namespace {

TEST(URLEscapeTest, PathEscapeLikeGo) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abc+def", "abc+def"},
      {"a/b", "a%2Fb"},
      {"one two", "one%20two"},
      {"10%", "10%25"},
      {"a b/c?", "a%20b%2Fc%3F"},
      {"-_.~", "-_.~"},
      {" ?&=#+%!<>#\"{}|\\^[]`\xe2\x98\xba\t:/@$'()*,;",
       "%20%3F&=%23+%25%21%3C%3E%23%22%7B%7D%7C%5C%5E%5B%5D%60%E2%98%BA%09:%2F@$%27%28%29%2A%2C%"
       "3B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathEscape(c.in), c.want) << c.in;
    auto back = PathUnescape(c.want);
    ASSERT_TRUE(back.ok()) << c.want;
    EXPECT_EQ(*back, c.in);
  }
}

TEST(URLEscapeTest, QueryEscapeLikeGo) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"one two", "one+two"},
      {"10%", "10%25"},
      {"a b&c", "a+b%26c"},
      {"-_.~", "-_.~"},
      {" ?&=#+%!<>#\"{}|\\^[]`\xe2\x98\xba\t:/@$'()*,;",
       "+%3F%26%3D%23%2B%25%21%3C%3E%23%22%7B%7D%7C%5C%5E%5B%5D%60%E2%98%BA%09%3A%2F%40%24%27%28%"
       "29%2A%2C%3B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
    auto back = QueryUnescape(c.want);
    ASSERT_TRUE(back.ok()) << c.want;
    EXPECT_EQ(*back, c.in);
  }
}

TEST(URLEscapeTest, UnescapeKeepsOrDecodesPlusAndRejectsBadEscapes) {
  EXPECT_EQ(*QueryUnescape("a+b%26c"), "a b&c");
  EXPECT_EQ(*PathUnescape("a+b%2Fc"), "a+b/c");
  EXPECT_EQ(*QueryUnescape("%e2%98%ba"), "\xe2\x98\xba");
  struct Case {
    std::string in, want;
  };
  const Case bad[] = {
      {"%", R"(invalid URL escape "%")"},        {"%a", R"(invalid URL escape "%a")"},
      {"%1", R"(invalid URL escape "%1")"},      {"123%45%6", R"(invalid URL escape "%6")"},
      {"%zzzzz", R"(invalid URL escape "%zz")"}, {"a%%41", R"(invalid URL escape "%%4")"},
  };
  for (const Case& c : bad) {
    auto q = QueryUnescape(c.in);
    ASSERT_FALSE(q.ok()) << c.in;
    EXPECT_EQ(q.error().text(), c.want);
    auto p = PathUnescape(c.in);
    ASSERT_FALSE(p.ok()) << c.in;
    EXPECT_EQ(p.error().text(), c.want);
  }
}

TEST(ValuesTest, EncodeSortsKeysAndKeepsValueOrder) {
  Values v;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.Encode(), "");
  v.Add("q", "dogs");
  v.Add("q", "&");
  v.Add("q", "7");
  v.Add("oe", "utf8");
  v.Add("a b", "x y");
  v.Add("B", "upper first");
  v.Add("\xc3\xa9", "last");
  EXPECT_EQ(v.Encode(), "B=upper+first&a+b=x+y&oe=utf8&q=dogs&q=%26&q=7&%C3%A9=last");

  EXPECT_EQ(v.Get("q"), "dogs");
  EXPECT_EQ(v.Get("missing"), "");
  ASSERT_NE(v.All("q"), nullptr);
  EXPECT_EQ(v.All("q")->size(), 3u);
  EXPECT_EQ(v.All("missing"), nullptr);

  v.Set("q", "cats");
  v.Del("B");
  v.Del("\xc3\xa9");
  EXPECT_FALSE(v.Has("B"));
  EXPECT_TRUE(v.Has("q"));
  EXPECT_EQ(v.Encode(), "a+b=x+y&oe=utf8&q=cats");
}

TEST(ValuesTest, ParseLikeGoParseQuery) {
  auto v = Values::Parse("a=1&b=2&a=banana&ascii=%3Ckey%3A+0x90%3E&&flag&=empty-key&c=d=e");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(*v->All("a"), (std::vector<std::string>{"1", "banana"}));
  EXPECT_EQ(v->Get("b"), "2");
  EXPECT_EQ(v->Get("ascii"), "<key: 0x90>");
  EXPECT_TRUE(v->Has("flag"));
  EXPECT_EQ(v->Get("flag"), "");
  EXPECT_EQ(v->Get(""), "empty-key");
  EXPECT_EQ(v->Get("c"), "d=e");

  auto escaped = Values::Parse("a%3Bb=%3B");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->Get("a;b"), ";");

  EXPECT_TRUE(Values::Parse("")->empty());

  struct Case {
    std::string in, want;
  };
  const Case bad[] = {
      {"a=1;b=2", "invalid semicolon separator in query"},
      {"a;b=1", "invalid semicolon separator in query"},
      {"a=%zz", R"(invalid URL escape "%zz")"},
      {"%zz=a", R"(invalid URL escape "%zz")"},
      {"ok=1&x=%&y=%zz", R"(invalid URL escape "%")"},
  };
  for (const Case& c : bad) {
    auto r = Values::Parse(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST(URLParseTest, SplitsAnAbsoluteURL) {
  auto u = Parse("HTTPS://user:pa%20ss@Example.com:8443/a%20b/c?x=1&y=%zz#frag");
  ASSERT_TRUE(u.ok()) << u.error().text();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "user:pa%20ss");
  EXPECT_EQ(u->host, "Example.com:8443");
  EXPECT_EQ(u->Hostname(), "Example.com");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a b/c");
  EXPECT_EQ(u->raw_path, "");
  EXPECT_EQ(u->raw_query, "x=1&y=%zz");
  EXPECT_EQ(u->fragment, "frag");
  // Query drops the malformed pair, like Go's URL.Query.
  EXPECT_EQ(u->Query().Encode(), "x=1");
  EXPECT_EQ(u->Redacted(), "https://Example.com:8443/a%20b/c");
  EXPECT_EQ(u->String(), "https://user:pa%20ss@Example.com:8443/a%20b/c?x=1&y=%zz#frag");
  EXPECT_EQ(Parse("http://x/#a%20b%21")->fragment, "a b!");
}

TEST(URLParseTest, KeepsTheRawPathWhenItsEscapingDiffers) {
  auto u = Parse("http://example.com/a%2Fb/c");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->path, "/a/b/c");
  EXPECT_EQ(u->raw_path, "/a%2Fb/c");
  EXPECT_EQ(u->String(), "http://example.com/a%2Fb/c");
  EXPECT_EQ(u->Redacted(), "http://example.com/a%2Fb/c");
}

TEST(URLParseTest, HostForms) {
  struct Case {
    std::string in, host, hostname, port;
  };
  const Case cases[] = {
      {"http://[::1]:8080/x", "[::1]:8080", "::1", "8080"},
      {"http://[fe80::1]/", "[fe80::1]", "fe80::1", ""},
      {"http://127.0.0.1:0", "127.0.0.1:0", "127.0.0.1", "0"},
      {"http://example.com:/", "example.com:", "example.com", ""},
      {"file:///etc/hosts", "", "", ""},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().text();
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
  }
}

TEST(URLParseTest, OpaqueAndRelativeForms) {
  auto mail = Parse("mailto:someone@example.com");
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_EQ(mail->opaque, "someone@example.com");
  EXPECT_EQ(mail->host, "");
  EXPECT_EQ(mail->Redacted(), "mailto:");
  EXPECT_EQ(mail->String(), "mailto:someone@example.com");

  auto rel = Parse("/just/a/path?q=1");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->scheme, "");
  EXPECT_EQ(rel->path, "/just/a/path");
  EXPECT_EQ(rel->raw_query, "q=1");
}

TEST(URLParseTest, ErrorsLikeGo) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"http://[::1/x", R"(parse "http://[::1/x": missing ']' in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://host:port/", R"(parse "http://host:port/": invalid port ":port" after host)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a%41b/", R"(parse "http://a%41b/": invalid URL escape "%41")"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/\x7f", R"(parse "http://x/\x7f": net/url: invalid control character in URL)"},
      {"http://x/\n", R"(parse "http://x/\n": net/url: invalid control character in URL)"},
      {"1http://x", R"(parse "1http://x": first path segment in URL cannot contain colon)"},
      {"http://us er@x/", R"(parse "http://us er@x/": net/url: invalid userinfo)"},
      {"http://x/#%zz", R"(parse "http://x/#%zz": invalid URL escape "%zz")"},
      // A fault before the fragment quotes the URL without it.
      {"http://a b/#frag", R"(parse "http://a b/": invalid character " " in host name)"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u.ok()) << c.in;
    EXPECT_EQ(u.error().text(), c.want);
  }
}

// The address as shown: byte for byte as written, less the user information
// of its authority, which ends at the last "@" before the path.
TEST(ShownAddressTest, DropsOnlyTheUserInformation) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"https://api.example.test", "https://api.example.test"},
      {"https://api.example.test/", "https://api.example.test/"},
      {"http://127.0.0.1:8000/v1?x=%41#frag", "http://127.0.0.1:8000/v1?x=%41#frag"},
      {"https://user:secret@api.example.test", "https://api.example.test"},
      {"https://user:secret@api.example.test:8443/path?q=1",
       "https://api.example.test:8443/path?q=1"},
      {"HTTP://user@[::1]:8000/", "HTTP://[::1]:8000/"},
      {"https://@api.example.test", "https://api.example.test"},
      {"https://a@b:c@api.example.test/x", "https://api.example.test/x"},
      {"https://app.example.com@evil.example/device", "https://evil.example/device"},
      // An "@" after the authority is the path's, query's or fragment's.
      {"https://api.example.test/users/@me", "https://api.example.test/users/@me"},
      {"https://api.example.test?mail=a@b", "https://api.example.test?mail=a@b"},
      {"https://api.example.test#a@b", "https://api.example.test#a@b"},
      // Without a scheme the text starts with its authority.
      {"user:secret@api.example.test/x", "api.example.test/x"},
      {"//user:secret@api.example.test", "//api.example.test"},
      {"api.example.test", "api.example.test"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownAddress(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tamso::base::url
