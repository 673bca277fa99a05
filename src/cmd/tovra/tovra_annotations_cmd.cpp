// `tovra annotations`: grounded feedback threads addressed by observation
// and thread ids within one app. Every result prints as indented JSON.
#include <fmt/format.h>

#include <memory>

#include "annotations/attachments.h"
#include "annotations/inputs.h"
#include "annotations/preview.h"
#include "api/annotations_service.h"
#include "api/families.h"
#include "api/graph_service.h"
#include "api/tovra_annotations.h"
#include "api/transfers_service.h"
#include "base/json/record.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/annotation/annotation_results.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"

namespace tamso::cmd {

// Results the commands build; keys in lexical order.
struct annotationCreateResult {
  // The ids as text, for the printed result. The request to the service uses the matching
  // uploaded.ids instead.
  std::vector<std::string> attachment_ids;
  std::string client_request_id;
  api::TovraAnnotationAnchorPreviewResponse grounding;
  std::optional<bool> idempotent_replay;
  api::TovraAnnotationThread thread;
  std::optional<std::string> tovra_url;
};
// Fields are registered in the lexical order of their keys, so a new one belongs at its
// alphabetical place. The nullable ones are those the service may leave out of its answer.
TAMSO_JSON_RECORD(annotationCreateResult) {
  field("attachment_ids", &Self::attachment_ids);
  field("client_request_id", &Self::client_request_id);
  field("grounding", &Self::grounding);
  field("idempotent_replay", &Self::idempotent_replay, kNullable);
  field("thread", &Self::thread);
  field("tovra_url", &Self::tovra_url, kNullable);
}

// Printed by `create --dry-run` in place of a thread. preview_path has a value only when
// --preview-out was given and the screenshot was written.
struct annotationCreateDryRunResult {
  bool dry_run = true;
  api::TovraAnnotationAnchorPreviewResponse grounding;
  std::optional<std::string> preview_path;
};
TAMSO_JSON_RECORD(annotationCreateDryRunResult) {
  field("dry_run", &Self::dry_run);
  field("grounding", &Self::grounding);
  field("preview_path", &Self::preview_path, kNullable);
}

// runTovraAnnotationsMove fills this record by position, so the order of the members matters:
// swapping the two strings or adding a member in between would change what lands where.
struct annotationMoveDryRunResult {
  int64_t current_version = 0;
  bool dry_run = true;
  api::TovraAnnotationAnchorPreviewResponse grounding;
  std::optional<std::string> preview_path;
  std::string thread_id;
};
TAMSO_JSON_RECORD(annotationMoveDryRunResult) {
  field("current_version", &Self::current_version);
  field("dry_run", &Self::dry_run);
  field("grounding", &Self::grounding);
  field("preview_path", &Self::preview_path, kNullable);
  field("thread_id", &Self::thread_id);
}

// Also filled by position, at the end of runTovraAnnotationsEdit. The thread is the one read back
// after the edit, not the one before it.
struct annotationEditResult {
  std::vector<std::string> attachment_ids;
  std::string client_request_id;
  api::TovraAnnotationComment comment;
  api::TovraAnnotationThread thread;
};
TAMSO_JSON_RECORD(annotationEditResult) {
  field("attachment_ids", &Self::attachment_ids);
  field("client_request_id", &Self::client_request_id);
  field("comment", &Self::comment);
  field("thread", &Self::thread);
}

// Repeats the comment's thread id at the top level, so a script can find the affected thread
// without looking into the comment.
struct annotationDeleteResult {
  api::TovraAnnotationComment comment;
  std::string thread_id;
};
TAMSO_JSON_RECORD(annotationDeleteResult) {
  field("comment", &Self::comment);
  field("thread_id", &Self::thread_id);
}

// The flags of `create` and `move`.
struct annotationCreateOptions {
  std::string app;
  std::string observation;
  std::string target;
  std::string severity;
  std::string clientRequestID;
  bool dryRun = false;
  std::string previewOut;
  std::vector<std::string> attachments;
  std::vector<std::string> mentions;
  commandBodyOptions body;
};

// expectedVersion counts only when its flag was given; the 0 here never reaches the service on its
// own.
struct annotationMoveOptions {
  std::string app;
  std::string target;
  std::string previewOut;
  int64_t expectedVersion = 0;
  bool dryRun = false;
};

namespace {

// The flags of the other verbs, one record a command.
struct annotationVerbOptions : annotationVerbFlags {
  // Adds to the shared annotationVerbFlags what only single verbs need: observation for list,
  // query for members, the two attachment removals for edit and yes for delete. Each command makes
  // its own record, so a value set for one verb cannot show up in another.
  std::string observation;
  std::string query;
  std::vector<std::string> removeAttachments;
  bool clearAttachments = false;
  bool yes = false;
};

bool annotationJSONMode(const cli::Command& cmd) {
  return rootFlags(cmd).json;
}

// Compares exact lower-case words, so "Open" is refused. The two "all" values stand for no filter,
// and severity "none" is a choice of its own. Limits 1 and 100 pass, 0 and 101 fail.
base::Status checkAnnotationListFilters(std::string_view status, std::string_view severity,
                                        int64_t limit) {
  if (status != "open" && status != "resolved" && status != "dismissed" && status != "closed" &&
      status != "all") {
    return base::Error("--status must be open, resolved, dismissed, closed, or all");
  }
  if (severity != "all" && severity != "blocker" && severity != "issue" && severity != "polish" &&
      severity != "none") {
    return base::Error("--severity must be all, blocker, issue, polish, or none");
  }
  if (limit < 1 || limit > 100) return base::Error("--limit must be between 1 and 100");
  return base::Ok();
}

// A thread verb's scope: app-wide, the app that the input names.
base::Result<annotationThreadScope> appWideAnnotationScope(const cli::Command& cmd,
                                                           std::string_view app_input) {
  annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, app_input));
  return annotationThreadScope{std::move(ca.families), "", std::move(ca.app)};
}

