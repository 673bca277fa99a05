// `report annotations`: annotation threads opened and worked on through the
// caller's current device session. Results print as indented JSON (`list`
// prints text rows outside JSON mode).
#include <fmt/format.h>

#include <memory>

#include "annotations/attachments.h"
#include "annotations/inputs.h"
#include "annotations/preview.h"
#include "annotations/receipt.h"
#include "api/annotations_service.h"
#include "api/graph_service.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/tovra_annotations.h"
#include "api/tovra_graph.h"
#include "api/transfers_service.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/annotation/annotation_results.h"
#include "cmd/annotation/tovra_app.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/session/session_target.h"
#include "device/session_manager.h"
#include "ui/terminal_text.h"

namespace tamso::cmd {

// Builds the `report` command tree and the functions its verbs run. The flags set on the
// `annotations` group live in one shared options object, while each verb keeps its own options
// object, captured by its run callback. `create` checks its flags, settles a target, role and
// action, resolves a session and posts a thread; with --dry-run it stops after writing a marked
// screenshot and a receipt, which a later `create` can take as its input. The other verbs first go
// through reportAnnotationScopeFor, which turns --app or the session into the app and session id
// that the service calls take.
struct reportAnnotationDryRunResult {
  bool dry_run = true;
  api::TovraAnnotationAnchorPreviewResponse grounding;
  std::string preview_path;
  std::string preview_receipt_path;
  std::string session_id;
};
// The keys listed here are what scripts read from the output, so renaming one changes the
// command's interface. A member added to the struct needs its own line here to be printed.
TAMSO_JSON_RECORD(reportAnnotationDryRunResult) {
  field("dry_run", &Self::dry_run);
  field("grounding", &Self::grounding);
  field("preview_path", &Self::preview_path);
  field("preview_receipt_path", &Self::preview_receipt_path);
  field("session_id", &Self::session_id);
}

// Filled after the thread exists, so a printed result means the create call succeeded even when
// preview_error is set.
struct reportAnnotationCreateResult {
  std::string client_request_id;
  api::TovraAnnotationAnchorPreviewResponse grounding;
  std::optional<bool> idempotent_replay;
  // At most one of preview_error and preview_path is set. Both stay empty when --preview-out is
  // not given, since no preview is attempted then.
  std::optional<std::string> preview_error;
  std::optional<std::string> preview_path;
  std::string session_id;
  api::TovraAnnotationThread thread;
  std::optional<std::string> tovra_url;
};
TAMSO_JSON_RECORD(reportAnnotationCreateResult) {
  field("client_request_id", &Self::client_request_id);
  field("grounding", &Self::grounding);
  field("idempotent_replay", &Self::idempotent_replay, kNullable);
  field("preview_error", &Self::preview_error, kOptional);
  field("preview_path", &Self::preview_path, kNullable);
  field("session_id", &Self::session_id);
  field("thread", &Self::thread);
  field("tovra_url", &Self::tovra_url, kNullable);
}

struct reportAnnotationGetResult {
  // Set after the download has succeeded, so a path here points at a file that was written.
  // Without --screenshot-out it stays empty.
  std::optional<std::string> screenshot_path;
  api::TovraAnnotationThread thread;
};
TAMSO_JSON_RECORD(reportAnnotationGetResult) {
  field("screenshot_path", &Self::screenshot_path, kNullable);
  field("thread", &Self::thread);
}

// The flags of `create`.
struct reportAnnotationCreateOptions {
  // Read when no positional body is given; readReportAnnotationBody refuses a mix of the two.
  commandBodyOptions body;
  std::string target;
  std::string severity;
  std::string actionID;
  // Matches the default registered for --role. When a receipt is used, this default must not be
  // mistaken for a choice by the caller, which is why create asks cmd.Changed("role").
  std::string role = "after";
  // Lets a caller repeat a failed create under the same id, and the service reports a replay
  // through idempotent_replay.
  std::string clientRequestID;
  // Used in both modes: required by --dry-run, optional for a real create, where it is written
  // after the thread has been made.
  std::string previewOut;
  // The file a dry run writes. previewReceipt below is the opposite direction, the file a real
  // create reads, and a dry run refuses it.
  std::string previewReceiptOut;
  std::string previewReceipt;
  bool dryRun = false;
  std::vector<std::string> mentions;
};

namespace {

// The group's flags, inherited by every verb.
struct reportAnnotationsGroupOptions {
  // Takes precedence over both the environment variable and the locally active session. Blank text
  // counts as not given.
  std::string sessionID;
  bool json = false;
};
using reportGroup = std::shared_ptr<reportAnnotationsGroupOptions>;

// The flags of the other verbs.
struct reportAnnotationVerbOptions : annotationVerbFlags {
  // Bound to a flag by `get` alone. Empty means that no screenshot is looked up or downloaded.
  std::string screenshotOut;
};

// Decides whether `list` prints rows or a document, and how a failed create or reply is reported.
// Successful results of the other verbs that print through printReportAnnotationResult do not
// depend on it.
bool reportAnnotationsJSONOutput(const cli::Command& cmd, const reportGroup& group) {
  return jsonOutput(cmd, group->json);
}

// Results print as indented JSON in JSON mode and outside it.
template <class T>
base::Status printReportAnnotationResult(const cli::Command& cmd, const T& value) {
  return printAnnotationResult(cmd, value);
}

// The retry hint and, in the group's JSON mode, the failure document.
base::Error reportAnnotationMutationError(const cli::Command& cmd, const reportGroup& group,
                                          std::string_view request_id, const base::Error& err) {
  return annotationMutationError(cmd, reportAnnotationsJSONOutput(cmd, group), request_id, err);
}

// Tries three sources in order: the --session-id flag, the command's session target, then the
// local session manager. The first two return an id without opening the manager, so they also work
// when no local session is active. The id is not checked here; a wrong one surfaces in the service
// call that uses it.
base::Result<std::string> resolveReportAnnotationSessionID(cli::Command& cmd,
                                                           const reportGroup& group) {
  std::string explicit_id(base::text::TrimSpace(group->sessionID));
  if (!explicit_id.empty()) return explicit_id;
  // TAMSO_SESSION_ID names the session as --session-id would.
  sessionTarget target = TAMSO_TRY(sessionTargetFromCommand(cmd));
  if (target.ByDurableID()) return target.SessionID;
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  base::Result<device::DeviceSession> session = (*mgr)->ResolveSession(-1);
  // The manager's own reason is kept as the wrapped cause, made readable first, while the outer
  // text tells the caller which flag gets past the problem.
  if (!session.ok()) {
    return base::Error::Wrap("no active device session (pass --session-id to target one directly)",
                             humanizeDeviceSessionResolveError(cmd, session.error()));
  }
  return session->SessionID;
}

// Empty (app-wide) when --app is given.
base::Result<std::string> resolveReportAnnotationScopeSessionID(cli::Command& cmd,
                                                                const reportGroup& group,
                                                                std::string_view app_text) {
  // With --app the session is not resolved, so the verb works with no device session at all, and a
  // --session-id given beside it is not consulted. An --app of blanks counts as absent.
  if (!base::text::TrimSpace(app_text).empty()) return std::string();
  return resolveReportAnnotationSessionID(cmd, group);
}

// Finds the app from --app when it is given, otherwise from the name in the session's report. An
// empty session_id must come with a nonblank app_text. reportAnnotationScopeFor keeps that rule
// because the scope function tests the same trimmed text, so the report lookup is never made with
// an empty id from there.
base::Result<api::App> resolveReportAnnotationApp(const cli::Command& cmd,
                                                  const api::Families& families,
                                                  std::string_view app_text,
                                                  std::string_view session_id) {
  std::string_view app = base::text::TrimSpace(app_text);
  if (!app.empty()) return resolveTovraApp(cmd, families.apps, app);
  base::Result<api::CLIReportContextEnvelope> context =
      families.reports.GetReportBySession(cmd.Context(), session_id, false, false, false);
  if (!context.ok()) {
    return base::Error::Wrap(
        fmt::format("resolve app for session {} (pass --app to provide it directly)", session_id),
        context.error());
  }
  // The report may carry no app name, or a blank one. Both end in an error that names --app,
  // instead of sending an empty name to resolveTovraApp.
  std::string name(base::text::TrimSpace(context->Report.app_name.value_or("")));
  if (name.empty()) {
    return base::Error(
        fmt::format("session {} has no app context yet; pass --app <name-or-id>", session_id));
  }
  // The report gives a name, not an id, so it goes through the same lookup as text typed after
  // --app.
  return resolveTovraApp(cmd, families.apps, name);
}

// Trims and then compares exactly: " after " gives "after", while "After" and an empty string are
// errors. It is used for the flag and again for the role stored in a receipt.
base::Result<std::string> resolveReportAnnotationRole(std::string_view text) {
  std::string_view role = base::text::TrimSpace(text);
  if (role != "before" && role != "after") return base::Error("--role must be before or after");
  return std::string(role);
}

// Has three outcomes: blank text is a success holding no id, a valid UUID is a success holding it,
// and anything else is an error. Callers must therefore test the inner optional as well as the
// result.
base::Result<std::optional<base::UUID>> resolveReportAnnotationActionID(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  if (trimmed.empty()) return std::optional<base::UUID>();
  std::optional<base::UUID> id = base::UUID::Parse(trimmed);
  if (!id) {
    return base::Error::Wrap("--action must be a UUID", annotations::annotationUUIDError(trimmed));
  }
  return id;
}

// Makes one tab-separated row: thread id, severity, status, creation time and preview. A missing
// severity prints as "none", the same word the --severity filter accepts.
std::string reportAnnotationFeedbackRow(const api::TovraAnnotationFeedbackItem& item) {
  std::string preview = item.preview_text.value_or("");
  // Keeps the first line only, so that one thread stays one row. A preview of "Button cut off\nsee
  // the left edge" becomes "Button cut off".
  if (size_t nl = preview.find('\n'); nl != std::string::npos) preview.resize(nl);
  // The service's words stay within their column on a terminal.
  auto cell = [](std::string_view text) { return ui::TerminalSafeLine(text, 1); };
  // The time is formatted here from a parsed value, so it skips the cell filter that the text
  // received from the service goes through.
  return fmt::format("{}\t{}\t{}\t{}\t{}", cell(item.thread_id),
                     cell(item.severity ? item.severity->value : "none"), cell(item.status.value),
                     base::FormatRFC3339(item.created_at.UTC()),
                     cell(base::text::TrimSpace(preview)));
}

// Takes the body from the positional argument when there is one, otherwise from the body flags.
// Giving both is an error, so neither source silently wins.
base::Result<std::string> readReportAnnotationBody(const cli::Command& cmd,
                                                   const std::vector<std::string>& args,
                                                   const commandBodyOptions& body) {
  if (!args.empty()) {
    // Changed asks whether the flag was typed, not whether it has a value, so even --body ""
    // conflicts with a positional body.
    if (cmd.Changed("body") || cmd.Changed("body-file")) {
      return base::Error("positional body cannot be combined with --body or --body-file");
    }
    // The command accepts at most one positional argument, so args[0] is the whole body. A blank
    // argument is an error and does not fall back to the flags.
    std::string text(base::text::TrimSpace(args[0]));
    if (text.empty()) return base::Error("annotation body cannot be empty");
    return text;
  }
  return readAnnotationBody(cmd, body);
}

// Copies the placement data out of the session preview into the type that the results print. The
// screenshot URL and the receipt text are not copied; the dry run reads those from the preview
// itself, so the printed grounding does not carry them.
api::TovraAnnotationAnchorPreviewResponse reportAnnotationGrounding(
    const api::TovraSessionAnnotationAnchorPreviewResponse& preview) {
  api::TovraAnnotationAnchorPreviewResponse g;
  g.evidence = preview.evidence;
  g.normalized_x = preview.normalized_x;
  g.normalized_y = preview.normalized_y;
  g.observation_id = preview.observation_id;
  g.pixel_x = preview.pixel_x;
  g.pixel_y = preview.pixel_y;
  g.screenshot_height = preview.screenshot_height;
  g.screenshot_width = preview.screenshot_width;
  return g;
}

// Grounds a target without creating a thread. The flag checks come before the session lookup and
// the service call, so a bad combination costs no request and writes no file. The image is written
// before the receipt: if the receipt fails, the command fails with the marked screenshot already
// on disk.
base::Status runReportAnnotationsDryRun(cli::Command& cmd, const reportGroup& group,
                                        const std::vector<std::string>& args,
                                        const reportAnnotationCreateOptions& o,
                                        const std::string& role,
                                        const std::optional<base::UUID>& action) {
  if (!args.empty() || cmd.Changed("body") || cmd.Changed("body-file")) {
    return base::Error("body is not accepted with --dry-run");
  }
  const std::string target(base::text::TrimSpace(o.target));
  if (target.empty()) return base::Error("--target is required");
  // Both outputs are required together: the image shows where the pin landed, and the receipt is
  // what lets a later create use that same preview.
  if (base::text::TrimSpace(o.previewOut).empty() ||
      base::text::TrimSpace(o.previewReceiptOut).empty()) {
    return base::Error("--dry-run requires --preview-out and --preview-receipt-out");
  }
  // These flags belong to the real create. Refusing them tells the caller that they would not be
  // stored in the receipt and must be given again with --preview-receipt or left out.
  if (cmd.Changed("severity") || cmd.Changed("client-request-id") ||
      cmd.Changed("preview-receipt") || !o.mentions.empty()) {
    return base::Error(
        "--severity, --mention, --client-request-id, and --preview-receipt are not accepted with "
        "--dry-run");
  }
  std::string session_id = TAMSO_TRY(resolveReportAnnotationSessionID(cmd, group));
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  api::TovraSessionAnnotationAnchorPreviewRequest req;
  req.action_id = action;
  req.screenshot_role = role;
  req.target = target;
  api::TovraSessionAnnotationAnchorPreviewResponse preview = TAMSO_TRY(
      families->annotations.PreviewSessionTovraAnnotationAnchor(cmd.Context(), session_id, req));
  // The same grounding marks the image and goes into the printed result, so the two agree on the
  // pin's position.
  api::TovraAnnotationAnchorPreviewResponse grounding = reportAnnotationGrounding(preview);
  if (base::Status written = annotations::writeAnnotationPreviewFromScreenshotURL(
          cmd.Context(), preview.screenshot_url, grounding, o.previewOut);
      !written.ok()) {
    return base::Error::Wrap("write marked screenshot", written.error());
  }
  // The receipt records the inputs next to the service's own receipt text. The later create
  // compares its flags and its session with these fields before it sends that text back.
  annotations::reportAnnotationPreviewReceiptFile receipt;
  receipt.version = annotations::kPreviewReceiptVersion;
  receipt.session_id = session_id;
  receipt.target = target;
  // Without --action the field keeps its initial value. On the way back,
  // resolveReportAnnotationActionID turns an empty string into no action.
  if (action) receipt.action_id = action->String();
  receipt.screenshot_role = o.role;
  receipt.preview_receipt = preview.preview_receipt;
  if (base::Status written =
          annotations::writeReportAnnotationPreviewReceipt(o.previewReceiptOut, receipt);
      !written.ok()) {
    return base::Error::Wrap("write preview receipt", written.error());
  }
  return printReportAnnotationResult(
      cmd,
      reportAnnotationDryRunResult{true, grounding, o.previewOut, o.previewReceiptOut, session_id});
}

// Runs in a fixed order: check flags, read the body, merge the receipt, resolve the session and
// mentions, print the request id, post, then write the optional preview. What can fail without
// side effects on the service comes before the post. After the post, a failed preview is reported
// but does not fail the command, because the thread already exists.
base::Status runReportAnnotationsCreate(cli::Command& cmd, const reportGroup& group,
                                        const std::vector<std::string>& args,
                                        const reportAnnotationCreateOptions& o) {
  std::string role = TAMSO_TRY(resolveReportAnnotationRole(o.role));
  std::optional<base::UUID> action = TAMSO_TRY(resolveReportAnnotationActionID(o.actionID));
  // `create` has no --clear flag, so the clear argument is fixed at false. Passing Changed lets
  // the resolver tell an omitted --severity from an empty one.
  std::optional<api::TovraAnnotationSeverity> severity =
      TAMSO_TRY(annotations::resolveAnnotationSeverity(o.severity, cmd.Changed("severity"), false));
  // Branches off before the body is read, since a dry run takes none. Role and action have been
  // validated by now for both modes.
  if (o.dryRun) return runReportAnnotationsDryRun(cmd, group, args, o, role, action);

  std::string body = TAMSO_TRY(readReportAnnotationBody(cmd, args, o.body));
  std::string target(base::text::TrimSpace(o.target));
  // Stays empty without --preview-receipt. Later steps test it to decide whether to check the
  // session and whether to send the receipt text.
  std::optional<annotations::reportAnnotationPreviewReceiptFile> receipt;
  if (!base::text::TrimSpace(o.previewReceipt).empty()) {
    receipt = TAMSO_TRY(annotations::readReportAnnotationPreviewReceipt(o.previewReceipt));
    // A flag is compared with the receipt only when it was typed. For a receipt made with the role
    // "before", a create without --role still holds the default "after" in o.role; the Changed
    // test stops that default from being reported as a mismatch.
    if (cmd.Changed("target") && target != receipt->target) {
      return base::Error("--target does not match the preview receipt");
    }
    if (cmd.Changed("action") && base::text::TrimSpace(o.actionID) != receipt->action_id) {
      return base::Error("--action does not match the preview receipt");
    }
    if (cmd.Changed("role") && o.role != receipt->screenshot_role) {
      return base::Error("--role does not match the preview receipt");
    }
    // The receipt's values replace the flags' from here on, so the request describes the target
    // that was previewed. Role and action pass through the same validators as the flags, because
    // the receipt is a file and may hold other text than the dry run wrote.
    target = receipt->target;
    role = TAMSO_TRY(resolveReportAnnotationRole(receipt->screenshot_role));
    action = TAMSO_TRY(resolveReportAnnotationActionID(receipt->action_id));
  }
  // The emptiness check has to wait until the receipt is merged, since the receipt may supply the
  // target when --target is omitted.
  target = base::text::Trimmed(target);
  if (target.empty())
    return base::Error("--target is required unless --preview-receipt is provided");
  std::string session_id = TAMSO_TRY(resolveReportAnnotationSessionID(cmd, group));
  // A receipt is bound to the session it was previewed on. If the active session changed from A to
  // B after the dry run, the create stops here; passing --session-id A makes the two match again.
  if (receipt && receipt->session_id != session_id) {
    return base::Error(fmt::format("preview receipt belongs to session {}, not {}",
                                   receipt->session_id, session_id));
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const base::Context& ctx = cmd.Context();
  // Failures up to this point are returned as they are, since no request id has been shown and
  // nothing has been posted.
  annotations::resolvedAnnotationMentions mentions = TAMSO_TRY(
      annotations::resolveAnnotationMentions(ctx, families->annotations, body, o.mentions));
  std::string request_id = TAMSO_TRY(annotations::resolveAnnotationRequestID(o.clientRequestID));
  // Printed before the post, so the caller has the id for a retry even if the request fails or the
  // process is interrupted.
  printAnnotationRequestID(cmd, request_id);

  api::TovraSessionGroundedAnnotationThreadCreateRequest req;
  req.action_id = action;
  // Takes the body that mention resolution returned, not the text as read, so that the body and
  // the mention list sent with it belong together.
  req.body = mentions.body;
  // The dereference has no check of its own: it depends on resolveAnnotationRequestID returning
  // text that parses as a UUID. Keep that guarantee if the resolver changes.
  req.client_request_id = *base::UUID::Parse(request_id);
  // With no mentions the field is left unset instead of being sent as an empty list.
  if (!mentions.mentions.empty()) req.mentions = mentions.mentions;
  if (receipt) req.preview_receipt = receipt->preview_receipt;
  req.screenshot_role = role;
  req.severity = severity;
  req.target = target;
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse> created =
      families->annotations.CreateSessionGroundedTovraAnnotationThread(ctx, session_id, req);
  // The outcome is tested by hand here so that the error carries the request id; a plain TAMSO_TRY
  // would return it without the retry hint.
  if (!created.ok()) {
    return reportAnnotationMutationError(cmd, group, request_id, created.error());
  }
  reportAnnotationCreateResult result;
  result.client_request_id = request_id;
  result.grounding = created->grounding;
  result.idempotent_replay = created->idempotent_replay;
  result.session_id = session_id;
  result.tovra_url = created->tovra_url;
  // Runs once the thread exists. A failure goes to the error stream and into preview_error, and
  // the command still prints the thread and succeeds, so that a caller does not create it again
  // just to get the picture.
  if (!o.previewOut.empty()) {
    base::Status written = annotations::writeThreadAnnotationPreview(
        ctx, families->annotations, families->graph, created->thread.app_id, created->thread.id,
        session_id, created->grounding, o.previewOut);
    if (written.ok()) {
      result.preview_path = o.previewOut;
    } else {
      cmd.Err() << fmt::format("Thread {} is available, but the preview download failed: {}\n",
                               created->thread.id, written.error().text());
      cmd.Err().flush();
      result.preview_error = written.error().text();
    }
  }
  // The move has to follow the preview block, which still reads the thread's app id and id from
  // `created`.
  result.thread = std::move(created->thread);
  return printReportAnnotationResult(cmd, result);
}

std::unique_ptr<cli::Command> newReportAnnotationsCreateCommand(const reportGroup& group) {
  // The flags below store pointers into this object. The run callback holds a shared copy, which
  // keeps it alive for as long as the command can be run.
  auto o = std::make_shared<reportAnnotationCreateOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create [body]",
      .short_help = "Ground a visual target on the current session and create an annotation",
      .args = cli::MaximumNArgs(1),
      .run = [o, group](cli::Command& cmd, const std::vector<std::string>& args) {
        return runReportAnnotationsCreate(cmd, group, args, *o);
      }});
  cli::FlagSet& f = cmd->Flags();
  f.String("target", "", "Visually concrete target on the session's screenshot", &o->target);
  f.String("severity", "", "Finding severity (blocker, issue, or polish)", &o->severity);
  f.String("action", "", "Pin to a specific action id's screenshot instead of the latest",
           &o->actionID);
  f.String("role", "after", "Screenshot role to pin: before or after", &o->role);
  f.StringArray("mention", {},
                "Bind @{alias} in the body to a member user id (alias=user-id, repeatable)",
                &o->mentions);
  f.String("preview-out", "", "Write a marked screenshot showing where the pin landed",
           &o->previewOut);
  f.Bool("dry-run", false, "Ground without creating a thread", &o->dryRun);
  f.String("preview-receipt-out", "",
           "Write the private receipt required to create from this preview", &o->previewReceiptOut);
  f.String("preview-receipt", "", "Create from a private preview receipt file", &o->previewReceipt);
  f.String("client-request-id", "", "UUID for idempotent retry recovery", &o->clientRequestID);
  addAnnotationBodyFlags(*cmd, o->body);
  return cmd;
}

// Binds the flag directly to the caller's string, so that string must outlive the command. The
// verbs pass a member of the options object that their callback owns.
void addReportAppFlag(cli::Command& cmd, std::string& app) {
  cmd.Flags().String("app", "", "App name or app id (default: resolved from the session)", &app);
}

using reportAnnotationScope = annotationThreadScope;
// Shared first step of the verbs that work on existing threads. The session comes before the app
// because the app may have to be looked up from the session's report. With --app the returned
// session_id is empty, and the later calls receive it that way.
base::Result<reportAnnotationScope> reportAnnotationScopeFor(cli::Command& cmd,
                                                             const reportGroup& group,
                                                             std::string_view app_text) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  std::string session_id = TAMSO_TRY(resolveReportAnnotationScopeSessionID(cmd, group, app_text));
  api::App app = TAMSO_TRY(resolveReportAnnotationApp(cmd, *families, app_text, session_id));
  // Families and session id are moved out last, after the app lookup has finished using both.
  return reportAnnotationScope{std::move(families), std::move(session_id), std::move(app)};
}

