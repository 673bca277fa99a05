// The command tree: commands with their texts, flags, argument rules and
// hooks; dispatch of a command line; help pages and usage lines.
//
//   cli::Command root({.use = "tamso", .short_help = "...", .version = "v1.2.3"});
//   root.PersistentFlags().Bool("json", false, "Output results as JSON");
//   cli::Command& get = root.AddCommand({.use = "get <name>",
//                                        .args = cli::ExactArgs(1),
//                                        .run = [](cli::Command& cmd, const auto& args) {...}});
//   get.Flags().Int("limit", 10, "Maximum items").Short('n');
//   cli::ExecuteResult r = root.Execute({"get", "x", "-n", "3"}, ctx);
//   cli::PrintError(r, std::cerr);
//
// Flags keep what a command line set (values, "changed"), and Execute adds
// the help flag, the help command and, while completing, the request command
// to the tree: a tree serves one run. Build a new one for the next.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/flag.h"

namespace tamso::cli {

class Command;

// A handler or hook: the command being executed and its positional arguments.
using Handler = std::function<base::Status(Command& cmd, const std::vector<std::string>& args)>;
// A rule on the positional arguments, checked before any hook.
using PositionalArgs =
    std::function<base::Status(const Command& cmd, const std::vector<std::string>& args)>;

// Positional argument rules with their messages.
PositionalArgs NoArgs();                     // "unknown command "x" for "tamso sub""
PositionalArgs ArbitraryArgs();              // anything
PositionalArgs ExactArgs(int n);             // "accepts 1 arg(s), received 0"
PositionalArgs MaximumNArgs(int n);          // "accepts at most 1 arg(s), received 2"
PositionalArgs MinimumNArgs(int n);          // "requires at least 1 arg(s), only received 0"
PositionalArgs RangeArgs(int min, int max);  // "accepts between 1 and 2 arg(s), received 3"
// Every argument must be one of the command's valid_args ("invalid argument
// "x" for "tamso sub"").
PositionalArgs OnlyValidArgs();
// The first rule that fails decides.
PositionalArgs MatchAll(std::vector<PositionalArgs> rules);

// The declared parts of a command (members in this order for designated
// initialisers).
struct CommandSpec {
  // Name and argument pattern: "run <name> [flags]"; the first word is the name.
  std::string use;
  std::vector<std::string> aliases;
  std::string short_help;
  std::string long_help;
  // Set: builds the long description when help is shown, in place of
  // long_help (for a text that costs a start to build).
  std::function<std::string()> long_help_func;
  std::string example;
  // The arguments OnlyValidArgs accepts and completion offers; text after a
  // tab is a description.
  std::vector<std::string> valid_args;
  // Unset: any arguments, except that a root with subcommands refuses an
  // unknown word as an unknown command.
  PositionalArgs args;
  // Set: left out of help and completion, and a notice is printed when run.
  std::string deprecated;
  bool hidden = false;
  // Set on the root: it answers --version / -v with "<name> version <version>".
  std::string version;
  // Runs before the handler of this command and of every descendant that has
  // no persistent pre-run of its own (the nearest one runs).
  Handler persistent_pre_run;
  Handler pre_run;
  // Unset: the command only groups others and prints its help when run.
  Handler run;
  // The usage line does not get " [flags]".
  bool disable_flags_in_use_line = false;
  // Help and completion list this command's own flags in the order they were
  // registered instead of sorted by name.
  bool keep_flag_order = false;
};

// What dispatching a command line gave.
struct ExecuteResult {
  // The command reached (the root for an unknown top-level word).
  Command* command = nullptr;
  base::Status status;
  // The error came from locating the command (an unknown command); such an
  // error is followed by the usage hint line.
  bool lookup_failed = false;
};

// Writes "Error: <text>" and, after a lookup failure, "Run '<path> --help'
// for usage.", each with a line feed. Nothing on success.
void PrintError(const ExecuteResult& result, std::ostream& err);

// The error a flag parse or a non-runnable command gives to ask for help.
const base::Error& ErrHelp();

// A group of flags checked after the pre-run hooks.
enum class FlagGroupKind { kRequiredTogether, kOneRequired, kMutuallyExclusive };
struct FlagGroup {
  FlagGroupKind kind;
  std::vector<std::string> names;
};

class Command {
 public:
  explicit Command(CommandSpec spec);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The declared parts; may be changed after construction (for example to
  // wrap every handler of the tree).
  CommandSpec& spec() { return spec_; }
  const CommandSpec& spec() const { return spec_; }

  // --- Tree ---
  Command& AddCommand(CommandSpec spec);
  Command& AddCommand(std::unique_ptr<Command> child);
  // Detaches a child and hands it back (nothing when it is not a child).
  std::unique_ptr<Command> RemoveCommand(Command* child);
  // Children in the order they were added.
  std::vector<Command*> Commands() const;
  Command* Parent() const { return parent_; }
  bool HasParent() const { return parent_ != nullptr; }
  Command& Root();
  const Command& Root() const;
  // The child named or aliased exactly `word`.
  Command* FindChild(std::string_view word) const;

  // --- Texts ---
  std::string Name() const;
  // Parent's path, a blank and the name: "tamso test run".
  std::string CommandPath() const;
  // Parent's path and the use pattern, plus " [flags]" when the command has a
  // visible flag (inherited ones included) and the pattern lacks it.
  std::string UseLine() const;
  // "name, alias1, alias2".
  std::string NameAndAliases() const;
  // The word that selected the command (its name or an alias).
  const std::string& CalledAs() const { return called_as_; }
  bool Runnable() const { return static_cast<bool>(spec_.run); }
  bool HasSubCommands() const { return !children_.empty(); }
  // Not hidden, not deprecated, not the help command, and runnable or with an
  // available subcommand: what help lists and completion offers.
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  bool IsAdditionalHelpTopicCommand() const;

  // --- Flags ---
  // The flags of this command alone.
  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // The flags of this command that its subcommands inherit.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  const FlagSet& PersistentFlags() const { return persistent_flags_; }
  // Own flags first (local, then persistent), then the persistent flags of
  // the nearest ancestor that declares the name.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(char c) const;
  // The flags declared here (local, then persistent), sorted by name unless
  // the command keeps their order.
  std::vector<Flag*> LocalFlags() const;
  // Ancestors' persistent flags not shadowed here, sorted by name.
  std::vector<Flag*> InheritedFlags() const;
  // Both, sorted by name.
  std::vector<Flag*> AllFlags() const;
  bool HasAvailableFlags() const;

  // Typed reads through LookupFlag; a missing flag gives "flag accessed but not
  // defined: x", another kind "trying to get bool value of flag of type string".
  base::Result<bool> GetBool(std::string_view name) const;
  base::Result<std::string> GetString(std::string_view name) const;
  base::Result<int64_t> GetInt(std::string_view name) const;
  base::Result<double> GetFloat64(std::string_view name) const;
  base::Result<base::Duration> GetDuration(std::string_view name) const;
  base::Result<std::vector<std::string>> GetStringArray(std::string_view name) const;
  base::Result<std::vector<std::string>> GetStringSlice(std::string_view name) const;
  // Whether the command line set the flag (false for an unknown name).
  bool Changed(std::string_view name) const;

  void MarkFlagsRequiredTogether(std::vector<std::string> names);
  void MarkFlagsOneRequired(std::vector<std::string> names);
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names);
  const std::vector<FlagGroup>& FlagGroups() const { return flag_groups_; }