// Builds a verb with the --app flag that every annotation command requires. The flag keeps a
// reference to app, so that string has to outlive the command; callers pass a member of the
// options record that their run handler holds through a shared pointer.
std::unique_ptr<cli::Command> newAnnotationVerb(cli::CommandSpec spec, std::string& app) {
  auto cmd = std::make_unique<cli::Command>(std::move(spec));
  cmd->Flags().String("app", "", "App name or app id", &app).Require();
  return cmd;
}

// Without the flag the target stays 0. The status and severity commands pass that 0 on as it is,
// while move replaces it with the version it has just read.
void addExpectedVersionFlag(cli::Command& cmd, int64_t& target) {
  cmd.Flags().Int("expected-version", 0, "Expected thread version", &target);
}

std::unique_ptr<cli::Command> newTovraAnnotationsListCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  // Set before the flags are added, because the filter check accepts "all" but refuses an empty
  // severity.
  o->severity = "all";
  auto cmd = newAnnotationVerb(
      {.use = "list",
       .short_help = "List one page of Tovra annotation threads",
       .args = cli::NoArgs(),
       .run = [o](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
         // Runs before the app is looked up, so a mistyped filter fails without a call to the
         // service.
         TAMSO_TRY(checkAnnotationListFilters(o->status, o->severity, o->limit));
         annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o->app));
         // Fetches a single page; --cursor selects which one, and nothing here loops over the
         // rest. The narrowing of limit to int loses nothing, since the check above has confined
         // it to 1 to 100.
         api::TovraAnnotationFeedbackResponse page =
             TAMSO_TRY(ca.families->annotations.ListTovraAnnotationFeedback(
                 cmd.Context(), ca.app.id, "", o->observation, o->status, o->severity, o->cursor,
                 static_cast<int>(o->limit)));
         return printAnnotationResult(cmd, page);
       }},
      o->app);
  cli::FlagSet& f = cmd->Flags();
  f.String("observation", "", "Filter to an exact observation id", &o->observation);
  addAnnotationListFlags(f, *o);
  return cmd;
}

