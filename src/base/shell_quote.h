// Shell words that read back the same in sh, bash, zsh and fish, and the
// reading of command lines made of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::base {

// value as one word that sh, bash, zsh and fish all read back as the value:
// - as it is when it is non-empty, made only of ASCII letters, digits and
//   _@%+=:,./- and starts with neither = (zsh expands =cmd) nor % (fish
//   expands %self);
// - else between single quotes when it holds neither ' nor \ (fish reads \'
//   and \\ inside single quotes);
// - else between double quotes when it holds none of $ ` " \ !;
// - else as runs between single quotes, each run of ' and \ between double
//   quotes beside them ("'" and "\\"): it'"'"'s.
// A line feed stays as it is, inside the quotes.
std::string ShellQuote(std::string_view value);

// value in POSIX single quotes whatever it holds, an inner quote written
// '\''. For command lines that bash runs (build commands kept in a
// configuration), never for a line shown to paste: fish reads it otherwise.
std::string ShellSingleQuote(std::string_view value);

// True when value can be shown as a word to paste: valid UTF-8 without a
// control character other than the line feed (C0, DEL, C1) and without a
// character that shows nothing (format characters other than the joiners
// U+200C and U+200D, the line and paragraph separators). A terminal drops or
// changes the others, so what a user copies would not be the value.
bool ShowableShellWord(std::string_view value);

// The bytes of the command line at the start of text, in the forms
// ShellQuote writes: up to the first line feed or character of `stops`
// outside quotes, or the end of text.
size_t ShellLineLength(std::string_view text, std::string_view stops = "");

// The words of a command line as written, quotes included: blanks outside
// quotes separate them; a line feed inside quotes belongs to its word.
std::vector<std::string_view> ShellLineWords(std::string_view line);

}  // namespace tamso::base