// Checks the filters before any lookup, so a typing error is reported without a session or a
// network call. It fetches a single page; the caller continues with --cursor.
base::Status runReportAnnotationsList(cli::Command& cmd, const reportGroup& group,
                                      const reportAnnotationVerbOptions& o) {
  if (o.status != "open" && o.status != "resolved" && o.status != "dismissed" &&
      o.status != "closed" && o.status != "all") {
    return base::Error("--status must be open, resolved, dismissed, closed, or all");
  }
  // The filter accepts "all" and "none" besides the three severities that a thread can be given.
  // "none" asks for threads without a severity.
  if (o.severity != "all" && o.severity != "blocker" && o.severity != "issue" &&
      o.severity != "polish" && o.severity != "none") {
    return base::Error("--severity must be all, blocker, issue, polish, or none");
  }
  // The upper bound also makes the cast to int below lossless.
  if (o.limit < 1 || o.limit > 100) return base::Error("--limit must be between 1 and 100");
  reportAnnotationScope scope = TAMSO_TRY(reportAnnotationScopeFor(cmd, group, o.app));
  api::TovraAnnotationFeedbackResponse page =
      TAMSO_TRY(scope.families->annotations.ListTovraAnnotationFeedback(
          cmd.Context(), scope.app.id, scope.session_id, "", o.status, o.severity, o.cursor,
          static_cast<int>(o.limit)));
  // The document holds the full page, next_cursor included, so JSON callers need no separate hint.
  if (reportAnnotationsJSONOutput(cmd, group)) return printReportAnnotationResult(cmd, page);
  for (const api::TovraAnnotationFeedbackItem& item : page.items) {
    cmd.Out() << reportAnnotationFeedbackRow(item) << "\n";
  }
  // Flushed before the hint is written, so the rows come first when both streams reach the same
  // terminal. The hint goes to the error stream, which leaves piped output with rows only.
  cmd.Out().flush();
  // A missing cursor and an empty one both mean that there is no further page to announce.
  if (page.next_cursor && !page.next_cursor->empty()) {
    cmd.Err() << "More threads available: --cursor " << ui::TerminalSafeLine(*page.next_cursor)
              << "\n";
    cmd.Err().flush();
  }
  return base::Ok();
}