std::unique_ptr<cli::Command> newTovraAnnotationsMembersCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb(
      {.use = "members",
       .short_help = "Find organization members available for annotation mentions",
       .args = cli::NoArgs(),
       .run = [o](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
         // This list has its own ceiling of 25, lower than the 100 of `list`, and so does not use
         // checkAnnotationListFilters. The flag's default is that same ceiling.
         if (o->limit < 1 || o->limit > 25) {
           return base::Error("--limit must be between 1 and 25");
         }
         annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o->app));
         // The request carries no app id: the app input serves only to obtain the client, and the
         // members are those of the organisation.
         api::OrganizationMembersResponse members =
             TAMSO_TRY(ca.families->annotations.ListTovraAnnotationMembers(
                 cmd.Context(), o->query, static_cast<int>(o->limit)));
         return printAnnotationResult(cmd, members);
       }},
      o->app);
  cmd->Flags().String("query", "", "Display name, email, or user id", &o->query);
  cmd->Flags().Int("limit", 25, "Maximum members to return (1-25)", &o->limit);
  return cmd;
}

std::unique_ptr<cli::Command> newTovraAnnotationsGetCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb(
      {.use = "get <thread-id>",
       .short_help = "Get one Tovra annotation thread",
       .args = cli::ExactArgs(1),
       .run = [o](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
         annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o->app));
         // The empty last argument is the session, so the thread is looked up within the app
         // without tying it to one session.
         api::TovraAnnotationThreadResponse thread =
             TAMSO_TRY(ca.families->annotations.GetTovraAnnotationThreadForSession(
                 cmd.Context(), ca.app.id, args[0], ""));
         return printAnnotationResult(cmd, thread);
       }},
      o->app);
  return cmd;
}

// Checks the flags, then either previews the grounding and stops or prepares the body, mentions
// and attachments and creates the thread. All checks that need only the flags come before the app
// lookup, and the upload comes as late as possible.
base::Status runTovraAnnotationsCreate(cli::Command& cmd, const annotationCreateOptions& o) {
  // Trimmed once and used in both the preview and the create request; a target of nothing but
  // spaces counts as missing.
  const std::string target(base::text::TrimSpace(o.target));
  if (base::text::TrimSpace(o.observation).empty() || target.empty()) {
    return base::Error("--observation and --target are required");
  }
  if (!o.previewOut.empty() && !o.dryRun) {
    return base::Error("--preview-out is valid only with --dry-run");
  }
  // Changed() asks whether a flag was given at all, so even `--body ""` is refused in a dry run.
  // Attachments and mentions are lists and are judged by having entries.
  if (o.dryRun && (cmd.Changed("body") || cmd.Changed("body-file") || cmd.Changed("severity") ||
                   !o.attachments.empty() || !o.mentions.empty())) {
    return base::Error("--dry-run prohibits comment bodies, severity, mentions, and attachments");
  }
  annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o.app));
  const base::Context& ctx = cmd.Context();
  // Returns from inside this block, before a request id is made or a file uploaded, so a dry run
  // creates neither a thread nor attachments.
  if (o.dryRun) {
    annotationCreateDryRunResult result;
    result.grounding = TAMSO_TRY(ca.families->annotations.PreviewTovraAnnotationAnchor(
        ctx, ca.app.id, o.observation, api::TovraAnnotationAnchorPreviewRequest{target}));
    if (!o.previewOut.empty()) {
      TAMSO_TRY(annotations::writeAnnotationPreview(ctx, ca.families->graph, ca.app.id,
                                                    result.grounding, o.previewOut));
      // Reached only when the screenshot was written, because TAMSO_TRY returns on an error. A
      // reported path therefore names a file that this run produced.
      result.preview_path = o.previewOut;
    }
    return printAnnotationResult(cmd, result);
  }
  // The final false says that clearing is not asked for, since create has no --clear flag. An
  // unset severity stays absent in the request.
  std::optional<api::TovraAnnotationSeverity> severity =
      TAMSO_TRY(annotations::resolveAnnotationSeverity(o.severity, cmd.Changed("severity"), false));
  std::string body = TAMSO_TRY(readAnnotationBody(cmd, o.body));
  annotations::resolvedAnnotationMentions mentions = TAMSO_TRY(
      annotations::resolveAnnotationMentions(ctx, ca.families->annotations, body, o.mentions));
  std::string request_id = TAMSO_TRY(annotations::resolveAnnotationRequestID(o.clientRequestID));
  // Shown before the first upload, so that a user whose run breaks off later still has the id to
  // pass back through --client-request-id.
  printAnnotationRequestID(cmd, request_id);
  const bool json_mode = annotationJSONMode(cmd);

  // Follows every step that can fail on the user's input, so a bad severity, body or mention
  // leaves no uploaded files behind. The request id goes along with the upload and again with the
  // create request.
  annotations::uploadedAnnotationAttachments uploaded = annotations::uploadAnnotationAttachments(
      ctx, ca.families->annotations, ca.families->transfers, ca.app.id, request_id, o.attachments);
  // The result can hold both an error and the ids of files already uploaded; those ids are
  // reported together with the error.
  if (uploaded.error) {
    return annotationMutationErrorWithAttachments(cmd, json_mode, request_id, uploaded.texts,
                                                  *uploaded.error);
  }
  api::TovraGroundedAnnotationThreadCreateRequest req;
  // The body comes from the mention step and not from the text as read, so that it agrees with the
  // mentions sent beside it.
  req.body = mentions.body;
  req.client_request_id = request_id;
  req.target = target;
  req.severity = severity;
  // Empty lists are left unset, so a thread without attachments or mentions is sent without those
  // fields.
  if (!uploaded.ids.empty()) req.attachment_ids = uploaded.ids;
  if (!mentions.mentions.empty()) req.mentions = mentions.mentions;
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse> created =
      ca.families->annotations.CreateGroundedTovraAnnotationThread(ctx, ca.app.id, o.observation,
                                                                   req);
  // By now the files are uploaded, so a failed creation still reports their ids and the request
  // id.
  if (!created.ok()) {
    return annotationMutationErrorWithAttachments(cmd, json_mode, request_id, uploaded.texts,
                                                  created.error());
  }
  annotationCreateResult result;
  result.attachment_ids = uploaded.texts;
  result.client_request_id = request_id;
  result.grounding = std::move(created->grounding);
  result.idempotent_replay = created->idempotent_replay;
  result.thread = std::move(created->thread);
  result.tovra_url = std::move(created->tovra_url);
  return printAnnotationResult(cmd, result);
}

