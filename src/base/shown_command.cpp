/*
 * Keeps a command as lists of words, each tagged with a kind that says where it came from and how
 * it is to be quoted, and turns them into argument vectors or one shell line. Builders append to
 * the last list through add, and AndThen puts further lists behind it. Argvs and Line both pass
 * each list through received, so they agree on where "--" stands. Line gives an empty string for
 * an unshowable word; Shown and ShellCommandInText test Pasteable themselves to put a notice in
 * its place.
 */
#include "base/shown_command.h"

#include <algorithm>

#include "base/gotext.h"
#include "base/shell_quote.h"

namespace tamso::base {

namespace {

// Between single quotes everything is literal in sh; fish also reads \' and
// \\ there, and a single quote of the command would end the span early.
bool fitsSingleQuotes(std::string_view command) {
  return command.find_first_of("'\\") == std::string_view::npos;
}

// Between backquotes the shell runs the command; a backslash before $, ` or
// \ would lose itself on the way.
bool fitsBackquotes(std::string_view command) {
  if (command.find('`') != std::string_view::npos) return false;
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty command.
  for (size_t i = 0; i + 1 < command.size(); ++i) {
    const char next = command[i + 1];
    if (command[i] == '\\' && (next == '$' || next == '`' || next == '\\')) return false;
  }
  return true;
}

// Between double quotes the shells expand $ (fish too) and `, and interactive
// shells expand history on !; Go's quoting must leave the text as it is.
bool fitsDoubleQuotes(std::string_view text) {
  if (text.find_first_of("$`!") != std::string_view::npos) return false;
  // An escape added by Quote makes the two sides differ, so text with a double quote, a backslash
  // or a line feed is refused here.
  return Quote(text) == "\"" + std::string(text) + "\"";
}

bool placeholderWord(std::string_view word) {
  // The size test wants something between the brackets: "<n>" qualifies, "<>" does not.
  return word.size() >= 3 && word.front() == '<' && word.back() == '>';
}

}  // namespace

ShownCommand ShownCommand::Of(const std::vector<std::string>& argv) {
  ShownCommand c;
  c.commands_.emplace_back();
  c.Args(argv);
  return c;
}

void ShownCommand::appendLiteral(std::string_view literal) {
  commands_.emplace_back();
  size_t i = 0;
  while (i < literal.size()) {
    if (literal[i] == ' ') {
      ++i;
      continue;
    }
    // For the last word find gives npos, which min turns into the end of the literal. Splitting
    // comes before the placeholder test, so "<my name>" becomes the two ordinary words "<my" and
    // "name>".
    size_t end = std::min(literal.find(' ', i), literal.size());
    std::string_view word = literal.substr(i, end - i);
    if (placeholderWord(word)) {
      Placeholder(word);
    } else {
      add(word, Kind::kProgram);
    }
    i = end;
  }
}

ShownCommand& ShownCommand::add(std::string_view text, Kind kind) {
  // A default-constructed object has no list yet, and back() on an empty vector is undefined.
  if (commands_.empty()) commands_.emplace_back();
  commands_.back().push_back({std::string(text), kind});
  return *this;
}

ShownCommand& ShownCommand::Arg(std::string_view value) {
  return add(value, Kind::kValue);
}

ShownCommand& ShownCommand::Word(std::string_view word) {
  return add(word, Kind::kProgram);
}

ShownCommand& ShownCommand::Args(const std::vector<std::string>& values) {
  for (const std::string& v : values)
    Word(v);
  return *this;
}

ShownCommand& ShownCommand::Placeholder(std::string_view text) {
  return add(text, Kind::kPlaceholder);
}

ShownCommand& ShownCommand::GoQuotedArg(std::string_view value) {
  return add(value, Kind::kGoQuoted);
}

ShownCommand& ShownCommand::QuotedArg(std::string_view value) {
  return add(value, Kind::kQuoted);
}

ShownCommand ShownCommand::AndThen(const ShownCommand& next) const {
  // Works on a copy, so neither operand changes and a command may follow itself.
  ShownCommand out = *this;
  for (const auto& command : next.commands_)
    out.commands_.push_back(command);
  return out;
}

bool ShownCommand::Empty() const {
  // Lists without words count as nothing too: Of leaves one for an empty argv.
  return std::all_of(commands_.begin(), commands_.end(),
                     [](const std::vector<Token>& words) { return words.empty(); });
}

bool ShownCommand::Pasteable() const {
  for (const auto& command : commands_) {
    for (const Token& w : command) {
      // One unshowable word rules out the whole chain. With no words at all the result is true,
      // hence the separate Empty tests in the callers.
      if (!ShowableShellWord(w.text)) return false;
    }
  }
  return true;
}

// Finds the first value that looks like a flag but is an operand, then rebuilds the rest as flags,
// "--", operands, each group in its old order. Example: "tool", the value "-x", the flag "-n" and
// the value "3" become tool -n 3 -- -x.
std::vector<ShownCommand::Token> ShownCommand::received(const std::vector<Token>& words) {
  const auto flag = [](const Token& w) {
    return w.kind == Kind::kProgram && w.text.size() >= 2 && w.text[0] == '-';
  };
  // A flag of the program's that may take the next word as its value.
  const auto takes_value = [&](const Token& w) {
    return flag(w) && w.text != "--" && w.text.find('=') == std::string::npos;
  };
  const auto value = [](const Token& w) { return w.kind != Kind::kProgram; };
  size_t first = words.size();
  // The first word is the program.
  for (size_t i = 1; i < words.size(); ++i) {
    const Token& w = words[i];
    // The flags are already ended ahead of any such value, so nothing has to move.
    if (w.kind == Kind::kProgram && w.text == "--") return words;
    // A lone "-" is too short to count. A value right after "-C" is taken as that flag's own;
    // after "--name=x" it is an operand, since that flag already carries its value.
    if (value(w) && w.text.size() >= 2 && w.text[0] == '-' && !takes_value(words[i - 1])) {
      first = i;
      break;
    }
  }
  if (first == words.size()) return words;
  std::vector<Token> flags, operands;
  for (size_t i = first; i < words.size(); ++i) {
    if (flag(words[i])) {
      flags.push_back(words[i]);
      // The value travels with its flag; left behind, it would land among the operands after "--".
      if (takes_value(words[i]) && i + 1 < words.size() && value(words[i + 1])) {
        flags.push_back(words[++i]);
      }
    } else {
      operands.push_back(words[i]);
    }
  }
  std::vector<Token> out(words.begin(), words.begin() + static_cast<ptrdiff_t>(first));
  out.insert(out.end(), flags.begin(), flags.end());
  out.push_back({"--", Kind::kProgram});
  out.insert(out.end(), operands.begin(), operands.end());
  return out;
}

std::vector<std::vector<std::string>> ShownCommand::Argvs() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& command : commands_) {
    if (command.empty()) continue;
    std::vector<std::string> argv;
    for (const Token& w : received(command))
      argv.push_back(w.text);
    out.push_back(std::move(argv));
  }
  return out;
}

