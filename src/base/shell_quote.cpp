#include "base/shell_quote.h"

#include <algorithm>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::base {

namespace {

bool plainShellByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

bool holdsAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// Between single quotes everything is literal; only a quote of the command
// itself would end the span early.
bool fitsSingleQuotes(std::string_view command) {
  return !holdsAny(command, "'");
}

// Between backquotes the shell runs the command; a backslash before $, ` or
// \ would lose itself on the way.
bool fitsBackquotes(std::string_view command) {
  if (holdsAny(command, "`")) return false;
  for (size_t i = 0; i + 1 < command.size(); ++i) {
    if (command[i] == '\\' && holdsAny(command.substr(i + 1, 1), "$`\\")) return false;
  }
  return true;
}

// Between double quotes the shell expands $ and `, and interactive shells
// expand history on !; Go's quoting must leave the command as it is.
bool fitsDoubleQuotes(std::string_view command) {
  if (holdsAny(command, "$`!")) return false;
  return Quote(command) == "\"" + std::string(command) + "\"";
}

}  // namespace

std::string ShellSingleQuote(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string ShellQuote(std::string_view value) {
  if (!value.empty() && std::all_of(value.begin(), value.end(), plainShellByte)) {
    return std::string(value);
  }
  return ShellSingleQuote(value);
}

std::string ShellQuoteGoStyle(std::string_view value) {
  if (fitsDoubleQuotes(value)) return Quote(value);
  return ShellQuote(value);
}

bool HasControlCharacters(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    text::DecodedRune d = text::DecodeRune(value.substr(i));
    if (d.rune < 0x20 || d.rune == 0x7f || (d.rune >= 0x80 && d.rune <= 0x9f)) return true;
    i += d.size > 0 ? d.size : 1;
  }
  return false;
}

std::string ShellCommandInText(std::string_view command, char delimiter) {
  if (!HasControlCharacters(command)) {
    if (delimiter == '\'' && fitsSingleQuotes(command)) return "'" + std::string(command) + "'";
    if (delimiter == '"' && fitsDoubleQuotes(command)) return Quote(command);
    if (fitsBackquotes(command)) return "`" + std::string(command) + "`";
  }
  return "\n  " + std::string(command) + "\n";
}

}  // namespace tamso::base
