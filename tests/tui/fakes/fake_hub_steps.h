// The hub's steps over the whole client: sync statuses, publishing a
// project's configuration, the create-test request and a device start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/devices.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "execution/create.h"
#include "projectpublication/candidate.h"
#include "sync/sync.h"
#include "tui/fakes/call_log.h"
#include "tui/hub_client.h"

namespace tamso::tui::testing_support {

// Stands in for HubSteps with canned answers, so a hub test can check which step was asked for
// without running the sync, publication or creation behind it. Each step writes one log entry and
// then returns the matching field, or the failure set for it. No step changes what a later one
// answers.
class FakeHubSteps : public HubSteps, public virtual CallLog {
 public:
  std::vector<sync::TestSyncStatus> statuses;
  // Holds the whole result, so a failed publication is set up by assigning an error here; there is
  // no separate failure field for it.
  base::Result<std::string> publish_outcome = std::string("applied");
  std::string created_test_id = "new-1";
  std::optional<base::Error> fail_create;
  std::optional<base::Error> fail_start;
  api::StartDeviceResponse start_response;

  std::vector<sync::TestSyncStatus> GetAllSyncStatuses(
      const base::Context&, const std::map<std::string, config::LocalTest>& local) const override {
    // Logs the number of local tests, not their names; the statuses returned do not depend on
    // `local`.
    Record("GetAllSyncStatuses " + std::to_string(local.size()));
    return statuses;
  }
  base::Result<std::string> PublishProjectConfiguration(
      const base::Context&, const projectpublication::Candidate& candidate) const override {
    Record("PublishProjectConfiguration " + candidate.ProjectID);
    return publish_outcome;
  }
  base::Result<execution::CreateTestResult> CreateTest(
      const base::Context&, const execution::CreateTestParams& p) const override {
    // The flags appear as trailing words when they apply: name Login, platform ios, app a1,
    // AllowEmpty set and no YAML give "CreateTest Login ios a1 empty".
    Record("CreateTest " + p.Name + " " + p.Platform + " " + p.AppID +
           (p.AllowEmpty ? " empty" : "") + (p.YAMLContent.empty() ? "" : " yaml"));
    if (fail_create) return *fail_create;
    return execution::CreateTestResult{.test_id = created_test_id, .test_name = p.Name};
  }
  base::Result<api::StartDeviceResponse> StartDevice(const base::Context&,
                                                     api::StartDeviceRequest req,
                                                     std::string_view app_id) const override {
    // Logs the app id given beside the request as "app="; FakeDevices writes "app_url=" and
    // "package=" instead, which tells the two apart in a shared log.
    Record("StartDevice platform=" + req.platform + " model=" + req.device_model +
           " os=" + req.os_version + " vars=" + base::text::Join(req.launch_env_var_ids, ",") +
           " app=" + std::string(app_id) + " simulation=" + (req.is_simulation ? "true" : "false"));
    if (fail_start) return *fail_start;
    return start_response;
  }
};

}  // namespace tamso::tui::testing_support
