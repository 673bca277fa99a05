// The completion-request command: candidates for the word being completed.
#include <algorithm>
#include <ostream>

#include "base/gotext.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/completion.h"

namespace tamso::cli {

namespace {

// "--name<TAB>usage" and "-s<TAB>usage" where they begin with `word`.
void AddFlagNameCompletions(const Flag& f, std::string_view word, std::vector<std::string>* out) {
  // Hidden flags are left out entirely, even when the word spells their name in full.
  if (f.hidden()) return;
  // The prefix test includes the dashes, so "-" offers both the long and the short form, "--" just
  // the long one, and an empty word both.
  std::string long_name = "--" + f.name();
  if (long_name.starts_with(word)) out->push_back(long_name + "\t" + f.usage());
  if (!f.shorthand().empty()) {
    std::string short_name = "-" + f.shorthand();
    if (short_name.starts_with(word)) out->push_back(short_name + "\t" + f.usage());
  }
}

// A bare "-" or "--" does not count as a flag here; "-n" and "--limit" do.
bool IsFlagArg(std::string_view arg) {
  return (arg.size() >= 3 && arg.substr(0, 2) == "--") ||
         (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

}  // namespace

// Names the set bits in table order, joined by ", ": no-space plus no-file gives
// "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp". With no listed bit set the result is
// the default name.
std::string DirectiveNames(int directive) {
  static const std::pair<int, const char*> kNames[] = {
      {kCompError, "ShellCompDirectiveError"},
      {kCompNoSpace, "ShellCompDirectiveNoSpace"},
      {kCompNoFileComp, "ShellCompDirectiveNoFileComp"},
      {kCompFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kCompFilterDirs, "ShellCompDirectiveFilterDirs"},
      {kCompKeepOrder, "ShellCompDirectiveKeepOrder"},
  };
  if (directive < 0 || directive >= 64) {
    return "ERROR: unexpected ShellCompDirective value: " + std::to_string(directive);
  }
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "ShellCompDirectiveDefault" : out;
}

// Answers a completion request in three steps: GetCompletions locates the command the words lead
// to, Complete collects candidates for the last word, and Run prints them. It is a friend of
// Command because it reads disable_flag_parsing_ and help_command_.
class Completer {
 public:
  // command has no default and Run dereferences it, so each return must set it, error returns
  // included.
  struct Outcome {
    Command* command;
    std::vector<std::string> completions;
    int directive = kCompDefault;
    std::optional<base::Error> error;
  };

  // Out carries just what the shell reads: one candidate per line, then ":" and the directive as
  // the last line. Errors and the readable directive go to Err so they do not mix with the
  // candidates.
  static base::Status Run(Command& request, const std::vector<std::string>& args) {
    Outcome outcome = GetCompletions(request, args);
    Command& final_cmd = *outcome.command;
    if (outcome.error) final_cmd.Err() << "[Error] " << outcome.error->text() << "\n";
    // The alias selects the same handler; the word that was typed tells whether descriptions after
    // the tab are dropped.
    bool no_descriptions = request.CalledAs() == kCompleteNoDescCommand;
    std::ostream& out = final_cmd.Out();
    for (std::string comp : outcome.completions) {
      if (no_descriptions) comp = comp.substr(0, comp.find('\t'));
      // Only the first line, trimmed (a trailing tab of an empty description goes too).
      comp = comp.substr(0, comp.find('\n'));
      out << base::text::TrimSpace(comp) << "\n";
    }
    out << ":" << outcome.directive << "\n";
    final_cmd.Err() << "Completion ended with directive: " << DirectiveNames(outcome.directive)
                    << "\n";
    // A failed completion still counts as a successful run; it shows in the "[Error]" line.
    return base::Ok();
  }

 private:
  // A null flag means the word is not a flag's value. args holds what is left to parse, and word
  // is the part to complete, without any "--flag=" before it.
  struct FlagTarget {
    Flag* flag = nullptr;
    std::vector<std::string> args;
    std::string word;
    std::optional<base::Error> error;
    bool unknown_flag = false;
  };

  // Whether the word to complete is the value of a flag: "--flag=<word>",
  // "-f=<word>" or "--flag <word>".
  static FlagTarget CheckIfFlagCompletion(Command& cmd, const std::vector<std::string>& args,
                                          const std::string& last) {
    FlagTarget t{nullptr, args, last, std::nullopt, false};
    if (cmd.disable_flag_parsing_) return t;
    std::string name;
    bool with_equal = false;
    if (!last.empty() && last[0] == '-') {
      size_t eq = last.find('=');
      // A dashed word without "=" is a flag name still being typed, which Complete handles.
      if (eq == std::string::npos) return t;
      // "--output=js" gives the name "output" and the word "js". In a short group the letter just
      // before "=" takes the value: "-vo=js" gives "o".
      name = last.starts_with("--") ? last.substr(2, eq - 2) : last.substr(eq - 1, 1);
      t.word = last.substr(eq + 1);
      with_equal = true;
    }
    if (name.empty() && !args.empty()) {
      const std::string& prev = args.back();
      if (IsFlagArg(prev) && prev.find('=') == std::string::npos) {
        name = prev.starts_with("--") ? prev.substr(2) : prev.substr(prev.size() - 1);
        // The flag's value is still being typed, so the flag is taken off the arguments; parsing
        // it without a value would fail.
        t.args.pop_back();
      }
    }
    if (name.empty()) return t;
    Flag* f = name.size() == 1 ? cmd.LookupShorthand(name[0]) : cmd.LookupFlag(name);
    if (f == nullptr) {
      // The arguments and word go back untouched. unknown_flag lets Complete drop this error when
      // the word turns out to follow a "--".
      return {nullptr, args, last,
              base::Error("Subcommand '" + cmd.Name() + "' does not support flag '" + name + "'"),
              true};
    }
    if (!with_equal && !f->no_opt_def_val().empty()) {
      // A flag that takes no value: the word is a positional argument.
      t.args = args;
      return t;
    }
    t.flag = f;
    return t;
  }

  // Tests changed(), so the command's flags must have been parsed first.
  static void CompleteRequiredFlags(const Command& cmd, std::string_view word,
                                    std::vector<std::string>* out) {
    for (const auto& set : {cmd.InheritedFlags(), cmd.LocalFlags()}) {
      for (Flag* f : set) {
        if (f->required() && !f->changed()) AddFlagNameCompletions(*f, word, out);
      }
    }
  }

  static Outcome GetCompletions(Command& request, const std::vector<std::string>& args) {
    // The last argument is the word to complete and may be empty. MinimumNArgs(1) on the request
    // command guarantees that there is one.
    std::string word = args.back();
    std::vector<std::string> trimmed(args.begin(), args.end() - 1);
    Command& root = request.Root();
    // A root whose only child is this request accepts any arguments.
    std::unique_ptr<Command> detached;
    // The request stays alive in `detached` while it is out of the tree. It must go back before
    // Run writes, because streams are looked up through the parents.
    if (root.Commands().size() == 1) detached = root.RemoveCommand(&request);
    Command::Found found = root.Find(trimmed);
    Outcome outcome = Complete(request, found, trimmed, word);
    if (detached) root.AddCommand(std::move(detached));
    return outcome;
  }

  static Outcome Complete(Command& request, Command::Found& found,
                          const std::vector<std::string>& trimmed, const std::string& word_in) {
    if (!found.status.ok()) {
      // No command was found, so the request itself stands in to give Run its streams.
      return {&request,
              {},
              kCompDefault,
              base::Error("unable to find a command for arguments: " + base::FormatList(trimmed))};
    }
    Command& cmd = *found.command;
    cmd.SetContext(request.Context());
    if (!cmd.disable_flag_parsing_) {
      // Execute adds these flags to the command it runs, which here is the request. Without them
      // on the target, "--help" among the words would not be known to the parse below.
      cmd.InitDefaultHelpFlag();
      cmd.InitDefaultVersionFlag();
    }
    FlagTarget target = CheckIfFlagCompletion(cmd, found.args, word_in);
    const std::string& word = target.word;

    // A "--" before the word ends the flags: no flag completion then.
    std::vector<std::string> with_dash = target.args;
    // Detects an earlier "--" by counting. For {"a"} the added "--" is consumed and both parses
    // give 1 positional. For {"--", "a"} it becomes a positional itself, 2 against 1, so flag
    // completion is off.
    with_dash.push_back("--");
    (void)cmd.ParseFlags(with_dash);
    size_t count_with_dash = cmd.ParsedArgs().size();
    // This parse must come second: ParsedArgs keeps the last result, and final_args is taken from
    // it.
    base::Status parsed = cmd.ParseFlags(target.args);
    if (!parsed.ok()) {
      return {&cmd,
              {},
              kCompDefault,
              base::Error("Error while parsing flags from args " + base::FormatList(target.args) +
                          ": " + parsed.error().text())};
    }
    bool flag_completion = count_with_dash <= cmd.ParsedArgs().size();
    // After a "--" a word like "--foo" is plain text, so its being unknown as a flag does not
    // matter.
    if (target.error && !(target.unknown_flag && !flag_completion)) {
      return {&cmd, {}, kCompDefault, target.error};
    }
    // Help or version ends the run, so nothing more is offered. The version test needs a declared
    // version, since a command without one may use that flag name for something else.
    if (cmd.Changed("help") || (!cmd.spec().version.empty() && cmd.Changed("version"))) {
      return {&cmd, {}, kCompNoFileComp, std::nullopt};
    }
    std::vector<std::string> final_args =
        cmd.disable_flag_parsing_ ? target.args : cmd.ParsedArgs();

    Outcome outcome{&cmd, {}, kCompDefault, std::nullopt};
    auto& comps = outcome.completions;
    if (target.flag == nullptr && !word.empty() && word[0] == '-' &&
        word.find('=') == std::string::npos && flag_completion) {
      // Unset required flags come first; the others are offered when no required one matches the
      // word.
      CompleteRequiredFlags(cmd, word, &comps);
      if (comps.empty()) {
        for (const auto& set : {cmd.InheritedFlags(), cmd.LocalFlags()}) {
          for (Flag* f : set) {
            // A list flag may be given again.
            bool repeatable = f->type().find("Slice") != std::string_view::npos ||
                              f->type().find("Array") != std::string_view::npos;
            if (!f->changed() || repeatable) AddFlagNameCompletions(*f, word, &comps);
          }
        }
      }
      outcome.directive = kCompNoFileComp;
      if (comps.size() == 1 && comps[0].ends_with("=")) outcome.directive = kCompNoSpace;
      if (!cmd.disable_flag_parsing_) return outcome;
    } else if (target.flag == nullptr) {
      // Subcommands are offered until a positional argument or one of this command's own flags is
      // given. Persistent flags do not count, since subcommands inherit them: after a persistent
      // "--json" the subcommands still appear.
      bool local_flag_set = false;
      for (Flag* f : cmd.Flags().All())
        local_flag_set |= f->changed();
      if (final_args.empty() && !local_flag_set) {
        for (Command* sub : cmd.Commands()) {
          // IsAvailableCommand excludes the help command, so it is let in by pointer.
          if (sub->IsAvailableCommand() || sub == cmd.help_command_) {
            if (sub->Name().starts_with(word)) {
              comps.push_back(sub->Name() + "\t" + sub->spec().short_help);
            }
            // Set outside the prefix test: a command with subcommands to offer suppresses file
            // names even when none matches the word.
            outcome.directive = kCompNoFileComp;
          }
        }
      }
      // Names are matched with their dashes, so an empty word brings up the required flags and a
      // word like "x" does not.
      CompleteRequiredFlags(cmd, word, &comps);
      const auto& valid = cmd.spec().valid_args;
      if (!valid.empty()) {
        // Declared values are offered for the first positional argument only.
        if (final_args.empty()) {
          for (const auto& v : valid) {
            if (v.starts_with(word)) comps.push_back(v);
          }
          // comps may already hold subcommands or required flags, and those suppress file names
          // too.
          if (!comps.empty()) outcome.directive = kCompNoFileComp;
        }
        return outcome;
      }
      if (cmd.Parent() != nullptr && &cmd == cmd.Parent()->help_command_) {
        CompleteHelpTopics(cmd, final_args, word, &comps);
        outcome.directive = kCompNoFileComp;
      }
    }
    // For a flag's value neither branch above ran: there are no candidates and the directive stays
    // at its default.
    return outcome;
  }

  // The help command completes the subcommands of the command its words name.
  static void CompleteHelpTopics(Command& help, const std::vector<std::string>& args,
                                 const std::string& word, std::vector<std::string>* out) {
    // After "help run" the words are {"run"}, so the subcommands of run are offered. Words that
    // lead to no command give no candidates.
    Command::Found found = help.Root().Find(args);
    if (!found.status.ok() || found.command == nullptr) return;
    Command& cmd = *found.command;
    for (Command* sub : cmd.Commands()) {
      if (sub->IsAvailableCommand() || sub == cmd.help_command_) {
        if (sub->Name().starts_with(word))
          out->push_back(sub->Name() + "\t" + sub->spec().short_help);
      }
    }
  }
};

// Adds the request command on trial, because Find can recognise its name or alias only while it is
// in the tree, and takes it out again when the command line selects something else.
void Command::InitCompleteCmd(const std::vector<std::string>& args) {
  Command& request = AddCommand(CommandSpec{
      .use = std::string(kCompleteCommand) + " [command-line]",
      .aliases = {kCompleteNoDescCommand},
      .short_help = "Request shell completion choices for the specified command-line",
      .long_help = std::string(kCompleteCommand) +
                   " is a special command that is used by the shell completion logic\nto "
                   "request completion choices for the specified command-line.",
      .args = MinimumNArgs(1),
      .hidden = true,
      .run = Completer::Run,
  });
  // The words being completed may contain flags of other commands; they must reach Run as plain
  // arguments rather than be parsed as the request's own.
  request.disable_flag_parsing_ = true;
  Found found = Find(args);
  // The pointer handed back is dropped, which destroys the command, so `request` must not be used
  // after this.
  if (!found.status.ok() || found.command != &request) RemoveCommand(&request);
}

}  // namespace tamso::cli
