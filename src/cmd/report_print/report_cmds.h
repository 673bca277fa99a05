// What the commands that read and share results share: the execution an
// argument names, the share flow and its link forms, and the quiet output of
// a JSON-mode handler. The test and workflow families build their commands
// over them (test/test_cmds.h, workflow/workflow_cmd.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"

namespace tamso::api {
struct Families;
class ReportsService;
class RunsService;
}  // namespace tamso::api

namespace tamso::cmd {

// --- Which execution ---

struct resolvedExecution {
  std::string task_id;
  // The test's or workflow's name; empty when the argument was a UUID.
  std::string display;
};

// --- Share commands ---

// The flags of a share command.
struct shareFlags {
  bool json = false;
  bool open = false;
  std::string expires;
  bool is_private = false;
};

// What a share command shares: how its argument resolves, how its
// organisation-only link is checked and made, and how a public link is made.
struct shareTarget {
  std::function<base::Result<resolvedExecution>(const cli::Command&, std::string_view,
                                                const api::Families&)>
      resolve;
  // The error when the argument resolves to nothing.
  std::string unresolved;
  // Run before an organisation-only link is made; unset, nothing is checked.
  std::function<base::Status(const base::Context&, const api::RunsService&,
                             const std::string& task_id)>
      check_private;
  std::function<std::string(bool dev_mode, std::string_view task_id)> private_link;
  std::function<base::Result<std::string>(const base::Context&, const api::ReportsService&,
                                          const std::string& task_id, const std::string& app_url,
                                          std::optional<int64_t> hours)>
      public_link;
  // Whether the JSON document escapes "<", ">" and "&".
  bool escape_html = true;
};

// A share command: checks the flags, resolves the argument, makes the link and
// prints it (one JSON document in JSON mode; its write error is returned).
base::Status runShare(cli::Command& cmd, const std::string& arg, const shareFlags& flags,
                      const shareTarget& target);

// The handler of a share command over flags that the command owns; bind
// them with addShareFlags.
cli::Handler shareHandler(std::shared_ptr<const shareFlags> flags, shareTarget target);
// --json, --open, --expires and --private into flags.
void addShareFlags(cli::FlagSet& f, shareFlags& flags);
// The help of a family's share command. Its long help is about, then what a
// link is by default and with --private, then the examples.
struct shareHelp {
  std::string short_help;
  std::string about;
  std::string examples;
  std::string example;
};
// The share command "share <name|id|taskId>" of a family: one argument, the
// flags of addShareFlags and the share flow over target.
std::unique_ptr<cli::Command> newShareCmd(const shareHelp& help, shareTarget target);

// Quiet output for the run of a JSON-mode handler.
class reportQuietScope {
 public:
  explicit reportQuietScope(bool on);
  // For text output (json false), a spinner saying `loading` until StopSpinner.
  reportQuietScope(bool json, std::string_view loading);
  ~reportQuietScope();
  void StopSpinner();
  reportQuietScope(const reportQuietScope&) = delete;
  reportQuietScope& operator=(const reportQuietScope&) = delete;

 private:
  bool on_;
  bool spinning_ = false;
};

}  // namespace tamso::cmd
