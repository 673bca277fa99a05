/*
 * Serves a local web page and a small JSON API for watching and steering one dev loop. Startup
 * binds a port, installs a single request handler that picks the route by path, and then begins
 * serving. The state in the JSON answer is read again from the context's files on each request, so
 * edits to those files show up without a restart. Its summary texts are worked out last, because
 * they read fields filled earlier in the same snapshot. Rebuild and stop requests reach the loop
 * only through callbacks in the options, after a check of the control token.
 */
#include "devloop/cockpit.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "base/encoding.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "devloop/dev_context.h"
#include "devloop/status_file.h"
#include "devloop/status_output.h"
#include "platform/httpserver/server.h"
#include "progress/sink.h"

namespace tamso::devloop {

namespace httpserver = platform::httpserver;

namespace {

// Compared by tokenOK with the token made at startup; rebuild and stop requests without a matching
// value get 403.
constexpr const char* kTokenHeader = "X-Tamso-Cockpit-Token";

// This text is a fmt template: {title} is its one placeholder, and literal CSS braces are doubled.
// The format string is passed at run time, so a single brace added to a style rule would not fail
// the build but throw when the page is requested. The frame and the link both point to /viewer, so
// the page needs no viewer address of its own.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
  :root {{ color-scheme: dark; --bg: #0f1115; --bar: #171a21; --text: #e8eaf0; --muted: #9aa3b2;
          --accent: #6d8cff; --border: #262b36; }}
  @media (prefers-color-scheme: light) {{
    :root {{ color-scheme: light; --bg: #f5f6f8; --bar: #ffffff; --text: #161a22; --muted: #5b6475;
            --accent: #3d5afe; --border: #dde1e8; }}
  }}
  html, body {{ margin: 0; height: 100%; background: var(--bg); color: var(--text);
               font: 14px/1.3 system-ui, -apple-system, "Segoe UI", sans-serif; }}
  body {{ display: flex; flex-direction: column; }}
  header {{ height: 44px; flex: 0 0 44px; display: flex; align-items: center; gap: 10px;
           padding: 0 12px; background: var(--bar); border-bottom: 1px solid var(--border);
           box-sizing: border-box; }}
  .mark {{ width: 24px; height: 24px; border-radius: 5px; background: var(--accent); color: #fff;
          display: grid; place-items: center; font-weight: 700; font-size: 13px; }}
  .titles {{ display: flex; flex-direction: column; line-height: 1.1; }}
  .titles strong {{ font-size: 14px; }}
  .titles span {{ font-size: 11px; color: var(--muted); }}
  .spacer {{ flex: 1; }}
  a.open {{ display: inline-flex; align-items: center; gap: 6px; padding: 6px 10px;
           border: 1px solid var(--border); border-radius: 6px; color: var(--text);
           text-decoration: none; font-size: 13px; }}
  a.open:hover {{ border-color: var(--accent); }}
  main {{ flex: 1; min-height: 0; }}
  iframe {{ width: 100%; height: 100%; border: 0; display: block; background: #000; }}
  @media (max-width: 520px) {{
    header {{ height: auto; flex: 0 0 auto; flex-direction: column; align-items: stretch;
             padding: 8px 12px; }}
    .spacer {{ display: none; }}
    a.open {{ justify-content: center; width: 100%; box-sizing: border-box; }}
  }}
</style>
</head>
<body>
<header>
  <div class="mark" aria-hidden="true">T</div>
  <div class="titles"><strong>Tamso dev</strong><span>session viewer</span></div>
  <div class="spacer"></div>
  <a class="open" href="/viewer" target="_blank" rel="noreferrer noopener">Open in Tamso
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true"><path d="M7 1h4v4M11 1L5.5 6.5M9 7.5V11H1V3h3.5" fill="none" stroke="currentColor" stroke-width="1.4"/></svg>
  </a>
</header>
<main role="region" aria-label="Hosted Tamso session">
  <iframe src="/viewer" title="Tamso session viewer" allow="fullscreen; clipboard-read; clipboard-write" allowfullscreen></iframe>
</main>
</body>
</html>
)HTML";

// A record that fails to encode becomes an empty JSON object, so clients that parse the body still
// get valid JSON.
template <class T>
std::string jsonLine(const T& record) {
  auto text = base::json::Encode(record, base::json::kCompactLine);
  return text.ok() ? *text : std::string("{}\n");
}

// Adds the final newline itself, so callers pass the text without one. The nosniff header keeps
// browsers from treating the text as another content type.
void plainText(httpserver::Response& res, int status, std::string_view text) {
  res.status = status;
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetContent(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// The no-store header matters because state and replies change from one request to the next; a
// cached answer would show an old state.
template <class T>
void writeDevCockpitJSONStatus(httpserver::Response& res, int status, const T& record) {
  res.status = status;
  res.SetHeader("Cache-Control", "no-store");
  res.SetContent(jsonLine(record), "application/json");
}

// HTTP requires a 405 answer to name the accepted methods in Allow, so callers pass the method of
// their route.
void writeDevCockpitMethodNotAllowed(httpserver::Response& res, const char* allow) {
  res.SetHeader("Allow", allow);
  plainText(res, 405, "method not allowed");
}

devCockpitReply okMessage(bool ok, std::string_view message) {
  return {.ok = ok, .message = std::string(message)};
}

// Only the use command depends on the context. A blank name counts as the default context, so "  "
// gives a command that ends in "default".
devCockpitCommands commandsFor(std::string_view contextName) {
  const std::string name = base::text::Trimmed(contextName);
  return {
      .rebuild = "tamso dev rebuild --wait",
      .rebuildJSON = "tamso dev rebuild --wait --json",
      .status = "tamso dev status",
      .stop = "tamso dev stop",
      .use =
          base::ShownCommand::Of("tamso", "dev", "use", name.empty() ? "default" : name).Shown()};
}

}  // namespace

TAMSO_JSON_RECORD_FIELDS(devCockpitCommands) {
  field("rebuild", &Self::rebuild);
  field("rebuildJSON", &Self::rebuildJSON);
  field("status", &Self::status);
  field("stop", &Self::stop);
  field("use", &Self::use);
}

// The quoted names are the JSON keys that clients read, so renaming a member is harmless as long
// as its key stays. Keys without a flag are written even when empty: an unknown viewer still
// appears as an empty viewer_url, while a pid of 0 is left out.
TAMSO_JSON_RECORD_FIELDS(devCockpitSnapshot) {
  field("running", &Self::running);
  field("pid", &Self::pid, kOmitEmpty);
  field("context", &Self::context);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
  field("platform_key", &Self::platform_key, kOmitEmpty);
  field("provider", &Self::provider, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("session_index", &Self::session_index, kOmitEmpty);
  field("session_owned", &Self::session_owned);
  field("viewer_url", &Self::viewer_url);
  field("cockpit_url", &Self::cockpit_url);
  field("tunnel_url", &Self::tunnel_url, kOmitEmpty);
  field("deep_link_url", &Self::deep_link_url, kOmitEmpty);
  field("transport", &Self::transport, kOmitEmpty);
  field("relay_id", &Self::relay_id, kOmitEmpty);
  field("local_port", &Self::local_port, kOmitEmpty);
  field("state", &Self::state, kOmitEmpty);
  field("build_mode", &Self::build_mode, kOmitEmpty);
  field("delta_cache_warm", &Self::delta_cache_warm);
  field("rebuild_count", &Self::rebuild_count);
  field("rebuild_available", &Self::rebuild_available);
  field("build_enabled", &Self::build_enabled);
  field("next_action", &Self::next_action);
  field("failure_summary", &Self::failure_summary, kOmitEmpty);
  field("agent_context", &Self::agent_context, kOmitEmpty);
  field("last_rebuild", &Self::last_rebuild, kOptional);
  field("last_rebuild_status", &Self::last_rebuild_status, kOmitEmpty);
  field("last_rebuild_error", &Self::last_rebuild_error, kOmitEmpty);
  field("last_rebuild_duration_ms", &Self::last_rebuild_duration_ms, kOmitEmpty);
  field("remote_job_id", &Self::remote_job_id, kOmitEmpty);
  field("remote_build_version_id", &Self::remote_build_version_id, kOmitEmpty);
  field("rebuild_logs", &Self::rebuild_logs, kOmitEmpty);
  field("commands", &Self::commands);
  field("updated_at", &Self::updated_at);
}

TAMSO_JSON_RECORD_FIELDS(devCockpitReply) {
  field("ok", &Self::ok);
  field("message", &Self::message);
}

// Holds the parts that use HTTP server types, which the header therefore does not need to include.
// The handler lives here because the server is started with it.
struct devCockpitServer::impl {
  std::unique_ptr<httpserver::Server> server;
  std::string token;
  // Serialises calls of Close, which may come from the destructor and from other threads; it
  // guards unregisterContext.
  std::mutex closeMu;
  httpserver::Handler handler;
  std::function<void()> unregisterContext;
};

// The function-local static gives one shared error object, created on first use. handleRebuild
// recognises it with SameAs to tell a busy queue from a real failure.
const base::Error& errDevCockpitRebuildQueued() {
  static const base::Error err("rebuild already queued");
  return err;
}

// Never blocks the HTTP handler: a queue that cannot take the signal at once is reported as
// already queued. With a queue of capacity one, the first request succeeds, and a second one made
// before the loop takes the signal gets the shared error. A null queue gives a different error.
base::Status queueDevCockpitRebuild(base::Chan<bool>* queue) {
  if (!queue) return base::Error("rebuild controls are unavailable");
  if (!queue->TrySend(true)) return errDevCockpitRebuildQueued();
  return base::Ok();
}

// The result is 32 hexadecimal characters, two for each of the 16 random bytes.
base::Result<std::string> newDevCockpitToken() {
  std::string bytes = base::RandomBytes(16);
  // A short read must fail the start, since the token would otherwise carry less randomness than
  // intended.
  if (bytes.size() != 16) {
    return base::Error::Wrap("failed to generate cockpit token",
                             base::Error("short read from the random source"));
  }
  return base::HexEncode(bytes);
}

std::string devCockpitFirstBuildError(const RebuildStatusSnapshot& lastRebuild) {
  for (const build::BuildError& e : lastRebuild.build_errors) {
    std::string location = base::text::Trimmed(e.File);
    const int64_t line = e.Line, column = e.Column;
    if (!location.empty() && line > 0) {
      location += fmt::format(":{}", line);
      if (column > 0) location += fmt::format(":{}", column);
    }
    std::string message = base::text::Trimmed(e.Message);
    const std::string severity = base::text::Trimmed(e.Severity);
    if (!message.empty() && !severity.empty()) message = severity + ": " + message;
    if (!location.empty() && !message.empty()) return location + " - " + message;
    if (!location.empty()) return location;
    if (!message.empty()) return message;
  }
  return "";
}

// Goes from the most direct source to the vaguest: the top-level error, the error in the rebuild
// record, its first build error, then the bare status word. The last step keeps a failed rebuild
// without any text from looking like a success. An empty result means no failure is known.
std::string devCockpitFailureSummary(const devCockpitSnapshot& snap) {
  if (std::string e = base::text::Trimmed(snap.last_rebuild_error); !e.empty()) return e;
  if (const std::optional<RebuildStatusSnapshot>& last = snap.last_rebuild) {
    if (std::string e = base::text::Trimmed(last->error); !e.empty()) return e;
    if (std::string e = devCockpitFirstBuildError(*last); !e.empty()) return e;
  }
  const std::string& status = snap.last_rebuild_status;
  if (devCockpitFailureStatus(status)) return status;
  return "";
}

// The first matching case wins, so the order is part of the meaning. A stopped loop comes before
// everything else, since no other advice applies to it. Needs the running flag, state, counters
// and last_rebuild fields to be filled already.
std::string devCockpitNextAction(const devCockpitSnapshot& snap) {
  const std::string& status = snap.last_rebuild_status;
  if (!snap.running) {
    return "Restart tamso dev or run tamso dev status to inspect this stopped context.";
  }
  // Checked before failures, so an error left over from an earlier rebuild does not hide one that
  // is now running.
  if (devCockpitRebuildRunningStatus(status)) {
    return "Rebuild is running. Watch the rebuild log, then verify the hosted viewer when it "
           "finishes.";
  }
  // Works the summary out again instead of reading failure_summary, so the result does not depend
  // on that field being set first.
  if (!devCockpitFailureSummary(snap).empty() || devCockpitFailureStatus(status)) {
    return "Fix the build error, then run tamso dev rebuild --wait --json.";
  }
  if (!snap.rebuild_available) {
    return "Use the hosted viewer; this dev loop does not expose native rebuild controls.";
  }
  // Uses the loop's own state, which can report work in progress when the last rebuild status does
  // not. It comes after the check of rebuild_available, so a loop without rebuild controls gets
  // the viewer advice even while its state is "building".
  const std::string state = base::text::ToLower(base::text::TrimSpace(snap.state));
  if (state == "building" || state == "installing" || state == "rebuilding") {
    return "A rebuild is running. Wait for the next status event before acting.";
  }
  // Must come before the count check below; otherwise a skipped rebuild after earlier ones would
  // get the general ready message.
  if (base::text::EqualFold(status, "skipped")) {
    return "No native changes were detected. Keep editing or use the hosted viewer.";
  }
  if (snap.rebuild_count != 0) {
    return "Dev loop is ready. Make a change, then rebuild when you need a fresh install.";
  }
  return "Dev loop is ready. Make a native change, then click Rebuild or run tamso dev rebuild "
         "--wait.";
}

// Builds plain text with one fact per line, meant to be handed over as a whole. The first eight
// lines are always present, with a fallback word for blank values. Reads failure_summary and
// commands, so both must be set beforehand.
std::string devCockpitAgentContext(const devCockpitSnapshot& snap) {
  // Trims before testing, so a value of only spaces also gets the fallback.
  auto orElse = [](std::string v, std::string_view fallback) {
    v = base::text::Trimmed(v);
    return v.empty() ? std::string(fallback) : v;
  };
  const std::string platform = base::text::Trimmed(snap.platform);
  const std::string key = base::text::Trimmed(snap.platform_key);
  // Joins both names when both are known, so "ios" and "sim" give "ios / sim"; with one missing,
  // the other stands alone without a slash.
  std::string platformDisplay = !platform.empty() && !key.empty() ? platform + " / " + key
                                : !platform.empty()               ? platform
                                                                  : key;
  std::vector<std::string> lines = {
      "Tamso dev context: " + orElse(snap.context, "default"),
      "Session: " + orElse(snap.session_id, "none"),
      "Profile: " + orElse(snap.profile, "unknown"),
      "Platform: " + orElse(platformDisplay, "unknown"),
      "Provider: " + orElse(snap.provider, "unknown"),
      "Rebuild command: " + orElse(snap.commands.rebuildJSON, "tamso dev rebuild --wait --json"),
      "Latest rebuild: " + orElse(snap.last_rebuild_status, "none"),
      "Latest error: " + orElse(snap.failure_summary, "none"),
  };
  // The three addresses are left out when blank instead of getting a placeholder, so each address
  // line that appears has a value.
  if (std::string v = base::text::Trimmed(snap.tunnel_url); !v.empty())
    lines.push_back("Tunnel: " + v);
  if (std::string v = base::text::Trimmed(snap.deep_link_url); !v.empty()) {
    lines.push_back("Deep link: " + v);
  }
  if (std::string v = base::text::Trimmed(snap.viewer_url); !v.empty()) {
    lines.push_back("Hosted viewer: " + v);
  }
  return base::text::Join(lines, "\n");
}

// Uses the default budget of 2 seconds. This also cleans up after a start that failed partway,
// since Close checks each part before using it.
devCockpitServer::~devCockpitServer() {
  Close();
}

// The reference points into impl_, so it is valid only as long as the server object lives.
const std::string& devCockpitServer::controlToken() const {
  return impl_->token;
}

// Can be called repeatedly: the unregister function runs once and is then cleared, and later calls
// only stop the server again. The lock is held during the stop, so a second caller waits for the
// first.
void devCockpitServer::Close(std::chrono::milliseconds budget) {
  if (!impl_) return;
  std::lock_guard<std::mutex> lock(impl_->closeMu);
  // Done before the stop because the context's callback holds a raw pointer to the HTTP server,
  // which must not stay registered once the server is gone.
  if (impl_->unregisterContext) {
    impl_->unregisterContext();
    impl_->unregisterContext = nullptr;
  }
  // From a route's handler this only stops accepting.
  if (impl_->server) impl_->server->Stop(budget);
}

// An address given in the options wins over the one in the context's record. A record that cannot
// be loaded gives an empty string, not an error; handleViewer turns that into a 404.
std::string devCockpitServer::viewerURL() const {
  if (std::string v = base::text::Trimmed(options_.ViewerURL); !v.empty()) return v;
  if (auto record = loadDevContext(options_.CWD, base::text::Trimmed(options_.ContextName));
      record.ok()) {
    return base::text::Trimmed(record->viewer_url);
  }
  return "";
}

// Does not fail as a whole: a missing or unreadable record or status file just leaves its fields
// at their fallback values. The context record, process id and status are first merged by
// buildDevStatusOutput, then copied here next to values taken straight from the record and the
// options.
devCockpitSnapshot devCockpitServer::snapshot() const {
  std::string name = base::text::Trimmed(options_.ContextName);
  if (name.empty()) name = "default";
  const std::string& root = options_.CWD;
  const std::string pidPath = devContextFilePath(name, "dev.pid");

  devPIDFile pidFile = readDevCtxPIDFile(root, pidPath);
  auto loaded = loadDevContext(root, name);
  // Points into loaded, so it may be used only within this call; null means the record could not
  // be loaded.
  const DevContext* record = loaded.ok() ? &*loaded : nullptr;
  int64_t pid = pidFile.pid;
  int64_t stamp = pidFile.stamp;
  // The pid file has priority, and the record only fills a gap: 0 in the file and 4211 in the
  // record give 4211.
  if (pid == 0 && record) pid = record->pid;
  // For the start stamp the priority is the other way round: a nonzero time in the record replaces
  // the one from the pid file.
  if (record && record->started_at_nano != 0) stamp = record->started_at_nano;
  // With no process id from either source there is nothing to check, and the loop counts as
  // running.
  const bool running = pid == 0 ? true : isDevCtxProcessAlive(pid, stamp, root, pidPath);

  // Stays empty when the status file cannot be read or decoded; the merge below then gets a null
  // pointer.
  std::optional<devStatus> status;
  if (auto data = readDevStatusFile(devStatusPath(root, name)); data.ok()) {
    if (auto decoded = base::json::Decode<devStatus>(*data); decoded.ok()) status = *decoded;
  }
  const DevStatusOutput out = buildDevStatusOutput(name, pid, record, status ? &*status : nullptr);

  devCockpitSnapshot w;
  w.running = running;
  w.pid = pid;
  w.context = name;
  w.profile = record ? base::text::Trimmed(record->profile) : "";
  w.platform = out.platform;
  w.platform_key = record ? base::text::Trimmed(record->platform_key) : "";
  w.provider = record ? base::text::Trimmed(record->provider) : "";
  w.session_id = out.session_id;
  w.session_index = record ? record->session_index : 0;
  w.session_owned = out.session_owned;
  std::string viewer = base::text::Trimmed(out.viewer_url);
  // Falls back to the address from the options or the record when the merged output has none.
  w.viewer_url = viewer.empty() ? viewerURL() : viewer;
  w.cockpit_url = url_;
  w.tunnel_url = out.tunnel_url;
  w.deep_link_url = out.deep_link_url;
  w.transport = out.transport;
  w.relay_id = out.relay_id;
  w.local_port = record ? record->port : 0;
  w.state = out.state;
  w.build_mode = out.build_mode;
  w.delta_cache_warm = out.delta_cache_warm;
  w.rebuild_count = out.rebuild_count;
  // Takes the same two conditions that handleRebuild tests before it queues anything, so clients
  // can tell beforehand whether a request would be refused with 409.
  w.rebuild_available = options_.BuildEnabled && static_cast<bool>(options_.TriggerRebuild);
  w.build_enabled = options_.BuildEnabled;
  w.last_rebuild_status = out.last_rebuild_status;
  w.last_rebuild_error = out.last_rebuild_error;
  w.last_rebuild_duration_ms = out.last_rebuild_duration_ms;
  w.remote_job_id = out.remote_job_id;
  w.remote_build_version_id = out.remote_build_version_id;
  // The logs are also copied to the top level, so clients can read them without going through
  // last_rebuild.
  if (status && status->last_rebuild) {
    w.last_rebuild = *status->last_rebuild;
    w.rebuild_logs = status->last_rebuild->logs;
  }
  w.commands = commandsFor(name);
  w.updated_at = base::FormatRFC3339Nano(base::Time::Now());
  // These three come last and in this order: the agent text quotes failure_summary and the
  // commands, and all three read the rebuild fields set above.
  w.failure_summary = devCockpitFailureSummary(w);
  w.next_action = devCockpitNextAction(w);
  w.agent_context = devCockpitAgentContext(w);
  return w;
}

namespace {

// HEAD is accepted wherever GET is, and the handlers prepare the same answer for both.
bool readMethod(const httpserver::Request& req) {
  return req.method == "GET" || req.method == "HEAD";
}

// An empty token matches nothing, so an empty header value can never pass the check.
bool tokenOK(const devCockpitServer& s, const httpserver::Request& req) {
  const std::string& token = s.controlToken();
  return !token.empty() && req.Header(kTokenHeader) == token;
}

void handleIndex(const devCockpitServer&, const httpserver::Request& req,
                 httpserver::Response& res) {
  // This handler also receives every path that no other route took, so the path is tested before
  // the method: POST to an unknown path gives 404, while POST to "/" gives 405.
  if (req.path != "/") return plainText(res, 404, "404 page not found");
  if (!readMethod(req)) return writeDevCockpitMethodNotAllowed(res, "GET");
  res.status = 200;
  res.SetHeader("Cache-Control", "no-store");
  // The runtime wrapper turns off fmt's compile-time check of the template, so mistakes in the
  // page show only when it is served.
  res.SetContent(fmt::format(fmt::runtime(kPage), fmt::arg("title", "Tamso Dev")),
                 "text/html; charset=utf-8");
}

void handleAPI(const devCockpitServer& s, const httpserver::Request& req,
               httpserver::Response& res) {
  if (!readMethod(req)) return writeDevCockpitMethodNotAllowed(res, "GET");
  writeDevCockpitJSONStatus(res, 200, s.snapshot());
}

// The address is looked up on each request and sent as a temporary redirect, so browsers ask again
// and can follow a changed viewer address.
void handleViewer(const devCockpitServer& s, const httpserver::Request& req,
                  httpserver::Response& res) {
  if (!readMethod(req)) return writeDevCockpitMethodNotAllowed(res, "GET");
  std::string viewer = s.viewerURL();
  if (viewer.empty()) return plainText(res, 404, "404 page not found");
  res.status = 302;
  res.SetHeader("Location", viewer);
}

// Method and token are checked before anything about the loop is revealed. Success means only that
// the signal was queued, not that a build has started or finished; clients follow progress through
// /api.
void handleRebuild(const devCockpitServer& s, const httpserver::Request& req,
                   httpserver::Response& res) {
  if (req.method != "POST") return writeDevCockpitMethodNotAllowed(res, "POST");
  if (!tokenOK(s, req)) return plainText(res, 403, "forbidden");
  const devCockpitOptions& o = s.options();
  if (!o.BuildEnabled) {
    return writeDevCockpitJSONStatus(res, 409,
                                     okMessage(false, "rebuild is disabled for this dev loop"));
  }
  if (!o.TriggerRebuild) {
    return writeDevCockpitJSONStatus(res, 409,
                                     okMessage(false, "rebuild controls are unavailable"));
  }
  base::Status st = o.TriggerRebuild();
  if (st.ok()) return writeDevCockpitJSONStatus(res, 200, okMessage(true, "rebuild queued"));
  // A rebuild that is already waiting is a conflict the client can ignore or retry, so it gets
  // 409; other errors from the callback become 500 with their text.
  const int code = st.error().SameAs(errDevCockpitRebuildQueued()) ? 409 : 500;
  writeDevCockpitJSONStatus(res, code, okMessage(false, st.error().text()));
}

// The callback runs before the reply is filled in, so it has to return for the client to get its
// answer. The reply confirms the request, not that the loop has ended.
void handleStop(const devCockpitServer& s, const httpserver::Request& req,
                httpserver::Response& res) {
  if (req.method != "POST") return writeDevCockpitMethodNotAllowed(res, "POST");
  if (!tokenOK(s, req)) return plainText(res, 403, "forbidden");
  if (s.options().Stop) s.options().Stop();
  writeDevCockpitJSONStatus(res, 200, okMessage(true, "stop requested"));
}

}  // namespace

// The handler keeps a raw pointer to the server object, so that object must stay at one address
// while requests are served; it cannot be copied and is held by unique_ptr. Must run after impl_
// is created and before the HTTP server starts.
void registerRoutes(devCockpitServer& s) {
  const devCockpitServer* self = &s;
  // Every method reaches the routes, and none reads a body: the server
  // answers requests with one without waiting for it, and requests without a
  // length are not held until the time-out.
  s.impl_->handler = [self](const httpserver::Request& req, httpserver::Response& res) {
    // Paths must match exactly: "/api/" is not "/api" and ends in the 404 of handleIndex.
    if (req.path == "/api") return handleAPI(*self, req, res);
    if (req.path == "/viewer") return handleViewer(*self, req, res);
    if (req.path == "/rebuild") return handleRebuild(*self, req, res);
    if (req.path == "/stop") return handleStop(*self, req, res);
    handleIndex(*self, req, res);
  };
}

// Cleans up the options, binds a port, installs the routes and starts serving, in that order. On
// an error the partly built object is destroyed on return, which closes whatever was already open.
// Ending the context later shuts the HTTP server down, but the returned object still has to be
// destroyed by its owner.
base::Result<std::unique_ptr<devCockpitServer>> startDevCockpitServer(const base::Context& ctx,
                                                                      devCockpitOptions options) {
  options.Host = base::text::Trimmed(options.Host);
  if (options.Host.empty()) options.Host = "127.0.0.1";
  std::string token = TAMSO_TRY(newDevCockpitToken());
  // A negative port means the default one, while 0 is kept and asks the system for a free port. A
  // negative span becomes 0, which leaves a single port to try.
  if (options.Port < 0) options.Port = 3232;
  if (options.PortSearchSpan < 0) options.PortSearchSpan = 0;

  // The constructor is private and open only to this friend function, so make_unique could not
  // call it.
  std::unique_ptr<devCockpitServer> s(new devCockpitServer());
  s->impl_ = std::make_unique<devCockpitServer::impl>();
  s->impl_->token = std::move(token);
  // Request headers must arrive within 5 seconds. Only this server's loopback
  // names: a page elsewhere that rebinds its own name to 127.0.0.1 cannot
  // read the snapshot.
  const httpserver::Options serverOptions{.header_timeout = std::chrono::seconds(5),
                                          .host_names = {options.Host, "localhost"}};
  std::unique_ptr<httpserver::Server> server;
  if (options.Port == 0) {
    auto bound = httpserver::Server::Listen(options.Host, 0, serverOptions);
    if (!bound.ok()) return std::move(bound).error();
    server = std::move(*bound);
  } else {
    // Both ends are included: port 3232 with a span of 20 tries 3232 to 3252, 21 ports in all, and
    // stops at the first that binds. The separate bind errors are dropped; the message below names
    // the range instead.
    for (int p = options.Port; p <= options.Port + options.PortSearchSpan && !server; ++p) {
      if (auto bound = httpserver::Server::Listen(options.Host, p, serverOptions); bound.ok()) {
        server = std::move(*bound);
      }
    }
    if (!server) {
      return base::Error(fmt::format("no available local cockpit port in {}-{}", options.Port,
                                     options.Port + options.PortSearchSpan));
    }
  }
  // Read back from the server, because the bound port can differ from the requested one after a
  // search or with port 0. The stored options and the URL both get the real port.
  const int port = server->Port();
  options.Port = port;
  s->port_ = port;
  s->url_ = fmt::format("http://{}:{}", options.Host, port);
  s->options_ = std::move(options);

  // The handler has to be in place before Start below receives it.
  registerRoutes(*s);
  s->impl_->server = std::move(server);
  httpserver::Server* serving = s->impl_->server.get();
  // Captures the sink, not the server object, so the sink must live at least as long as the server
  // can report a failure.
  auto failed = [out = &progress::Or(s->options_.Out)](const base::Error& err) {
    out->Verbatim("tamso dev cockpit server stopped: " + err.text() + "\n");
  };
  if (auto started = serving->Start(s->impl_->handler, failed); !started.ok()) {
    return std::move(started).error();
  }
  // The context's end closes the server with a 2-second budget, without
  // waiting here for the requests in flight.
  s->impl_->unregisterContext =
      ctx.AfterFunc([serving] { serving->Shutdown(std::chrono::seconds(2)); });
  return s;
}

// Fills in the fixed address settings and ties the routes to the loop. The queue is captured as a
// raw pointer and the sink is stored by address, so both must outlive the returned server. If port
// 3232 is taken, for instance by the cockpit of another loop, the next 20 ports are tried.
base::Result<std::unique_ptr<devCockpitServer>> startDevCockpitForContext(
    const base::Context& ctx, const std::string& root, std::string_view contextName,
    std::string_view viewerURL, bool buildEnabled, base::Chan<bool>* rebuildQueue,
    std::function<void()> stop, progress::Sink& out) {
  devCockpitOptions o;
  o.Host = "127.0.0.1";
  o.Port = 3232;
  o.PortSearchSpan = 20;
  o.CWD = root;
  o.ContextName = std::string(contextName);
  o.ViewerURL = std::string(viewerURL);
  o.BuildEnabled = buildEnabled;
  // Only puts a signal on the queue; the rebuild itself is left to whoever receives from it, so
  // the HTTP handler returns at once.
  o.TriggerRebuild = [rebuildQueue] { return queueDevCockpitRebuild(rebuildQueue); };
  o.Stop = std::move(stop);
  o.Out = &out;
  return startDevCockpitServer(ctx, std::move(o));
}

}  // namespace tamso::devloop
