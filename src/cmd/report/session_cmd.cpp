// The `session` group: `session share` (a public or organisation-only link
// to a device session's report) and `session publish` (an image of a session
// at a public address).
#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/report_print/report_json.h"
#include "config/base_urls.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// The flags of `session publish`.
struct sessionPublishOptions {
  bool json = false;
  // Comes from --session, which is marked as required; the positional argument of `publish` is the
  // image path.
  std::string session_id;
};

// The host of the web app's production address.
std::string webAppHost() {
  std::string_view url = config::kProductionAppURL;
  // Skips the scheme and its separator. For an https URL find returns 5, so 5 + 3 = 8 characters
  // are dropped; a URL without "://" is left as it is.
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  // Cuts at the first slash after the host. Without one, find returns npos and substr keeps the
  // whole rest.
  return std::string(url.substr(0, url.find('/')));
}

// Prints the detailed message itself and returns a short error for the exit status. The id is
// shown quoted so that stray characters stand out. Both commands call it before they ask for the
// API families, so a malformed id causes no service call.
base::Status checkSessionID(const std::string& id) {
  if (workflowref::IsUUID(id)) return base::Ok();
  ui::PrintError("Invalid session id {} (expected a UUID, e.g. from {}/sessions/<id>)",
                 base::Quote(id), webAppHost());
  return base::Error("invalid session id");
}

base::Status printDocument(const base::json::Value& doc) {
  std::string text = TAMSO_TRY(marshalPrettyJSON(doc));
  (void)writeJSONText(text + "\n");
  return base::Ok();
}

// Validates the id and the flags, then takes one of two paths. The private path confirms that the
// session can be read and builds its link locally; the public path asks the service to generate
// one. In both, the spinner is stopped before anything is printed.
base::Status runSessionShare(cli::Command& cmd, const std::string& arg, const shareFlags& flags) {
  const RootFlags root = rootFlags(cmd);
  const bool json = jsonOutput(cmd, flags.json);
  const std::string id(base::text::TrimSpace(arg));
  TAMSO_TRY(checkSessionID(id));
  // Runs for private links too, so an unusable combination of --private and --expires can be
  // refused here. The hours themselves are used by the public path alone.
  auto hours = checkShareFlags(flags.is_private, flags.expires);
  if (!hours.ok()) return hours.error();
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const bool dev = root.dev;
  // Lives until the function returns, so it also covers the printing below. It is told about JSON
  // mode because the output then has to stay a single document.
  reportQuietScope quiet(json, "Generating shareable link...");

  if (flags.is_private) {
    // Fetched just to learn whether the session exists and is readable; apart from the error, the
    // result is not used. Without this call, a mistyped but well-formed id would still yield a
    // link.
    auto session = families->devices.GetDeviceSessionByID(cmd.Context(), id);
    quiet.StopSpinner();
    if (!session.ok()) {
      ui::PrintError("Could not find session {}: {}", id, session.error().text());
      return session.error();
    }
    const std::string link = organizationSessionLink(dev, id);
    // The document is printed in place of the link helper, which is what receives --open, so that
    // flag has no effect in JSON mode. The public path behaves the same way.
    if (json) {
      return printDocument(
          {{"access", "organization"}, {"session_id", id}, {"shareable_link", link}});
    }
    printOrganizationShareLink(link, flags.open);
    return base::Ok();
  }
  // The hours can be dereferenced because a failed check has already returned. The web address
  // follows the root dev flag, so the link points to the matching environment.
  auto shared = families->reports.GenerateShareableSessionLink(cmd.Context(), id,
                                                               config::GetAppURL(dev), *hours);
  quiet.StopSpinner();
  if (!shared.ok()) {
    ui::PrintError("Failed to generate shareable link: {}", shared.error().text());
    return shared.error();
  }
  if (json) {
    return printDocument(
        {{"access", "public"}, {"session_id", id}, {"shareable_link", shared->shareable_link}});
  }
  printPublicShareLink(shared->shareable_link, flags.open);
  return base::Ok();
}