std::unique_ptr<cli::Command> newReportAnnotationsListCommand(const reportGroup& group) {
  auto o = std::make_shared<reportAnnotationVerbOptions>();
  auto cmd = std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "list",
                       .short_help = "List annotation threads for the current session",
                       .args = cli::NoArgs(),
                       .run = [o, group](cli::Command& cmd, const std::vector<std::string>&) {
                         return runReportAnnotationsList(cmd, group, *o);
                       }});
  addReportAppFlag(*cmd, o->app);
  cli::FlagSet& f = cmd->Flags();
  addAnnotationListFlags(f, *o);
  return cmd;
}

// Fetches the thread, then its screenshot if a path was given. Unlike the preview in create, a
// failed screenshot fails the command and the thread is not printed; nothing was changed, so the
// caller can simply run it again.
base::Status runReportAnnotationsGet(cli::Command& cmd, const reportGroup& group,
                                     const std::string& thread_id,
                                     const reportAnnotationVerbOptions& o) {
  reportAnnotationScope scope = TAMSO_TRY(reportAnnotationScopeFor(cmd, group, o.app));
  const base::Context& ctx = cmd.Context();
  api::TovraAnnotationThreadResponse thread =
      TAMSO_TRY(scope.families->annotations.GetTovraAnnotationThreadForSession(
          ctx, scope.app.id, thread_id, scope.session_id));
  reportAnnotationGetResult result;
  if (!o.screenshotOut.empty()) {
    base::Result<std::string> url =
        scope.families->annotations.GetTovraAnnotationThreadScreenshotURLForSession(
            ctx, scope.app.id, thread_id, scope.session_id);
    // A failed URL request is not returned as an error. It is treated like a blank URL and leads
    // to the second lookup below.
    std::string address = url.ok() ? base::text::Trimmed(*url) : std::string();
    // A reference into the thread, not a copy, so it must not be used after the thread is moved
    // into the result further down.
    const std::string& observation_id = thread.thread.anchor.observation_id;
    // Second way to the picture: load the pinned observation with screenshots included and search
    // that document for a URL. An error from this lookup does end the command, as no other source
    // is left.
    if (address.empty()) {
      api::TovraQuery query;
      query.AppID = scope.app.id;
      query.IncludeScreenshots = true;
      api::TovraResponse document =
          TAMSO_TRY(scope.families->graph.GetTovraObservation(ctx, observation_id, query));
      address = annotations::findTovraScreenshotURL(document);
    }
    if (address.empty()) {
      return base::Error(
          fmt::format("observation {} did not include a screenshot URL", observation_id));
    }
    if (base::Status downloaded =
            scope.families->transfers.DownloadFileFromURL(ctx, address, o.screenshotOut);
        !downloaded.ok()) {
      return base::Error::Wrap("download pinned screenshot", downloaded.error());
    }
    // Reports the path as the caller typed it, the same string the download was given.
    result.screenshot_path = o.screenshotOut;
  }
  result.thread = std::move(thread.thread);
  return printReportAnnotationResult(cmd, result);
}

