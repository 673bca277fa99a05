/*
 * Prepares what workflow command tests share: a sample organisation, a workflow with two tests and
 * one with none, and an app lookup that knows one iOS and one Android app. Commands run with the
 * organisation's key and a minute's limit.
 */
#include "e2e/workflow_fixture.h"

#include <nlohmann/json.hpp>

namespace tamso::harness {

WorkflowCommandTest::WorkflowCommandTest() : org_(ServeSampleOrganisation(svc_)), wf_(svc_, org_) {
  defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
               .timeout = std::chrono::milliseconds(60000)};
  wf_.Add({.id = org_.workflow_id,
           .name = "Smoke",
           .tests = {org_.login_test_id, org_.checkout_test_id}});
  wf_.Add({.id = kRegressionID, .name = "Regression", .tests = {}});
  // The handler reads org_ through this on each request, so it must not be called once the fixture
  // is gone.
  svc_.On("GET", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
    if (r.Param("id") == org_.app_id) {
      return Reply::Json({{"id", org_.app_id},
                          {"name", "Stand-in Shop"},
                          {"platform", "iOS"},
                          {"latest_version", "1.0.0"},
                          {"versions_count", 1}});
    }
    if (r.Param("id") == kAndroidAppID) {
      return Reply::Json({{"id", kAndroidAppID},
                          {"name", "Stand-in Droid"},
                          {"platform", "Android"},
                          {"latest_version", "2.0.0"},
                          {"versions_count", 1}});
    }
    return Reply::Error(404, "App not found");
  });
}

}  // namespace tamso::harness