std::unique_ptr<cli::Command> newTovraAnnotationsCreateCommand() {
  // The flags write into this record through raw pointers while the handler holds a shared pointer
  // to it, which keeps the addresses valid until the command has run.
  auto o = std::make_shared<annotationCreateOptions>();
  auto cmd = newAnnotationVerb(
      {.use = "create",
       .short_help = "Ground a visual target and create a Tovra annotation",
       .args = cli::NoArgs(),
       .run = [o](cli::Command& cmd,
                  const std::vector<std::string>&) { return runTovraAnnotationsCreate(cmd, *o); }},
      o->app);
  cli::FlagSet& f = cmd->Flags();
  f.String("observation", "", "Exact Tovra observation id", &o->observation);
  f.String("target", "", "Visually concrete target on the observation", &o->target);
  f.String("severity", "", "Finding severity (blocker, issue, or polish)", &o->severity);
  addAnnotationBodyFlags(*cmd, o->body);
  f.String("client-request-id", "", "UUID for idempotent retry recovery", &o->clientRequestID);
  f.Bool("dry-run", false, "Ground the target without creating a thread", &o->dryRun);
  f.String("preview-out", "", "Write a marked screenshot during --dry-run", &o->previewOut);
  f.StringSlice("attach", {}, "Attach a local file (repeatable)", &o->attachments);
  f.StringArray("mention", {},
                "Bind @{alias} in the body to a member user id (alias=user-id, repeatable)",
                &o->mentions);
  return cmd;
}