std::unique_ptr<cli::Command> newReportAnnotationsGetCommand(const reportGroup& group) {
  auto o = std::make_shared<reportAnnotationVerbOptions>();
  auto cmd = std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "get <thread-id>",
                       .short_help = "Get one annotation thread with its full comment history",
                       .args = cli::ExactArgs(1),
                       .run = [o, group](cli::Command& cmd, const std::vector<std::string>& args) {
                         // ExactArgs(1) rejects other counts before the callback runs, so args[0]
                         // exists. The other thread verbs rely on the same check.
                         return runReportAnnotationsGet(cmd, group, args[0], *o);
                       }});
  addReportAppFlag(*cmd, o->app);
  cmd->Flags().String("screenshot-out", "",
                      "Download the thread's pinned observation screenshot to this path",
                      &o->screenshotOut);
  return cmd;
}

// Reads the body and settles the request id first, then prints the id before the first lookup.
// From that line on, failures go through reportAnnotationMutationError, so a caller who has seen
// the id also gets the hint for using it again.
base::Status runReportAnnotationsReply(cli::Command& cmd, const reportGroup& group,
                                       const std::string& thread_id,
                                       const reportAnnotationVerbOptions& o) {
  std::string body = TAMSO_TRY(readAnnotationBody(cmd, o.body));
  std::string request_id = TAMSO_TRY(annotations::resolveAnnotationRequestID(o.clientRequestID));
  printAnnotationRequestID(cmd, request_id);
  const bool json_mode = reportAnnotationsJSONOutput(cmd, group);
  // Kept as a Result instead of using TAMSO_TRY, because an early return would drop the request id
  // from the error. The mention lookup below follows the same rule.
  base::Result<reportAnnotationScope> scope = reportAnnotationScopeFor(cmd, group, o.app);
  if (!scope.ok()) return reportAnnotationMutationError(cmd, group, request_id, scope.error());
  base::Result<annotations::resolvedAnnotationMentions> mentions =
      annotations::resolveAnnotationMentions(cmd.Context(), scope->families->annotations, body,
                                             o.mentions);
  if (!mentions.ok()) {
    return reportAnnotationMutationError(cmd, group, request_id, mentions.error());
  }
  // Attachments are handed over as given; nothing has looked at them up to here.
  return postAnnotationReply(cmd, json_mode, request_id, *scope, thread_id, *mentions,
                             o.attachments);
}