  // Adds the "help" flag (-h unless taken) and, on a command with a version,
  // the "version" flag (-v unless taken). Execute does this for the command it
  // runs, so help pages show them.
  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();

  // Parses args against this command's flags; the rest are positional.
  base::Status ParseFlags(const std::vector<std::string>& args);
  // The positional arguments of the last parse.
  const std::vector<std::string>& ParsedArgs() const { return positional_; }

  // --- Running ---
  // Dispatches a command line (without the program name) from the root:
  // locates the command, parses its flags, answers --help and --version,
  // checks the arguments, runs the hooks, checks required flags and groups
  // and runs the handler. Adds the help command to a root with subcommands
  // and, for a completion request, the completion-request command. Then it
  // flushes the output streams: output that could not be written fails a
  // run that did not fail otherwise ("failed to write output: <reason>").
  ExecuteResult Execute(const std::vector<std::string>& args,
                        const base::Context& ctx = base::Background());

  // Locates the command for args (subcommand words among flags) and returns
  // it with the args that remain for it.
  // On an unknown top-level word the root is returned with the error.
  struct Found {
    Command* command = nullptr;
    std::vector<std::string> args;
    base::Status status;
  };
  Found Find(const std::vector<std::string>& args);

  const base::Context& Context() const { return ctx_; }
  void SetContext(base::Context ctx) { ctx_ = std::move(ctx); }

  // Streams, looked up through the parents; by default the process's
  // standard ones (cli/standard_streams.h), std::cin for input. Help, the
  // version and completions go to Out; notices to Err. None lets a control
  // reach a terminal: Out and Err drop every control and escape sequence of
  // what is written when their file is a terminal; to a pipe or file the
  // bytes pass as given.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  void SetIn(std::istream* in) { in_ = in; }
  std::ostream& Out() const;
  // The stream for a JSON document: the stream set with SetOut, else standard
  // output, the bytes as given but that on a terminal the characters Out
  // drops are written as \u escapes.
  std::ostream& DocumentOut() const;
  // The stream for text the program styled with the kit's styles (its outside
  // words made safe first): Out, except that on a terminal the styles pass.
  std::ostream& StyledOut() const;
  std::ostream& Err() const;
  std::istream& In() const;

  // --- Help ---
  // The help page: the long (or short) text and the usage block.
  std::string HelpText() const;
  // The usage block: Usage, Aliases, Examples, Available Commands, Flags,
  // Global Flags, Additional help topics and the closing hint.
  std::string UsageString() const;
  // "\n\nDid you mean this?\n" and one "\t<name>\n" per suggestion, or empty.
  std::string FindSuggestions(std::string_view word) const;
  // Available subcommands within an edit distance of 2 of `word` (ignoring
  // case) or beginning with it.
  std::vector<std::string> SuggestionsFor(std::string_view word) const;

  // The help command of this root, once Execute has added it.
  Command* HelpCommand() const { return help_command_; }

 private:
  base::Status ExecuteCommand(const std::vector<std::string>& args);
  base::Status ValidateRequiredFlags() const;
  base::Status ValidateFlagGroups() const;
  void InitDefaultHelpCmd();
  // The streams set with SetOut and SetErr, or none.
  std::ostream* SetOutStream() const;
  std::ostream* SetErrStream() const;
  // Flushes the streams after a run; the failure of a write to its output.
  base::Status FlushStreams() const;
  void InitCompleteCmd(const std::vector<std::string>& args);
  friend class Completer;
  Command* FindNext(std::string_view word);

  CommandSpec spec_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  std::vector<FlagGroup> flag_groups_;
  std::vector<std::string> positional_;
  std::string called_as_;
  base::Context ctx_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::istream* in_ = nullptr;
  Command* help_command_ = nullptr;
  bool disable_flag_parsing_ = false;
};

}  // namespace tamso::cli
