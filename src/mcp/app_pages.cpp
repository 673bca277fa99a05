// The two MCP-app pages: the screenshot viewer and the authorization page.
// Both talk only to the host window that embeds them.
#include "mcp/app_pages.h"

#include "base/json/value.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"

namespace tamso::mcp {

namespace {

// Used both when a page is registered and when its contents are returned, so the two descriptions
// of a resource agree. The profile parameter belongs to the value: plain text/html would describe
// an ordinary web page, not one meant for an MCP host to embed.
constexpr char kAppMimeType[] = "text/html;profile=mcp-app";

// Shared by both pages: the payload of a tool result and the link rule.
#define TAMSO_PAGE_COMMON_SCRIPT \
  R"JS(
function payloadOf(result) {
  if (!result || typeof result !== "object") return null;
  var structured = result.structuredContent;
  if (structured && typeof structured === "object" && !Array.isArray(structured)) return structured;
  var content = Array.isArray(result.content) ? result.content : [];
  for (var i = 0; i < content.length; i++) {
    var item = content[i];
    if (item && item.type === "text") {
      try {
        var parsed = JSON.parse(item.text);
        return parsed && typeof parsed === "object" ? parsed : null;
      } catch (e) {
        return null;
      }
    }
  }
  return null;
}
function acceptedLink(value) {
  if (typeof value !== "string" || value === "") return "";
  var url;
  try {
    url = new URL(value);
  } catch (e) {
    return "";
  }
  if (url.protocol === "https:") return url.href;
  if (url.protocol === "http:") {
    var host = url.hostname;
    if (host === "localhost" || host === "127.0.0.1" || host === "[::1]" || host === "::1") {
      return url.href;
    }
  }
  return "";
}
function post(message) {
  window.parent.postMessage(message, "*");
}
// Asks the host to open url; the answer comes back as onOpened(ok).
function requestOpenLink(url) {
  post({ jsonrpc: "2.0", id: 2, method: "ui/open-link", params: { url: url } });
}
// Takes messages from the embedding window only: completes the handshake,
// reports the open-link answer and hands each tool result to onToolResult.
function listenToHost(onOpened, onToolResult) {
  window.addEventListener("message", function (event) {
    if (event.source !== window.parent) return;
    var message = event.data;
    if (!message || typeof message !== "object" || message.jsonrpc !== "2.0") return;
    if (message.id === 1 && "result" in message) {
      post({ jsonrpc: "2.0", method: "ui/notifications/initialized" });
    } else if (message.id === 2 && ("result" in message || "error" in message)) {
      onOpened(!message.error);
    } else if (message.method === "ui/notifications/tool-result") {
      onToolResult(message.params);
    }
  });
}
function initializeWithHost(name, displayModes) {
  post({
    jsonrpc: "2.0",
    id: 1,
    method: "ui/initialize",
    params: {
      protocolVersion: "2026-01-26",
      appInfo: { name: name, version: "1.0.0" },
      appCapabilities: { availableDisplayModes: displayModes }
    }
  });
}
)JS"

// Shared by both pages: the head up to the page's own styles, with the colours
// of the light and the dark scheme (the page's own before the shared ones) and
// the body's font.
#define TAMSO_PAGE_HEAD(title, light_colours, dark_colours) \
  R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML" title R"HTML(</title>
<style>
:root {
  color-scheme: light dark;
  --accent: #6553c6;
)HTML" light_colours R"HTML(  --card: #ffffff;
  --text: #1d1b24;
  --muted: #5f5b6b;
  --border: rgba(0, 0, 0, 0.08);
}
@media (prefers-color-scheme: dark) {
  :root {
    --accent: #c0b5ff;
)HTML" dark_colours R"HTML(    --card: #1f1d26;
    --text: #f2f0f7;
    --muted: #b1adbf;
    --border: rgba(255, 255, 255, 0.1);
  }
}
html, body { margin: 0; background: transparent; }
body {
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
  color: var(--text);
}
)HTML"

// Shared by both pages: the styles of the button, the link's field, the note
// and what is hidden.
#define TAMSO_PAGE_CONTROL_STYLES \
  R"HTML(button {
  background: var(--accent); color: #ffffff; border: 0; border-radius: 10px;
  padding: 10px 14px; font: inherit; font-weight: 600; cursor: pointer;
}
@media (prefers-color-scheme: dark) { button { color: #1d1b24; } }
button:disabled { opacity: 0.6; cursor: default; }
input {
  font: inherit; font-size: 13px; padding: 8px 10px; border-radius: 8px;
  border: 1px solid var(--border); background: transparent; color: var(--text);
}
.note { margin: 0; font-size: 13px; color: var(--muted); min-height: 1em; }
[hidden] { display: none !important; }
)HTML"

constexpr char kScreenshotPage[] =
    TAMSO_PAGE_HEAD("Tamso Device Screenshot", "  --warn: #b4671e;\n", "    --warn: #efa65e;\n")
        R"HTML(.card {
  max-width: 460px;
  margin: 12px auto;
  background: var(--card);
  border: 1px solid var(--border);
  border-radius: 14px;
  box-shadow: 0 6px 24px rgba(0, 0, 0, 0.12);
  overflow: hidden;
}
.status { display: flex; gap: 12px; align-items: center; padding: 18px; }
.spinner {
  width: 22px; height: 22px; flex: none;
  border: 3px solid var(--border); border-top-color: var(--accent);
  border-radius: 50%;
  animation: spin 0.9s linear infinite;
  display: flex; align-items: center; justify-content: center;
  font-weight: 700; font-size: 14px;
}
.status.warning .spinner {
  animation: none; border-color: var(--warn); color: var(--warn);
}
@keyframes spin { to { transform: rotate(360deg); } }
@media (prefers-reduced-motion: reduce) { .spinner { animation: none; } }
.title { font-weight: 600; margin: 0 0 2px; }
.detail { margin: 0; color: var(--muted); font-size: 14px; }
img { display: block; width: 100%; height: auto; }
.actions { padding: 14px 18px 18px; display: flex; flex-direction: column; gap: 8px; }
)HTML" TAMSO_PAGE_CONTROL_STYLES R"HTML(@media (max-width: 360px) {
  .card { margin: 4px; border-radius: 10px; }
  .status, .actions { padding: 12px; }
}
</style>
</head>
<body>
<main class="card" role="region" aria-label="Tamso device screenshot viewer">
  <div id="status" class="status" aria-live="polite">
    <div id="spinner" class="spinner" aria-hidden="true"></div>
    <div>
      <p id="status-title" class="title">Preparing screenshot</p>
      <p id="status-detail" class="detail">Waiting for the device image…</p>
    </div>
  </div>
  <img id="shot" alt="Tamso device screenshot" hidden>
  <div id="actions" class="actions" hidden>
    <button id="open" type="button">Open live device</button>
    <input id="link" type="text" readonly aria-label="Tamso live device URL">
    <p id="note" class="note" aria-live="polite"></p>
  </div>
</main>
<script>
)HTML" TAMSO_PAGE_COMMON_SCRIPT R"HTML(
var viewerLink = "";
var statusBox = document.getElementById("status");
var spinner = document.getElementById("spinner");
var statusTitle = document.getElementById("status-title");
var statusDetail = document.getElementById("status-detail");
var shot = document.getElementById("shot");
var actions = document.getElementById("actions");
var openButton = document.getElementById("open");
var linkField = document.getElementById("link");
var note = document.getElementById("note");

function showStatus(title, detail, warning) {
  statusTitle.textContent = title;
  statusDetail.textContent = detail;
  statusBox.classList.toggle("warning", !!warning);
  spinner.textContent = warning ? "!" : "";
  statusBox.hidden = false;
}

shot.addEventListener("load", function () {
  statusBox.hidden = true;
  shot.hidden = false;
});
shot.addEventListener("error", function () {
  shot.hidden = true;
  showStatus("Screenshot unavailable", "The returned image could not be displayed.", true);
});

function viewerOf(payload) {
  if (!payload) return "";
  var candidates = [
    payload.outcome && payload.outcome.viewer_url,
    payload.result && payload.result.viewer_url,
    payload.viewer_url
  ];
  for (var i = 0; i < candidates.length; i++) {
    if (typeof candidates[i] === "string" && candidates[i] !== "") return candidates[i];
  }
  return "";
}

function render(result) {
  var payload = payloadOf(result);
  viewerLink = acceptedLink(viewerOf(payload));
  if (viewerLink) {
    linkField.value = viewerLink;
    actions.hidden = false;
  }
  var content = result && Array.isArray(result.content) ? result.content : [];
  var image = null;
  for (var i = 0; i < content.length; i++) {
    if (content[i] && content[i].type === "image") {
      image = content[i];
      break;
    }
  }
  if (image && image.data) {
    shot.src = "data:" + (image.mimeType || "image/png") + ";base64," + image.data;
    return;
  }
  shot.hidden = true;
  if (viewerLink) {
    showStatus("Live device ready",
               "Open the viewer to watch the session. A screenshot will appear after the app is installed.",
               false);
    spinner.textContent = "";
  } else {
    showStatus("Screenshot unavailable", "The tool completed without returning an image.", true);
  }
}

openButton.addEventListener("click", function () {
  if (!viewerLink) return;
  openButton.disabled = true;
  note.textContent = "Asking Cursor to open the live device…";
  requestOpenLink(viewerLink);
});

listenToHost(function (ok) {
  openButton.disabled = false;
  note.textContent = ok ? "Live device opened." : "Cursor could not open the link. Copy the URL instead.";
}, render);

initializeWithHost("tamso-screenshot", ["inline", "fullscreen"]);
</script>
</body>
</html>
)HTML";