std::string ShownCommand::Line() const {
  if (Empty() || !Pasteable()) return "";
  std::string line;
  for (const auto& shown : commands_) {
    if (shown.empty()) continue;
    // Tests the text so far and not an index, so skipped empty lists leave no stray separator.
    if (!line.empty()) line += " && ";
    const std::vector<Token> command = received(shown);
    for (size_t i = 0; i < command.size(); ++i) {
      const Token& w = command[i];
      if (i > 0) line += ' ';
      switch (w.kind) {
        case Kind::kPlaceholder:
          line += w.text;
          break;
        case Kind::kGoQuoted:
          line += fitsDoubleQuotes(w.text) ? Quote(w.text) : ShellQuote(w.text);
          break;
        case Kind::kQuoted: {
          std::string word = ShellQuote(w.text);
          // An unchanged word came back without quotes, so a pair is added; around an already
          // quoted word, a second pair would change its meaning.
          line += word == w.text ? "'" + word + "'" : word;
          break;
        }
        case Kind::kProgram:
        case Kind::kValue:
          line += ShellQuote(w.text);
          break;
      }
    }
  }
  return line;
}

std::string ShownCommand::Shown() const {
  if (!Empty() && !Pasteable()) return std::string(kUnshownCommand);
  return Line();
}

std::string ShellCommandInText(const ShownCommand& command, char delimiter) {
  if (!command.Empty() && !command.Pasteable()) return std::string(kUnshownCommand);
  const std::string line = command.Line();
  // The requested quotes are tried first, then backquotes, which also serve the '`' delimiter. A
  // line that itself contains 'a b' in single quotes thus moves to backquotes.
  if (line.find('\n') == std::string::npos) {
    if (delimiter == '\'' && fitsSingleQuotes(line)) return "'" + line + "'";
    if (delimiter == '"' && fitsDoubleQuotes(line)) return Quote(line);
    if (fitsBackquotes(line)) return "`" + line + "`";
  }
  return "\n  " + line + "\n";
}

}  // namespace tamso::base
