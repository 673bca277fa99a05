// Apps and build versions for a FakeService: a catalogue of apps (paged list,
// search, create, get), their build versions (paged, newest first), the
// upload session that stores an artifact in the stand-in storage and creates
// the version, and builds created from a URL.
//
//   harness::FakeBuilds builds(svc);                    // routes installed
//   std::string app = builds.AddApp("Shop", "android");
//   ... tamso build upload --file app.apk --app <app> ...
//   auto v = builds.Versions(app);                      // newest first
//   EXPECT_EQ(svc.storage().Object(v[0].storage_key), artifact_bytes);
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct FakeBuildVersion {
  std::string id;
  std::string app_id;
  std::string version;
  std::string storage_key;  // empty for a build made from a URL
  std::string from_url;
  std::string metadata_json = "{}";  // the version's metadata, as JSON text
  bool is_current = false;

  nlohmann::json metadata() const;  // metadata_json parsed
};

class FakeBuilds {
 public:
  // Installs the routes on svc (they take precedence over earlier ones).
  explicit FakeBuilds(FakeService& svc);

  // Returns the new app's id.
  std::string AddApp(const std::string& name, const std::string& platform);
  // A version added directly (as if uploaded earlier), with empty metadata
  // or the given one.
  std::string AddVersion(const std::string& app_id, const std::string& version);
  std::string AddVersion(const std::string& app_id, const std::string& version,
                         const nlohmann::json& metadata);

  std::vector<FakeBuildVersion> Versions(const std::string& app_id) const;

  // Serves GET /api/v1/apps/builds/{id}: the detail of a version of one of
  // app_ids (of any app where it is empty) with package_name and the download
  // address download_url makes (by default https://storage.invalid/<id>), and
  // 404 "Build not found" for any other id.
  void ServeBuildDetail(std::vector<std::string> app_ids, std::string package_name,
                        std::function<std::string(const FakeBuildVersion&)> download_url = {});
  nlohmann::json Apps() const;

  // Each request of the app list first calls `wait`, outside the fake's
  // lock: a test holds the answer until a condition of its own.
  void GateAppList(std::function<void()> wait);

 private:
  struct App {
    std::string id;
    std::string name;
    std::string platform;
  };
  nlohmann::json AppJson(const App& a) const;  // mu_ held
  std::string NextID(char kind);               // mu_ held

  FakeService& svc_;
  mutable std::mutex mu_;
  std::function<void()> app_list_gate_;
  std::vector<App> apps_;
  std::vector<FakeBuildVersion> versions_;                     // oldest first
  std::vector<std::pair<std::string, std::string>> sessions_;  // upload id, storage key
  int counter_ = 0;
};

}  // namespace tamso::harness