// Moves a pin to where a described target is found on the thread's own observation. It reads the
// thread, grounds the target to coordinates, and then either reports them or sends the move.
base::Status runTovraAnnotationsMove(cli::Command& cmd, const std::string& thread_id,
                                     const annotationMoveOptions& o) {
  const std::string target(base::text::TrimSpace(o.target));
  if (target.empty()) return base::Error("--target is required");
  if (!o.previewOut.empty() && !o.dryRun) {
    return base::Error("--preview-out is valid only with --dry-run");
  }
  annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o.app));
  const base::Context& ctx = cmd.Context();
  // Read first because two later steps depend on it: the grounding needs the observation of the
  // current anchor, and the move needs the current version.
  api::TovraAnnotationThreadResponse current = TAMSO_TRY(
      ca.families->annotations.GetTovraAnnotationThreadForSession(ctx, ca.app.id, thread_id, ""));
  // Done for a real move as well as for a dry run, since the move request takes coordinates and
  // not the target's description.
  api::TovraAnnotationAnchorPreviewResponse grounding =
      TAMSO_TRY(ca.families->annotations.PreviewTovraAnnotationAnchor(
          ctx, ca.app.id, current.thread.anchor.observation_id,
          api::TovraAnnotationAnchorPreviewRequest{target}));
  std::optional<std::string> preview_path;
  // Only a dry run gets in here, because --preview-out without --dry-run was refused above.
  if (!o.previewOut.empty()) {
    TAMSO_TRY(annotations::writeThreadAnnotationPreview(ctx, ca.families->annotations,
                                                        ca.families->graph, ca.app.id, thread_id,
                                                        "", grounding, o.previewOut));
    preview_path = o.previewOut;
  }
  if (o.dryRun) {
    return printAnnotationResult(
        cmd, annotationMoveDryRunResult{current.thread.version, true, grounding, preview_path,
                                        thread_id});
  }
  api::TovraAnnotationAnchorMoveRequest req;
  // Tests whether the flag was given, not whether it is zero. With the thread at version 7, no
  // flag sends 7, `--expected-version 5` sends 5, and an explicit 0 is sent as 0.
  req.expected_version =
      cmd.Changed("expected-version") ? o.expectedVersion : current.thread.version;
  req.x = grounding.normalized_x;
  req.y = grounding.normalized_y;
  api::TovraAnnotationThreadResponse moved =
      TAMSO_TRY(ca.families->annotations.MoveTovraAnnotationThread(ctx, ca.app.id, thread_id, req));
  return printAnnotationResult(cmd, moved);
}

std::unique_ptr<cli::Command> newTovraAnnotationsMoveCommand() {
  auto o = std::make_shared<annotationMoveOptions>();
  auto cmd = newAnnotationVerb({.use = "move <thread-id>",
                                .short_help = "Ground a target and move an existing annotation pin",
                                .args = cli::ExactArgs(1),
                                .run =
                                    [o](cli::Command& cmd, const std::vector<std::string>& args) {
                                      return runTovraAnnotationsMove(cmd, args[0], *o);
                                    }},
                               o->app);
  cli::FlagSet& f = cmd->Flags();
  f.String("target", "", "Visually concrete target on the thread observation", &o->target);
  addExpectedVersionFlag(*cmd, o->expectedVersion);
  f.Bool("dry-run", false, "Ground the target without moving the thread", &o->dryRun);
  f.String("preview-out", "", "Write a marked screenshot during --dry-run", &o->previewOut);
  return cmd;
}

// Reads the body and fixes the request id, then resolves the scope and the mentions and leaves
// upload and posting to postAnnotationReply. Errors before the id is printed return plainly; later
// ones go through failed so that they carry the id.
base::Status runTovraAnnotationsReply(cli::Command& cmd, const std::string& thread_id,
                                      const annotationVerbOptions& o) {
  std::string body = TAMSO_TRY(readAnnotationBody(cmd, o.body));
  std::string request_id = TAMSO_TRY(annotations::resolveAnnotationRequestID(o.clientRequestID));
  printAnnotationRequestID(cmd, request_id);
  const bool json_mode = annotationJSONMode(cmd);
  // Before the upload, a failure's document has no attachments (null).
  auto failed = [&](const base::Error& err) {
    return annotationMutationErrorWithAttachments(cmd, json_mode, request_id, {}, err);
  };
  // Kept as a Result and not unwrapped with TAMSO_TRY, which would return the bare error and lose
  // the request id. The mentions below are handled in the same way.
  base::Result<annotationThreadScope> scope = appWideAnnotationScope(cmd, o.app);
  if (!scope.ok()) return failed(scope.error());
  base::Result<annotations::resolvedAnnotationMentions> mentions =
      annotations::resolveAnnotationMentions(cmd.Context(), scope->families->annotations, body,
                                             o.mentions);
  if (!mentions.ok()) return failed(mentions.error());
  return postAnnotationReply(cmd, json_mode, request_id, *scope, thread_id, *mentions,
                             o.attachments);
}

