/*
 * Checks strict parsing of semantic versions, their order and the removal of a leading v. Parse
 * gives a Version or nothing, and Compare works on two parsed versions, so the order tests go
 * through both.
 */
#include "base/semver/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::base::semver {
namespace {

TEST(SemverParse, AcceptsTheStrictForms) {
  struct Case {
    std::string text;
    Version want;
  };
  // A leading zero is allowed in build metadata (001) and in a mixed identifier (0A). The last row
  // is the largest 64-bit number.
  const std::vector<Case> cases = {
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"1.2.3", {1, 2, 3, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+001", {1, 0, 0, {}, {"001"}}},
      {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(SemverParse, RefusesEverythingElse) {
  // 18446744073709551616 is one past that limit and must fail, not wrap to 0. A numeric
  // pre-release such as 01 is refused.
  for (const char* text :
       {"",         "1",          "1.2",      "1.2.3.4",    "v1.2.3",    " 1.2.3",
        "1.2.3 ",   "01.2.3",     "1.02.3",   "1.2.03",     "1.2.3-",    "1.2.3+",
        "1.2.3-01", "1.2.3-a..b", "1.2.3-a.", "1.2.3+a..b", "1.2.3-a_b", "1.2.3+é",
        "-1.2.3",   "+1.2.3",     "1.-2.3",   "a.b.c",      "1..3",      "18446744073709551616.0.0",
        "1.2.3-+"}) {
    EXPECT_FALSE(Parse(text).has_value()) << text;
  }
}

// Both texts must be valid versions, since both results are dereferenced.
int cmp(const char* a, const char* b) {
  auto va = Parse(a);
  auto vb = Parse(b);
  EXPECT_TRUE(va && vb) << a << " " << b;
  return Compare(*va, *vb);
}

TEST(SemverCompare, FollowsPrecedence) {
  // Each is lower than the next.
  const std::vector<const char*> ordered = {
      "0.9.99",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1",        "1.1.0",         "2.0.0",
      "10.0.0",
  };
  // Each neighbour pair is compared both ways, and the results must be exactly -1 and 1. Numbers
  // rank below words (alpha.1 < alpha.beta) and compare by value (beta.2 < beta.11).
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_EQ(cmp(ordered[i], ordered[i + 1]), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(cmp(ordered[i + 1], ordered[i]), 1) << ordered[i + 1] << " > " << ordered[i];
  }
}

TEST(SemverCompare, IgnoresBuildMetadataAndComparesLongNumbersExactly) {
  EXPECT_EQ(cmp("1.2.3+a", "1.2.3+b"), 0);
  EXPECT_EQ(cmp("1.2.3-rc.1+x", "1.2.3-rc.1"), 0);
  // Both numbers are too long for 64 bits, so converting them would lose the order.
  EXPECT_EQ(cmp("1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"), -1);
  EXPECT_EQ(cmp("1.0.0-2", "1.0.0-10"), -1);
  EXPECT_EQ(cmp("1.0.0-a10", "1.0.0-a9"), -1);  // alphanumeric: ASCII order
}

// Parse refuses "v1.2.3", so such a tag needs this first. One lower-case v goes: "vv1" keeps its
// second.
TEST(SemverTrimV, RemovesOneLeadingV) {
  EXPECT_EQ(TrimV("v1.2.3"), "1.2.3");
  EXPECT_EQ(TrimV("vv1"), "v1");
  EXPECT_EQ(TrimV("1.2.3"), "1.2.3");
  EXPECT_EQ(TrimV("V1.2.3"), "V1.2.3");
  EXPECT_EQ(TrimV(""), "");
}

}  // namespace
}  // namespace tamso::base::semver
