/*
 * Installs a Python script named npx in a temporary directory and exchanges files with it. A
 * process started with PathValue() as its PATH runs the script, which reads the mode file SetMode
 * wrote and appends a line to runs.jsonl for Runs to parse. Crash is the one call that reaches a
 * running server, over HTTP. Nothing here starts or waits for the process.
 */
#include "support/fake_npx.h"

#include <httplib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tamso::harness {
namespace {

// The text starts right after the parenthesis because #! must be the file's first two bytes. The
// script takes the parent of its own directory as the state directory, so it must sit one level
// below mode and runs.jsonl. It records the run before handling an exit mode, so an "exit3" start
// still shows up in Runs. The server socket is bound before the ready line is printed, so a client
// that waits for the line can connect at once. Arguments "--no expo start --port 8090" give tool
// expo and port 8090; without --port it is 8081.
constexpr const char* kScript = R"PY(#!/usr/bin/env python3
import base64, hashlib, json, os, signal, subprocess, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

here = os.path.dirname(os.path.abspath(__file__))
state = os.path.dirname(here)
args = sys.argv[1:]
with open(os.path.join(state, "runs.jsonl"), "a") as f:
    f.write(json.dumps({"pid": os.getpid(), "args": args,
                        "env": ["%s=%s" % kv for kv in os.environ.items()]}) + "\n")
try:
    modes = open(os.path.join(state, "mode")).read().split()
except OSError:
    modes = []
rest = [a for a in args if a not in ("--no", "--")]
tool = rest[0] if rest else ""
port = int(rest[rest.index("--port") + 1]) if "--port" in rest else 8081
for m in modes:
    if m.startswith("exit"):
        sys.exit(int(m[4:]))
if "ignore-term" in modes:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if "grandchild" in modes:
    subprocess.Popen(["sleep", "300"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
base = os.environ.get("EXPO_PACKAGER_PROXY_URL", "http://127.0.0.1:%d" % port).rstrip("/")
started = time.time()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def send(self, status, body, ctype="text/plain"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
    def do_HEAD(self):
        self.do_GET()
    def do_GET(self):
        path = self.path.split("?")[0]
        if "slow-status" in modes and time.time() - started < 1.5:
            time.sleep(3)
        if path == "/__exit":
            self.send(200, "bye")
            code = int(self.path.split("code=")[1]) if "code=" in self.path else 1
            threading.Thread(target=lambda: (time.sleep(0.1), os._exit(code))).start()
        elif path == "/status":
            if "no-status" in modes:
                self.send(503, "starting")
            else:
                self.send(200, "packager-status:running")
        elif path == "/hot":
            self.send_response(101, "Switching Protocols")
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            key = self.headers.get("Sec-WebSocket-Key")
            if key:
                digest = hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
                self.send_header("Sec-WebSocket-Accept", base64.b64encode(digest.digest()).decode())
            self.end_headers()
            self.close_connection = True
        elif path == "/index.bundle":
            self.send(200, "var __BUNDLE__ = 1;\n" * 100, "application/javascript")
        elif path == "/":
            platform = self.headers.get("expo-platform", "ios")
            manifest = {"launchAsset": {"url": base + "/index.bundle?platform=" + platform},
                        "extra": {"expoClient": {"hostUri": base.split("://")[-1]}}}
            self.send(200, json.dumps(manifest), "application/json")
        else:
            self.send(404, "not found")

server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print("Starting project at " + os.getcwd(), flush=True)
if "fatal" in modes:
    print("Error: FATAL failure while loading the bundler config", file=sys.stderr, flush=True)
if "silent" not in modes:
    line = "Logs for your project will appear below." if tool == "expo" else \
           "Metro waiting on http://localhost:%d" % port
    print(line.lower() if "lower" in modes else line, flush=True)
print("iOS Bundled 120ms index.js (1 module)", flush=True)
if "fatal-later" in modes:
    time.sleep(0.1)
    print("Error: FATAL failure while loading the bundler config", file=sys.stderr, flush=True)
while True:
    time.sleep(1)
)PY";

// Replaces an existing file and creates missing parent directories. The stream is a temporary, so
// the text is flushed and the file closed before chmod runs; chmod also sets the mode regardless
// of the umask.
void WriteFile(const std::string& path, const std::string& text, int mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

}  // namespace

// bin_dir_ is built from dir_, so dir_ must stay declared before it in the class. The execute bits
// are needed for a PATH lookup to run the file.
FakeNpx::FakeNpx() : dir_("tamso-npx-"), bin_dir_(dir_.Path("bin")) {
  WriteFile(bin_dir_ + "/npx", kScript, 0755);
}

// The existing PATH stays behind bin_dir_ because the script's first line looks up python3 through
// it.
std::string FakeNpx::PathValue() const {
  const char* path = std::getenv("PATH");
  return bin_dir_ + ":" + (path ? path : "/usr/bin:/bin");
}

// Replaces all earlier modes, and an empty list restores the default behaviour. The script reads
// the file once as it starts, so a server already running keeps its old modes.
void FakeNpx::SetMode(const std::vector<std::string>& modes) const {
  std::string text;
  for (const auto& m : modes)
    text += m + "\n";
  WriteFile(dir_.Path("mode"), text, 0644);
}

std::vector<FakeNpx::RunRecord> FakeNpx::Runs() const {
  std::vector<RunRecord> runs;
  std::istringstream in(dir_.Read("runs.jsonl"));
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, parse returns a discarded value for bad text, so a line still
    // being written is skipped instead of throwing.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    runs.push_back({j.value("pid", 0), j.value("args", std::vector<std::string>{}),
                    j.value("env", std::vector<std::string>{})});
  }
  return runs;
}

// The server replies first and exits about 0.1 s later, so true means the request was accepted,
// not that the process is gone. If nothing listens on port, res is empty and the result is false.
bool FakeNpx::Crash(int port, int status) const {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(2);
  auto res = cli.Get("/__exit?code=" + std::to_string(status));
  return res && res->status == 200;
}

// The tools are stubs that exit 0 at once. The npx script neither looks for them nor runs them, so
// they matter only to code that checks the project directory itself.
void FakeNpx::InstallTools(const std::string& project_dir, const std::vector<std::string>& tools) {
  for (const auto& tool : tools) {
    WriteFile(project_dir + "/node_modules/.bin/" + tool, "#!/bin/sh\nexit 0\n", 0755);
  }
}

}  // namespace tamso::harness
