// Request headers that tell the service a request comes from a cloud coding
// agent's conversation.
#pragma once

#include <string_view>

#include "platform/http/http.h"

namespace tamso::backendheaders {

// Whether id is "bc-" followed by a lower-case hexadecimal UUID, nothing else.
bool isValidCursorCloudAgentID(std::string_view id);

// When CURSOR_CONVERSATION_ID (read as it is) is a valid cloud-agent id, sets
// "X-Tamso-Cloud-Agent-Provider" = "cursor_cloud" and
// "X-Tamso-Cloud-Agent-Provider-Conversation-Id" = the id; otherwise sets
// nothing.
void SetCloudAgentConversationContext(platform::http::Headers& headers);

}  // namespace tamso::backendheaders
