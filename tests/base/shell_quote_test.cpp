#include "base/shell_quote.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamso::base {
namespace {

namespace fs = std::filesystem;

TEST(ShellQuote, PlainWordsStayAndEverythingElseIsSingleQuoted) {
  struct Row {
    std::string_view in, want;
  } rows[] = {
      {"./app/ios", "./app/ios"},
      {"key=a+b:c,d", "key=a+b:c,d"},
      {"user@host", "user@host"},
      {"50%", "50%"},
      {"a_b-c.d/e", "a_b-c.d/e"},
      {"", "''"},
      {"my dir", "'my dir'"},
      {"C:\\Users\\me", "'C:\\Users\\me'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's", "'it'\\''s'"},
      {"$(touch pwned)", "'$(touch pwned)'"},
      {"`id`", "'`id`'"},
      {"~root", "'~root'"},
      {"café", "'café'"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ShellQuote(r.in), r.want) << r.in;
}

TEST(ShellSingleQuote, QuotesEvenPlainWords) {
  EXPECT_EQ(ShellSingleQuote("App"), "'App'");
  EXPECT_EQ(ShellSingleQuote(""), "''");
  EXPECT_EQ(ShellSingleQuote("O'Brien"), "'O'\\''Brien'");
}

TEST(ShellQuoteGoStyle, GoQuotesWhereTheShellReadsThemBackElseShellQuotes) {
  struct Row {
    std::string_view in, want;
  } rows[] = {
      {"x", "\"x\""},
      {"my screen", "\"my screen\""},
      {"it's", "\"it's\""},
      {"", "\"\""},
      {"$(touch PWNED)", "'$(touch PWNED)'"},
      {"`id`", "'`id`'"},
      {"a\"b", "'a\"b'"},
      {"a\\b", "'a\\b'"},
      {"wow!", "'wow!'"},
      {"tab\t", "'tab\t'"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ShellQuoteGoStyle(r.in), r.want) << r.in;
}

TEST(HasControlCharacters, FindsC0DelAndC1) {
  EXPECT_FALSE(HasControlCharacters("plain dir/é ✓"));
  EXPECT_FALSE(HasControlCharacters("\xff invalid byte"));
  for (std::string_view v : {"a\nb", "tab\there", "bell\a", "del\x7f", "csi\xc2\x9b", "nul"}) {
    std::string s(v);
    if (s == "nul") s = std::string("a\0b", 3);
    EXPECT_TRUE(HasControlCharacters(s)) << v;
  }
}

// The standard output of a command line run by /bin/sh.
std::string shOutput(const std::string& line) {
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

std::string singleQuotedForTest(std::string_view v) {
  std::string out = "'";
  for (char c : v)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

const std::vector<std::string> kHostileValues = {
    "",
    "my dir",
    "it's",
    "a''b",
    "$(echo x)",
    "`echo x`",
    "$HOME ${X}",
    "a\\b\"c",
    "a\\\\b",
    "a\\$(echo)",
    "*?[a]",
    "; echo injected",
    "!!",
    "~root",
    "tab\there",
    "line\nfeed",
    "café ✓",
    "-C",
    "x' $(touch PWNED) '",
};

// A POSIX shell reads every quoted value back as the value itself.
TEST(ShellQuote, ShellReadsTheValueBackLiterally) {
  for (const std::string& v : kHostileValues) {
    EXPECT_EQ(shOutput("printf '%s' " + ShellQuote(v)), v) << ShellQuote(v);
    EXPECT_EQ(shOutput("printf '%s' " + ShellSingleQuote(v)), v) << ShellSingleQuote(v);
    EXPECT_EQ(shOutput("printf '%s' " + ShellQuoteGoStyle(v)), v) << ShellQuoteGoStyle(v);
  }
}

TEST(ShellCommandInText, KeepsTheSentencesQuotesWhenTheyCannotClash) {
  struct Row {
    std::string_view command;
    char delimiter;
    std::string_view want;
  } rows[] = {
      {"tamso config pull", '\'', "'tamso config pull'"},
      {"tamso config pull", '`', "`tamso config pull`"},
      {"tamso config pull", '"', "\"tamso config pull\""},
      {"tamso -C 'my dir' init -y", '`', "`tamso -C 'my dir' init -y`"},
      {"tamso -C 'my dir' init -y", '"', "\"tamso -C 'my dir' init -y\""},
      // A single quote of the command would end the span: backquotes instead.
      {"tamso -C 'my dir' init -y", '\'', "`tamso -C 'my dir' init -y`"},
      {"tamso -C 'it'\\''s' init", '\'', "`tamso -C 'it'\\''s' init`"},
      // Double quotes expand $ and `, Go's quoting would escape " and \.
      {"tamso -C '$(touch PWNED)' init", '"', "`tamso -C '$(touch PWNED)' init`"},
      {"tamso -C 'a\"b' init", '"', "`tamso -C 'a\"b' init`"},
      {"tamso -C 'a!!b' init", '"', "`tamso -C 'a!!b' init`"},
      // Neither fits: a line of its own.
      {"tamso -C 'a`b' init", '\'', "\n  tamso -C 'a`b' init\n"},
      {"tamso -C 'a`b' init", '`', "\n  tamso -C 'a`b' init\n"},
      {"tamso -C 'a\\$b' init", '\'', "\n  tamso -C 'a\\$b' init\n"},
      {"tamso -C 'a\\\\b' init", '"', "\n  tamso -C 'a\\\\b' init\n"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ShellCommandInText(r.command, r.delimiter), r.want)
        << r.command << " with " << r.delimiter;
  }
}

class ShellCommandPaste : public ::testing::Test {
 protected:
  ShellCommandPaste() {
    char tmpl[] = "/tmp/shell-quote-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "cwd");
    std::ofstream(root_ / "bin" / "rec")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\" >> \"$REC_LOG\"; done\n";
    fs::permissions(root_ / "bin" / "rec", fs::perms::owner_all);
  }
  ~ShellCommandPaste() override { fs::remove_all(root_); }

  // The arguments the recorder got when sh ran the pasted text in an empty
  // directory with the recorder first on PATH; empty when it did not run.
  std::string paste(const std::string& text) {
    fs::path log = root_ / "log";
    fs::remove(log);
    shOutput("cd " + singleQuotedForTest((root_ / "cwd").string()) +
             " && REC_LOG=" + singleQuotedForTest(log.string()) +
             " PATH=" + singleQuotedForTest((root_ / "bin").string()) + ":\"$PATH\" sh -c " +
             singleQuotedForTest(text) + " >/dev/null 2>&1");
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool pwned() const { return !fs::is_empty(root_ / "cwd"); }

  fs::path root_;
};

// Pasting the shown span, its quotes included, runs the command with the
// value as one argument, or runs nothing; the text between the quotes (or
// the line of its own) is the command itself.
TEST_F(ShellCommandPaste, TheShownSpanRunsTheCommandOrNothing) {
  std::vector<std::string> values = kHostileValues;
  values.push_back("my dir $(touch PWNED) it's");
  values.push_back("a`touch PWNED`b");
  for (const std::string& v : values) {
    if (HasControlCharacters(v)) continue;
    const std::string command = "rec -C " + ShellQuote(v) + " config pull";
    const std::string argv = "<-C><" + v + "><config><pull>";
    for (char delimiter : {'\'', '`', '"'}) {
      SCOPED_TRACE(command + " with " + delimiter);
      std::string shown = ShellCommandInText(command, delimiter);
      std::string inner;
      if (shown.starts_with("\n  ")) {
        ASSERT_TRUE(shown.ends_with("\n"));
        inner = shown.substr(3, shown.size() - 4);
      } else {
        ASSERT_EQ(shown.front(), shown.back());
        inner = shown.substr(1, shown.size() - 2);
        EXPECT_EQ(inner.find(shown.front()), std::string::npos);
      }
      EXPECT_EQ(inner, command);
      EXPECT_EQ(paste(inner), argv);
      std::string whole = paste(shown);
      EXPECT_TRUE(whole.empty() || whole == argv) << whole;
      EXPECT_FALSE(pwned());
    }
  }
}

}  // namespace
}  // namespace tamso::base
