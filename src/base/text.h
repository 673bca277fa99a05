// Unicode text helpers with Go's semantics (strings and unicode packages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamso::base::text {

constexpr char32_t kRuneError = 0xFFFD;

// Decodes one rune at s[0..]; invalid or truncated sequences give kRuneError
// with size 1 (Go's utf8.DecodeRuneInString). An empty input gives size 0.
struct DecodedRune {
  char32_t rune;
  size_t size;
};
DecodedRune DecodeRune(std::string_view s);
void AppendRune(std::string& out, char32_t r);

bool ValidUTF8(std::string_view s);
// Each invalid byte becomes U+FFFD (what Go's encoding/json writes).
std::string ReplaceInvalidUTF8(std::string_view s);

// unicode.IsSpace, IsPrint (Go's definition), IsLetter, IsDigit.
bool IsSpace(char32_t r);
bool IsPrint(char32_t r);
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);

// strings.TrimSpace: trims Unicode white space at both ends.
std::string_view TrimSpace(std::string_view s);
// strings.EqualFold: equal under simple Unicode case folding.
bool EqualFold(std::string_view a, std::string_view b);
// strings.ToLower / ToUpper (per rune, simple mappings).
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// Number of runes (invalid bytes count one each), like utf8.RuneCountInString.
size_t RuneCount(std::string_view s);
// The first max_runes runes of s, cut on a rune boundary.
std::string_view TruncateRunes(std::string_view s, size_t max_runes);

// html.EscapeString: < > & ' " as entities.
std::string EscapeHTML(std::string_view s);
// xml.EscapeText: the same five plus tab, line feed and carriage return as
// character references.
std::string EscapeXMLText(std::string_view s);

}  // namespace tamso::base::text
