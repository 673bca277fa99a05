// The organisation's modules and scripts as the stand-in keeps them: modules
// with versions, a 409 for a stale expected_version and for deleting a module
// that tests use; scripts with runtime filter, paging and usage.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeModule {
  std::string id;
  std::string name;
  std::string description;
  std::string blocks_json = "[]";  // the blocks, as JSON text
  int64_t version = 1;
  std::vector<std::pair<std::string, std::string>> used_by;  // test id, test name
  std::string history_json = "[]";  // the version entries answered, as JSON text
};

struct FakeScript {
  std::string id;
  std::string name;
  std::string code;
  std::string runtime = "python";
  std::optional<std::string> description;
  std::vector<std::pair<std::string, std::string>> tests;    // id, name
  std::vector<std::pair<std::string, std::string>> modules;  // id, name
};

class FakeLibrary {
 public:
  FakeLibrary(FakeService& svc, const SampleOrganisation& org);

  void AddModule(FakeModule m);
  void AddScript(FakeScript s);
  std::vector<FakeModule> Modules() const;
  std::vector<FakeScript> Scripts() const;
  // Changes a module as another user would (its version goes up).
  void TouchModule(const std::string& id);

 private:
  FakeModule* FindModule(const std::string& id);
  FakeScript* FindScript(const std::string& id);

  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::vector<FakeModule> modules_;
  std::vector<FakeScript> scripts_;
  int created_ = 0;
};

}  // namespace tamso::harness
