// Every `tamso …` command line a skill package teaches names commands and
// flags of the live command tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/command.h"
#include "cli/flag.h"
#include "cmd/kit/cmd.h"
#include "cmd/program.h"
#include "skillcatalog/skillcatalog.h"

namespace tamso::cmd {
namespace {

// Shell words of a command segment; quotes group, and the segment ends at a
// comment.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  char quote = 0;
  // True once a word has begun, even if it is still empty. That keeps a quoted empty argument ""
  // as a word, while repeated spaces add none.
  bool any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    // Inside quotes only the same quote character ends the group, so spaces, '#' and the other
    // kind of quote are plain text.
    if (quote != 0) {
      if (ch == quote) {
        quote = 0;
      } else {
        word += ch;
      }
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
      any = true;
    } else if (ch == ' ' || ch == '\t') {
      if (any) out.push_back(word);
      word.clear();
      // A '#' starts a comment only at the beginning of a word, so "a#b" stays whole.
      any = false;
    } else if (ch == '#' && !any) {
      break;
    } else {
      word += ch;
      any = true;
    }
  }
  // The last word has no space after it and must be added here.
  if (any) out.push_back(word);
  return out;
}

// The command lines of a text: lines of fenced shell blocks and inline code
// spans, split at the shell's separators, that start with "tamso".
std::vector<std::vector<std::string>> TamsoCommandLines(const std::string& text) {
  std::vector<std::string> candidates;
  std::istringstream lines(text);
  bool in_shell_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      std::string tag = line.substr(3);
      // Any fence closes an open shell block, and only these three tags open one. Other blocks
      // leave the flag false, so their lines are searched for inline spans like ordinary text.
      in_shell_block = !in_shell_block && (tag == "bash" || tag == "sh" || tag == "shell");
      continue;
    }
    if (in_shell_block) {
      candidates.push_back(line);
      continue;
    }
    // Backticks are taken in pairs within one line, and a backtick without a partner ends the
    // search.
    for (size_t start = line.find('`'); start != std::string::npos;) {
      size_t end = line.find('`', start + 1);
      if (end == std::string::npos) break;
      candidates.push_back(line.substr(start + 1, end - start - 1));
      start = line.find('`', end + 1);
    }
  }
  std::vector<std::vector<std::string>> out;
  for (std::string candidate : candidates) {
    // Each separator becomes a line break, so the text can then be read segment by segment. "ls &&
    // tamso device tap -Z" gives "ls " and " tamso device tap -Z". The search ends because a line
    // break contains no separator.
    for (const char* sep : {"&&", "||", "|", ";", "$(", ")"}) {
      for (size_t at = candidate.find(sep); at != std::string::npos; at = candidate.find(sep)) {
        candidate.replace(at, std::string_view(sep).size(), "\n");
      }
    }
    std::istringstream segments(candidate);
    for (std::string segment; std::getline(segments, segment);) {
      std::vector<std::string> words = ShellWords(segment);
      size_t first = 0;
      // Skips assignments in front of the command, so "TAMSO_X=1 tamso dev" starts at the second
      // word. A word with a leading dash is an option, even if it contains '='.
      while (first < words.size() && words[first].find('=') != std::string::npos &&
             !words[first].starts_with("-")) {
        ++first;
      }
      // A bare "tamso" with nothing after it is a mention of the program, not a command line. Each
      // result therefore has "tamso" first and at least one more word, and CheckLine can start at
      // index 1.
      if (first + 1 < words.size() && words[first] == "tamso") {
        out.emplace_back(words.begin() + static_cast<long>(first), words.end());
      }
    }
  }
  return out;
}