std::unique_ptr<cli::Command> newReportAnnotationsReplyCommand(const reportGroup& group) {
  auto o = std::make_shared<reportAnnotationVerbOptions>();
  auto cmd = std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "reply <thread-id>",
                       .short_help = "Reply to an annotation thread from the current session",
                       .args = cli::ExactArgs(1),
                       .run = [o, group](cli::Command& cmd, const std::vector<std::string>& args) {
                         return runReportAnnotationsReply(cmd, group, args[0], *o);
                       }});
  addReportAppFlag(*cmd, o->app);
  addAnnotationBodyFlags(*cmd, o->body);
  cli::FlagSet& f = cmd->Flags();
  addAnnotationReplyFlags(f, *o);
  return cmd;
}

// One builder for resolve, dismiss and reopen. The word serves as the command name, the start of
// the help text and the action passed to changeAnnotationStatus, so a new verb needs a word which
// that function accepts.
std::unique_ptr<cli::Command> newReportAnnotationsStatusCommand(const reportGroup& group,
                                                                const std::string& action) {
  auto o = std::make_shared<reportAnnotationVerbOptions>();
  std::string title = action;
  // Raises the first letter by ASCII arithmetic: 'r' is 114, and 114 - 97 + 65 gives 82, which is
  // 'R'. The word must be non-empty and start with a lowercase ASCII letter.
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  // The callback captures the action by value. The parameter refers to a temporary string made
  // from the loop's literal, which is gone by the time the command runs.
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = action + " <thread-id>",
      .short_help = title + " an annotation thread from the current session",
      .args = cli::ExactArgs(1),
      .run = [o, group, action](cli::Command& cmd,
                                const std::vector<std::string>& args) -> base::Status {
        reportAnnotationScope scope = TAMSO_TRY(reportAnnotationScopeFor(cmd, group, o->app));
        return changeAnnotationStatus(cmd, scope, args[0], action, o->expectedVersion);
      }});
  addReportAppFlag(*cmd, o->app);
  // Without the flag, 0 is the value passed on to changeAnnotationStatus.
  cmd->Flags().Int("expected-version", 0, "Expected thread version", &o->expectedVersion);
  return cmd;
}

