// The one flow of `test share` and `workflow share`.
#include "base/json/record.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/report_print/report_json.h"
#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The --json answer, its keys in alphabetical order.
struct shareOutput {
  std::string access;  // "organization" or "public"
  std::string shareable_link;
  std::string task_id;
};
TAMSO_JSON_RECORD(shareOutput) {
  field("access", &Self::access);
  field("shareable_link", &Self::shareable_link);
  field("task_id", &Self::task_id);
}

// The shared encoder serves the escaping case. Without escaping, the record is encoded here with
// the same two-step path of text first, then output, so that characters such as & in a link are
// written as they are.
base::Status printShareJSON(const std::string& link, const char* access, const std::string& task_id,
                            bool escape_html) {
  const shareOutput doc{.access = access, .shareable_link = link, .task_id = task_id};
  if (escape_html) return encodeRecordJSON(doc);
  std::string text =
      TAMSO_TRY(base::json::Encode(doc, {.indent = true, .newline = true, .escape_html = false}));
  return writeJSONText(text);
}

}  // namespace

// The flags are checked before the target is looked up, so a bad --expires value fails without
// resolving anything.
base::Status runShare(cli::Command& cmd, const std::string& arg, const shareFlags& flags,
                      const shareTarget& target) {
  const RootFlags root = rootFlags(cmd);
  const bool json = jsonOutput(cmd, flags.json);
  const bool dev = root.dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  auto hours = checkShareFlags(flags.is_private, flags.expires);
  if (!hours.ok()) return hours.error();
  // The spinner has to be stopped by hand on every path before something is printed, or the
  // message would share the line with it.
  reportQuietScope quiet(json, "Generating shareable link...");

  auto resolved = target.resolve(cmd, arg, *families);
  if (!resolved.ok()) {
    quiet.StopSpinner();
    ui::PrintError("{}", resolved.error().text());
    // The user sees the detailed cause on the line printed above, while the caller gets the
    // target's fixed `unresolved` error instead of that cause.
    return base::Error(target.unresolved);
  }
  const std::string& task_id = resolved->task_id;

  // This branch returns before public_link is reached, which keeps the promise that --private
  // creates no public link. A target without a check_private function counts as passed, and the
  // expiry hours are not used here.
  if (flags.is_private) {
    base::Status checked = target.check_private
                               ? target.check_private(cmd.Context(), families->runs, task_id)
                               : base::Ok();
    quiet.StopSpinner();
    if (!checked.ok()) return checked;
    const std::string link = target.private_link(dev, task_id);
    // The JSON answer returns before the text printer, the one place that receives flags.open, so
    // --open has no effect together with --json.
    if (json) return printShareJSON(link, "organization", task_id, target.escape_html);
    printOrganizationShareLink(link, flags.open);
    return base::Ok();
  }
  auto shared =
      target.public_link(cmd.Context(), families->reports, task_id, config::GetAppURL(dev), *hours);
  quiet.StopSpinner();
  if (!shared.ok()) {
    ui::PrintError("Failed to generate shareable link: {}", shared.error().text());
    return shared.error();
  }
  if (json) return printShareJSON(*shared, "public", task_id, target.escape_html);
  printPublicShareLink(*shared, flags.open);
  return base::Ok();
}

// The handler shares ownership of the flags and reads them only when the command runs, after
// parsing has filled them in. args.at(0) relies on the ExactArgs(1) rule set in newShareCmd.
cli::Handler shareHandler(std::shared_ptr<const shareFlags> flags, shareTarget target) {
  return [flags = std::move(flags), target = std::move(target)](
             cli::Command& cmd, const std::vector<std::string>& args) {
    return runShare(cmd, args.at(0), *flags, target);
  };
}

// Each flag keeps the address of a member, so `flags` must live as long as the flag set does.
void addShareFlags(cli::FlagSet& f, shareFlags& flags) {
  f.Bool("json", false, "Output results as JSON", &flags.json);
  f.Bool("open", false, "Open shareable link in browser", &flags.open);
  f.String("expires", "", "Link expiry, e.g. 24h, 30d, 4w (default: never)", &flags.expires);
  f.Bool("private", false,
         "Organization-only link that requires signing in to Tamso; no public link is created",
         &flags.is_private);
}

std::unique_ptr<cli::Command> newShareCmd(const shareHelp& help, shareTarget target) {
  auto flags = std::make_shared<shareFlags>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "share <name|id|taskId>",
      .short_help = help.short_help,
      .long_help = help.about +
                   "\n"
                   "\n"
                   "By default the link is public: anyone holding it can open the report without\n"
                   "signing in. Pass --private for an organization-only link that requires the\n"
                   "recipient to sign in to your Tamso organization; no public link is created.\n"
                   "\n"
                   "Examples:\n" +
                   help.examples,
      .example = help.example,
      .args = cli::ExactArgs(1),
      .run = shareHandler(flags, std::move(target)),
  });
  // This must be the same object the handler holds, which is why the pointer was copied into
  // shareHandler and not moved.
  addShareFlags(cmd->Flags(), *flags);
  return cmd;
}

}  // namespace tamso::cmd
