#include "backendheaders/backendheaders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tamso::backendheaders {
namespace {

TEST(CloudAgentHeadersTest, OnlyAnExactLowerCaseIdSetsBothHeaders) {
  const std::string good = "bc-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  struct Case {
    const char* value;  // nullptr: unset
    bool sets;
  };
  const std::string upper = "bc-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  const std::string padded = " " + good;
  const std::string trailing = good + "\n";
  const std::string bare = good.substr(3);
  for (const Case& c : std::vector<Case>{{good.c_str(), true},
                                         {upper.c_str(), false},
                                         {padded.c_str(), false},
                                         {trailing.c_str(), false},
                                         {bare.c_str(), false},
                                         {"bc-", false},
                                         {"", false},
                                         {nullptr, false}}) {
    if (c.value) {
      setenv("CURSOR_CONVERSATION_ID", c.value, 1);
    } else {
      unsetenv("CURSOR_CONVERSATION_ID");
    }
    platform::http::Headers h;
    SetCloudAgentConversationContext(h);
    std::string label = c.value ? c.value : "(unset)";
    if (c.sets) {
      EXPECT_EQ(h.size(), 2u) << label;
      EXPECT_EQ(h.Get("X-Tamso-Cloud-Agent-Provider"), "cursor_cloud");
      EXPECT_EQ(h.Get("X-Tamso-Cloud-Agent-Provider-Conversation-Id"), c.value);
    } else {
      EXPECT_TRUE(h.empty()) << label;
    }
  }
  unsetenv("CURSOR_CONVERSATION_ID");
}

}  // namespace
}  // namespace tamso::backendheaders
