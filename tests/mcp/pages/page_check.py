#!/usr/bin/env python3
"""The two MCP-app pages of `tamso mcp serve`, run in headless Chromium.

Each page is read from the real server (resources/read), embedded in an
iframe of a host page served on 127.0.0.1, and driven the way an MCP host
drives it: the handshake, tool results, a click on its button and the answer
to its open-link request. The host page records what the app page posted and
showed, and Chromium's --dump-dom hands that record back.

  page_check.py            TAMSO_BINARY names the program
"""
import html
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

TAMSO = os.environ.get("TAMSO_BINARY")
if TAMSO:
    TAMSO = os.path.abspath(TAMSO)


def read_pages(scratch):
    home = os.path.join(scratch, "home")
    work = os.path.join(scratch, "work")
    os.makedirs(home)
    os.makedirs(work)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TAMSO_")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TAMSO_TELEMETRY="0")
    lines = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "page-check", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "resources/read",
         "params": {"uri": "ui://tamso/screenshot.html"}},
        {"jsonrpc": "2.0", "id": 3, "method": "resources/read",
         "params": {"uri": "ui://tamso/authorize.html"}},
    ]
    proc = subprocess.Popen([TAMSO, "mcp", "serve", "--profile", "dev"], cwd=work, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pages = {}
    for line in lines:
        proc.stdin.write((json.dumps(line) + "\n").encode())
        proc.stdin.flush()
        if "id" not in line:
            continue
        answer = json.loads(proc.stdout.readline())
        if line["id"] >= 2:
            content = answer["result"]["contents"][0]
            pages[content["uri"]] = content["text"]
    proc.stdin.close()
    proc.wait(timeout=60)
    return pages["ui://tamso/screenshot.html"], pages["ui://tamso/authorize.html"]


# The host: embeds the app page, answers its handshake, then runs the steps.
# Each step posts a message (from the host, or from a sibling frame that is
# not the app's parent), optionally clicks an element of the app page, and
# answers an open-link request with a result or an error. After each step
# the record gets what the app page shows.
HOST_PAGE = """<!DOCTYPE html><html><body>
<iframe id="app"></iframe>
<pre id="result"></pre>
<script>
var PAGE = %(page)s;
var STEPS = %(steps)s;
var record = {posted: [], steps: []};
var app = document.getElementById("app");
var pendingOpen = null;
// Resolves once target has handled every message posted to it so far: a
// mark posted behind them reaches it last.
var marks = 0;
function behind(target) {
  var mark = "mark-" + (++marks);
  return new Promise(function (resolve) {
    function seen(event) {
      if (event.data !== mark) return;
      target.removeEventListener("message", seen);
      resolve();
    }
    target.addEventListener("message", seen);
    target.postMessage(mark, "*");
  });
}
// Once the app page has handled what this page posted, and this page what
// the app page posted meanwhile. The pages answer messages synchronously, so
// what they show is then settled.
async function settle() {
  await behind(app.contentWindow);
  await behind(window);
}
// Settles until what() holds, each round a message exchange; a handshake
// takes a few rounds.
async function until(what, name) {
  for (var round = 0; !what(); round++) {
    if (round === 100) throw new Error("no " + name);
    await settle();
  }
}
function shown(id) {
  var el = app.contentDocument.getElementById(id);
  if (!el) return null;
  return {hidden: el.hidden, text: el.textContent, value: el.value === undefined ? null : el.value};
}
window.addEventListener("message", function (event) {
  if (event.source !== app.contentWindow) return;
  var m = event.data;
  record.posted.push(m);
  if (m.method === "ui/initialize") {
    app.contentWindow.postMessage({jsonrpc: "2.0", id: m.id, result: {}}, "*");
  } else if (m.method === "ui/open-link") {
    pendingOpen = m;
  }
});
async function run() {
  app.srcdoc = PAGE;
  await new Promise(function (r) { app.onload = r; });
  await until(function () {
    return record.posted.some(function (m) { return m.method === "ui/notifications/initialized"; });
  }, "ui/notifications/initialized");
  for (var i = 0; i < STEPS.length; i++) {
    var step = STEPS[i];
    if (step.send) {
      if (step.from_sibling) {
        var sib = document.createElement("iframe");
        sib.srcdoc = "<script>parent.frames[0].postMessage(" + JSON.stringify(step.send) +
                     ", '*');<\\/script>";
        // Its script has posted once it has loaded.
        await new Promise(function (r) {
          sib.onload = r;
          document.body.appendChild(sib);
        });
      } else {
        app.contentWindow.postMessage(step.send, "*");
      }
    }
    await settle();
    if (step.click) app.contentDocument.getElementById(step.click).click();
    await settle();
    if (step.answer_open && pendingOpen) {
      var reply = {jsonrpc: "2.0", id: pendingOpen.id};
      if (step.answer_open === "error") reply.error = {code: -1, message: "no"};
      else reply.result = {};
      app.contentWindow.postMessage(reply, "*");
      pendingOpen = null;
      await settle();
    }
    var seen = {};
    step.look.forEach(function (id) { seen[id] = shown(id); });
    record.steps.push(seen);
  }
  document.getElementById("result").textContent = JSON.stringify(record);
}
run().catch(function (e) { document.getElementById("result").textContent = "ERROR " + e; });
</script></body></html>
"""


def tool_result(structured):
    return {"jsonrpc": "2.0", "method": "ui/notifications/tool-result",
            "params": {"content": [{"type": "text", "text": json.dumps(structured)}],
                       "structuredContent": structured}}


def find_chromium():
    for name in (os.environ.get("TAMSO_CHROMIUM"), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def run_host(chromium, scratch, page, steps, name):
    root = os.path.join(scratch, "www")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, name + ".html"), "w") as f:
        f.write(HOST_PAGE % {"page": json.dumps(page).replace("</", "<\\/"),
                             "steps": json.dumps(steps)})

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + os.path.join(scratch, "profile-" + name),
                "--virtual-time-budget=30000", "--dump-dom",
                "http://127.0.0.1:%d/%s.html" % (server.server_address[1], name)]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        out = subprocess.run(args, capture_output=True, text=True, timeout=240).stdout
    finally:
        server.shutdown()
    start = out.find('<pre id="result">')
    end = out.find("</pre>", start)
    if start < 0 or end < 0:
        raise AssertionError(name + ": no record in the dumped page:\n" + out[-2000:])
    text = out[start + len('<pre id="result">'):end]
    text = html.unescape(text)
    if text.startswith("ERROR"):
        raise AssertionError(name + ": " + text)
    return json.loads(text)


failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def check_handshake(record, app_name, modes):
    first = record["posted"][0]
    expect(first.get("method") == "ui/initialize", app_name + ": first message is ui/initialize")
    params = first.get("params", {})
    expect(params.get("appInfo", {}).get("name") == app_name, app_name + ": appInfo name")
    expect(params.get("appCapabilities", {}).get("availableDisplayModes") == modes,
           app_name + ": display modes")
    expect(record["posted"][1].get("method") == "ui/notifications/initialized",
           app_name + ": initialized after the host's answer")


def opened(record):
    return [m["params"]["url"] for m in record["posted"] if m.get("method") == "ui/open-link"]


def main():
    if not TAMSO:
        print("page_check: set TAMSO_BINARY", file=sys.stderr)
        return 2
    chromium = find_chromium()
    if not chromium:
        print("page_check: chromium not found on PATH", file=sys.stderr)
        return 2
    scratch = tempfile.mkdtemp(prefix="mcp-page-check-")
    try:
        screenshot, authorize = read_pages(scratch)
        look = ["actions", "link", "note", "status-title"]
        steps = [
            # A sibling frame is not the host: its message is ignored.
            {"send": tool_result({"viewer_url": "https://sibling.example/viewer"}),
             "from_sibling": True, "look": look},
            # Links other than https, or http to this machine, are not offered.
            {"send": tool_result({"viewer_url": "javascript:alert(1)"}), "look": look},
            {"send": tool_result({"viewer_url": "http://example.com/viewer"}), "look": look},
            {"send": tool_result({"outcome": {"viewer_url": "http://localhost:8123/v"}}),
             "look": look},
            {"send": tool_result({"result": {"viewer_url": "https://app.example/live?s=1"}}),
             "click": "open", "answer_open": "result", "look": look},
            {"click": "open", "answer_open": "error", "look": look},
        ]
        rec = run_host(chromium, scratch, screenshot, steps, "screenshot")
        check_handshake(rec, "tamso-screenshot", ["inline", "fullscreen"])
        s = rec["steps"]
        expect(s[0]["actions"]["hidden"], "screenshot: a sibling's tool result is ignored")
        expect(s[0]["status-title"]["text"] == "Preparing screenshot",
               "screenshot: nothing rendered from a sibling")
        expect(s[1]["actions"]["hidden"], "screenshot: a javascript: link is refused")
        expect(s[2]["actions"]["hidden"], "screenshot: plain http to another host is refused")
        expect(not s[3]["actions"]["hidden"] and s[3]["link"]["value"] == "http://localhost:8123/v",
               "screenshot: http to localhost is offered")
        expect(s[4]["link"]["value"] == "https://app.example/live?s=1",
               "screenshot: the result's viewer link is offered")
        expect(s[4]["note"]["text"] == "Live device opened.", "screenshot: the open answer")
        expect(s[5]["note"]["text"] == "Cursor could not open the link. Copy the URL instead.",
               "screenshot: the open error")
        expect(opened(rec) == ["https://app.example/live?s=1"] * 2,
               "screenshot: open-link asks for the offered link, once a click")

        look = ["authorize", "link", "code", "note", "title", "detail"]
        steps = [
            {"send": tool_result({"outcome": {"authorization_url": "https://sibling.example/a"}}),
             "from_sibling": True, "look": look},
            {"send": tool_result({"outcome": {"authorization_url": "file:///etc/passwd",
                                              "reason": "Sign in first."}}), "look": look},
            {"send": tool_result({"outcome": {"authorization_url": "https://auth.example/device",
                                              "authorization_code": "WXYZ-1234"}}),
             "click": "authorize", "answer_open": "error", "look": look},
            {"click": "authorize", "answer_open": "result", "look": look},
        ]
        rec = run_host(chromium, scratch, authorize, steps, "authorize")
        check_handshake(rec, "tamso-authorize", ["inline"])
        s = rec["steps"]
        expect(s[0]["authorize"]["hidden"], "authorize: a sibling's tool result is ignored")
        expect(s[1]["authorize"]["hidden"] and s[1]["title"]["text"] == "Tamso authorization needed",
               "authorize: a file: link is refused")
        expect(s[1]["detail"]["text"] == "Sign in first.", "authorize: the reason is shown")
        expect(not s[2]["authorize"]["hidden"] and s[2]["code"]["text"] == "WXYZ-1234",
               "authorize: the link and code are offered")
        expect(s[2]["note"]["text"] == "Could not open the page. Copy the URL below instead.",
               "authorize: the open error")
        expect(s[3]["note"]["text"] == "Approve in your browser, then run the tool again.",
               "authorize: the open answer")
        expect(opened(rec) == ["https://auth.example/device"] * 2, "authorize: open-link")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("page_check: %d checks failed" % len(failures))
        return 1
    print("page_check: both pages behave")
    return 0


if __name__ == "__main__":
    sys.exit(main())
