/*
 * Tests environment markers in a fixed order, Codex, then Cursor, then Claude Code, and the first
 * match fills the result and returns. Unset and empty variables look the same to these tests.
 */
#include "agentinfo/agentinfo.h"

#include <cstdlib>
#include <string_view>

#include "agentinfo/env.h"
#include "base/trimmed.h"

namespace tamso::agentinfo {

namespace internal {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string TrimmedEnv(const char* name) {
  return base::text::Trimmed(Env(name));
}

}  // namespace internal

using internal::Env;
using internal::TrimmedEnv;

AgentInfo Detect() {
  AgentInfo info;
  const std::string thread_id = TrimmedEnv("CODEX_THREAD_ID");
  // A thread id alone is enough to recognise Codex, but one made of white space is not, because it
  // is trimmed before the test.
  if (!Env("CODEX_SHELL").empty() || !Env("CODEX_CI").empty() || !thread_id.empty()) {
    info.Name = "codex";
    info.SessionID = thread_id;
    info.Originator = TrimmedEnv("CODEX_INTERNAL_ORIGINATOR_OVERRIDE");
    return info;
  }
  if (Env("CURSOR_AGENT") == "1") {
    info.Name = "cursor";
    info.Originator = TrimmedEnv("CURSOR_EXTENSION_HOST_ROLE");
    return info;
  }
  if (Env("CLAUDE_CODE_REMOTE") == "true") {
    info.Name = "claude_code";
    info.Remote = true;
    return info;
  }
  // If this is empty too, the result keeps its empty name, which means no agent.
  if (!Env("CLAUDECODE").empty()) info.Name = "claude_code";
  return info;
}

}  // namespace tamso::agentinfo
