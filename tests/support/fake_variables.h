// The organisation's global variables and launch variables as the stand-in
// keeps them, behind their list, create, update and delete routes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeGlobalVariable {
  std::string id;
  std::string name;
  std::optional<std::string> value;
  std::optional<bool> is_secret;
  std::optional<std::string> description;
};

struct FakeLaunchVariable {
  std::string id;
  std::string key;
  std::string value;
  // Left out of answers when unset (a reader then takes it as secret).
  std::optional<bool> is_secret = false;
  std::string description;
  int64_t attached_test_count = 0;
};

class FakeVariables {
 public:
  FakeVariables(FakeService& svc, const SampleOrganisation& org);

  void AddGlobal(FakeGlobalVariable v);
  void AddLaunch(FakeLaunchVariable v);
  std::vector<FakeGlobalVariable> Globals() const;
  std::vector<FakeLaunchVariable> Launches() const;

 private:
  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::vector<FakeGlobalVariable> globals_;
  std::vector<FakeLaunchVariable> launches_;
  int created_ = 0;
};

}  // namespace tamso::harness
