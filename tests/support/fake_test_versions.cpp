/*
 * Answers the duplicate, version list and restore requests for tests that live in a
 * FakeTestLibrary. The handlers ask the library whether the test exists before they lock mu_,
 * which covers the version lists and restore records kept here. A test supplies versions through
 * SetVersions, lets the client run, then reads the outcome from Restored.
 */
#include "support/fake_test_versions.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using json = nlohmann::json;

// Defined here so that the header can do with forward declarations of json. The destructor is
// defaulted below for the same reason: unique_ptr needs the complete type to delete it.
struct FakeTestVersions::Store {
  std::map<std::string, std::vector<nlohmann::json>> versions_;
  nlohmann::json duplicate_extra_ = nlohmann::json::object();
};

FakeTestVersions::~FakeTestVersions() = default;

FakeTestVersions::FakeTestVersions(FakeService& svc, FakeTestLibrary& lib)
    : store_(std::make_unique<Store>()), lib_(lib) {
  svc.On("POST", "/api/v1/tests/duplicate", [this](const RecordedRequest& r) {
    json body = r.Json();
    json source = lib_.Test(body.value("test_id", ""));
    if (source.is_null()) return Reply::Error(404, "Test not found");
    std::string name = body.value("new_name", "");
    if (name.empty()) name = source.value("name", "") + " (copy)";
    json copy = source;
    // AddTest keeps an id it is given, so leaving this one in would overwrite the source instead
    // of adding a copy.
    copy.erase("id");
    copy["name"] = name;
    copy["version"] = 1;
    std::string id = lib_.AddTest(copy);
    json answer = {{"success", true},
                   {"message", "Test duplicated"},
                   {"name", name},
                   {"platform", source.value("platform", "")},
                   {"steps_count", source.value("tasks", json::array()).size()},
                   {"test_id", id}};
    std::lock_guard<std::mutex> lock(mu_);
    // Merged last, so an extra key can also replace or remove a standard one such as
    // "steps_count".
    for (const auto& [key, value] : store_->duplicate_extra_.items()) {
      if (value.is_null()) {
        answer.erase(key);
      } else {
        answer[key] = value;
      }
    }
    return Reply::Json(answer);
  });

  svc.On("GET", "/api/v1/tests/{id}/versions", [this](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (lib_.Test(id).is_null()) return Reply::Error(404, "Test not found");
    std::lock_guard<std::mutex> lock(mu_);
    // A test with no versions set gets an empty list and a total of 0.
    const std::vector<json>& list = store_->versions_[id];
    return Reply::Json({{"total", list.size()}, {"versions", list}});
  });

  svc.On("POST", "/api/v1/tests/{id}/restore", [this](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (lib_.Test(id).is_null()) return Reply::Error(404, "Test not found");
    const int64_t version = r.Json().value("version", int64_t{0});
    std::lock_guard<std::mutex> lock(mu_);
    for (const json& v : store_->versions_[id]) {
      // The two defaults differ, 0 for the request and -1 for the entry, so a request without a
      // version does not match an entry without one. A match is only recorded; the library's test
      // stays as it was.
      if (v.value("version", int64_t{-1}) == version) {
        restored_[id] = version;
        return Reply::Json({{"message", "restored"}, {"version", version}});
      }
    }
    return Reply::Error(404, "Version not found");
  });
}

void FakeTestVersions::SetVersions(const std::string& test_id, std::vector<json> versions) {
  std::lock_guard<std::mutex> lock(mu_);
  for (json& v : versions) {
    if (!v.contains("id")) {
      char buf[40];
      // The counter is shared by all tests, so generated ids do not repeat from one list to
      // another.
      std::snprintf(buf, sizeof buf, "f0000000-0000-4000-8000-%012d", next_++);
      v["id"] = buf;
    }
    if (!v.contains("test_id")) v["test_id"] = test_id;
    if (!v.contains("created_at")) v["created_at"] = "2026-03-04T05:06:07Z";
    if (!v.contains("tasks")) v["tasks"] = json::array();
  }
  store_->versions_[test_id] = std::move(versions);
}

int64_t FakeTestVersions::Restored(const std::string& test_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = restored_.find(test_id);
  return it == restored_.end() ? -1 : it->second;
}

// Replaces what an earlier call set rather than adding to it.
void FakeTestVersions::SetDuplicateAnswer(nlohmann::json extra) {
  store_->duplicate_extra_ = std::move(extra);
}

}  // namespace tamso::harness
