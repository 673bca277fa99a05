// curl as a child process, for requests to the stand-ins from tests (never proxied).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamso::harness {

struct CurlResult {
  int exit_code = -1;   // curl's own: 0 fine, 18 body cut short, 52 empty reply, ...
  int status = 0;       // HTTP status of the last answer (0 without one)
  std::string headers;  // raw header block(s)
  std::string body;
  std::string err;  // curl's error text
  // The value of a header of the last answer, "" when absent (name without case).
  std::string Header(std::string_view name) const;
};

// Runs `curl -sS <args>` with output and headers captured; args usually end with a URL.
CurlResult Curl(const std::vector<std::string>& args,
                std::optional<std::string> stdin_data = std::nullopt);

}  // namespace tamso::harness