// One array joined at compile time from adjacent literals, which is why the shared parts are
// macros: a named constant could not be spliced in between. The order matters: the head macro
// leaves the style element open for the page's own rules, and the script macro must land inside
// the script element. The empty colour arguments mean that this page adds no variables, whereas
// the screenshot page passes --warn for each scheme. Each argument has to be a string literal; the
// dark one is pasted inside the media query, so it overrides the light value there.
constexpr char kAuthorizePage[] = TAMSO_PAGE_HEAD("Authorize Tamso", "", "") R"HTML(.card {
  max-width: 460px; margin: 12px auto; padding: 18px;
  background: var(--card); border: 1px solid var(--border);
  border-radius: 14px; box-shadow: 0 6px 24px rgba(0, 0, 0, 0.12);
  display: flex; flex-direction: column; gap: 10px;
}
h1 { font-size: 17px; margin: 0; }
.detail { margin: 0; color: var(--muted); font-size: 14px; }
.code {
  font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
  font-size: 26px; letter-spacing: 0.3em; text-align: center;
  padding: 10px; border: 1px dashed var(--border); border-radius: 10px;
}
)HTML" TAMSO_PAGE_CONTROL_STYLES R"HTML(</style>
</head>
<body>
<main class="card" role="region" aria-label="Authorize Tamso">
  <h1 id="title">Authorize Tamso</h1>
  <p id="detail" class="detail" aria-live="polite">Approve this CLI in your browser to continue.</p>
  <div id="code" class="code" hidden></div>
  <button id="authorize" type="button" hidden>Authorize with Tamso</button>
  <input id="link" type="text" readonly aria-label="Tamso authorization URL" hidden>
  <p id="note" class="note" aria-live="polite"></p>
</main>
<script>
)HTML" TAMSO_PAGE_COMMON_SCRIPT R"HTML(
var authorizationLink = "";
var title = document.getElementById("title");
var detail = document.getElementById("detail");
var codeBox = document.getElementById("code");
var button = document.getElementById("authorize");
var linkField = document.getElementById("link");
var note = document.getElementById("note");

function render(result) {
  var payload = payloadOf(result);
  var outcome = {};
  if (payload) {
    outcome = payload.outcome && typeof payload.outcome === "object" ? payload.outcome : payload;
  }
  authorizationLink = acceptedLink(outcome.authorization_url);
  var userCode = typeof outcome.authorization_code === "string" ? outcome.authorization_code : "";
  if (typeof outcome.reason === "string" && outcome.reason !== "") {
    detail.textContent = outcome.reason;
  }
  if (userCode) {
    codeBox.textContent = userCode;
    codeBox.hidden = false;
  }
  if (!authorizationLink) {
    title.textContent = "Tamso authorization needed";
    return;
  }
  button.hidden = false;
  linkField.value = authorizationLink;
  linkField.hidden = false;
  detail.textContent = userCode
      ? "Approve this CLI in your browser, confirming the code below."
      : "Approve this CLI in your browser to continue.";
}

button.addEventListener("click", function () {
  if (!authorizationLink) return;
  button.disabled = true;
  note.textContent = "Asking your editor to open the approval page…";
  requestOpenLink(authorizationLink);
});

listenToHost(function (ok) {
  button.disabled = false;
  note.textContent = ok ? "Approve in your browser, then run the tool again."
                        : "Could not open the page. Copy the URL below instead.";
}, render);

initializeWithHost("tamso-authorize", ["inline"]);
</script>
</body>
</html>
)HTML";

