// A small sample organisation served by a FakeService: a user, three tests with
// a recent run each, the dashboard figures, an app with one build, a workflow,
// the health check, an idle run event stream and the browser sign-in page, with
// fixed answers. Tests use it; the stand-in program serves it with stores
// behind it (stand_in_org.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct SampleOrganisation {
  std::string api_key = "stand-in-key";
  std::string user_id = "5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01";
  std::string org_id = "9d61ff00-1a2b-4c3d-8e4f-5a6b7c8d9e01";
  std::string org_name = "Stand-in Organisation";
  std::string email = "dev@stand-in.invalid";
  std::string api_key_id = "0c2d4e6f-8a0b-4c1d-9e2f-3a4b5c6d7e01";
  std::string app_id = "a1b2c3d4-0000-4000-8000-000000000001";
  std::string build_id = "b1b2c3d4-0000-4000-8000-000000000001";
  std::string workflow_id = "f1b2c3d4-0000-4000-8000-000000000001";
  std::string login_test_id = "c1b2c3d4-0000-4000-8000-000000000001";
  std::string checkout_test_id = "c1b2c3d4-0000-4000-8000-000000000002";
  std::string search_test_id = "c1b2c3d4-0000-4000-8000-000000000003";
};

// Installs the sample's routes; requests under /api/v1 need "Bearer <api_key>".
SampleOrganisation ServeSampleOrganisation(FakeService& svc);

// Parts of the sample, which ServeSampleOrganisation installs, for a caller
// that puts stores of its own over the rest (a later route of the same path
// replaces an earlier one): the account (health check, identity, dashboard
// figures, browser sign-in) and the app with its build.
void ServeSampleAccount(FakeService& svc, const SampleOrganisation& org);
void ServeSampleApps(FakeService& svc, const SampleOrganisation& org);

// A run that the sample's run routes accepted: its task id, the test's or
// workflow's id and name, and a workflow's tests.
struct SampleRun {
  std::string task_id;
  std::string id;
  std::string name;
  std::vector<std::string> test_ids;
};

// A workflow as the run routes need it.
struct SampleWorkflow {
  std::string name;
  std::vector<std::string> test_ids;
};

// What the run routes ask of their caller and tell it. Unset members are the
// sample's own: its three tests and its workflow, and nobody told.
struct SampleRunHooks {
  std::function<std::optional<std::string>(const std::string& test_id)> test_name;
  std::function<std::optional<SampleWorkflow>(const std::string& workflow_id)> workflow;
  // Called for each accepted run before its events are queued.
  std::function<void(const SampleRun&)> test_ran;
  std::function<void(const SampleRun&)> workflow_ran;
};

// The run event stream and the run routes: each run is accepted and plays
// out at once on the stream (its tests pass).
void ServeSampleRuns(FakeService& svc, const SampleOrganisation& org, SampleRunHooks hooks = {});

// A device-target answer with one iOS platform: "Phone A" runs only 17.0,
// "Phone B" runs 17.0 and 18.0 and is the default with 18.0.
nlohmann::json TwoPhoneDeviceTargets();

}  // namespace tamso::harness