// The problems of one command line, empty when it names a real command and
// real flags of it.
std::string CheckLine(cli::Command& root, const std::vector<std::string>& words) {
  cli::Command* cmd = &root;
  size_t i = 1;
  // Goes down the tree as long as the words name children. Afterwards i points at the first word
  // that is not a command, or past the end.
  for (; i < words.size(); ++i) {
    if (words[i].starts_with("-")) break;
    cli::Command* child = cmd->FindChild(words[i]);
    if (child == nullptr) break;
    cmd = child;
  }
  if (cmd == &root) return "names no command";
  // A leftover word is an error only if the command has subcommands; otherwise it is an argument,
  // like "smoke" in "tamso test run smoke". A word starting with '<' stands for something the
  // reader fills in and is accepted.
  if (i < words.size() && !words[i].starts_with("-") && !words[i].starts_with("<") &&
      cmd->HasSubCommands()) {
    return "\"" + words[i] + "\" is no subcommand of " + cmd->CommandPath();
  }
  // Help is accepted on every command, whether or not AllFlags lists it.
  std::set<std::string> flags{"help"};
  std::set<char> shorts{'h'};
  for (const cli::Flag* f : cmd->AllFlags()) {
    flags.insert(f->name());
    if (!f->shorthand().empty()) shorts.insert(f->shorthand()[0]);
  }
  std::string problems;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.starts_with("--")) {
      // Cuts the name off before any '='. In "--os=17" the sign is at position 4, so the name is
      // the 2 characters after the dashes, "os".
      std::string name =
          w.substr(2, w.find('=') == std::string::npos ? std::string::npos : w.find('=') - 2);
      if (flags.count(name) == 0)
        problems += " unknown flag --" + name + " of " + cmd->CommandPath() + ";";
    } else if (w.size() == 2 && w[0] == '-' && w[1] != '-') {
      if (shorts.count(w[1]) == 0)
        problems += " unknown flag " + w + " of " + cmd->CommandPath() + ";";
    }
  }
  return problems;
}

TEST(SkillMentions, EveryCommandAndFlagExistsInTheLiveTree) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  // Counts the command lines found, so the check at the end fails if the extraction stops finding
  // them; with no lines, every other check would pass without testing anything.
  int lines = 0;
  for (const skillcatalog::Skill& skill : skillcatalog::All()) {
    auto files = skill.Files();
    ASSERT_TRUE(files.ok());
    for (const skills::File& f : *files) {
      for (const std::vector<std::string>& words : TamsoCommandLines(f.Content)) {
        ++lines;
        // Joined again only for the failure message, which also gives the skill and the file path.
        std::string line;
        for (const std::string& w : words)
          line += w + " ";
        EXPECT_EQ(CheckLine(*root, words), "") << skill.Name << "/" << f.Path << ": " << line;
      }
    }
  }
  EXPECT_GT(lines, 100);
}

// Guards the checker itself: without these cases, one that accepted everything would leave the
// test above green.
TEST(SkillMentions, TheCheckCatchesMadeUpCommandsAndFlags) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  // Uses the same extraction and check as the real files and joins the problems, so an empty
  // string means that nothing was wrong or that no command line was found.
  auto check = [&](const std::string& text) {
    std::string problems;
    for (const auto& words : TamsoCommandLines(text))
      problems += CheckLine(*root, words);
    return problems;
  };
  EXPECT_EQ(check("```bash\ntamso test run smoke --build\n```\n"), "");
  // Covers an inline span with an assignment in front and a pipe behind; the jq segment is dropped
  // because it does not start with tamso.
  EXPECT_EQ(check("Run `TAMSO_X=1 tamso dev --detach --json | jq .`."), "");
  EXPECT_NE(check("```bash\ntamso test run smoke --no-such-flag\n```\n"), "");
  EXPECT_NE(check("Run `tamso nothing`."), "");
  EXPECT_NE(check("Run `tamso tovra annotations nope`."), "");
  // The fault sits after "&&", so it is reported only if the line is split there and the short
  // flag is looked up.
  EXPECT_NE(check("```sh\nls && tamso device tap -Z\n```\n"), "");
}

}  // namespace
}  // namespace tamso::cmd
