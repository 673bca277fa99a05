// open_test_editor, stop_hot_reload and hot_reload_status without a hot
// reload project: the editor's address alone, and no session held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

using nlohmann::json;
using testing::ToolCall;

class EditorToolsTest : public testing::ToolCallTest {};

TEST_F(EditorToolsTest, WithoutAHotReloadProjectOnlyTheEditorIsOffered) {
  // The local file ties the name login to a remote id, which the answer must give back as test_id
  // and put in the editor's address.
  wt_.WriteTestFile("login", "_meta:\n    remote_id: " + org_.login_test_id +
                                 "\ntest:\n    metadata:\n        name: Login\n");
  Start("full");
  ToolCall r = Call("open_test_editor", {{"test_name_or_id", "login"}, {"no_open", true}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], true);
  EXPECT_EQ(r.out["hot_reload"], false);
  EXPECT_EQ(r.out["test_id"], org_.login_test_id);
  EXPECT_EQ(r.out["editor_url"], svc_.url() + "/tests/execute?testUid=" + org_.login_test_id);
  // Only the beginning is compared, as the rest carries the cause. The error stands beside success
  // being true: losing hot reload does not fail the call.
  EXPECT_TRUE(r.out["error"].get<std::string>().starts_with(
      "hot reload unavailable (opening editor only): "))
      << r.out;
  // The failed attempt must leave no manager behind, and the status and stop calls below rely on
  // that: one reports inactive, the other succeeds with nothing to stop.
  EXPECT_FALSE(server_->hasHotReloadManager());
  EXPECT_EQ(Call("hot_reload_status", json::object()).out, json({{"active", false}}));
  EXPECT_EQ(Call("stop_hot_reload", json::object()).out,
            json({{"success", true}, {"message", "No active hot reload session"}}));
  // A missing name is answered in the record with its fields present but empty, not as a call
  // error.
  EXPECT_EQ(Call("open_test_editor", json::object()).out,
            json({{"success", false},
                  {"test_id", ""},
                  {"editor_url", ""},
                  {"hot_reload", false},
                  {"error", "test_name_or_id is required"}}));
}

// The input's length alone decides: 36 characters are taken as an id even when they are not a
// UUID, and come back unchanged.
TEST_F(EditorToolsTest, AThirtySixCharacterInputIsTheTestID) {
  Start();
  const std::string id = "not-a-uuid-but-thirty-six-characters";
  // Guards the test's own premise, since an edit to the text that changed its length would send it
  // down another path.
  ASSERT_EQ(id.size(), 36u);
  ToolCall r = Call("open_test_editor", {{"test_name_or_id", id}, {"no_open", true}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["test_id"], id);
}

}  // namespace
}  // namespace tamso::mcp
