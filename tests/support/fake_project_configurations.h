// The service's copies of project configurations for one repository, as the
// stand-in keeps them: the repository's project catalogue, the read, the
// validation of a candidate and the compare-and-swap replace of each
// project's copy, and the Cursor proof authorisation.
//
//   FakeProjectConfigurations store(svc, "acme", "shop", hasher);
//   store.Add({.project_id = id, .root = "apps/mobile", .configuration = R"({"project":...})"});
//   ... tamso config pull ...
//   EXPECT_EQ(store.Get(id)->configuration, ...);
//
// Every route answers only the bearer key given; the hash of a copy comes from
// the hasher (the service's hash of the configuration compiled at its root)
// unless the project overrides it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct FakeConfiguredProject {
  std::string project_id;
  std::string root = ".";                  // repository-relative project root
  std::string configuration;               // the service form as JSON; "": nothing published
  std::string authority = "manual";        // or "git_default_branch"
  bool removed = false;                    // the service answers "project_removed"
  bool listed = true;                      // in the repository's catalogue
  std::optional<std::string> hash;         // answered instead of the computed hash
  std::optional<std::string> config_path;  // answered instead of root + "/.tamso/config.yaml"
  bool cursor_proof_selected = false;      // the policy selects enabled Cursor proof
  bool cursor_proof_authorized = false;
};

class FakeProjectConfigurations {
 public:
  using Hasher =
      std::function<std::string(const std::string& configuration, const std::string& root)>;

  FakeProjectConfigurations(FakeService& svc, std::string api_key, std::string owner,
                            std::string repository, Hasher hasher);

  void Add(FakeConfiguredProject project);
  std::optional<FakeConfiguredProject> Get(const std::string& project_id) const;
  // Replaces the published copy as another publisher would.
  void Publish(const std::string& project_id, std::string configuration);
  void Remove(const std::string& project_id);
  // Runs after a read of a project's copy was answered from the store and
  // before the answer is sent (a second writer acting meanwhile).
  void OnRead(std::function<void(const std::string& project_id)> hook);

 private:
  FakeConfiguredProject* Find(const std::string& project_id);
  nlohmann::json Resource(const FakeConfiguredProject& p) const;  // with mu_ held
  std::string HashOf(const FakeConfiguredProject& p) const;
  std::string ConfigPathOf(const FakeConfiguredProject& p) const;
  bool SameRepository(const nlohmann::json& locator) const;

  std::string namespace_;
  std::string repository_;
  Hasher hasher_;
  mutable std::mutex mu_;
  std::vector<FakeConfiguredProject> projects_;
  std::function<void(const std::string&)> on_read_;
};

}  // namespace tamso::harness
