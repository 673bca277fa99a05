/*
 * Runs curl as a child process and gathers its exit code, status, headers and body into one
 * result, with headers and body passing through files in a temporary directory.
 */
#include "support/curl.h"

#include <strings.h>

#include <sstream>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

std::string CurlResult::Header(std::string_view name) const {
  // The last header block belongs to the last answer (after redirects or 100 Continue).
  size_t start = headers.rfind("HTTP/");
  std::istringstream in(headers.substr(start == std::string::npos ? 0 : start));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    // A colon at exactly the name's length rules out longer header names that merely begin the
    // same.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

CurlResult Curl(const std::vector<std::string>& args, std::optional<std::string> stdin_data) {
  TempDir dir("tamso-curl-");
  RunOptions opts;
  opts.args = {"-sS",
               "--noproxy",
               "127.0.0.1,localhost",
               "--max-time",
               "60",
               "-D",
               dir.Path("headers"),
               "-o",
               dir.Path("body"),
               "-w",
               "%{http_code}"};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.stdin_data = std::move(stdin_data);
  // Longer than curl's own 60 seconds, so that curl normally ends first and reports the timeout
  // itself.
  opts.timeout = std::chrono::seconds(90);
  RunResult run = RunProgram("curl", opts);
  CurlResult r;
  r.exit_code = run.exit_code;
  // The body goes to a file, so standard output holds just the code from -w; 000, for no answer,
  // becomes 0.
  r.status = std::atoi(run.out.c_str());
  r.headers = dir.Read("headers");
  r.body = dir.Read("body");
  r.err = run.err;
  return r;
}

}  // namespace tamso::harness