std::unique_ptr<cli::Command> newReportAnnotationsSeverityCommand(const reportGroup& group) {
  auto o = std::make_shared<reportAnnotationVerbOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "severity <thread-id>",
      .short_help = "Set or clear a finding's severity from the current session",
      .args = cli::ExactArgs(1),
      .run = [o, group](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
        // Checked before the scope is resolved, so a bad value is reported without any lookup.
        std::optional<api::TovraAnnotationSeverity> severity = TAMSO_TRY(
            annotations::resolveAnnotationSeverity(o->severity, cmd.Changed("severity"), o->clear));
        // An empty severity is a valid request only together with --clear, where it is what
        // removes the value. Without this check, running the verb with no flags would send that
        // same empty severity on.
        if (!o->clear && !severity) {
          return base::Error("provide --severity <blocker|issue|polish> or --clear");
        }
        reportAnnotationScope scope = TAMSO_TRY(reportAnnotationScopeFor(cmd, group, o->app));
        return changeAnnotationSeverity(cmd, scope, args[0], severity, o->expectedVersion);
      }});
  addReportAppFlag(*cmd, o->app);
  cli::FlagSet& f = cmd->Flags();
  f.String("severity", "", "Finding severity (blocker, issue, or polish)", &o->severity);
  f.Bool("clear", false, "Clear severity, demoting the finding to a plain conversation", &o->clear);
  f.Int("expected-version", 0, "Expected thread version", &o->expectedVersion);
  return cmd;
}