#undef TAMSO_PAGE_COMMON_SCRIPT
#undef TAMSO_PAGE_HEAD
#undef TAMSO_PAGE_CONTROL_STYLES

}  // namespace

// In this page, render takes the first image item and shows its data as a data: URL, assuming
// image/png when no type is given. The status box stays until the load event swaps it for the
// picture, or the error event puts up a warning. Without image data, an accepted viewer link gives
// "Live device ready" and no link gives a warning. The link is the first non-empty string among
// outcome.viewer_url, result.viewer_url and viewer_url; it is filtered only after being chosen, so
// a rejected candidate is not replaced by a later one.
std::string_view screenshotAppPage() {
  return kScreenshotPage;
}
// In this page, render reads its fields from payload.outcome if that is an object, otherwise from
// the payload itself. The link must be https, or http on a loopback host: http with localhost
// passes, while http with another host becomes an empty string and leaves the button hidden, so
// that the user sees just the title, the detail text and any code. An accepted link replaces the
// detail text, reason included, with an instruction worded by whether a code came along. A click
// disables the button until the host answers the open-link request.
std::string_view authorizeAppPage() {
  return kAuthorizePage;
}

// Gives a list of one entry: the outer braces make the vector, the inner ones the entry, in the
// order URI, MIME type, text. It reads no server state, so each call gives the same page. What the
// page displays arrives later, in the host's tool-result messages, and is not part of this HTML.
std::vector<protocol::ResourceContents> Server::handleScreenshotAppResource() const {
  return {{kScreenshotPageURI, kAppMimeType, kScreenshotPage}};
}

