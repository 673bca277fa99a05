/*
 * Carries the shared work of the annotation commands: flag registration, status and severity
 * changes, replies with attachments, and the printing of their results. A status or severity
 * change first settles the expected version, then sends the request and prints the thread that
 * comes back. A reply uploads its attachments, posts the comment, fetches the thread again and
 * prints both. Failures travel as returned errors; those of a reply first pass through a helper
 * that repeats the request id, so the user can retry under the same one.
 */
#include "cmd/annotation/annotation_results.h"

#include <fmt/format.h>

#include "annotations/attachments.h"
#include "annotations/inputs.h"
#include "api/annotations_service.h"
#include "api/families.h"
#include "api/tovra_annotations.h"
#include "base/json/record.h"
#include "cmd/annotation/tovra_app.h"
#include "cmd/kit/command_families.h"

namespace tamso::cmd {

// Parsed values land in o through the pointers given here, so o must outlive parsing. The accepted
// words and the 1-100 range are only help text at this point.
void addAnnotationListFlags(cli::FlagSet& f, annotationVerbFlags& o) {
  f.String("status", "open", "Thread status: open, resolved, dismissed, closed, or all", &o.status);
  f.String("severity", "all", "Finding severity filter: all, blocker, issue, polish, or none",
           &o.severity);
  f.Int("limit", 25, "Maximum threads in this page (1-100)", &o.limit);
  f.String("cursor", "", "Opaque cursor returned by a previous page", &o.cursor);
}

void addAnnotationReplyFlags(cli::FlagSet& f, annotationVerbFlags& o) {
  f.String("client-request-id", "", "UUID for idempotent retry recovery", &o.clientRequestID);
  // A slice flag splits its value at commas while an array flag keeps it whole: "--attach
  // a.png,b.png" gives two entries, but a --mention value with a comma stays one. Reading them
  // back through annotationFlagValues needs the matching comma_separated argument.
  f.StringSlice("attach", {}, "Attach a local file (repeatable)", &o.attachments);
  f.StringArray("mention", {},
                "Bind @{alias} in the body to a member user id (alias=user-id, repeatable)",
                &o.mentions);
}

namespace {

// JSON form of a failed mutation that may already have uploaded files. attachment_ids stays unset
// when nothing was uploaded, rather than holding an empty list.
struct annotationFailureDocument {
  std::optional<std::vector<std::string>> attachment_ids;
  std::string client_request_id;
  std::string error;
};
TAMSO_JSON_RECORD(annotationFailureDocument) {
  field("attachment_ids", &Self::attachment_ids, kNullable);
  field("client_request_id", &Self::client_request_id);
  field("error", &Self::error);
}

// Failure form for mutations that take no attachments; it has no attachment_ids field at all.
struct annotationPlainFailureDocument {
  std::string client_request_id;
  std::string error;
};
TAMSO_JSON_RECORD(annotationPlainFailureDocument) {
  field("client_request_id", &Self::client_request_id);
  field("error", &Self::error);
}

// comment comes from the reply call and thread from the fetch after it. attachment_ids is a plain
// list here, so a reply without files carries an empty one.
struct annotationReplyResult {
  std::vector<std::string> attachment_ids;
  std::string client_request_id;
  api::TovraAnnotationComment comment;
  std::optional<bool> idempotent_replay;
  api::TovraAnnotationThread thread;
};
TAMSO_JSON_RECORD(annotationReplyResult) {
  field("attachment_ids", &Self::attachment_ids);
  field("client_request_id", &Self::client_request_id);
  field("comment", &Self::comment);
  field("idempotent_replay", &Self::idempotent_replay, kNullable);
  field("thread", &Self::thread);
}

// Without an id there is nothing to retry under, so no hint is printed. The flush pushes the hint
// out before a failure document follows.
void printAnnotationRetryHint(const cli::Command& cmd, std::string_view request_id) {
  if (request_id.empty()) return;
  cmd.Err() << "Retry the exact same payload with --client-request-id " << request_id << "\n";
  cmd.Err().flush();
}

}  // namespace

base::Result<annotationClientApp> annotationClientAndApp(const cli::Command& cmd,
                                                         std::string_view app_input) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  api::App app = TAMSO_TRY(resolveTovraApp(cmd, families->apps, app_input));
  // families is moved only after resolveTovraApp has used its apps member; the result then shares
  // ownership of the service objects.
  return annotationClientApp{std::move(families), std::move(app)};
}

