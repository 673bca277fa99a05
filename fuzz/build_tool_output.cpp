// Feeds arbitrary bytes to the readers of build tool output: the line
// splitter (whole and in chunks), the output filter, the tool-error matcher,
// the compiler-diagnostic extractors, the scheme list of xcodebuild and the
// cleaning of Git's branch name and remote address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "build/build_errors.h"
#include "build/line_scanner.h"
#include "build/metadata.h"
#include "build/runner.h"
#include "build/tool_errors.h"
#include "build/xcode.h"

namespace {

using namespace tamso::build;

// Aborts because libFuzzer reports a crash and saves the input that caused it; a plain return
// would count as a pass.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "build_tool_output: %s\n", what);
  std::abort();
}

// Splits text by feeding it in pieces of chunk bytes. chunk must be above zero, or the loop would
// never advance.
std::vector<std::string> Lines(std::string_view text, size_t chunk) {
  std::vector<std::string> lines;
  auto emit = [&lines](std::string_view l) { lines.emplace_back(l); };
  lineScanner s;
  for (size_t i = 0; i < text.size(); i += chunk)
    s.Feed(text.substr(i, chunk), emit);
  s.Finish(emit);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // One more than the size puts the whole text in a single Feed, and keeps the step nonzero for
  // empty input.
  std::vector<std::string> whole = Lines(text, text.size() + 1);
  // The first byte picks a piece size from 1 to 7, so a "\r\n" pair can fall across two pieces: a
  // first byte of 10 gives 1 + 10 % 7 = 4.
  size_t chunk = size > 0 ? 1 + data[0] % 7 : 1;
  if (Lines(text, chunk) != whole) Broken("chunked reads split lines differently");
  for (const std::string& line : whole) {
    if (line.size() >= lineScanner::kMaxLine) Broken("line over the limit");
    if (line.find_first_of("\r\n") != std::string::npos) Broken("terminator inside a line");
    // A line the filter drops yields no value and passes; only one that is shown yet empty fails.
    if (auto shown = FilterBuildOutputLine(line); shown && shown->empty()) {
      Broken("an empty line shown");
    }
  }

  if (auto tool = parseBuildToolError(text, text); tool && tool->Guidance.empty()) {
    Broken("tool error without guidance");
  }
  for (const BuildError& e : ParseXcodeBuildErrors(text)) {
    if (e.File.empty() || e.Message.empty()) Broken("diagnostic without file or message");
  }
  for (const BuildError& e : ParseGradleBuildErrors(text)) {
    if (e.File.empty() || e.Severity != "error") Broken("kotlin diagnostic malformed");
  }
  for (const std::string& scheme : parseXcodebuildListOutput(text)) {
    if (scheme.empty() || scheme.back() == ':') Broken("scheme name malformed");
  }

  std::string slug = sanitizeBranchForVersion(text);
  // An empty slug is allowed and must be tested first, since front() and back() need a character.
  if (!slug.empty() && (slug.size() > 48 || slug.front() == '-' || slug.back() == '-')) {
    Broken("slug shape");
  }
  for (char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) Broken("slug character");
  }
  if (slug.find("--") != std::string::npos) Broken("slug with a double dash");

  std::string remote = sanitizeRemoteURL(text);
  // Cleaning must be idempotent: a second pass over its own result changes nothing.
  if (sanitizeRemoteURL(remote) != remote) Broken("remote cleaning is not stable");
  // Only an address that cleaning changed and that has a scheme is checked further.
  if (size_t sep = remote.find("://"); sep != std::string::npos && remote != text) {
    std::string_view rest = std::string_view(remote).substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) Broken("user-info left in the remote");
    if (rest.find_first_of("?#") != std::string_view::npos) Broken("query left in the remote");
  }
  return 0;
}
