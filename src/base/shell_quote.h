// Shell words and command lines that a user can paste into a POSIX shell.
#pragma once

#include <string>
#include <string_view>

namespace tamso::base {

// value as one word that a POSIX shell reads back unchanged: as it is when it
// is non-empty and made only of ASCII letters, digits and _@%+=:,./- ;
// otherwise in single quotes, an inner single quote written '\''.
std::string ShellQuote(std::string_view value);
// value in single quotes whatever it holds (the form ShellQuote falls back to).
std::string ShellSingleQuote(std::string_view value);

// value as a shell word in Go's double-quoted form when the shell reads that
// back unchanged (for commands whose texts write an argument with %q), else
// ShellQuote of it.
std::string ShellQuoteGoStyle(std::string_view value);

// True when value holds a C0 or C1 control character or DEL: such a value
// cannot be shown or pasted as part of one line.
bool HasControlCharacters(std::string_view value);

// A command line set in running text between the quote characters of the
// sentence (delimiter is '\'', '`' or '"'). It keeps them when pasting the
// span, quotes included, can run nothing but the command (or nothing at all)
// and the text between them is exactly the command. Otherwise it goes in
// backquotes when those qualify, else on a line of its own between line
// feeds, indented by two blanks.
std::string ShellCommandInText(std::string_view command, char delimiter);

}  // namespace tamso::base