std::unique_ptr<cli::Command> newReportAnnotationsCommand() {
  // One object for the whole group: the persistent flags write into it, and the verbs read it when
  // they run. Each verb's callback holds a shared reference, so it outlives this function.
  auto group = std::make_shared<reportAnnotationsGroupOptions>();
  auto annotations = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "annotations",
      .short_help = "Annotate the current device session's screenshot evidence",
      .long_help = "Annotate the current device session's screenshot evidence.\n\n"
                   "Unlike 'tamso tovra annotations' (observation-addressed), these verbs resolve\n"
                   "against the caller's active dev/proof session: create grounds a visual target\n"
                   "on the session's latest screenshot, and the remaining verbs resolve the\n"
                   "session's app automatically. Pass --session-id to target a session directly,\n"
                   "or --app to skip the session-to-app lookup.",
      .run = printOwnHelp,
  });
  // Persistent flags are inherited by subcommands, so the verbs must not register --session-id or
  // --json again.
  annotations->PersistentFlags().String(
      "session-id", "", "Device session id (default: the active session)", &group->sessionID);
  annotations->PersistentFlags().Bool("json", false, "Output results as JSON", &group->json);
  annotations->AddCommand(newReportAnnotationsCreateCommand(group));
  annotations->AddCommand(newReportAnnotationsListCommand(group));
  annotations->AddCommand(newReportAnnotationsGetCommand(group));
  annotations->AddCommand(newReportAnnotationsReplyCommand(group));
  // The words become command names and service actions unchanged; see
  // newReportAnnotationsStatusCommand for what they must look like.
  for (const char* action : {"resolve", "dismiss", "reopen"}) {
    annotations->AddCommand(newReportAnnotationsStatusCommand(group, action));
  }
  annotations->AddCommand(newReportAnnotationsSeverityCommand(group));
  return annotations;
}

std::unique_ptr<cli::Command> newReportCommand() {
  auto report = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "report",
      .short_help = "Run-native commands addressed at the current device session",
      .run = printOwnHelp,
  });
  report->AddCommand(newReportAnnotationsCommand());
  return report;
}

}  // namespace

// The entry point for the rest of the program; the builders and run functions above sit in an
// unnamed namespace and cannot be called from elsewhere.
std::unique_ptr<cli::Command> newReportCmd() {
  return newReportCommand();
}

}  // namespace tamso::cmd