std::unique_ptr<cli::Command> newTovraAnnotationsReplyCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb({.use = "reply <thread-id>",
                                .short_help = "Reply to a Tovra annotation thread",
                                .args = cli::ExactArgs(1),
                                .run =
                                    [o](cli::Command& cmd, const std::vector<std::string>& args) {
                                      return runTovraAnnotationsReply(cmd, args[0], *o);
                                    }},
                               o->app);
  cli::FlagSet& f = cmd->Flags();
  addAnnotationBodyFlags(*cmd, o->body);
  addAnnotationReplyFlags(f, *o);
  return cmd;
}

// Changes a comment's text, its attachments or both. It reads the comment for its version, uploads
// new files, sends one edit request and then fetches the thread for the result.
base::Status runTovraAnnotationsEdit(cli::Command& cmd, const std::string& comment_id,
                                     const annotationVerbOptions& o) {
  // No value means that the text is to be left alone, which is different from a body that was
  // given. Only a given body fills the body and mentions of the request.
  std::optional<std::string> body = TAMSO_TRY(readOptionalAnnotationBody(cmd, o.body));
  // Mentions count as input here, so `--mention` on its own passes this test and gets the more
  // precise message further down.
  if (!body && o.attachments.empty() && o.removeAttachments.empty() && !o.clearAttachments &&
      o.mentions.empty()) {
    return base::Error("provide a body or an attachment change");
  }
  std::string request_id = TAMSO_TRY(annotations::resolveAnnotationRequestID(o.clientRequestID));
  printAnnotationRequestID(cmd, request_id);
  const bool json_mode = annotationJSONMode(cmd);
  // The lambda captures this by reference. It is empty until the upload has run, so earlier
  // failures report no attachments and later ones report those uploaded.
  std::vector<std::string> texts;
  auto failed = [&](const base::Error& err) {
    return annotationMutationErrorWithAttachments(cmd, json_mode, request_id, texts, err);
  };
  base::Result<annotationClientApp> ca = annotationClientAndApp(cmd, o.app);
  if (!ca.ok()) return failed(ca.error());
  if (!o.mentions.empty() && !body) return base::Error("--mention requires --body or --body-file");
  const base::Context& ctx = cmd.Context();
  std::optional<annotations::resolvedAnnotationMentions> mentions;
  if (body) {
    base::Result<annotations::resolvedAnnotationMentions> resolved =
        annotations::resolveAnnotationMentions(ctx, ca->families->annotations, *body, o.mentions);
    if (!resolved.ok()) return failed(resolved.error());
    mentions = std::move(*resolved);
  }
  // Read before the upload, so an unknown comment id fails while there is nothing uploaded yet.
  // Its version goes into the edit request.
  base::Result<api::TovraAnnotationComment> comment =
      ca->families->annotations.GetTovraAnnotationComment(ctx, ca->app.id, comment_id);
  if (!comment.ok()) return failed(comment.error());
  annotations::uploadedAnnotationAttachments uploaded = annotations::uploadAnnotationAttachments(
      ctx, ca->families->annotations, ca->families->transfers, ca->app.id, request_id,
      o.attachments);
  // Copied before the error check, so that a partly failed upload also reports the files that did
  // get through.
  texts = uploaded.texts;
  if (uploaded.error) return failed(*uploaded.error);
  base::Result<std::vector<base::UUID>> removed =
      annotations::parseAnnotationAttachmentIDs(o.removeAttachments);
  if (!removed.ok()) return failed(removed.error());

  api::TovraAnnotationCommentEditRequest req;
  if (mentions) {
    req.body = mentions->body;
    // A body always carries its mentions; none is written as null.
    req.mentions.emplace();
    if (!mentions->mentions.empty()) *req.mentions = mentions->mentions;
  }
  if (!uploaded.ids.empty()) req.add_attachment_ids = uploaded.ids;
  if (!removed->empty()) req.remove_attachment_ids = *removed;
  if (o.clearAttachments) req.clear_attachments = true;
  // A comment that comes without a version is treated as version 1. Unlike move, this command has
  // no flag to override the number.
  req.expected_version = comment->version.value_or(1);
  base::Result<api::TovraAnnotationComment> edited =
      ca->families->annotations.EditTovraAnnotationComment(ctx, ca->app.id, comment_id, req);
  if (!edited.ok()) return failed(edited.error());
  // The edit answers with the comment alone, so its thread is fetched separately, by the thread id
  // in that answer, for the printed result.
  base::Result<api::TovraAnnotationThreadResponse> thread =
      ca->families->annotations.GetTovraAnnotationThreadForSession(ctx, ca->app.id,
                                                                   edited->thread_id, "");
  if (!thread.ok()) return failed(thread.error());
  return printAnnotationResult(cmd,
                               annotationEditResult{uploaded.texts, request_id, std::move(*edited),
                                                    std::move(thread->thread)});
}

