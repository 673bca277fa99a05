// The organisation's apps as the stand-in keeps them, behind the app routes
// (list with search and platform filter, get, create, delete).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeApp {
  std::string id;
  std::string name;
  std::string platform;  // as the service writes it: "iOS", "Android"
  std::string latest_version;
  int64_t versions_count = 0;
  int64_t detached_tests = 0;  // answered when the app is deleted
};

class FakeApps {
 public:
  // Replaces the sample organisation's app listing with this one.
  FakeApps(FakeService& svc, const SampleOrganisation& org);

  void Add(FakeApp app);
  std::vector<FakeApp> All() const;
  // From now on a create whose name and platform (ignoring case) an app
  // already has answers 409 "App already exists".
  void RefuseDuplicateNames();

 private:
  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::vector<FakeApp> apps_;
  int created_ = 0;
  bool refuse_duplicates_ = false;
};

}  // namespace tamso::harness
