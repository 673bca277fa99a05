// The stand-in organisation with its workflow store, for the workflow
// command tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_workflows.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

class WorkflowCommandTest : public ::testing::Test {
 protected:
  static constexpr char kRegressionID[] = "f2b2c3d4-0000-4000-8000-000000000002";
  static constexpr char kAndroidAppID[] = "a2b2c3d4-0000-4000-8000-000000000002";

  WorkflowCommandTest() : org_(ServeSampleOrganisation(svc_)), wf_(svc_, org_) {
    wf_.Add({.id = org_.workflow_id,
             .name = "Smoke",
             .tests = {org_.login_test_id, org_.checkout_test_id}});
    wf_.Add({.id = kRegressionID, .name = "Regression", .tests = {}});
    svc_.On("GET", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
      if (r.Param("id") == org_.app_id) {
        return Reply::Json({{"id", org_.app_id}, {"name", "Stand-in Shop"}, {"platform", "iOS"},
                            {"latest_version", "1.0.0"}, {"versions_count", 1}});
      }
      if (r.Param("id") == kAndroidAppID) {
        return Reply::Json({{"id", kAndroidAppID}, {"name", "Stand-in Droid"},
                            {"platform", "Android"}, {"latest_version", "2.0.0"},
                            {"versions_count", 1}});
      }
      return Reply::Error(404, "App not found");
    });
  }

  RunResult run(std::vector<std::string> args, RunOptions options = {}) {
    options.args = std::move(args);
    if (!options.env.count("TAMSO_API_KEY")) options.env["TAMSO_API_KEY"] = org_.api_key;
    options.service = &svc_;
    options.timeout = std::chrono::milliseconds(60000);
    return RunTamso(options);
  }

  // The requests that changed something.
  size_t writes() const {
    size_t n = 0;
    for (const RecordedRequest& r : svc_.Requests()) n += r.method != "GET";
    return n;
  }

  FakeService svc_;
  SampleOrganisation org_;
  FakeWorkflows wf_;
};

}  // namespace tamso::harness