std::unique_ptr<cli::Command> newTovraAnnotationsEditCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb({.use = "edit <comment-id>",
                                .short_help = "Edit a Tovra annotation comment",
                                .args = cli::ExactArgs(1),
                                .run =
                                    [o](cli::Command& cmd, const std::vector<std::string>& args) {
                                      return runTovraAnnotationsEdit(cmd, args[0], *o);
                                    }},
                               o->app);
  cli::FlagSet& f = cmd->Flags();
  addAnnotationBodyFlags(*cmd, o->body);
  f.StringSlice("attach", {}, "Attach a local file (repeatable)", &o->attachments);
  f.StringSlice("remove-attachment", {}, "Remove an attachment id (repeatable)",
                &o->removeAttachments);
  f.Bool("clear-attachments", false, "Remove every existing attachment before additions",
         &o->clearAttachments);
  f.String("client-request-id", "", "UUID used to make attachment uploads retry-safe",
           &o->clientRequestID);
  f.StringArray("mention", {},
                "Bind @{alias} in the body to a member user id (alias=user-id, repeatable)",
                &o->mentions);
  return cmd;
}

std::unique_ptr<cli::Command> newTovraAnnotationsDeleteCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb(
      {.use = "delete <comment-id>",
       .short_help = "Delete a Tovra annotation comment",
       .args = cli::ExactArgs(1),
       .run = [o](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
         // There is no prompt to answer: without --yes the command ends here, before the warning
         // and before any call to the service.
         if (!o->yes) return base::Error("--yes is required to delete an annotation comment");
         cmd.Err() << "WARNING: root comment deletion removes the entire thread; reply deletion "
                      "removes only that reply.\n";
         // Goes to the error stream, so the JSON result stays unmixed, and is flushed so that the
         // warning is out before the delete request is sent.
         cmd.Err().flush();
         annotationClientApp ca = TAMSO_TRY(annotationClientAndApp(cmd, o->app));
         api::TovraAnnotationComment deleted =
             TAMSO_TRY(ca.families->annotations.DeleteTovraAnnotationComment(cmd.Context(),
                                                                             ca.app.id, args[0]));
         // Copied first because the next line moves the comment into the result, after which its
         // own thread_id could no longer be relied on.
         std::string thread_id = deleted.thread_id;
         return printAnnotationResult(cmd, annotationDeleteResult{std::move(deleted), thread_id});
       }},
      o->app);
  cmd->Flags().Bool("yes", false, "Confirm deletion", &o->yes);
  return cmd;
}

