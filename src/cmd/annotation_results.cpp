/*
 * Turns the outcome of annotation commands into output: results and failure documents go through
 * printAnnotationResult to the document stream, while request ids and retry hints go to the error
 * stream, so the two can be read apart. The failure functions print first and then hand back the
 * error they were given, which lets a caller return it directly. The remaining functions prepare
 * input by resolving the families and app, reading an optional body and collecting flag values.
 */
#include "cmd/annotation_results.h"

#include <fmt/format.h>

#include "api/families.h"
#include "api/tovra_annotations.h"
#include "base/json/record.h"
#include "cmd/command_families.h"
#include "cmd/tovra_app.h"

namespace tamso::cmd {

namespace {

struct annotationFailureDocument {
  // Optional so that a failure without attachments is encoded as null; the reply result below uses
  // a plain list instead.
  std::optional<std::vector<std::string>> attachment_ids;
  std::string client_request_id;
  std::string error;
};
TAMSO_JSON_RECORD(annotationFailureDocument) {
  field("attachment_ids", &Self::attachment_ids, kNullable);
  field("client_request_id", &Self::client_request_id);
  field("error", &Self::error);
}

// A type of its own, because an unset attachment_ids in the document above would still appear as
// null instead of being left out.
struct annotationPlainFailureDocument {
  std::string client_request_id;
  std::string error;
};
TAMSO_JSON_RECORD(annotationPlainFailureDocument) {
  field("client_request_id", &Self::client_request_id);
  field("error", &Self::error);
}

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

// Without a request id there is nothing to retry with, so no hint is printed; the JSON failure
// document is still written, with an empty client_request_id.
void printAnnotationRetryHint(const cli::Command& cmd, std::string_view request_id) {
  if (request_id.empty()) return;
  cmd.Err() << "Retry the exact same payload with --client-request-id " << request_id << "\n";
  cmd.Err().flush();
}

}  // namespace

base::Result<annotationClientApp> annotationClientAndApp(const cli::Command& cmd,
                                                         std::string_view app_input) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // The app lookup uses the apps service inside families, so families may be moved into the result
  // only after it.
  api::App app = TAMSO_TRY(resolveTovraApp(cmd, families->apps, app_input));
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

void printAnnotationRequestID(const cli::Command& cmd, std::string_view request_id) {
  cmd.Err() << "Request ID: " << request_id << "\n";
  cmd.Err().flush();
}

base::Error annotationMutationErrorWithAttachments(const cli::Command& cmd, bool json_mode,
                                                   std::string_view request_id,
                                                   const std::vector<std::string>& attachment_ids,
                                                   const base::Error& err) {
  printAnnotationRetryHint(cmd, request_id);
  if (json_mode) {
    annotationFailureDocument doc;
    // Left unset for an empty list, which yields null rather than an empty array.
    if (!attachment_ids.empty()) doc.attachment_ids = attachment_ids;
    doc.client_request_id = std::string(request_id);
    doc.error = err.text();
    (void)printAnnotationResult(cmd, doc);
  }
  // The outcome of printing is dropped above, so a failed write can't replace the error that made
  // the change fail.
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

base::Result<std::optional<std::string>> readOptionalAnnotationBody(
    const cli::Command& cmd, const commandBodyOptions& options) {
  // Tests whether the flags were given, not whether they hold text, so an explicitly empty --body
  // still goes on to readAnnotationBody. That keeps "leave the body alone" apart from "a body was
  // supplied".
  const bool body = cmd.Changed("body"), body_file = cmd.Changed("body-file");
  if (!body && !body_file) return std::optional<std::string>();
  // Rejected before the body is read, so neither flag silently wins.
  if (body && body_file) return base::Error("only one of --body or --body-file may be used");
  std::string text = TAMSO_TRY(readAnnotationBody(cmd, options));
  return std::optional<std::string>(std::move(text));
}

std::vector<std::string> annotationFlagValues(const cli::Command& cmd, std::string_view name,
                                              bool comma_separated) {
  // The slice form splits at commas and the array form doesn't: one occurrence with a,b gives two
  // values in the first and the single value a,b in the second. The caller must choose the form
  // that matches how the flag is used.
  base::Result<std::vector<std::string>> values =
      comma_separated ? cmd.GetStringSlice(name) : cmd.GetStringArray(name);
  // A failed flag lookup gives an empty list, which callers can't tell from a flag that was not
  // given.
  return values.ok() ? *values : std::vector<std::string>{};
}

}  // namespace tamso::cmd
