// What both annotation command families share: the families and app of a
// command, result printing (always indented JSON), the optional body of an
// edit, and the report of a failed change with what its retry needs.
#pragma once

#include <cstdint>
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
#include "cmd/io/body.h"

namespace tamso::api {
struct Families;
struct TovraAnnotationComment;
struct TovraAnnotationSeverity;
struct TovraAnnotationThread;
}  // namespace tamso::api

namespace tamso::annotations {
struct resolvedAnnotationMentions;
}  // namespace tamso::annotations

namespace tamso::cmd {

struct annotationClientApp {
  std::shared_ptr<const api::Families> families;
  api::App app;
};
// The service families, then the app that the input names.
base::Result<annotationClientApp> annotationClientAndApp(const cli::Command& cmd,
                                                         std::string_view app_input);

// Where a thread verb works: the service families, the session the thread
// is seen through ("" app-wide) and the app.
struct annotationThreadScope {
  std::shared_ptr<const api::Families> families;
  std::string session_id;
  api::App app;
};

// The flags that the thread verbs of both families share.
struct annotationVerbFlags {
  std::string app;
  std::string status = "open";
  std::string severity;
  int64_t limit = 25;
  std::string cursor;
  std::string clientRequestID;
  std::vector<std::string> attachments;
  std::vector<std::string> mentions;
  bool clear = false;
  int64_t expectedVersion = 0;
  commandBodyOptions body;
};

// The page filters of a `list` verb into o: --status, --severity, --limit
// and --cursor.
void addAnnotationListFlags(cli::FlagSet& f, annotationVerbFlags& o);
// What a `reply` verb adds to its body into o: --client-request-id, --attach
// and --mention.
void addAnnotationReplyFlags(cli::FlagSet& f, annotationVerbFlags& o);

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

// --expected-version when given (even 0), else the thread's version.
base::Result<int64_t> annotationExpectedVersion(const cli::Command& cmd,
                                                const annotationThreadScope& scope,
                                                std::string_view thread_id, int64_t flag_value);

// Changes a thread's status by the action (resolve, dismiss, reopen, ...),
// or sets or clears its severity, at the expected version; prints the thread.
base::Status changeAnnotationStatus(const cli::Command& cmd, const annotationThreadScope& scope,
                                    std::string_view thread_id, const std::string& action,
                                    int64_t expected_version_flag);
base::Status changeAnnotationSeverity(const cli::Command& cmd, const annotationThreadScope& scope,
                                      std::string_view thread_id,
                                      const std::optional<api::TovraAnnotationSeverity>& severity,
                                      int64_t expected_version_flag);

// Uploads the attachments, posts the reply with its resolved mentions and
// prints it with the thread; a failure from the upload on is reported with
// the attachments.
base::Status postAnnotationReply(const cli::Command& cmd, bool json_mode,
                                 std::string_view request_id, const annotationThreadScope& scope,
                                 std::string_view thread_id,
                                 const annotations::resolvedAnnotationMentions& mentions,
                                 const std::vector<std::string>& attachments);

// An edit's body: none when neither --body nor --body-file was given.
base::Result<std::optional<std::string>> readOptionalAnnotationBody(
    const cli::Command& cmd, const commandBodyOptions& options);

// The values of a flag in the order given: --attach lists comma-separated
// paths, --mention one binding an occurrence.
std::vector<std::string> annotationFlagValues(const cli::Command& cmd, std::string_view name,
                                              bool comma_separated);

}  // namespace tamso::cmd