// Serves resolve, dismiss and reopen alike: the action is the command's name, the first word of
// its help and the argument that tells changeAnnotationStatus what to do.
std::unique_ptr<cli::Command> newTovraAnnotationsStatusCommand(const std::string& action) {
  auto o = std::make_shared<annotationVerbOptions>();
  std::string title = action;
  // Plain ASCII arithmetic: 'r' is 114, and 114 - 97 + 65 is 82, 'R'. It needs a non-empty action
  // that begins with a lower-case letter, as the three callers pass.
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  auto cmd = newAnnotationVerb(
      {.use = action + " <thread-id>",
       .short_help = title + " a Tovra annotation thread",
       .args = cli::ExactArgs(1),
       .run = [o, action](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
         // The handler captured action by value because the parameter is a reference to a
         // temporary string that is gone by the time the command runs.
         annotationThreadScope scope = TAMSO_TRY(appWideAnnotationScope(cmd, o->app));
         return changeAnnotationStatus(cmd, scope, args[0], action, o->expectedVersion);
       }},
      o->app);
  addExpectedVersionFlag(*cmd, o->expectedVersion);
  return cmd;
}

std::unique_ptr<cli::Command> newTovraAnnotationsSeverityCommand() {
  auto o = std::make_shared<annotationVerbOptions>();
  auto cmd = newAnnotationVerb(
      {.use = "severity <thread-id>",
       .short_help = "Set or clear the finding severity on a Tovra annotation thread",
       .args = cli::ExactArgs(1),
       .run = [o](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
         // Takes both the severity and the --clear flag, so the two are judged together. The
         // Changed() test tells an omitted --severity from an empty one.
         std::optional<api::TovraAnnotationSeverity> severity =
             TAMSO_TRY(annotations::resolveAnnotationSeverity(o->severity, cmd.Changed("severity"),
                                                              o->clear));
         // An absent severity is allowed only with --clear, where it is passed on as the wish to
         // remove the severity. Without either flag there is nothing to change.
         if (!o->clear && !severity) {
           return base::Error("provide --severity <blocker|issue|polish> or --clear");
         }
         annotationThreadScope scope = TAMSO_TRY(appWideAnnotationScope(cmd, o->app));
         return changeAnnotationSeverity(cmd, scope, args[0], severity, o->expectedVersion);
       }},
      o->app);
  cli::FlagSet& f = cmd->Flags();
  f.String("severity", "", "Finding severity (blocker, issue, or polish)", &o->severity);
  f.Bool("clear", false, "Clear severity, demoting the finding to a plain conversation", &o->clear);
  addExpectedVersionFlag(*cmd, o->expectedVersion);
  return cmd;
}

}  // namespace

// Assembles the whole `annotations` group; called without a subcommand, it prints its own help. A
// verb that is not added here cannot be reached, even if its builder exists.
std::unique_ptr<cli::Command> newTovraAnnotationsCommand() {
  auto group = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "annotations",
      .short_help = "Inspect and manage grounded Tovra feedback",
      .run = printOwnHelp,
  });
  group->AddCommand(newTovraAnnotationsListCommand());
  group->AddCommand(newTovraAnnotationsMembersCommand());
  group->AddCommand(newTovraAnnotationsGetCommand());
  group->AddCommand(newTovraAnnotationsCreateCommand());
  group->AddCommand(newTovraAnnotationsMoveCommand());
  group->AddCommand(newTovraAnnotationsReplyCommand());
  group->AddCommand(newTovraAnnotationsEditCommand());
  group->AddCommand(newTovraAnnotationsDeleteCommand());
  // The words become command names and are passed on to the status change as they are, so a new
  // one has to be an action that changeAnnotationStatus knows.
  for (const char* action : {"resolve", "dismiss", "reopen"}) {
    group->AddCommand(newTovraAnnotationsStatusCommand(action));
  }
  group->AddCommand(newTovraAnnotationsSeverityCommand());
  return group;
}

std::unique_ptr<cli::Command> newTovraAnnotationsCmd() {
  return newTovraAnnotationsCommand();
}

}  // namespace tamso::cmd
