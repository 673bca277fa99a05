// Remote build jobs for a FakeService: the source upload target (a presigned
// form post into the stand-in storage), the trigger, a scripted sequence of
// status answers per job, the job's log events, and the requests made.
//
//   harness::FakeRemoteBuilds remote(svc);
//   remote.ScriptStatuses({{{"status", "running"}}, {{"status", "success"},
//                                                     {"version_id", "v-1"}}});
//   ... tamso build ...
//   auto trigger = remote.Triggers().at(0);            // the request body
//   std::string archive = *svc.storage().Object(remote.Uploads().at(0).key);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct FakeSourceUpload {
  std::string body;                // the request's JSON text
  std::string key;                 // the storage key handed out (also the source_key)
  nlohmann::json request() const;  // app_id, file_size, filename
};

class FakeRemoteBuilds {
 public:
  // Installs the routes on svc (they take precedence over earlier ones).
  explicit FakeRemoteBuilds(FakeService& svc);
  ~FakeRemoteBuilds();

  // The status answers of every job, in order; the last one repeats.
  void ScriptStatuses(std::vector<nlohmann::json> statuses);
  // The log events of every job.
  void SetLogEvents(nlohmann::json events);

  std::vector<FakeSourceUpload> Uploads() const;
  std::vector<nlohmann::json> Triggers() const;

 private:
  struct State;
  FakeService& svc_;
  std::unique_ptr<State> state_;
};

}  // namespace tamso::harness
