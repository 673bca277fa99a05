/*
 * Checks the two ways a name becomes a file name: SanitizeForFilename rewrites text into a
 * lower-case ASCII stem, while SafeServiceFileName returns a name unchanged or refuses it.
 * SafeTestPath puts a sanitized alias under a directory with ".yaml" added, and fails when
 * sanitizing leaves nothing. CapFileStem shortens a stem that is too long by cutting it and adding
 * a digest; its tests check the shape of the result, not a literal digest.
 */
#include "util/filename.h"

#include <string>

#include "base/gotext.h"
#include "base/text.h"
#include "gtest/gtest.h"

namespace tamso::util {
namespace {

TEST(SanitizeForFilename, Table) {
  struct Case {
    std::string name;
    std::string want;
  };
  // Spaces turn into dashes, other characters outside the kept set drop out, runs of dashes shrink
  // to one and dashes at the ends go. "a - ! - b" loses the "!", leaving one run of dashes, hence
  // "a-b". A tab or newline is dropped, not turned into a dash, so the words around it join.
  const Case cases[] = {
      {"Login Flow", "login-flow"},
      {"Checkout -- Step 2!", "checkout-step-2"},
      {"  leading and trailing  ", "leading-and-trailing"},
      {"snake_case_name", "snake_case_name"},
      {"_under_", "_under_"},
      {"-dash-", "dash"},
      {"tab\tand\nnewline", "tabandnewline"},
      {"a.b/c\\d", "abcd"},
      {"../../etc/passwd", "etcpasswd"},
      {"a - ! - b", "a-b"},
      {"ÜBER café", "ber-caf"},
      {"日本語", ""},
      {"", ""},
      {"---", ""},
      {"UPPER 123", "upper-123"},
      // The Kelvin sign lower-cases to an ASCII k.
      {"\u212Aelvin", "kelvin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeForFilename(c.name), c.want) << c.name;
  }
}

TEST(SafeServiceFileName, KeepsPlainNamesAndRefusesTheRest) {
  // Only the exact names "." and ".." are special, so "..." and "..x" pass. Bytes that are not
  // valid UTF-8 are no reason to refuse by themselves ("a\xff.bin"), and the zero-width joiner
  // inside an emoji passes although the zero-width space below does not.
  for (const std::string name :
       {"device_logs.txt.gz", "ca.pem", ".hidden", "...", "..x", "name with spaces.log",
        "caf\u00e9.txt", "\u65e5\u672c.log", "a\xff.bin", "\u05e9\u05dc\u05d5\u05dd.txt",
        "family\U0001F468\u200D\U0001F469.png"}) {
    auto got = SafeServiceFileName(name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().text();
    EXPECT_EQ(*got, name);
  }
  // The explicit length 8 keeps the NUL and the four bytes after it; built from the bare literal,
  // the string would end at "nul", an ordinary name that is accepted.
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../../.bashrc"),
        std::string("/etc/passwd"), std::string("dir/file"), std::string("sub/"),
        std::string("..\\evil"), std::string("a\\b"), std::string("nul\0byte", 8),
        std::string("line\nfeed"), std::string("tab\there"), std::string("esc\x1b[31m"),
        std::string("del\x7f"), std::string("c1\u0085next"), std::string("raw\x9b"),
        // What a terminal hides: the name shown would not be the file's.
        std::string("invoice\u202Efdp.exe"), std::string("a\u202Ab"), std::string("a\u2067b"),
        std::string("a\u200Fb"), std::string("a\u061Cb"), std::string("zero\u200Bwidth"),
        std::string("bom\uFEFF"), std::string("soft\u00ADhyphen"), std::string("sep\u2028x")}) {
    auto got = SafeServiceFileName(name);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().text(), "refusing to save a file under the unsafe name " +
                                      base::Quote(name) + " given by the service");
  }
}

TEST(SafeTestPath, StaysInsideTheTestsDirectory) {
  const std::string dir = "/work/app/.tamso/tests";
  struct Case {
    std::string alias;
    std::string want;  // a path, or the error text
  };
  // The digest in the shortened name is not written out here, so the expected path for this alias
  // calls SanitizeForFilename itself. The length check in the loop is what tests that the result
  // fits.
  const std::string long_alias(300, 'a');
  const Case cases[] = {
      {"Login Flow", dir + "/login-flow.yaml"},
      {"..", "test alias \"..\" is empty after sanitization"},
      {"../../outside", dir + "/outside.yaml"},
      {"/etc/passwd", dir + "/etcpasswd.yaml"},
      {"a/b/c", dir + "/abc.yaml"},
      {"a\\b", dir + "/ab.yaml"},
      {".", "test alias \".\" is empty after sanitization"},
      {"", "test alias \"\" is empty after sanitization"},
      {"\t\n", "test alias \"\\t\\n\" is empty after sanitization"},
      {"CON", dir + "/con.yaml"},
      {"nul.txt", dir + "/nultxt.yaml"},
      {".tamso", dir + "/tamso.yaml"},
      {"config.yaml", dir + "/configyaml.yaml"},
      {long_alias, dir + "/" + SanitizeForFilename(long_alias) + ".yaml"},
      {"日本語", "test alias \"日本語\" is empty after sanitization"},
  };
  for (const Case& c : cases) {
    auto path = SafeTestPath(dir, c.alias);
    // Path and error text share one column, so an alias that should fail but yields a path shows
    // up as a mismatch, and the other way round.
    EXPECT_EQ(path.ok() ? *path : path.error().text(), c.want) << c.alias;
    if (path.ok()) {
      EXPECT_EQ(path->rfind(dir + "/", 0), 0u);
      // The search starts just past the directory and its slash, so a hit means the alias added a
      // directory level of its own.
      EXPECT_EQ(path->find('/', dir.size() + 1), std::string::npos);
      // The extension counts too: ".yaml" takes 5 of the 255 bytes, which leaves at most 250 for
      // the stem.
      EXPECT_LE(path->size() - dir.size() - 1, 255u) << "a file name the file system takes";
    }
  }
}

// A stem longer than a file name can hold is cut and made unique by a digest
// of the whole; one that fits stays as it is, so a file written before under
// it is still found.
TEST(SanitizeForFilename, LongNamesGiveStemsThatFitAndStayApart) {
  const std::string fits(kMaxFileStem, 'b');
  EXPECT_EQ(SanitizeForFilename(fits), fits);
  // "Login " is six bytes and its space becomes one dash, so the stem comes out at exactly
  // kMaxFileStem and must not be cut.
  EXPECT_EQ(SanitizeForFilename("Login " + std::string(kMaxFileStem - 6, 'x')),
            "login-" + std::string(kMaxFileStem - 6, 'x'));

  const std::string long_a = std::string(300, 'b') + "a";
  const std::string long_b = std::string(300, 'b') + "b";
  const std::string a = SanitizeForFilename(long_a);
  const std::string b = SanitizeForFilename(long_b);
  for (const std::string& stem : {a, b}) {
    EXPECT_LE(stem.size(), kMaxFileStem) << stem;
    EXPECT_EQ(stem.rfind(std::string(200, 'b'), 0), 0u) << "keeps the name's start: " << stem;
    // A shortened stem must survive a second pass: it already fits, and its digest may hold only
    // characters that sanitizing keeps.
    EXPECT_EQ(SanitizeForFilename(stem), stem) << "sanitized again, the same stem";
    EXPECT_EQ(stem.find("--"), std::string::npos) << stem;
  }
  EXPECT_NE(a, b) << "two names that share their first bytes";
  EXPECT_EQ(SanitizeForFilename(long_a), a) << "the same name, the same stem";
  // Capping comes after sanitizing: the digest is taken over the text with the "-" in place, not
  // over the original with its space.
  EXPECT_EQ(SanitizeForFilename(std::string(150, 'b') + " " + std::string(150, 'c')),
            CapFileStem(std::string(150, 'b') + "-" + std::string(150, 'c')));

  // Where the cut falls on a "-", none is left before the digest's.
  const std::string dashes =
      SanitizeForFilename(std::string(232, 'd') + "-" + "e" + std::string(100, 'f'));
  EXPECT_EQ(dashes.find("--"), std::string::npos) << dashes;
}

TEST(CapFileStem, CutsBetweenUTF8CharactersAndLeavesShortStemsAlone) {
  EXPECT_EQ(CapFileStem("login-flow"), "login-flow");
  EXPECT_EQ(CapFileStem(""), "");
  std::string accents;
  while (accents.size() < 400)
    accents += "\u00e9";  // two bytes each
  // Characters start at even offsets in the first string and at odd offsets in the second, so
  // wherever the byte limit lies, it falls inside a two-byte character in one of them.
  for (const std::string& stem : {accents, "x" + accents}) {
    const std::string capped = CapFileStem(stem);
    ASSERT_LE(capped.size(), kMaxFileStem);
    // Neither input holds a "-", so the last one is the separator that CapFileStem put before its
    // 16-character digest.
    const size_t dash = capped.rfind('-');
    ASSERT_NE(dash, std::string::npos) << capped;
    EXPECT_EQ(capped.size() - dash - 1, 16u) << capped;
    const std::string head = capped.substr(0, dash);
    EXPECT_EQ(stem.rfind(head, 0), 0u);
    EXPECT_TRUE(base::text::ValidUTF8(head)) << "no character cut in two";
  }
}

TEST(SafeTestPath, RelativeAndUncleanDirectories) {
  auto rel = SafeTestPath(".tamso/tests", "smoke");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, ".tamso/tests/smoke.yaml");

  // The result is a cleaned path, so a doubled or trailing slash in the directory does not carry
  // over.
  auto unclean = SafeTestPath("/p/.tamso//tests/", "smoke");
  ASSERT_TRUE(unclean.ok());
  EXPECT_EQ(*unclean, "/p/.tamso/tests/smoke.yaml");

  // The file-system root cannot be the tests directory.
  auto root = SafeTestPath("/", "smoke");
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().text(), "test alias \"smoke\" resolves outside the tests directory");
}

}  // namespace
}  // namespace tamso::util