// Checks the session id first, then the path, so when both are wrong the id is the one reported.
// The image's type and size are not examined here, and no confirmation is asked for before the
// call that makes it public.
base::Status runSessionPublish(cli::Command& cmd, const std::string& arg,
                               const sessionPublishOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  const std::string id(base::text::TrimSpace(opts.session_id));
  TAMSO_TRY(checkSessionID(id));
  const std::string path(base::text::TrimSpace(arg));
  if (path.empty()) {
    ui::PrintError("Provide the path to the image to publish");
    return base::Error("missing file path");
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  reportQuietScope quiet(json);
  // The spinner is started by hand and kept out of JSON mode. The stop below comes before the
  // error check, so neither outcome is printed over a running spinner.
  if (!json) ui::StartSpinner("Publishing media...");
  auto published = families->projects.PublishSessionProofMedia(cmd.Context(), id, path);
  if (!json) ui::StopSpinner();
  if (!published.ok()) {
    ui::PrintError("Failed to publish {}: {}", path, published.error().text());
    return published.error();
  }
  // The file name is taken from the service's answer, not from the local path, so it is the name
  // the image was published under.
  if (json) {
    return printDocument({{"file_name", published->file_name},
                          {"public_url", published->public_url},
                          {"session_id", id}});
  }
  ui::Println();
  ui::PrintSuccess("Published {}", published->file_name);
  ui::Println();
  ui::PrintLink("Public URL", published->public_url);
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newSessionCmd() {
  auto session = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "session",
      .short_help = "Work with device sessions",
      .long_help = "Work with device sessions.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  share    Generate a public shareable link for a session report\n"
                   "  publish  Publish an image for a session and get a public URL for it",
  });

  // Shared with the callback, because the flags write into it while the command line is parsed,
  // after this function has returned.
  auto share_flags = std::make_shared<shareFlags>();
  auto share = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "share <sessionId>",
      .short_help = "Generate shareable session report link",
      .long_help = "Generate a link to a device session's report.\n"
                   "\n"
                   "By default the link is public: the recipient sees the session recording, step\n"
                   "breakdown and results without logging in (the public report view).\n"
                   "Pass --private for the internal /sessions/<id> page instead, which requires\n"
                   "signing in to the same Tamso organization; no public link is created.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso session share <session-uuid>\n"
                   "  tamso session share <session-uuid> --private\n"
                   "  tamso session share <session-uuid> --expires 30d --open\n"
                   "  tamso session share <session-uuid> --json",
      .args = cli::ExactArgs(1),
      .run =
          [share_flags](cli::Command& cmd, const std::vector<std::string>& args) {
            return runSessionShare(cmd, args.at(0), *share_flags);
          },
  });
  // Must come before the move below, which leaves `share` empty.
  addShareFlags(share->Flags(), *share_flags);
  session->AddCommand(std::move(share));

  // A separate options object from the one for `share`, so the --json of one command does not set
  // the other's.
  auto publish_opts = std::make_shared<sessionPublishOptions>();
  auto publish = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "publish <file>",
      .short_help = "Publish an image for a session and get a public URL",
      .long_help =
          "Publish an image for a device session and get a public URL for it.\n"
          "\n"
          "Use this for evidence that must render for someone who is not signed in, such\n"
          "as a screenshot or preview GIF in a pull request comment: a local file path in\n"
          "Markdown renders as a broken image, the returned URL does not.\n"
          "\n"
          "PNG, JPEG, GIF and WebP images up to 15MB are accepted. The file's base name\n"
          "becomes the published name, so use plain names like shot.png or preview.gif.\n"
          "\n"
          "Publishing is a disclosure: the returned URL, and the session's report, become\n"
          "readable by anyone who has the link.\n"
          "\n"
          "Examples:\n"
          "  tamso session publish shot.png --session <session-uuid>\n"
          "  tamso session publish preview.gif --session <session-uuid> --json",
      .args = cli::ExactArgs(1),
      .run =
          [publish_opts](cli::Command& cmd, const std::vector<std::string>& args) {
            return runSessionPublish(cmd, args.at(0), *publish_opts);
          },
  });
  publish->Flags().Bool("json", false, "Output results as JSON", &publish_opts->json);
  // Require makes the parser insist that the flag is present. A blank value still gets through and
  // is caught by checkSessionID.
  publish->Flags()
      .String("session", "", "Session id the media belongs to (required)",
              &publish_opts->session_id)
      .Require();
  session->AddCommand(std::move(publish));
  return session;
}

}  // namespace tamso::cmd
