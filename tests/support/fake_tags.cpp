/*
 * Serves an organisation's tags and their links to tests over HTTP, and lets a test set up and
 * inspect the same data directly. tags_ holds the tags, and attached_ maps a test id to tag ids,
 * so a renamed tag shows its new name wherever it is attached. Handlers look tags up through Find
 * and FindOrCreate, which do not lock; the public methods lock mu_ themselves. An attached id has
 * to exist in tags_, because handlers use the result of Find for it directly.
 */
#include "support/fake_tags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

std::string Lower(std::string s) {
  // tolower accepts only unsigned char values and EOF, so a negative char must be converted first.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

json TagJSON(const FakeTag& t) {
  return {{"id", t.id}, {"name", t.name}, {"color", t.color}, {"description", t.description}};
}

}  // namespace

FakeTags::FakeTags(FakeService& svc, const SampleOrganisation& org) : org_(org) {
  // mu_ is handed to Authorized with the handler, as the handler bodies take no lock of their own.
  // The handlers capture this object, so it must outlive their use by the service.
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(org_.api_key, std::move(body), &mu_));
  };

  route("GET", "/api/v1/tests/tags", [this](const RecordedRequest&) {
    json tags = json::array();
    for (const FakeTag& t : tags_) {
      json item = TagJSON(t);
      int count = 0;
      for (const auto& [test, ids] : attached_) {
        // Counts attachments rather than tests: a tag attached twice to one test adds 2.
        count += static_cast<int>(std::count(ids.begin(), ids.end(), t.id));
      }
      item["test_count"] = count;
      tags.push_back(std::move(item));
    }
    return Reply::Json({{"tags", tags}});
  });

  route("POST", "/api/v1/tests/tags", [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object check must come first, since indexing an array by name throws. A missing name
    // becomes null here and is refused as not being a string.
    if (!body.is_object() || !body["name"].is_string()) return Reply::Error(422, "Invalid tag");
    bool created = false;
    FakeTag& tag = FindOrCreate(body["name"].get<std::string>(), &created);
    // A tag that already exists keeps its colour, and the answer shows it unchanged.
    if (created && body.contains("color")) tag.color = body["color"].get<std::string>();
    return Reply::Json(TagJSON(tag));
  });

  route("PATCH", "/api/v1/tests/tags/{id}", [this](const RecordedRequest& r) {
    FakeTag* tag = Find(r.Param("id"));
    if (!tag) return Reply::Error(404, "Tag not found");
    json body = r.Json();
    if (body.contains("name")) tag->name = body["name"].get<std::string>();
    if (body.contains("color")) tag->color = body["color"].get<std::string>();
    if (body.contains("description")) tag->description = body["description"].get<std::string>();
    return Reply::Json(TagJSON(*tag));
  });

  route("DELETE", "/api/v1/tests/tags/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(tags_.begin(), tags_.end(),
                           [&](const FakeTag& t) { return t.id == r.Param("id"); });
    if (it == tags_.end()) return Reply::Error(404, "Tag not found");
    // Detaching comes before the erase, both because it->id is still needed and because no test
    // may keep the id of a deleted tag.
    for (auto& [test, ids] : attached_)
      ids.erase(std::remove(ids.begin(), ids.end(), it->id), ids.end());
    tags_.erase(it);
    return Reply::Status(204);
  });

  route("GET", "/api/v1/tests/tags/tests/{test}", [this](const RecordedRequest& r) {
    json tags = json::array();
    for (const std::string& id : attached_[r.Param("test")])
      tags.push_back(TagJSON(*Find(id)));
    return Reply::Json(tags);
  });

  route("POST", "/api/v1/tests/tags/tests/{test}/sync", [this](const RecordedRequest& r) {
    json body = r.Json();
    // Checked before the list is cleared, so a refused request leaves the test's tags alone. An
    // empty array is accepted and detaches everything.
    if (!body["tag_names"].is_array()) return Reply::Error(422, "tag_names required");
    std::vector<std::string>& ids = attached_[r.Param("test")];
    ids.clear();
    json out = json::array();
    for (const auto& name : body["tag_names"]) {
      bool created = false;
      FakeTag& tag = FindOrCreate(name.get<std::string>(), &created);
      // The id is copied at once, because the next FindOrCreate may grow tags_ and invalidate this
      // reference.
      ids.push_back(tag.id);
      out.push_back(
          {{"id", tag.id}, {"name", tag.name}, {"color", tag.color}, {"created", created}});
    }
    return Reply::Json({{"test_id", r.Param("test")}, {"tags", out}});
  });

  route("POST", "/api/v1/tests/tags/tests/bulk-sync", [this](const RecordedRequest& r) {
    json body = r.Json();
    json results = json::array();
    for (const auto& test : body["test_ids"]) {
      std::vector<std::string>& ids = attached_[test.get<std::string>()];
      // Additions run before removals, so a name in both lists ends up detached. Adding skips tags
      // already attached, and removing a name that is not attached changes nothing.
      for (const auto& name : body.value("tags_to_add", json::array())) {
        bool created = false;
        FakeTag& tag = FindOrCreate(name.get<std::string>(), &created);
        if (std::find(ids.begin(), ids.end(), tag.id) == ids.end()) ids.push_back(tag.id);
      }
      for (const auto& name : body.value("tags_to_remove", json::array())) {
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](const std::string& id) {
                                   return Lower(Find(id)->name) == Lower(name.get<std::string>());
                                 }),
                  ids.end());
      }
      results.push_back({{"test_id", test}, {"success", true}});
    }
    return Reply::Json(
        {{"results", results}, {"success_count", results.size()}, {"error_count", 0}});
  });
}

void FakeTags::Add(FakeTag tag) {
  std::lock_guard lock(mu_);
  tags_.push_back(std::move(tag));
}

std::vector<FakeTag> FakeTags::All() const {
  std::lock_guard lock(mu_);
  return tags_;
}

std::vector<std::string> FakeTags::TagsOf(const std::string& test_id) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  auto it = attached_.find(test_id);
  if (it == attached_.end()) return names;
  for (const std::string& id : it->second) {
    // An id with no matching tag is skipped. The outer loop runs over the ids, which keeps the
    // order of attachment.
    for (const FakeTag& t : tags_) {
      if (t.id == id) names.push_back(t.name);
    }
  }
  return names;
}

// The tag should already have been added, since the handlers expect to find it by this id.
void FakeTags::Attach(const std::string& test_id, const std::string& tag_id) {
  std::lock_guard lock(mu_);
  attached_[test_id].push_back(tag_id);
}

// The pointer goes into tags_ and is good only until a tag is added or deleted.
FakeTag* FakeTags::Find(const std::string& id) {
  for (FakeTag& t : tags_) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Names match without regard to case, so "Smoke" finds "smoke". created is written only when a tag
// is made, so callers set it to false beforehand.
FakeTag& FakeTags::FindOrCreate(const std::string& name, bool* created) {
  for (FakeTag& t : tags_) {
    if (Lower(t.name) == Lower(name)) return t;
  }
  char id[40];
  // 24 fixed characters and 12 digits make 36, which fits the buffer with its terminator. The
  // first id ends in 000000000001.
  std::snprintf(id, sizeof id, "7a900000-0000-4000-8000-%012d", ++created_);
  tags_.push_back({id, name, "", ""});
  *created = true;
  return tags_.back();
}

}  // namespace tamso::harness
