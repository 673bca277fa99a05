// The tags family: the tag list, a test's tags and their management. A
// failure set here is that call's answer; a save records its names,
// "<null>" for a null list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/tests.h"
#include "base/text.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Keeps the organisation's tag list and the tags of each test as separate answers, with one
// failure field per call. Creating, deleting and syncing are logged and answered without touching
// either, so the lists a screen reloads after a change are those the test put there.
class FakeTags : public tamso::testing::UnfakedTags, public virtual CallLog {
 public:
  std::vector<api::CLITagResponse> tags;
  // Keyed by test id. A test without tags needs an entry with an empty list, since a missing id
  // answers with the error "no tags".
  std::map<std::string, std::vector<api::CLITagResponse>> test_tags;
  std::optional<base::Error> fail_tags;
  std::optional<base::Error> fail_test_tags;
  std::optional<base::Error> fail_create_tag;
  std::optional<base::Error> fail_delete_tag;
  std::optional<base::Error> fail_sync_tags;

  base::Result<api::CLITagListResponse> ListTags(const base::Context&) const override {
    Record("ListTags");
    if (fail_tags) return *fail_tags;
    return api::CLITagListResponse{tags};
  }
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(const base::Context&,
                                                             std::string_view id) const override {
    Record("GetTestTags " + std::string(id));
    if (fail_test_tags) return *fail_test_tags;
    auto it = test_tags.find(std::string(id));
    if (it == test_tags.end()) return base::Error("no tags");
    return it->second;
  }
  base::Result<api::CLITagResponse> CreateTag(const base::Context&,
                                              const api::CLICreateTagRequest& req) const override {
    Record("CreateTag name=" + req.name + " color=" + req.color);
    if (fail_create_tag) return *fail_create_tag;
    // The id is the same for every created tag and the name is the caller's. The colour goes to
    // the log but is not set in the answer.
    return api::CLITagResponse{.id = "tag-new", .name = req.name};
  }
  base::Status DeleteTag(const base::Context&, std::string_view id) const override {
    Record("DeleteTag " + std::string(id));
    if (fail_delete_tag) return *fail_delete_tag;
    return base::Ok();
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context&, std::string_view id,
      const api::CLISyncTagsRequest& req) const override {
    // An empty list and a null one are logged differently: names a and b give "[a,b]", an empty
    // list "[]" and a null one "<null>". The null case must be tested before the list is read.
    Record("SyncTestTags " + std::string(id) + " " +
           (req.tag_names ? "[" + base::text::Join(*req.tag_names, ",") + "]" : "<null>"));
    if (fail_sync_tags) return *fail_sync_tags;
    return api::CLISyncTagsResponse{.test_id = std::string(id)};
  }
};

}  // namespace tamso::tui::testing_support
