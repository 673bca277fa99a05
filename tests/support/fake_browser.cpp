/*
 * Stands in for the system browser with shell scripts in a directory to be put first on PATH. A
 * script appends tab-separated lines to a log file, which is the only link between the scripts and
 * this object. Opened and Fetches parse the whole log afresh on each call, so the waiting methods
 * simply repeat them until enough has arrived or time runs out.
 */
#include "support/fake_browser.h"

#include <cstdlib>
#include <sstream>
#include <thread>

namespace tamso::harness {

namespace {

using Clock = std::chrono::steady_clock;

std::string Script(const std::string& log, bool fetch) {
  std::string s =
      "#!/bin/sh\n"
      "log='" +
      log +
      "'\n"
      "url=\"$1\"\n"
      "printf 'open\\t%s\\n' \"$url\" >> \"$log\"\n";
  // Redirects to other hosts are sent to a proxy address on local port 9 instead of to the host
  // itself. The inner script is single-quoted, so the address and the log path reach it as $1 and
  // $2.
  if (fetch) {
    // Like a browser: come back at once and load the page in the background. The
    // loader is started in a session of its own before this script ends, so that the
    // end of the program's process group does not cut the load short.
    s += "case \"$url\" in\n"
         "  http://127.0.0.1:*|http://localhost:*) ;;\n"
         "  *) printf 'refused\\t%s\\n' \"$url\" >> \"$log\"; exit 0 ;;\n"
         "esac\n"
         "setsid sh -c '\n"
         "  (\n"
         "    result=$(curl -sS -L --max-redirs 10 --proto =http --proto-redir =http \\\n"
         "      --noproxy 127.0.0.1,localhost -x http://127.0.0.1:9 --max-time 30 \\\n"
         "      -o /dev/null -w \"%{http_code}\\t%{url_effective}\" \"$1\" 2>/dev/null)\n"
         "    printf \"fetch\\t%s\\t%s\\n\" \"$result\" \"$1\" >> \"$2\"\n"
         "  ) &\n"
         "' sh \"$url\" \"$log\" </dev/null >/dev/null 2>&1\n";
  }
  s += "exit 0\n";
  return s;
}

}  // namespace

FakeBrowser::FakeBrowser(bool fetch) : dir_("tamso-browser-") {
  bin_dir_ = dir_.Path("bin");
  log_ = dir_.Path("browser.log");
  // Created empty, so that the log can be read before anything was opened.
  dir_.Write("browser.log", "");
  for (const char* name : {"xdg-open", "x-www-browser", "www-browser"}) {
    dir_.Write(std::string("bin/") + name, Script(log_, fetch), 0755);
  }
}

std::vector<std::vector<std::string>> FakeBrowser::Lines() const {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(dir_.Read("browser.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      // Without a further tab, the rest of the line is the last field. Empty fields are kept, so
      // the positions of later ones hold.
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(std::move(fields));
  }
  return out;
}

std::string FakeBrowser::PathValue() const {
  const char* path = std::getenv("PATH");
  return bin_dir_ + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::string> FakeBrowser::Opened() const {
  std::vector<std::string> urls;
  for (const auto& f : Lines()) {
    if (f.size() >= 2 && f[0] == "open") urls.push_back(f[1]);
  }
  return urls;
}

std::optional<std::string> FakeBrowser::WaitForOpened(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    auto urls = Opened();
    if (!urls.empty()) return urls.front();
    // Checked after reading, so even a zero timeout looks at the log once.
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<FakeBrowser::Fetch> FakeBrowser::Fetches() const {
  std::vector<Fetch> out;
  for (const auto& f : Lines()) {
    // curl's own output holds a tab, so a fetch line has four fields: the word, the status, the
    // final address and the one asked for. A refused address counts as a fetch with status 0.
    if (f.size() >= 4 && f[0] == "fetch") {
      out.push_back({std::atoi(f[1].c_str()), f[2], f[3]});
    } else if (f.size() >= 2 && f[0] == "refused") {
      out.push_back({0, "", f[1]});
    }
  }
  return out;
}

bool FakeBrowser::WaitForFetches(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (Fetches().size() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tamso::harness
