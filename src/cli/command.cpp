/*
 * Implements a tree of commands with flags, argument rules, help and output streams. Execute
 * always starts at the root: it adds the help command, lets Find walk down the tree by the words
 * that are not flags, and hands the remaining arguments to the found command's ExecuteCommand.
 * That parses flags, runs the argument rule and hooks, validates the flags and calls the handler.
 * Flags and streams are looked up from a command towards the root, so parents share theirs with
 * their children. Each parent owns its children, and children point back to it.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "base/gotext.h"
#include "base/text.h"
#include "cli/standard_streams.h"
#include "cli/value_text.h"

namespace tamso::cli {

namespace {

// Go's %q of a byte: the byte taken as a rune, in single quotes.
std::string QuoteByte(char byte) {
  // The cast through unsigned char matters where char is signed: byte 0xE9 must become U+00E9, not
  // a huge value from sign extension.
  char32_t r = static_cast<unsigned char>(byte);
  // Both quote characters are handled apart, because Quote works for double quotes: it would leave
  // ' bare and escape ", the reverse of what single quotes need.
  if (r == '\'') return "'\\''";
  if (r == '"') return "'\"'";
  std::string rune;
  base::text::AppendRune(rune, r);
  std::string quoted = base::Quote(rune);
  // Swaps the surrounding double quotes for single ones and keeps the escapes inside.
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

// True when the flag may stand without a value, as a flag with a default for that case does. An
// unknown flag gives false, so TakesNextArg assumes that it has a value.
bool HasNoOptDefVal(const Command& c, std::string_view name) {
  Flag* f = c.LookupFlag(name);
  return f != nullptr && !f->no_opt_def_val().empty();
}

bool ShortHasNoOptDefVal(const Command& c, std::string_view name) {
  if (name.empty()) return false;
  Flag* f = c.LookupShorthand(name[0]);
  return f != nullptr && !f->no_opt_def_val().empty();
}

// Whether s is a flag that takes the next argument as its value.
bool TakesNextArg(const Command& c, const std::string& s) {
  // A value given after '=' is part of the same word, so the next argument is left alone.
  bool has_eq = s.find('=') != std::string::npos;
  if (s.starts_with("--") && !has_eq && !HasNoOptDefVal(c, std::string_view(s).substr(2))) {
    return true;
  }
  // Only a two-character word such as "-o" can take the next argument here; in "-ofile" the value
  // is already attached.
  return s.starts_with("-") && !has_eq && s.size() == 2 &&
         !ShortHasNoOptDefVal(c, std::string_view(s).substr(1));
}

// The words of args that are neither flags nor flag values.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, const Command& c) {
  std::vector<std::string> commands;
  for (size_t i = 0; i < args.size();) {
    const std::string& s = args[i++];
    // Must come before TakesNextArg, which would take "--" for an unknown long flag and skip the
    // word after it.
    if (s == "--") break;
    if (TakesNextArg(c, s)) {
      // May step past the end when the flag is the last word; the loop condition covers that.
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

// args without the first occurrence of the command word x.
std::vector<std::string> ArgsMinusFirstX(const std::vector<std::string>& args, const Command& c,
                                         const std::string& x) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (TakesNextArg(c, s)) {
      // Together with the loop's own increment this skips the flag and its value.
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == x) {
      std::vector<std::string> out(args.begin(), args.begin() + pos);
      out.insert(out.end(), args.begin() + pos + 1, args.end());
      return out;
    }
  }
  return args;
}

// Shared by the typed getters below. The type name is compared before the value is read as T, so
// each getter has to pass the name that belongs to its T.
template <class T>
base::Result<T> GetTyped(const Command& c, std::string_view name, std::string_view type) {
  Flag* f = c.LookupFlag(name);
  if (f == nullptr) return base::Error("flag accessed but not defined: " + std::string(name));
  if (f->type() != type) {
    return base::Error("trying to get " + std::string(type) + " value of flag of type " +
                       std::string(f->type()));
  }
  return *f->ValueAs<T>();
}

// The names keep their declared order, so "a b" and "b a" are different groups. ValidateFlagGroups
// uses the key both to drop repeats and in its messages.
std::string GroupKey(const FlagGroup& g) {
  return base::text::Join(g.names, " ");
}

}  // namespace

// A signal rather than a failure: parsing and ExecuteCommand return it to ask for help, and
// Execute recognises it, prints the help text and reports success.
const base::Error& ErrHelp() {
  static const base::Error kErr("pflag: help requested");
  return kErr;
}

void PrintError(const ExecuteResult& result, std::ostream& err) {
  if (result.status.ok()) return;
  err << "Error: " << result.status.error().text() << "\n";
  // The hint is printed only when no command could be found for the words, not when a found
  // command failed.
  if (result.lookup_failed && result.command != nullptr) {
    err << "Run '" << result.command->CommandPath() << " --help' for usage.\n";
  }
}

// --- Argument rules ---

PositionalArgs NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> base::Status {
    if (!args.empty()) {
      return base::Error("unknown command " + base::Quote(args[0]) + " for " +
                         base::Quote(cmd.CommandPath()));
    }
    return base::Ok();
  };
}

PositionalArgs ArbitraryArgs() {
  return [](const Command&, const std::vector<std::string>&) { return base::Ok(); };
}

// The count is captured by value, so the rule stays valid after this function returns. The cast
// makes the comparison signed, to match n.
PositionalArgs ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> base::Status {
    if (static_cast<int>(args.size()) != n) {
      return base::Error("accepts " + std::to_string(n) + " arg(s), received " +
                         std::to_string(args.size()));
    }
    return base::Ok();
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> base::Status {
    if (static_cast<int>(args.size()) > n) {
      return base::Error("accepts at most " + std::to_string(n) + " arg(s), received " +
                         std::to_string(args.size()));
    }
    return base::Ok();
  };
}

PositionalArgs MinimumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> base::Status {
    if (static_cast<int>(args.size()) < n) {
      return base::Error("requires at least " + std::to_string(n) + " arg(s), only received " +
                         std::to_string(args.size()));
    }
    return base::Ok();
  };
}

// Both ends are allowed: RangeArgs(1, 2) accepts one or two arguments.
PositionalArgs RangeArgs(int min, int max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> base::Status {
    int n = static_cast<int>(args.size());
    if (n < min || n > max) {
      return base::Error("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                         " arg(s), received " + std::to_string(n));
    }
    return base::Ok();
  };
}

PositionalArgs OnlyValidArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> base::Status {
    const auto& valid = cmd.spec().valid_args;
    // A command that lists no valid arguments accepts any.
    if (valid.empty()) return base::Ok();
    std::vector<std::string> names;
    for (const auto& v : valid)
      names.push_back(v.substr(0, v.find('\t')));
    for (const auto& a : args) {
      if (std::find(names.begin(), names.end(), a) == names.end()) {
        return base::Error("invalid argument " + base::Quote(a) + " for " +
                           base::Quote(cmd.CommandPath()) + ": it takes one of " +
                           base::text::Join(names, ", ") + cmd.FindSuggestions(args[0]));
      }
    }
    return base::Ok();
  };
}

// The rules run in the given order and the first failure is returned, so put the one with the most
// useful message first. An empty list accepts everything.
PositionalArgs MatchAll(std::vector<PositionalArgs> rules) {
  return [rules = std::move(rules)](const Command& cmd,
                                    const std::vector<std::string>& args) -> base::Status {
    for (const auto& rule : rules)
      TAMSO_TRY(rule(cmd, args));
    return base::Ok();
  };
}

// --- Command ---

Command::Command(CommandSpec spec) : spec_(std::move(spec)) {}
Command::~Command() = default;

Command& Command::AddCommand(CommandSpec spec) {
  return AddCommand(std::make_unique<Command>(std::move(spec)));
}

// Takes ownership and links the child to this parent. The returned reference stays valid when more
// children are added, because the child itself lives on the heap and only its pointer moves.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// Searches direct children only and hands ownership back to the caller; null when child is not
// among them. Dropping the returned pointer destroys the command.
std::unique_ptr<Command> Command::RemoveCommand(Command* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == child) {
      std::unique_ptr<Command> out = std::move(*it);
      children_.erase(it);
      out->parent_ = nullptr;
      // Keeps help_command_ from pointing at a command this parent no longer owns.
      if (help_command_ == child) help_command_ = nullptr;
      return out;
    }
  }
  return nullptr;
}

// The pointers are borrowed; the commands still belong to this one.
std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_)
    out.push_back(c.get());
  return out;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr)
    c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr)
    c = c->parent_;
  return *c;
}

// Matches the exact name or an alias, in the order the children were added, so the first one wins
// if two share a word.
Command* Command::FindChild(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->Name() == word) return c.get();
    const auto& aliases = c->spec_.aliases;
    if (std::find(aliases.begin(), aliases.end(), word) != aliases.end()) return c.get();
  }
  return nullptr;
}

// FindChild that also records the word typed, which may be an alias. Execute fills in the name
// only if nothing was recorded.
Command* Command::FindNext(std::string_view word) {
  Command* c = FindChild(word);
  if (c != nullptr) c->called_as_ = std::string(word);
  return c;
}

// The first word of the use line: "help [command]" gives "help".
std::string Command::Name() const {
  size_t i = spec_.use.find(' ');
  return i == std::string::npos ? spec_.use : spec_.use.substr(0, i);
}

// Built by recursion from the root down, so a child "build" of the root "app" gives "app build".
std::string Command::CommandPath() const {
  if (parent_ != nullptr) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + spec_.use : spec_.use;
  if (spec_.disable_flags_in_use_line) return line;
  // The marker is added only when there is a visible flag to speak of and the use line doesn't
  // place it itself.
  if (HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::string out = Name();
  for (const auto& a : spec_.aliases)
    out += ", " + a;
  return out;
}

// Whether help should list the command. A group without a handler counts only if something below
// it is available, which HasAvailableSubCommands finds by calling back into this method.
bool Command::IsAvailableCommand() const {
  if (!spec_.deprecated.empty() || spec_.hidden) return false;
  // The generated help command is left out, so a command whose only child is help doesn't count as
  // having subcommands to offer.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_) {
    if (c->IsAvailableCommand()) return true;
  }
  return false;
}

// A command that exists only for its help text: it can't run, and neither can anything below it.
// One with no children qualifies, as the loop then finds no objection.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || !spec_.deprecated.empty() || spec_.hidden) return false;
  for (const auto& c : children_) {
    if (!c->IsAdditionalHelpTopicCommand()) return false;
  }
  return true;
}

// --- Flags ---

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  if (Flag* f = persistent_flags_.Lookup(name)) return f;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    if (Flag* f = p->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char c) const {
  if (Flag* f = flags_.ShorthandLookup(c)) return f;
  if (Flag* f = persistent_flags_.ShorthandLookup(c)) return f;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    if (Flag* f = p->persistent_flags_.ShorthandLookup(c)) return f;
  }
  return nullptr;
}

// Merges both of the command's own sets; on a name in both, the flag from flags_ is kept, which
// agrees with LookupFlag.
std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.All();
  for (Flag* f : persistent_flags_.All()) {
    if (flags_.Lookup(f->name()) == nullptr) out.push_back(f);
  }
  if (spec_.keep_flag_order) {
    // The help flag, added when the command runs, comes after all of them.
    std::stable_partition(out.begin(), out.end(), [](Flag* f) { return f->name() != "help"; });
    return out;
  }
  return SortedByName(std::move(out));
}

// Starts with the command's own names already seen, so a flag it redefines is not listed as
// inherited. The walk goes upwards, so of two ancestors with the same name the nearer one is kept.
std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  std::set<std::string> seen;
  for (Flag* f : flags_.All())
    seen.insert(f->name());
  for (Flag* f : persistent_flags_.All())
    seen.insert(f->name());
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (Flag* f : p->persistent_flags_.All()) {
      if (seen.insert(f->name()).second) out.push_back(f);
    }
  }
  return SortedByName(std::move(out));
}

std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> out = LocalFlags();
  std::vector<Flag*> inherited = InheritedFlags();
  out.insert(out.end(), inherited.begin(), inherited.end());
  // Sorted again, since joining two sorted lists doesn't give a sorted one. No name occurs twice,
  // because InheritedFlags leaves out the local names.
  return SortedByName(std::move(out));
}

bool Command::HasAvailableFlags() const {
  for (Flag* f : AllFlags()) {
    if (!f->hidden()) return true;
  }
  return false;
}

base::Result<bool> Command::GetBool(std::string_view name) const {
  return GetTyped<bool>(*this, name, "bool");
}
base::Result<std::string> Command::GetString(std::string_view name) const {
  return GetTyped<std::string>(*this, name, "string");
}
base::Result<int64_t> Command::GetInt(std::string_view name) const {
  return GetTyped<int64_t>(*this, name, "int");
}
base::Result<double> Command::GetFloat64(std::string_view name) const {
  return GetTyped<double>(*this, name, "float64");
}
base::Result<base::Duration> Command::GetDuration(std::string_view name) const {
  return GetTyped<base::Duration>(*this, name, "duration");
}
base::Result<std::vector<std::string>> Command::GetStringArray(std::string_view name) const {
  return GetTyped<std::vector<std::string>>(*this, name, "stringArray");
}
base::Result<std::vector<std::string>> Command::GetStringSlice(std::string_view name) const {
  return GetTyped<std::vector<std::string>>(*this, name, "stringSlice");
}

// Whether the flag was set; an unknown name gives false rather than an error.
bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f != nullptr && f->changed();
}

// Only records the group. Names are not checked here, and ValidateFlagGroups applies the group
// after parsing; one that holds an undefined flag is then skipped without an error.
void Command::MarkFlagsRequiredTogether(std::vector<std::string> names) {
  flag_groups_.push_back({FlagGroupKind::kRequiredTogether, std::move(names)});
}
void Command::MarkFlagsOneRequired(std::vector<std::string> names) {
  flag_groups_.push_back({FlagGroupKind::kOneRequired, std::move(names)});
}
void Command::MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
  flag_groups_.push_back({FlagGroupKind::kMutuallyExclusive, std::move(names)});
}

// Can be called again without harm, and leaves a help flag defined by the command or shared by an
// ancestor alone. It must run before the flags are parsed or listed.
void Command::InitDefaultHelpFlag() {
  if (LookupFlag("help") != nullptr) return;
  std::string name = Name();
  Flag& f = flags_.Bool("help", false, "help for " + (name.empty() ? "this command" : name));
  // The short form is given only when -h is free, so a command can use the letter for something
  // else.
  if (LookupShorthand('h') == nullptr) f.Short('h');
}

void Command::InitDefaultVersionFlag() {
  // Without a version there is no such flag, which is why ExecuteCommand checks the version text
  // before it reads the flag.
  if (spec_.version.empty() || LookupFlag("version") != nullptr) return;
  std::string name = Name();
  Flag& f = flags_.Bool("version", false, "version for " + (name.empty() ? "this command" : name));
  if (LookupShorthand('v') == nullptr) f.Short('v');
}

// Splits args into flag values and positional words, and lets the two mix in any order. It stops
// at the first error, with the flags before it already set.
base::Status Command::ParseFlags(const std::vector<std::string>& args) {
  positional_.clear();
  if (disable_flag_parsing_) {
    // Everything, dashes included, goes to the handler as plain words.
    positional_ = args;
    return base::Ok();
  }
  for (size_t i = 0; i < args.size();) {
    const std::string& s = args[i++];
    // A lone "-" has no flag name, so it counts as a positional word, as does an empty string.
    if (s.size() < 2 || s[0] != '-') {
      positional_.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        // A bare "--" ends the flags: the rest is taken literally and the "--" itself is dropped.
        positional_.insert(positional_.end(), args.begin() + i, args.end());
        break;
      }
      std::string_view name = std::string_view(s).substr(2);
      // Reading name[0] is valid, as the word is longer than two characters here.
      if (name[0] == '-' || name[0] == '=') return base::Error("bad flag syntax: " + s);
      size_t eq = name.find('=');
      // Without '=' eq is npos, and substr then gives the whole name.
      std::string_view flag_name = name.substr(0, eq);
      Flag* f = LookupFlag(flag_name);
      if (f == nullptr) {
        // Help can be asked for even where no help flag is defined.
        if (flag_name == "help") return ErrHelp();
        return base::Error("unknown flag: --" + std::string(flag_name));
      }
      std::string value;
      if (eq != std::string_view::npos) {
        // Only the first '=' splits, so "--set=a=b" gives "a=b", and "--set=" gives an empty
        // value.
        value = name.substr(eq + 1);
      } else if (!f->no_opt_def_val().empty()) {
        // Comes before taking the next word: such a flag needs '=' for another value, and in
        // "--verbose false" the "false" stays a positional word.
        value = f->no_opt_def_val();
      } else if (i < args.size()) {
        // The next word is taken whatever it looks like, even if it begins with a dash.
        value = args[i++];
      } else {
        return base::Error("flag needs an argument: " + s);
      }
      TAMSO_TRY(f->Set(value));
      continue;
    }
    std::string_view shorthands = std::string_view(s).substr(1);
    // One word can hold several short flags. In "-vn5", where v needs no value and n does, the
    // first turn sets v and leaves "n5", and the second sets n to "5".
    while (!shorthands.empty()) {
      char c = shorthands[0];
      std::string_view rest = shorthands.substr(1);
      Flag* f = LookupShorthand(c);
      if (f == nullptr) {
        if (c == 'h') return ErrHelp();
        return base::Error("unknown shorthand flag: " + QuoteByte(c) + " in -" +
                           std::string(shorthands));
      }
      std::string value;
      // Needs at least one character after the '=': "-n=5" gives "5". The value uses up the word,
      // so rest is emptied to end the loop.
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        rest = {};
      } else if (!f->no_opt_def_val().empty()) {
        value = f->no_opt_def_val();
      } else if (shorthands.size() > 1) {
        // The remaining letters are the value, not more flags, so nothing is left over.
        value = shorthands.substr(1);
        rest = {};
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return base::Error("flag needs an argument: " + QuoteByte(c) + " in -" +
                           std::string(shorthands));
      }
      TAMSO_TRY(f->Set(value));
      shorthands = rest;
    }
  }
  return base::Ok();
}

base::Status Command::ValidateRequiredFlags() const {
  if (disable_flag_parsing_) return base::Ok();
  std::vector<std::string> missing;
  // Inherited flags are checked too. A default value doesn't satisfy a required flag; only a
  // change does.
  for (Flag* f : AllFlags()) {
    if (f->required() && !f->changed()) missing.push_back(f->name());
  }
  if (missing.empty()) return base::Ok();
  // The separator closes and reopens the quotes, so app and env are shown as "app", "env".
  return base::Error("required flag(s) \"" + base::text::Join(missing, "\", \"") + "\" not set");
}

base::Status Command::ValidateFlagGroups() const {
  if (disable_flag_parsing_) return base::Ok();
  // Groups declared here, and groups of ancestors whose flags this command
  // shares with them (persistent flags).
  std::map<std::string, const FlagGroup*> groups[3];
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (const FlagGroup& g : c->flag_groups_) {
      bool applies = true;
      for (const auto& name : g.names) {
        Flag* f = LookupFlag(name);
        // Compares flag objects, not names. An ancestor's group is skipped if this command can't
        // see one of its flags, or sees another flag of the same name that hides the ancestor's.
        if (f == nullptr || f != c->LookupFlag(name)) applies = false;
      }
      // emplace keeps the first entry, so an equal group from a nearer command stays.
      if (applies) groups[static_cast<int>(g.kind)].emplace(GroupKey(g), &g);
    }
  }
  auto split = [this](const FlagGroup& g, std::vector<std::string>* set,
                      std::vector<std::string>* unset) {
    // The set sorts the names and drops repeats, so a name listed twice in a group counts as one
    // flag.
    std::set<std::string> names(g.names.begin(), g.names.end());
    for (const auto& name : names)
      (Changed(name) ? set : unset)->push_back(name);
  };
  for (const auto& [key, g] : groups[static_cast<int>(FlagGroupKind::kRequiredTogether)]) {
    std::vector<std::string> set, unset;
    split(*g, &set, &unset);
    // Both none and all of the flags are fine; only a mix is an error.
    if (set.empty() || unset.empty()) continue;
    return base::Error("if any flags in the group [" + key +
                       "] are set they must all be set; missing " + base::FormatList(unset));
  }
  for (const auto& [key, g] : groups[static_cast<int>(FlagGroupKind::kOneRequired)]) {
    std::vector<std::string> set, unset;
    split(*g, &set, &unset);
    if (!set.empty()) continue;
    return base::Error("at least one of the flags in the group [" + key + "] is required");
  }
  for (const auto& [key, g] : groups[static_cast<int>(FlagGroupKind::kMutuallyExclusive)]) {
    std::vector<std::string> set, unset;
    split(*g, &set, &unset);
    // At most one may be set, and none is fine too; OneRequired covers the case where one is
    // needed.
    if (set.size() <= 1) continue;
    return base::Error("if any flags in the group [" + key +
                       "] are set none of the others can be; " + base::FormatList(set) +
                       " were all set");
  }
  return base::Ok();
}

// --- Running ---

Command::Found Command::Find(const std::vector<std::string>& args) {
  Command* c = this;
  std::vector<std::string> inner = args;
  while (true) {
    std::vector<std::string> words = StripFlags(inner, *c);
    if (words.empty()) break;
    Command* next = c->FindNext(words[0]);
    if (next == nullptr) break;
    inner = ArgsMinusFirstX(inner, *c, words[0]);
    c = next;
  }
  Found found{c, inner, base::Ok()};
  // A word that names no subcommand fails at the root and at every group
  // that has no handler of its own.
  if (!c->spec_.args && c->HasSubCommands() && (!c->HasParent() || !c->Runnable())) {
    // A command with its own argument rule, or a child group with a handler, doesn't get here and
    // judges the leftover words itself. Words after "--" are not counted.
    std::vector<std::string> words = StripFlags(inner, *c);
    if (!words.empty()) {
      found.status = base::Error("unknown command " + base::Quote(words[0]) + " for " +
                                 base::Quote(c->CommandPath()) + c->FindSuggestions(words[0]));
    }
  }
  return found;
}

ExecuteResult Command::Execute(const std::vector<std::string>& args, const base::Context& ctx) {
  // Running a subcommand directly still resolves args from the root, so args must hold the full
  // path of words.
  if (parent_ != nullptr) return Root().Execute(args, ctx);
  // The help command must be in the tree before Find, or "help" would be an unknown word.
  InitDefaultHelpCmd();
  InitCompleteCmd(args);
  Found found = Find(args);
  // The true marks a failed lookup, which makes PrintError add the usage hint.
  if (!found.status.ok()) return {found.command, found.status, true};
  Command* cmd = found.command;
  if (cmd->called_as_.empty()) cmd->called_as_ = cmd->Name();
  cmd->ctx_ = ctx;
  ResetStandardOutput();
  base::Status st = cmd->ExecuteCommand(found.args);
  // A request for help is not a failure: the text goes to the normal output and the status becomes
  // success.
  if (!st.ok() && base::Is(st.error(), ErrHelp())) {
    cmd->StyledOut() << cmd->HelpText();
    st = base::Ok();
  }
  // Flushed after failures too, so output written before an error isn't lost.
  base::Status written = cmd->FlushStreams();
  // The command's own error takes precedence; a write failure is reported only if the command
  // succeeded.
  if (st.ok() && !written.ok()) st = std::move(written);
  return {cmd, std::move(st), false};
}

// The order of the steps is what users rely on: help and version answer before arguments or
// required flags are checked, so "--help" works on an otherwise incomplete command line.
base::Status Command::ExecuteCommand(const std::vector<std::string>& args) {
  if (!spec_.deprecated.empty()) {
    Err() << "Command " << base::Quote(Name()) << " is deprecated, " << spec_.deprecated << "\n";
  }
  // Both flags must exist before parsing, and the GetBool calls below fail if their flag is
  // undefined.
  InitDefaultHelpFlag();
  InitDefaultVersionFlag();
  TAMSO_TRY(ParseFlags(args));
  if (!disable_flag_parsing_) {
    bool help = TAMSO_TRY(GetBool("help"));
    if (help) return ErrHelp();
    if (!spec_.version.empty()) {
      bool version = TAMSO_TRY(GetBool("version"));
      if (version) {
        Out() << Name() << " version " << spec_.version << "\n";
        return base::Ok();
      }
    }
  }
  // A pure group has nothing to run, so it shows its help.
  if (!Runnable()) return ErrHelp();
  // A copy, so the handlers keep the same words even if positional_ changes while they run.
  const std::vector<std::string> positional = positional_;
  if (spec_.args) TAMSO_TRY(spec_.args(*this, positional));
  // Only the nearest persistent hook runs, starting with this command's own; a command that
  // defines one therefore replaces its ancestors' hooks. It gets the running command, not the one
  // that declares it.
  for (Command* p = this; p != nullptr; p = p->parent_) {
    if (p->spec_.persistent_pre_run) {
      TAMSO_TRY(p->spec_.persistent_pre_run(*this, positional));
      break;
    }
  }
  if (spec_.pre_run) TAMSO_TRY(spec_.pre_run(*this, positional));
  // Checked after the hooks, so flags that a hook sets can still count.
  TAMSO_TRY(ValidateRequiredFlags());
  TAMSO_TRY(ValidateFlagGroups());
  return spec_.run(*this, positional);
}

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands()) return;
  std::unique_ptr<Command> help;
  if (help_command_ != nullptr) {
    // Taken out and added again below, so help stays last after commands added since the previous
    // run.
    help = RemoveCommand(help_command_);
  } else {
    // A help command supplied by the program is kept as it is.
    if (FindChild("help") != nullptr) return;
    std::string name = Name();
    help = std::make_unique<Command>(CommandSpec{
        .use = "help [command]",
        .short_help = "Help about any command",
        .long_help = "Help provides help for any command in the application.\nSimply type " + name +
                     " help [path to command] for full details.",
        .run = [](Command& c, const std::vector<std::string>& args) -> base::Status {
          Command& root = c.Root();
          // The words after "help" are resolved like a command line, so "help build ios" finds the
          // nested command.
          Found found = root.Find(args);
          if (found.command == nullptr || !found.status.ok()) {
            c.Err() << "Unknown help topic " << detail::BackquoteList(args) << "\n";
            root.Err() << root.UsageString();
            return base::Ok();
          }
          // The found command doesn't run, so its default flags have to be added here to appear in
          // its help text.
          found.command->InitDefaultHelpFlag();
          found.command->InitDefaultVersionFlag();
          found.command->StyledOut() << found.command->HelpText();
          return base::Ok();
        },
    });
  }
  // Recorded so that IsAvailableCommand can leave it out and the next call can move it.
  help_command_ = &AddCommand(std::move(help));
}

// The stream set on the nearest command up the tree, or null when none is set, which tells the
// callers below to use standard output.
std::ostream* Command::SetOutStream() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return c->out_;
  }
  return nullptr;
}

std::ostream* Command::SetErrStream() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return c->err_;
  }
  return nullptr;
}

std::ostream& Command::Out() const {
  std::ostream* out = SetOutStream();
  return out != nullptr ? *out : StandardOut();
}

// Differs from Out only in its fallback: a stream that was set gets the text in either case.
std::ostream& Command::StyledOut() const {
  std::ostream* out = SetOutStream();
  return out != nullptr ? *out : StandardStyledOut();
}

std::ostream& Command::DocumentOut() const {
  std::ostream* out = SetOutStream();
  return out != nullptr ? *out : StandardDocumentOut();
}

std::ostream& Command::Err() const {
  std::ostream* err = SetErrStream();
  return err != nullptr ? *err : StandardErr();
}

// Flushes errors first, then standard output, then a stream that was set. A failed write to the
// set stream is reported ahead of one to standard output.
base::Status Command::FlushStreams() const {
  if (std::ostream* err = SetErrStream()) err->flush();
  // Standard output takes the writes of code that has no command as well.
  base::Status standard = FlushStandardOutput();
  std::ostream* out = SetOutStream();
  if (out == nullptr) return standard;
  out->flush();
  // Stream writes don't return errors, so a failure of any earlier write shows only in the
  // stream's state, read after the flush.
  if (!out->good()) return OutputWriteError(0);
  return standard;
}

// Found like the output streams: the nearest input set up the tree, else std::cin.
std::istream& Command::In() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->in_ != nullptr) return *c->in_;
  }
  return std::cin;
}

}  // namespace tamso::cli
