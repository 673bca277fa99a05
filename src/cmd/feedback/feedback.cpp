// The `feedback` command: a bug report, feature request or other feedback
// sent to the service as a support request.
#include "cmd/feedback/feedback.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>

#include "api/account.h"
#include "api/account_service.h"
#include "api/enums.h"
#include "base/build_target.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/io/body.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"

namespace tamso::cmd {

namespace {

// The help text of newFeedbackCommand states this limit in words, so the two have to change
// together.
constexpr int64_t kFeedbackCharLimit = 4000;

// The parsed flag values. The flags write into this object, and the handler reads them from it
// when the command runs.
struct feedbackFlags {
  std::string type;
  commandBodyOptions body;
};

}  // namespace

base::Result<std::string> resolveFeedbackType(std::string_view value) {
  std::string_view trimmed = base::text::TrimSpace(value);
  if (trimmed == "bug" || trimmed == "feature" || trimmed == "other") return std::string(trimmed);
  return base::Error(
      fmt::format("invalid --type {}: use bug, feature, or other", base::Quote(value)));
}

// The type is checked first, then the body is read, and only then is the client set up. Wrong
// input is therefore reported before the account service is asked for, and a bad type before a
// body is read from a file or standard input.
base::Status runFeedback(cli::Command& cmd, std::string_view type, std::string_view body,
                         std::string_view body_file) {
  std::string kind = TAMSO_TRY(resolveFeedbackType(type));
  std::string message =
      TAMSO_TRY(readCommandBody(cmd, body, body_file, "feedback body", 0, kFeedbackCharLimit));
  // The client comes through the command's services, so a context with other services can supply a
  // different one.
  std::shared_ptr<const api::AccountService> account =
      TAMSO_TRY(services(cmd).feedbackSetupClient(cmd));

  // Besides the message and its type, the request carries the architecture, the operating system
  // and the CLI version. The message is moved into it and must not be used afterwards.
  api::SupportRequest request{
      .context = api::SupportContext{.arch = std::string(base::BuildArch()),
                                     .cli_version = resolvedVersion(),
                                     .os = std::string(base::BuildOS()),
                                     .source = api::SupportContextSource::Cli},
      .message = std::move(message),
      .type = kind,
  };
  api::SupportRequestResponse answer =
      TAMSO_TRY(account->CreateSupportRequest(cmd.Context(), request));

  // With --json the service's whole answer is printed as the document, and the confirmation line
  // below is left out.
  if (rootFlags(cmd).json) {
    std::string text = TAMSO_TRY(base::json::Encode(answer, base::json::kIndented));
    cmd.DocumentOut() << text << std::flush;
    return base::Ok();
  }
  // Written directly, so quiet mode does not silence it.
  cmd.Err() << "Feedback submitted.\n" << std::flush;
  return base::Ok();
}

std::unique_ptr<cli::Command> newFeedbackCommand() {
  // The handler's captured copy keeps the values alive after this function returns; the flags hold
  // only pointers into them.
  auto flags = std::make_shared<feedbackFlags>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "feedback",
      .short_help = "Send a bug report, feature request, or other feedback to the Tamso team",
      .long_help = "Send feedback about Tamso to the Tamso team. Use it when the CLI, a device\n"
                   "session, or a build fails, or when something you need is missing.\n\n"
                   "--type is one of bug, feature, or other. The body is required and capped at\n"
                   "4000 characters. Do not include secrets, API keys, or customer content.",
      .example = "  tamso feedback --type bug --body \"tamso dev rebuild hangs after a Metro "
                 "restart\" --json\n"
                 "  tamso feedback --type feature --body-file - --json < request.md\n"
                 "  tamso feedback --type other --body \"...\" --json",
      .args = cli::NoArgs(),
      .run =
          [flags](cli::Command& cmd, const std::vector<std::string>&) {
            return runFeedback(cmd, flags->type, flags->body.body, flags->body.bodyFile);
          },
  });
  // Require only demands that the flag is given. Which values are accepted is decided by
  // resolveFeedbackType when the command runs.
  cmd->Flags().String("type", "", "Feedback type: bug, feature, or other", &flags->type).Require();
  addCommandBodyFlags(*cmd, flags->body, "Plain-text feedback body");
  return cmd;
}

// Forwards to newFeedbackCommand, so that both names build the same command.
std::unique_ptr<cli::Command> newFeedbackCmd() {
  return newFeedbackCommand();
}

}  // namespace tamso::cmd
