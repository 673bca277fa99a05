// Commands shown for a user or an agent to paste into a shell: made from the
// words the programs receive, never from text, so that what is pasted runs
// exactly those words in sh, bash, zsh and fish.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::base {

class ShownCommand {
 public:
  // Nothing to show.
  ShownCommand() = default;
  // A fixed command of the program's own texts, such as "tamso auth login":
  // its words are split at blanks and each is written with ShellQuote, except
  // a placeholder in angle brackets ("<name>"), shown as written for the user
  // to fill in. Only a literal converts: a value is always a word of its own.
  template <size_t N>
  ShownCommand(const char (&literal)[N]) {  // NOLINT(google-explicit-constructor)
    appendLiteral(std::string_view(literal, N - 1));
  }

  // The program and its arguments, each one word whatever it holds. A string
  // literal is a word of the program's own (a subcommand, a flag); any other
  // text is a value (Arg).
  template <typename... Words>
  static ShownCommand Of(const Words&... words) {
    ShownCommand c;
    c.commands_.emplace_back();
    (c.word(words), ...);
    return c;
  }
  // Words the program made (its own argv), taken as Args takes them.
  static ShownCommand Of(const std::vector<std::string>& argv);

  // Appends a value to the last command: a name, a path, an id. A value that
  // starts with "-" and is no flag's value is an operand, and the command
  // shows "--" before it (its flags moved before that) so that the program
  // never reads it as a flag.
  ShownCommand& Arg(std::string_view value);
  // A string literal is a word of the program's own ("-C", "--platform").
  template <size_t N>
  ShownCommand& Arg(const char (&literal)[N]) {
    return Word(std::string_view(literal, N - 1));
  }
  // Appends a word of the program's own command line (a subcommand, a flag,
  // a word of an argv as it was typed), shown as it is.
  ShownCommand& Word(std::string_view word);
  // Appends words of the program's own (Word).
  ShownCommand& Args(const std::vector<std::string>& values);
  // Appends a placeholder the user replaces ("<n>"), shown as written.
  ShownCommand& Placeholder(std::string_view text);
  // Appends an argument written as Go's %q writes it when every shell reads
  // that back as the value, else as Arg writes it.
  ShownCommand& GoQuotedArg(std::string_view value);
  // Appends an argument between quotes even when it needs none.
  ShownCommand& QuotedArg(std::string_view value);
  // This command, then next when this one succeeds ("a && b").
  ShownCommand AndThen(const ShownCommand& next) const;

  bool Empty() const;
  // Every word can be shown (ShowableShellWord).
  bool Pasteable() const;
  // The words of each command, as the programs receive them ("--" included).
  std::vector<std::vector<std::string>> Argvs() const;
  // The line to paste; "" when there is nothing to show or a word cannot be
  // shown.
  std::string Line() const;
  // Line(), or kUnshownCommand when a word cannot be shown.
  std::string Shown() const;

 private:
  enum class Kind { kProgram, kValue, kPlaceholder, kGoQuoted, kQuoted };
  struct Token {
    std::string text;
    Kind kind;
  };
  template <size_t N>
  void word(const char (&literal)[N]) {
    Word(std::string_view(literal, N - 1));
  }
  void word(std::string_view value) { Arg(value); }
  // One command's words as its program receives them (see Arg).
  static std::vector<Token> received(const std::vector<Token>& words);
  void appendLiteral(std::string_view literal);
  // Appends a word of the kind to the last command.
  ShownCommand& add(std::string_view text, Kind kind);
  std::vector<std::vector<Token>> commands_;
};

// Said in place of a command with a word that cannot be shown.
inline constexpr std::string_view kUnshownCommand =
    "(command not shown: a name in it holds control or invisible characters)";

// A command set in running text between the quote characters of the sentence
// (delimiter is '\'', '`' or '"'). It keeps them when pasting the span,
// quotes included, can run nothing but the command (or nothing at all) and
// the text between them is exactly the command. Otherwise it goes in
// backquotes when those qualify, else on a line of its own between line feeds,
// indented by two blanks (also a command holding a line feed).
// kUnshownCommand for a command with a word that cannot be shown.
std::string ShellCommandInText(const ShownCommand& command, char delimiter);

}  // namespace tamso::base
