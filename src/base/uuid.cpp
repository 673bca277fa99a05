/*
 * Reads UUIDs from four text forms, writes them in one, and creates random and name-based ones.
 * Parse picks the form by length, strips any wrapping and leaves the digits to ParseDigits; both
 * generators fill 16 bytes and pass them through WithVersion. Malformed text yields an empty
 * optional, and UUIDParseErrorText supplies the wording for it.
 */
#include "base/uuid.h"

#include "base/encoding.h"
#include "base/uuid_parse_error.h"

namespace tamso::base {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offsets of the hyphens in the 8-4-4-4-12 grouping.
bool IsHyphenAt(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

// The 16 bytes of a hyphenated (36) or bare (32) form.
std::optional<UUID> ParseDigits(std::string_view s, bool hyphenated) {
  UUID u;
  size_t b = 0;
  for (size_t i = 0; i < s.size();) {
    // Every group has an even number of digits, so stepping by two lands exactly on each hyphen,
    // never on the second digit of a pair.
    if (hyphenated && IsHyphenAt(i)) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = HexValue(s[i]);
    int lo = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
    // The check on b keeps longer input from writing past the 16 bytes; a hyphen in the wrong
    // place fails as a non-digit.
    if (hi < 0 || lo < 0 || b >= u.bytes.size()) return std::nullopt;
    u.bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (b != u.bytes.size()) return std::nullopt;
  return u;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

UUID WithVersion(UUID u, int version) {
  // The version replaces the high four bits: 0xAB with version 4 becomes 0x4B. In byte 8 the top
  // two bits become 10, so 0xFF turns into 0xBF.
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | (version << 4));
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

}  // namespace

std::optional<UUID> UUID::Parse(std::string_view text) {
  // The lengths are 32 bare digits, 36 with hyphens, 38 with two braces and 45 with the nine
  // characters of "urn:uuid:".
  switch (text.size()) {
    case 32:
      return ParseDigits(text, false);
    case 36:
      return ParseDigits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return ParseDigits(text.substr(1, 36), true);
    case 45:
      if (!HasPrefixFold(text, "urn:uuid:")) return std::nullopt;
      return ParseDigits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

UUID UUID::NewRandom() {
  std::string random = RandomBytes(16);
  UUID u;
  for (size_t i = 0; i < u.bytes.size(); ++i)
    u.bytes[i] = static_cast<uint8_t>(random[i]);
  return WithVersion(u, 4);
}

UUID UUID::NewSHA1(const UUID& ns, std::string_view name) {
  // The hash covers the namespace's raw bytes, not its text, followed by the name, so equal inputs
  // give equal UUIDs. Only the first 16 bytes of the digest are used.
  std::string data(reinterpret_cast<const char*>(ns.bytes.data()), ns.bytes.size());
  data.append(name);
  std::string digest = Sha1(data);
  UUID u;
  for (size_t i = 0; i < u.bytes.size(); ++i)
    u.bytes[i] = static_cast<uint8_t>(digest[i]);
  return WithVersion(u, 5);
}

const UUID& UUID::NamespaceURL() {
  // Parsed once, on first use. The dereference relies on the literal being well formed.
  static const UUID ns = *Parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  return ns;
}

std::string UUID::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Before bytes 4, 6, 8 and 10 is where text offsets 8, 13, 18 and 23 fall, matching
    // IsHyphenAt.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

// The braced and "urn:uuid:" forms that Parse accepts fail here on their length.
bool IsCanonicalUUID(std::string_view text) {
  return text.size() == 36 && ParseDigits(text, true).has_value();
}

std::optional<std::string> CanonicalUUID(std::string_view text) {
  auto u = UUID::Parse(text);
  if (!u) return std::nullopt;
  return u->String();
}

// Meant for text that Parse has refused: it looks at the length alone, so a valid UUID would also
// get "invalid UUID format". Five characters give "invalid UUID length: 5".
std::string UUIDParseErrorText(std::string_view text) {
  const size_t n = text.size();
  if (n == 32 || n == 36 || n == 38 || n == 45) return "invalid UUID format";
  return "invalid UUID length: " + std::to_string(n);
}

}  // namespace tamso::base
