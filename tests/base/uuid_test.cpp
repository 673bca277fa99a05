/*
 * Checks UUID text handling, generation and error wording against fixed values and against each
 * other. One canonical string is parsed from several spellings and must come back lower-case and
 * hyphenated. Malformed texts go through Parse, CanonicalUUID and IsCanonicalUUID alike, so the
 * three have to agree on refusal. Generated values are formatted, inspected by position and parsed
 * back, which ties String and Parse together. The tests share only a constant and a helper, so
 * they can run in any order.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "base/uuid_parse_error.h"

namespace tamso::base {
namespace {

std::string ToLowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Also the text of UUID::NamespaceURL(), so the byte checks 0x6b (first pair) and 0xc8 (last pair)
// depend on this value.
constexpr char kCanonical[] = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

TEST(UUIDTest, ParsesEveryAcceptedForm) {
  const std::string forms[] = {
      "6ba7b811-9dad-11d1-80b4-00c04fd430c8",
      "6BA7B811-9DAD-11D1-80B4-00C04FD430C8",
      "6ba7b8119dad11d180b400c04fd430c8",
      "6BA7B8119DAD11D180B400C04FD430C8",
      "{6ba7b811-9dad-11d1-80b4-00c04fd430c8}",
      "{6BA7B811-9dad-11D1-80b4-00C04FD430C8}",
      "urn:uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8",
      "URN:UUID:6BA7B811-9DAD-11D1-80B4-00C04FD430C8",
  };
  for (const std::string& f : forms) {
    auto u = UUID::Parse(f);
    // Stops here on a refusal, because the next line dereferences the optional.
    ASSERT_TRUE(u.has_value()) << f;
    EXPECT_EQ(u->String(), kCanonical) << f;
    EXPECT_EQ(CanonicalUUID(f), kCanonical) << f;
  }
  EXPECT_EQ(*UUID::Parse(kCanonical), UUID::NamespaceURL());
  EXPECT_EQ(UUID::NamespaceURL().bytes[0], 0x6b);
  EXPECT_EQ(UUID::NamespaceURL().bytes[15], 0xc8);
}

TEST(UUIDTest, RejectsMalformedText) {
  // Several entries keep an accepted length (32, 36, 38 or 45), so a length check alone cannot
  // refuse them. The last one has 36 characters but 37 bytes, as its final letter takes two bytes
  // in UTF-8.
  const std::string bad[] = {
      "",
      "6ba7b811-9dad-11d1-80b4-00c04fd430c",    // 35
      "6ba7b811-9dad-11d1-80b4-00c04fd430c88",  // 37
      "6ba7b811-9dad-11d1-80b4-00c04fd430cg",   // not hex
      "6ba7b8119-dad-11d1-80b4-00c04fd430c8",   // hyphen moved
      "6ba7b811_9dad_11d1_80b4_00c04fd430c8",   // other separator
      "6ba7b811-9dad-11d1-80b4+00c04fd430c8",
      "6ba7b8119dad11d180b400c04fd430c",    // 31
      "6ba7b8119dad11d180b400c04fd430c8a",  // 33
      " 6ba7b8119dad11d180b400c04fd430c",   // 32 with a blank
      "6ba7b811-9dad11d180b400c04fd430c8",  // hyphens in a bare form
      "{6ba7b811-9dad-11d1-80b4-00c04fd430c8]",
      "(6ba7b811-9dad-11d1-80b4-00c04fd430c8)",
      "{6ba7b8119dad11d180b400c04fd430c8}",
      "urn:uuix:6ba7b811-9dad-11d1-80b4-00c04fd430c8",
      "urn:uuid:6ba7b8119dad11d180b400c04fd430c8",
      "uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8",
      "6ba7b811-9dad-11d1-80b4-00c04fd430c\xc3\xa9",
  };
  for (const std::string& b : bad) {
    EXPECT_FALSE(UUID::Parse(b).has_value()) << b;
    EXPECT_FALSE(CanonicalUUID(b).has_value()) << b;
    EXPECT_FALSE(IsCanonicalUUID(b)) << b;
  }
}

TEST(UUIDTest, CanonicalIsOnlyTheHyphenatedForm) {
  EXPECT_TRUE(IsCanonicalUUID("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
  EXPECT_TRUE(IsCanonicalUUID("6BA7B811-9DAD-11D1-80B4-00C04FD430C8"));
  EXPECT_FALSE(IsCanonicalUUID("6ba7b8119dad11d180b400c04fd430c8"));
  EXPECT_FALSE(IsCanonicalUUID("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}"));
  EXPECT_FALSE(IsCanonicalUUID("urn:uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
  EXPECT_FALSE(IsCanonicalUUID("my-test"));
}

TEST(UUIDTest, RandomUUIDsAreVersion4WithTheRFCVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    UUID u = UUID::NewRandom();
    EXPECT_EQ(u.Version(), 4);
    // The RFC variant is the bit pattern 10 at the top of byte 8. The mask keeps those two bits,
    // and the two below are free, hence 8, 9, a or b as the digit at s[19].
    EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
    std::string s = u.String();
    EXPECT_TRUE(IsCanonicalUUID(s)) << s;
    EXPECT_EQ(s, ToLowerASCII(s));
    // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before it.
    EXPECT_EQ(s[14], '4') << s;
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    EXPECT_EQ(UUID::Parse(s), u);
    seen.insert(s);
  }
  // The set drops duplicates, so a single repeated value would lower the count.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UUIDTest, NameBasedUUIDsMatchKnownVectors) {
  struct Case {
    std::string name;
    std::string want;
  };
  // Reference values from Python's uuid.uuid5(uuid.NAMESPACE_URL, name).
  const Case cases[] = {
      {"https://example.com", "4fd35a71-71ef-5a55-a9d9-aa75c889a6d0"},
      {"", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
  };
  for (const Case& c : cases) {
    // An empty name is valid input and has a fixed result of its own.
    UUID u = UUID::NewSHA1(UUID::NamespaceURL(), c.name);
    EXPECT_EQ(u.String(), c.want) << c.name;
    EXPECT_EQ(u.Version(), 5);
    EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
  }
  EXPECT_EQ(UUID::NewSHA1(UUID::NamespaceURL(), "a"), UUID::NewSHA1(UUID::NamespaceURL(), "a"));
  EXPECT_NE(UUID::NewSHA1(UUID::NamespaceURL(), "a"), UUID::NewSHA1(UUID::NamespaceURL(), "b"));
}

TEST(UUIDTest, ParseErrorTextsFollowGo) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Lengths 32, 36, 38 and 45 belong to accepted forms, so those texts get past the length check
  // and fail on format. Any other length is reported with its number.
  const Case cases[] = {
      {"", "invalid UUID length: 0"},
      {"not-a-uuid", "invalid UUID length: 10"},
      {std::string(32, 'z'), "invalid UUID format"},
      {std::string(36, 'z'), "invalid UUID format"},
      {std::string(38, 'z'), "invalid UUID format"},
      {std::string(45, 'z'), "invalid UUID format"},
      {std::string(37, 'z'), "invalid UUID length: 37"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(UUID::Parse(c.text)) << c.text;
    EXPECT_EQ(UUIDParseErrorText(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tamso::base
