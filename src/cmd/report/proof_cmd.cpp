// The hidden `proof` group: `proof comment` publishes the agent's write-up
// onto the pull request that a proof-of-changes run is proving.

#include <iostream>
#include <memory>

#include "api/projects_service.h"
#include "base/text.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/report_print/report_cmds.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The flags of `proof comment`.
struct proofCommentOptions {
  // Both fields are written by the flag parser through pointers. Empty means the flag was not
  // given or was blank.
  std::string problem;
  std::string blocked;
};

// The most of a write-up file that is read.
constexpr size_t kMaxProofFileBytes = 16 << 20;

base::Result<std::string> readProofFile(const std::string& path) {
  // The limit is 16 << 20 = 16,777,216 bytes, or 16 MiB.
  return platform::fs::ReadRegularFile(path, kMaxProofFileBytes);
}

// Checks what can be checked locally first: an unreadable or empty file ends the command before
// the API families are requested. Failures are both printed and returned.
base::Status runProofComment(cli::Command& cmd, const std::string& arg,
                             const proofCommentOptions& opts) {
  const RootFlags root = rootFlags(cmd);
  const bool json = root.json;
  const std::string path(base::text::TrimSpace(arg));
  auto content = readProofFile(path);
  if (!content.ok()) {
    ui::PrintError("Could not read {}: {}", path, content.error().text());
    return content.error();
  }
  // The trimmed text is what gets published, and a file holding only spaces and line breaks counts
  // as empty.
  const std::string body(base::text::TrimSpace(*content));
  if (body.empty()) {
    ui::PrintError("{} is empty; there is nothing to publish", path);
    return base::Error("empty write-up");
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // Lives until the function returns, so it covers the request and the messages after it.
  reportQuietScope quiet(json);
  if (!json) ui::StartSpinner("Publishing write-up...");
  // Blank flag values are trimmed to "", the same as leaving the flag out. That at most one of the
  // two is set is left to the flag rule in newProofCmd, not tested here.
  base::Status published = families->projects.PublishProofComment(
      cmd.Context(), body, base::text::TrimSpace(opts.problem),
      base::text::TrimSpace(opts.blocked));
  // Stopped before the result is looked at, so that neither the error nor the success message is
  // written over a running spinner.
  if (!json) ui::StopSpinner();
  if (!published.ok()) {
    ui::PrintError("Failed to publish the write-up: {}", published.error().text());
    return published;
  }
  // An empty object is the whole JSON answer. A failed write is ignored, because the write-up has
  // already been published by then.
  if (json) {
    (void)writeJSONText("{}\n");
    return base::Ok();
  }
  ui::Println();
  ui::PrintSuccess("Write-up published to the pull request");
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newProofCmd() {
  // The parent has no run function of its own; it only groups its subcommand and is marked hidden.
  auto proof = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "proof",
      .short_help = "Report on a Tamso proof-of-changes run",
      .long_help = "Report on a Tamso proof-of-changes run.\n"
                   "\n"
                   "These commands work only inside an agent that Tamso launched to prove a pull\n"
                   "request: a proof sandbox, whose TAMSO_API_KEY is issued for that one pull\n"
                   "request, or a Cursor cloud agent dispatched for it.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  comment  Publish your write-up onto the pull request under proof",
      .hidden = true,
  });
  // Shared with the run function below, which keeps the options alive after this function returns.
  // The flags hold plain pointers into the same object, so a local variable would be gone by the
  // time they are parsed.
  auto opts = std::make_shared<proofCommentOptions>();
  auto comment = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "comment <file>",
      .short_help = "Publish your write-up onto the pull request under proof",
      .long_help =
          "Publish your Markdown write-up onto the pull request under proof.\n"
          "\n"
          "Tamso keeps one comment per pull request and renders the Markdown inside it, so\n"
          "each post replaces the previous write-up. Inside a proof sandbox you may post\n"
          "early and again; a Cursor cloud agent posts once, and a later post is rejected\n"
          "(HTTP 409). The pull request comes from the run you were launched for, so there\n"
          "is nothing to point the command at.\n"
          "\n"
          "Say what you did and what the app did. Pass --problem only when the pull request\n"
          "itself is broken, and --blocked only when you never saw the change running, each\n"
          "in one sentence a reviewer can act on. The two are mutually exclusive; sending\n"
          "neither says the change was seen working.\n"
          "\n"
          "Images must be addresses from `tamso session publish`; a write-up that holds any\n"
          "other image is refused.\n"
          "\n"
          "Examples:\n"
          "  tamso proof comment writeup.md\n"
          "  tamso proof comment writeup.md --problem \"Checkout crashes when the cart is "
          "empty\"\n"
          "  tamso proof comment writeup.md --blocked \"The build never installed on the "
          "device\"",
      .args = cli::ExactArgs(1),
      .run =
          [opts](cli::Command& cmd, const std::vector<std::string>& args) {
            // args.at(0) exists because ExactArgs(1) demands exactly one argument.
            return runProofComment(cmd, args.at(0), *opts);
          },
  });
  comment->Flags().String("problem", "",
                          "One sentence naming what is broken, if the pull request is broken",
                          &opts->problem);
  comment->Flags().String(
      "blocked", "",
      "One sentence naming what stopped you observing the change, if nothing was observed",
      &opts->blocked);
  // Refers to the flags by name, so it follows their registration.
  comment->MarkFlagsMutuallyExclusive({"problem", "blocked"});
  // Ownership passes to the parent and comment is null from here on, so all its setup has to come
  // before this line.
  proof->AddCommand(std::move(comment));
  return proof;
}

}  // namespace tamso::cmd
