/*
 * Turns the raw output of a dev loop into stable, readable text and compares it with a stored
 * file. DevLoopBytes replaces the caller's own texts first, then removes spinner frames and marks
 * changing values, and escapes control characters last. DevLoopRequestKinds reduces the recorded
 * requests to a sorted set of lines, which a caller can pass through the same marking.
 * ExpectDevLoopGolden takes text that is already marked and does no marking itself.
 */
#include "dev_loop_golden.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/fake_service.h"
#include "support/golden_file.h"
#include "support/text_search.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

// A backslash is doubled so that a printed "\e" differs from a real escape byte. The unsigned copy
// keeps UTF-8 bytes from 0x80 up from comparing as negative and being taken for control
// characters.
std::string escaped(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\x1b') {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string DevLoopBytes(std::string bytes,
                         const std::vector<std::pair<std::string, std::string>>& marks) {
  // The marks are applied in order, each to the result of the one before, so a text that contains
  // another must come first.
  for (const auto& [from, to] : marks)
    bytes = ReplaceAll(std::move(bytes), from, to);
  // A spinner draws as many frames as its step takes time, each over the
  // last, and erases the last; lines of other tasks may come between them.
  // A frame is its mark, the step (to its "...", else to the next control)
  // and its note.
  static const std::regex frame(
      "\r(?:\x1b\\[[0-9;]*m)*(?:⠋|⠙|⠹|⠸|⠼|⠴|⠦|⠧|⠇|⠏)(?:\x1b\\[[0-9;]*m)* "
      "[^\r\x1b]*?(?:\\.\\.\\.|(?=[\r\x1b]))"
      "(?:\x1b\\[[0-9;]*m\\([^\r]*?\\)\x1b\\[[0-9;]*m\x1b\\[K)?");
  static const std::regex erase("\r\x1b\\[K");
  static const std::regex port(R"re((127\.0\.0\.1|localhost)(:|%3A)\d+)re");
  static const std::regex time(
      R"re(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2}))re");
  // "350ms" and "1m2.5s" each become <t>, but a lone "5h" stays, as a seconds part is required.
  static const std::regex duration(R"re(\b(?:\d+h)?(?:\d+m)?\d+(?:\.\d+)?(?:ms|s)\b)re");
  static const std::regex pid(R"re(\b(pid|PID) \d+)re");
  static const std::regex stamp(R"re(\b\d{8}-\d{6}\b)re");
  // Frames go before erasures: a step without "..." ends only at the next control character, which
  // may be the erasure's own.
  bytes = std::regex_replace(bytes, frame, "");
  bytes = std::regex_replace(bytes, erase, "");
  bytes = std::regex_replace(bytes, port, "$1$2<port>");
  bytes = std::regex_replace(bytes, time, "<time>");
  bytes = std::regex_replace(bytes, stamp, "<stamp>");
  bytes = std::regex_replace(bytes, duration, "<t>");
  bytes = std::regex_replace(bytes, pid, "$1 <pid>");
  return escaped(bytes);
}

std::string DevLoopRequestKinds(const FakeService& service) {
  std::set<std::string> kinds;
  for (const RecordedRequest& r : service.Requests()) {
    // The route hides ids in the path, so repeated polls of different jobs fall into one line.
    std::string line = r.method + " " + (r.route.empty() ? r.path : r.route);
    const std::string auth = r.Header("Authorization");
    if (!auth.empty()) line += "  [" + auth + "]";
    kinds.insert(line);
  }
  std::string out;
  for (const std::string& k : kinds)
    out += k + "\n";
  return out;
}

void ExpectDevLoopGolden(const std::string& name, const std::string& marked,
                         const std::string& what) {
  ExpectGoldenFile(SourceDir() + "/tests/e2e/testdata/dev_loop_output/" + name + ".txt", marked,
                   what);
}

}  // namespace tamso::harness