// The authorization link and the code are not in this text: the page's script fills them in from
// the tool result. The contents therefore hold nothing specific to one user or one attempt.
std::vector<protocol::ResourceContents> Server::handleAuthAppResource() const {
  return {{kAuthorizePageURI, kAppMimeType, kAuthorizePage}};
}

// Needs mcpServer_ to be set, since it is dereferenced at once. Registration hands over a
// description and a callback; the page's contents are put together when the callback runs, not
// here.
void Server::registerScreenshotAppResource() {
  // The URI and MIME type must match those that handleScreenshotAppResource puts in its entry, or
  // a reader would get something other than what was announced. The lambda holds a bare this, so
  // the Server must stay alive and at the same address for as long as the callback can be called.
  mcpServer_->AddResource(
      {kScreenshotPageURI, "Tamso screenshot viewer", "Tamso Device Screenshot",
       "Renders native screenshot content returned by Tamso visual tools.", kAppMimeType},
      [this](const base::Context&,
             const std::string&) -> base::Result<std::vector<protocol::ResourceContents>> {
        // The context and the string argument are left unnamed because a fixed page needs neither.
        // The handler returns a plain vector, which the declared return type turns into a
        // successful Result; this callback has no error path of its own.
        return handleScreenshotAppResource();
      });
}

// Shares only mcpServer_ and the MIME type with the screenshot registration and relies on nothing
// that one sets up, so either page can be registered without the other. The same need for a set
// mcpServer_ applies.
void Server::registerAuthAppResource() {
  // Here the matching entry is the one in handleAuthAppResource: a changed URI constant or MIME
  // type has to be changed on both sides. The captured this puts the same demand on the Server's
  // lifetime.
  mcpServer_->AddResource(
      {kAuthorizePageURI, "Tamso authorization", "Authorize Tamso",
       "Lets the user approve this CLI in a browser when it has no credential.", kAppMimeType},
      [this](const base::Context&,
             const std::string&) -> base::Result<std::vector<protocol::ResourceContents>> {
        // Builds a new list on each call through a const handler that touches no member, so
        // repeated calls share no changing state of the Server.
        return handleAuthAppResource();
      });
}

}  // namespace tamso::mcp
