/*
 * Two independent passes clean the text: one replaces values the user typed, the other runs a
 * fixed chain of regular expressions over what remains. sanitizeDiagnosticString joins them, typed
 * values first, because the patterns rewrite text in which those values would otherwise still be
 * found. commandDiagnosticRedactions supplies the values, and their order matters to the
 * replacement. The pattern list is the only shared state; it is built on first use and then only
 * read.
 */
#include "analytics/redaction.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/text.h"

namespace tamso::analytics {

namespace {

struct Pattern {
  const RE2* re;
  std::string_view rewrite;
};

// The order of the list matters. In "Authorization: Bearer abcd12345" the bearer rule must run
// first: the authorization rule consumes one word after the colon, so on its own it would take
// "Bearer" and leave the token behind. The list is never freed, so it stays usable while other
// statics are destroyed.
const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern>* list = [] {
    auto* p = new std::vector<Pattern>{
        {new RE2(R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{8,})"), "Bearer <redacted>"},
        {new RE2(R"((?i)\b(api[_-]?key|authorization|token|secret|password)\s*[:=]\s*\S+)"),
         R"(\1=<redacted>)"},
        {new RE2(R"(\b)" + std::string(kServiceAPIKeyPrefix) + R"([A-Za-z0-9._-]{8,}\b)"),
         "<redacted-api-key>"},
        {new RE2(R"(\b[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}\b)"), "<email>"},
        {new RE2(R"(https?://[^\s]+)"), "<url>"},
        {new RE2(R"((?i)(/Users/|/home/)[^\s]+)"), "<path>"},
        {new RE2(R"((?i)\b[A-Z]:\\[^\s]+)"), "<path>"},
    };
    return p;
  }();
  return *list;
}

bool isContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The rune that ends just before pos; an invalid sequence gives kRuneError.
char32_t runeBefore(std::string_view text, size_t pos) {
  // Requires pos > 0. Steps back over at most three continuation bytes, since a UTF-8 sequence has
  // no more than four bytes.
  size_t start = pos - 1;
  size_t limit = pos >= 4 ? pos - 4 : 0;
  while (start > limit && isContinuationByte(static_cast<unsigned char>(text[start])))
    --start;
  base::text::DecodedRune d = base::text::DecodeRune(text.substr(start, pos - start));
  // The decoded rune must reach exactly to pos; a stray continuation byte after a complete
  // character fails this test.
  if (start + d.size != pos) return base::text::kRuneError;
  return d.rune;
}

}  // namespace

bool isCommandInputTokenRune(char32_t r) {
  return r == '_' || r == '-' || base::text::IsLetter(r) || base::text::IsDigit(r);
}

// "-" and "_" count as part of a token, so "prod" is bounded in "prod.east" but not in
// "prod-east".
bool hasCommandInputBoundary(std::string_view text, size_t start, size_t end) {
  if (start > 0 && isCommandInputTokenRune(runeBefore(text, start))) return false;
  if (end < text.size()) {
    // An invalid byte decodes as U+FFFD, which is not a token rune.
    if (isCommandInputTokenRune(base::text::DecodeRune(text.substr(end)).rune)) return false;
  }
  return true;
}

std::string redactCommandInput(std::string_view text, std::string_view value) {
  // An empty value would match without moving pos forward, and the loop below would not end.
  if (text.empty() || value.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t at = text.find(value, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    size_t end = at + value.size();
    if (hasCommandInputBoundary(text, at, end)) {
      out.append(kCommandInputMarker);
    } else {
      out.append(value);
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

std::string sanitizeString(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  if (trimmed.empty()) return "";
  // Invalid bytes become U+FFFD first, as the patterns read them.
  std::string s = base::text::ReplaceInvalidUTF8(trimmed);
  for (const Pattern& p : patterns()) {
    RE2::GlobalReplace(&s, *p.re, p.rewrite);
  }
  // The cut comes after the patterns, so it cannot shorten a credential until its pattern no
  // longer matches. The suffix is added on top of the 500 characters, giving 514 in total.
  if (base::text::RuneCount(s) > kMaxSanitizedRunes) {
    std::string cut(base::text::TruncateRunes(s, kMaxSanitizedRunes));
    cut.append("...<truncated>");
    return cut;
  }
  return s;
}

std::string sanitizeDiagnosticString(std::string_view text,
                                     const std::vector<std::string>& redactions) {
  std::string s(text);
  for (const std::string& value : redactions)
    s = redactCommandInput(s, value);
  return sanitizeString(s);
}

std::vector<std::string> commandDiagnosticRedactions(const cli::Command& cmd,
                                                     const std::vector<std::string>& args) {
  std::set<std::string> values;
  auto add = [&values](std::string_view value) {
    std::string_view trimmed = base::text::TrimSpace(value);
    if (!trimmed.empty()) values.emplace(trimmed);
  };
  for (const std::string& arg : args)
    add(arg);
  for (const cli::Flag* flag : cmd.AllFlags()) {
    if (!flag->changed() || flag->type() == "bool") continue;
    // List elements are added one by one, so each is matched on its own in the text.
    if (const auto* list = flag->ValueAs<std::vector<std::string>>()) {
      for (const std::string& item : *list)
        add(item);
    } else {
      add(flag->value().String());
    }
  }
  std::vector<std::string> out(values.begin(), values.end());
  // Longer values go first: if "prod" were replaced before "prod east", the longer value would no
  // longer match and "east" would remain.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace tamso::analytics
