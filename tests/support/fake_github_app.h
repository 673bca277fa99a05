// The service's GitHub App as the stand-in keeps it: the organisation's
// installation (connected after a number of repository requests), the
// repositories it grants, and the install address.
//
//   FakeGithubApp app(svc, "key");
//   app.ConnectAfter(2);                  // the second request answers connected
//   app.Grant("acme", "shop");
//   ... tamso github connect ...
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_service.h"

namespace tamso::harness {

class FakeGithubApp {
 public:
  static constexpr char kInstallURL[] = "https://github.example.test/apps/tamso/installations/new";

  FakeGithubApp(FakeService& svc, std::string api_key);

  // Connected from the nth repositories request on (1: at once; 0: never).
  void ConnectAfter(int requests);
  // An installation without access is not connected.
  void InstallWithoutAccess();
  void Grant(std::string owner, std::string repository);
  int RepositoryRequests() const;

 private:
  mutable std::mutex mu_;
  int connect_after_ = 0;
  bool without_access_ = false;
  int requests_ = 0;
  std::vector<std::pair<std::string, std::string>> granted_;
};

}  // namespace tamso::harness
