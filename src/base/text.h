// Unicode text helpers with Go's semantics (strings and unicode packages).
//
// What has no helper here, and why:
// - Prefix and suffix tests (Go's strings.HasPrefix / HasSuffix) are C++20's
//   starts_with / ends_with of std::string and std::string_view.
// - Go's filepath.Join, which also cleans the result ("a/./b/.." is "a"), is
//   util::paths::Join (util/file_paths.h); JoinPath below only puts a
//   directory and a name together, as std::filesystem::path's operator/ does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The backslash escape that Go's string literals and JSON strings share for
// '"', '\\', '\b', '\f', '\n', '\r' and '\t', and with go_literal also
// '\a' and '\v' (strconv.Quote); nullptr for any other rune.
const char* ShortEscape(char32_t r, bool go_literal);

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

// strings.Join: the items with sep between each two; "" for no items.
std::string Join(const std::vector<std::string>& items, std::string_view sep);
std::string Join(std::span<const std::string_view> items, std::string_view sep);
std::string Join(std::initializer_list<std::string_view> items, std::string_view sep);

// A name below a directory, as std::filesystem::path(dir) / name gives it on
// a "/"-separated system, without <filesystem>: one '/' between the two
// unless dir is empty or already ends with '/'; an absolute name (leading
// '/') as it is. Nothing is cleaned: an empty name gives dir with a trailing
// '/', "." and ".." stay.
std::string JoinPath(std::string_view dir, std::string_view name);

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