base::Status printAnnotationReplyResult(const cli::Command& cmd,
                                        const std::vector<std::string>& attachment_ids,
                                        std::string_view client_request_id,
                                        const api::TovraAnnotationComment& comment,
                                        std::optional<bool> idempotent_replay,
                                        const api::TovraAnnotationThread& thread) {
  return printAnnotationResult(
      cmd, annotationReplyResult{attachment_ids, std::string(client_request_id), comment,
                                 idempotent_replay, thread});
}

// Flushed at once, so the id is already visible if a later step fails.
void printAnnotationRequestID(const cli::Command& cmd, std::string_view request_id) {
  cmd.Err() << "Request ID: " << request_id << "\n";
  cmd.Err().flush();
}

// Reports a failure and hands back err unchanged, so a caller can return the result directly. The
// hint appears in both modes, the document only in JSON mode. The status of printing that document
// is dropped, so a print failure can't replace the real error.
base::Error annotationMutationErrorWithAttachments(const cli::Command& cmd, bool json_mode,
                                                   std::string_view request_id,
                                                   const std::vector<std::string>& attachment_ids,
                                                   const base::Error& err) {
  printAnnotationRetryHint(cmd, request_id);
  if (json_mode) {
    annotationFailureDocument doc;
    if (!attachment_ids.empty()) doc.attachment_ids = attachment_ids;
    doc.client_request_id = std::string(request_id);
    doc.error = err.text();
    (void)printAnnotationResult(cmd, doc);
  }
  return err;
}

base::Error annotationMutationError(const cli::Command& cmd, bool json_mode,
                                    std::string_view request_id, const base::Error& err) {
  printAnnotationRetryHint(cmd, request_id);
  if (json_mode) {
    (void)printAnnotationResult(
        cmd, annotationPlainFailureDocument{std::string(request_id), err.text()});
  }
  return err;
}

base::Result<int64_t> annotationExpectedVersion(const cli::Command& cmd,
                                                const annotationThreadScope& scope,
                                                std::string_view thread_id, int64_t flag_value) {
  // Tests whether the flag was given, not its value, so an explicit 0 is sent as 0. Without the
  // flag, a thread now at version 7 yields 7, at the cost of one extra request.
  if (cmd.Changed("expected-version")) return flag_value;
  api::TovraAnnotationThreadResponse current =
      TAMSO_TRY(scope.families->annotations.GetTovraAnnotationThreadForSession(
          cmd.Context(), scope.app.id, thread_id, scope.session_id));
  return current.thread.version;
}

base::Status changeAnnotationStatus(const cli::Command& cmd, const annotationThreadScope& scope,
                                    std::string_view thread_id, const std::string& action,
                                    int64_t expected_version_flag) {
  api::TovraAnnotationStatusChangeRequest req;
  // If the version lookup fails, the function returns here and no change is sent.
  req.expected_version =
      TAMSO_TRY(annotationExpectedVersion(cmd, scope, thread_id, expected_version_flag));
  api::TovraAnnotationThreadResponse changed =
      TAMSO_TRY(scope.families->annotations.ChangeTovraAnnotationStatusForSession(
          cmd.Context(), scope.app.id, thread_id, scope.session_id, action, req));
  return printAnnotationResult(cmd, changed);
}

