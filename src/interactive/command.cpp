/*
 * Parses one line of shell input into a ParsedCommand. The line is trimmed and split into words,
 * and the first word alone decides: found in the reserved table, it gives the type and the other
 * words become arguments, which are then checked for that type; otherwise the whole line is an
 * instruction. Errors come back as results with a text meant for the user, and no state is kept
 * between calls.
 */
#include "interactive/command.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace tamso::interactive {

namespace {

struct reservedWord {
  std::string_view word;
  std::string_view type;
};

// Words must be in lower case here, since the lookup lowers its input first. Several words may
// share a type, as "quit", "exit" and "q" do. Instruction has no word: it is what remains when
// nothing matches.
constexpr std::array<reservedWord, 23> reservedCommands{{
    {"validate", cmdtype::Validation},
    {"assert", cmdtype::Validation},
    {"wait", cmdtype::Wait},
    {"back", cmdtype::Back},
    {"navigate", cmdtype::Navigate},
    {"home", cmdtype::GoHome},
    {"open-app", cmdtype::OpenApp},
    {"openapp", cmdtype::OpenApp},
    {"kill-app", cmdtype::KillApp},
    {"killapp", cmdtype::KillApp},
    {"undo", cmdtype::Undo},
    {"save", cmdtype::Save},
    {"help", cmdtype::Help},
    {"?", cmdtype::Help},
    {"replay", cmdtype::Replay},
    {"run", cmdtype::Run},
    {"quit", cmdtype::Quit},
    {"exit", cmdtype::Quit},
    {"q", cmdtype::Quit},
    {"status", cmdtype::Status},
    {"list", cmdtype::List},
    {"ls", cmdtype::List},
    {"clear", cmdtype::Clear},
}};

constexpr std::array<std::string_view, 8> stepTypeCommands{
    cmdtype::Instruction, cmdtype::Validation, cmdtype::Wait,    cmdtype::Back,
    cmdtype::Navigate,    cmdtype::GoHome,     cmdtype::OpenApp, cmdtype::KillApp};

// The words of s separated by runs of Unicode white space (strings.Fields).
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    // A decoded size of 0 still advances by one byte, or the loop would never end.
    size_t n = r.size ? r.size : 1;
    if (base::text::IsSpace(r.rune)) {
      if (in_word) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
      in_word = false;
    } else {
      // Copies the input's own bytes, not the decoded rune, so bytes that do not decode stay as
      // they were.
      word.append(s.substr(0, n));
      in_word = true;
    }
    s.remove_prefix(n);
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

}  // namespace

bool IsStepType(std::string_view type) {
  for (auto t : stepTypeCommands) {
    if (t == type) return true;
  }
  return false;
}

// The result views a constant of the table, not the lowered copy, so it outlives this call.
std::string_view reservedCommandType(std::string_view word) {
  std::string lower = base::text::ToLower(word);
  for (const auto& r : reservedCommands) {
    if (r.word == lower) return r.type;
  }
  return {};
}

base::Result<ParsedCommand> ParseCommandWithDefaults(std::string_view input,
                                                     std::string_view hot_reload_url) {
  std::string line(base::text::TrimSpace(input));
  // Also protects the front() below, which needs at least one word.
  if (line.empty()) return base::Error("empty input");
  std::vector<std::string> words = fields(line);
  std::string_view type = reservedCommandType(words.front());
  if (type.empty()) {
    // Uses the line and not the words, so spacing inside an instruction survives.
    return ParsedCommand{std::string(cmdtype::Instruction), line, {}, line};
  }
  words.erase(words.begin());
  return parseReservedCommandWithDefaults(std::string(type), std::move(words), std::move(line),
                                          hot_reload_url);
}

base::Result<ParsedCommand> parseReservedCommandWithDefaults(const CommandType& type,
                                                             std::vector<std::string> args,
                                                             std::string raw,
                                                             std::string_view hot_reload_url) {
  ParsedCommand cmd{type, "", std::move(args), std::move(raw)};
  // Asked of cmd.Args, because args has just been moved from.
  const bool none = cmd.Args.empty();
  if (type == cmdtype::Wait) {
    if (none) {
      return base::Error(
          "wait requires a duration or condition (e.g., 'wait 3s' or 'wait for loading to "
          "complete')");
    }
    cmd.Instruction = base::text::Join(cmd.Args, " ");
  } else if (type == cmdtype::Validation) {
    if (none) {
      return base::Error(
          "validate requires an assertion (e.g., 'validate Welcome message is visible')");
    }
    // Runs of white space collapse: "validate Cart   is empty" gives "Cart is empty", while Raw
    // keeps the line.
    cmd.Instruction = base::text::Join(cmd.Args, " ");
  } else if (type == cmdtype::Navigate) {
    if (!none) {
      // A given target wins over the hot reload URL, which serves only a bare "navigate".
      cmd.Instruction = base::text::Join(cmd.Args, " ");
    } else if (!hot_reload_url.empty()) {
      cmd.Instruction = std::string(hot_reload_url);
    } else {
      return base::Error("navigate requires a URL or deep link (e.g., 'navigate myapp://home')");
    }
  } else if (type == cmdtype::OpenApp) {
    if (none)
      return base::Error("open-app requires a bundle ID (e.g., 'open-app com.example.app')");
    // Only the first word becomes the instruction; further ones stay in Args without an error.
    cmd.Instruction = cmd.Args.front();
  } else if (type == cmdtype::KillApp || type == cmdtype::Replay) {
    // The argument is optional here, so Instruction may stay empty. Types without a branch, such
    // as Back or Save, leave it empty too and keep their words in Args.
    if (!none) cmd.Instruction = cmd.Args.front();
  }
  return cmd;
}

}  // namespace tamso::interactive
