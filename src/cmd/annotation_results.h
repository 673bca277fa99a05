// What both annotation command families share: the families and app of a
// command, result printing (always indented JSON), the optional body of an
// edit, and the report of a failed change with what its retry needs.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/apps.h"
#include "base/error.h"
#include "base/json/codec.h"
#include "cli/command.h"
#include "cmd/body.h"

namespace tamso::api {
struct Families;
struct TovraAnnotationComment;
struct TovraAnnotationThread;
}  // namespace tamso::api

namespace tamso::cmd {

struct annotationClientApp {
  std::shared_ptr<const api::Families> families;
  api::App app;
};
// The service families, then the app that the input names.
base::Result<annotationClientApp> annotationClientAndApp(const cli::Command& cmd,
                                                         std::string_view app_input);

// One JSON document, indented by two spaces, and a line feed on standard
// output, in JSON mode and outside it alike.
template <class T>
base::Status printAnnotationResult(const cli::Command& cmd, const T& value) {
  std::string text = TAMSO_TRY(base::json::Encode(value, base::json::kIndented));
  cmd.DocumentOut() << text;
  cmd.DocumentOut().flush();
  return base::Ok();
}

// A reply's result: attachment_ids, client_request_id, the comment,
// idempotent_replay (null when the service did not say) and the thread.
base::Status printAnnotationReplyResult(const cli::Command& cmd,
                                        const std::vector<std::string>& attachment_ids,
                                        std::string_view client_request_id,
                                        const api::TovraAnnotationComment& comment,
                                        std::optional<bool> idempotent_replay,
                                        const api::TovraAnnotationThread& thread);

// "Request ID: %s" on standard error.
void printAnnotationRequestID(const cli::Command& cmd, std::string_view request_id);

// Prints the retry hint (with a request id) and, in JSON mode, the failure
// document: attachment_ids (null when none), client_request_id, error.
// Returns err unchanged.
base::Error annotationMutationErrorWithAttachments(const cli::Command& cmd, bool json_mode,
                                                   std::string_view request_id,
                                                   const std::vector<std::string>& attachment_ids,
                                                   const base::Error& err);
// The same without attachment_ids in the document.
base::Error annotationMutationError(const cli::Command& cmd, bool json_mode,
                                    std::string_view request_id, const base::Error& err);

// An edit's body: none when neither --body nor --body-file was given.
base::Result<std::optional<std::string>> readOptionalAnnotationBody(
    const cli::Command& cmd, const commandBodyOptions& options);

// The values of a flag in the order given: --attach lists comma-separated
// paths, --mention one binding an occurrence.
std::vector<std::string> annotationFlagValues(const cli::Command& cmd, std::string_view name,
                                              bool comma_separated);

}  // namespace tamso::cmd