base::Status changeAnnotationSeverity(const cli::Command& cmd, const annotationThreadScope& scope,
                                      std::string_view thread_id,
                                      const std::optional<api::TovraAnnotationSeverity>& severity,
                                      int64_t expected_version_flag) {
  api::TovraAnnotationSeverityChangeRequest req;
  req.expected_version =
      TAMSO_TRY(annotationExpectedVersion(cmd, scope, thread_id, expected_version_flag));
  // An empty optional is passed on as it is, so the request then carries no severity.
  req.severity = severity;
  api::TovraAnnotationThreadResponse changed =
      TAMSO_TRY(scope.families->annotations.SetTovraAnnotationSeverityForSession(
          cmd.Context(), scope.app.id, thread_id, scope.session_id, req));
  return printAnnotationResult(cmd, changed);
}

base::Status postAnnotationReply(const cli::Command& cmd, bool json_mode,
                                 std::string_view request_id, const annotationThreadScope& scope,
                                 std::string_view thread_id,
                                 const annotations::resolvedAnnotationMentions& mentions,
                                 const std::vector<std::string>& attachments) {
  const base::Context& ctx = cmd.Context();
  const api::AnnotationsService& service = scope.families->annotations;
  // The upload returns a struct rather than a Result because it can fail partway: error may be set
  // while texts still lists attachments to report.
  annotations::uploadedAnnotationAttachments uploaded = annotations::uploadAnnotationAttachments(
      ctx, service, scope.families->transfers, scope.app.id, request_id, attachments);
  // Every failure below goes through this lambda, so each reports the request id and the uploaded
  // attachments. A plain TAMSO_TRY would skip both.
  auto failed = [&](const base::Error& err) {
    return annotationMutationErrorWithAttachments(cmd, json_mode, request_id, uploaded.texts, err);
  };
  if (uploaded.error) return failed(*uploaded.error);
  api::TovraAnnotationReplyRequest req;
  // The body comes from the resolved mentions, so text and mention list belong together.
  req.body = mentions.body;
  req.client_request_id = std::string(request_id);
  if (!uploaded.ids.empty()) req.attachment_ids = uploaded.ids;
  if (!mentions.mentions.empty()) req.mentions = mentions.mentions;
  base::Result<api::TovraAnnotationCommentResponse> replied =
      service.AddTovraAnnotationReplyForSession(ctx, scope.app.id, thread_id, scope.session_id,
                                                req);
  if (!replied.ok()) return failed(replied.error());
  base::Result<api::TovraAnnotationThreadResponse> thread =
      service.GetTovraAnnotationThreadForSession(ctx, scope.app.id, thread_id, scope.session_id);
  // The comment has already been posted here, yet the command still fails. Retrying with the same
  // request id is what ties the new attempt to that reply.
  if (!thread.ok()) return failed(thread.error());
  return printAnnotationReplyResult(cmd, uploaded.texts, request_id, replied->comment,
                                    replied->idempotent_replay, thread->thread);
}

// An empty optional means neither flag was given, which differs from an empty body: --body ""
// counts as given and goes on to readAnnotationBody. Giving both flags is refused before anything
// is read.
base::Result<std::optional<std::string>> readOptionalAnnotationBody(
    const cli::Command& cmd, const commandBodyOptions& options) {
  const bool body = cmd.Changed("body"), body_file = cmd.Changed("body-file");
  if (!body && !body_file) return std::optional<std::string>();
  if (body && body_file) return base::Error("only one of --body or --body-file may be used");
  std::string text = TAMSO_TRY(readAnnotationBody(cmd, options));
  return std::optional<std::string>(std::move(text));
}

// comma_separated must match how the flag was registered: true for StringSlice, false for
// StringArray. A failed lookup yields an empty list instead of an error.
std::vector<std::string> annotationFlagValues(const cli::Command& cmd, std::string_view name,
                                              bool comma_separated) {
  base::Result<std::vector<std::string>> values =
      comma_separated ? cmd.GetStringSlice(name) : cmd.GetStringArray(name);
  return values.ok() ? *values : std::vector<std::string>{};
}

}  // namespace tamso::cmd
