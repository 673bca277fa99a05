/*
 * Adds the Cursor conversation headers only when the environment holds a well-formed ID.
 */
#include "backendheaders/backendheaders.h"

#include <re2/re2.h>

#include <cstdlib>

namespace tamso::backendheaders {
namespace {

const RE2& validCursorCloudAgentID() {
  // Compiled once, on first use, and never freed, so it stays usable during program exit.
  static const RE2* re =
      new RE2("^bc-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return *re;
}

}  // namespace

bool isValidCursorCloudAgentID(std::string_view id) {
  // FullMatch needs the whole text to match.
  return RE2::FullMatch(id, validCursorCloudAgentID());
}

void SetCloudAgentConversationContext(platform::http::Headers& headers) {
  const char* id = std::getenv("CURSOR_CONVERSATION_ID");
  if (!id || !isValidCursorCloudAgentID(id)) return;
  headers.Set("X-Tamso-Cloud-Agent-Provider", "cursor_cloud");
  headers.Set("X-Tamso-Cloud-Agent-Provider-Conversation-Id", id);
}

}  // namespace tamso::backendheaders
