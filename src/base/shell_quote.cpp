/*
 * Writes values as shell words and splits command lines made of such words. ShellQuote tries the
 * simplest form first and falls back to mixedQuotes, while ShellSingleQuote has one fixed form.
 * ShellLineLength steps over quoted stretches as units, and ShellLineWords calls it repeatedly
 * with blanks as stops.
 */
#include "base/shell_quote.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/text.h"

namespace tamso::base {

namespace {

bool plainShellByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

bool plainShellWord(std::string_view value) {
  // An empty value must not count as plain, or the word would vanish from the line; ShellQuote
  // then writes ''.
  if (value.empty() || value.front() == '=' || value.front() == '%') return false;
  return std::all_of(value.begin(), value.end(), plainShellByte);
}

bool holdsAnyOf(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// Runs between single quotes; runs of ' and \ between double quotes, where
// all four shells read "\\" as one backslash and ' as itself.
std::string mixedQuotes(std::string_view value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    const bool special = value[i] == '\'' || value[i] == '\\';
    size_t end = i;
    // Extends the run while bytes stay of the same kind. It takes at least the byte at i, so the
    // outer loop always advances.
    while (end < value.size() && (value[end] == '\'' || value[end] == '\\') == special)
      ++end;
    std::string_view run = value.substr(i, end - i);
    if (special) {
      out += '"';
      for (char c : run)
        out += c == '\\' ? "\\\\" : "'";
      out += '"';
    } else {
      out += '\'';
      out += run;
      out += '\'';
    }
    i = end;
  }
  return out;
}

bool invisibleRune(char32_t rune) {
  if (rune == '\n') return false;
  if (rune < 0x20 || rune == 0x7f || (rune >= 0x80 && rune <= 0x9f)) return true;
  // The joiners belong to the format category tested below, so they have to be let through before
  // the lookup.
  if (rune == 0x200c || rune == 0x200d) return false;
  if (rune > 0x10ffff) return true;
  utf8proc_category_t c = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
  return c == UTF8PROC_CATEGORY_CF || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::string ShellQuote(std::string_view value) {
  if (plainShellWord(value)) return std::string(value);
  if (!holdsAnyOf(value, "'\\")) return "'" + std::string(value) + "'";
  // Reached only with a quote or backslash in the value. it's becomes "it's", but it's $5 holds a
  // $ and goes on to mixedQuotes, giving 'it'"'"'s $5'.
  if (!holdsAnyOf(value, "$`\"\\!")) return "\"" + std::string(value) + "\"";
  return mixedQuotes(value);
}

std::string ShellSingleQuote(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      // Closes the quotes, writes an escaped quote and opens them again: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

bool ShowableShellWord(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    text::DecodedRune d = text::DecodeRune(value.substr(i));
    // A genuine U+FFFD is longer than one byte and passes.
    if (d.rune == text::kRuneError && d.size <= 1) return false;
    if (invisibleRune(d.rune)) return false;
    i += d.size;
  }
  return true;
}

size_t ShellLineLength(std::string_view text, std::string_view stops) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || stops.find(c) != std::string_view::npos) return i;
    if (c == '\'') {
      size_t close = text.find('\'', i + 1);
      // A quote that is never closed takes the rest of the text, line feeds included.
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '"') {
      ++i;
      // A backslash takes the next byte with it, so \" does not close the quotes.
      while (i < text.size() && text[i] != '"')
        i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
      i = std::min(i + 1, text.size());
    } else if (c == '\\') {
      i = std::min(i + 2, text.size());
    } else {
      ++i;
    }
  }
  return text.size();
}

std::vector<std::string_view> ShellLineWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    // A word ends at the first blank or line feed outside quotes.
    size_t end = i + ShellLineLength(line.substr(i), " \t");
    // A length of zero means a blank or line feed stands at i; it is skipped, so repeated blanks
    // give no empty words. The line a 'b c' yields a and 'b c'.
    if (end == i) {
      ++i;
      continue;
    }
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace tamso::base
