// The service side of scripts/mcp-soak: the sample organisation with a test
// store that creates, updates and deletes, runs that play out at once on the
// event stream (their task answers "completed"), a cancel route, and one
// running device session whose worker answers every action. Prints the export
// lines of tamso-stand-in, then the session's id, then "ready", and serves
// until SIGTERM.
#include <signal.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/fake_worker.h"
#include "support/sample_org.h"
#include "support/stand_in_program.h"

namespace {

using nlohmann::json;
using tamso::harness::Authorized;
using tamso::harness::FakeTestLibrary;
using tamso::harness::RecordedRequest;
using tamso::harness::Reply;

constexpr char kRun[] = "00000000-0000-4000-8000-000000000001";
constexpr char kSession[] = "11111111-0000-4000-8000-000000000001";

// The sample's app and three tests in the store, so that runs of them find them.
void storeSampleTests(FakeTestLibrary& lib, const tamso::harness::SampleOrganisation& org) {
  lib.AddApp(org.app_id, "Stand-in Shop", "iOS");
  const std::pair<std::string, const char*> tests[] = {{org.login_test_id, "Login"},
                                                       {org.checkout_test_id, "Checkout"},
                                                       {org.search_test_id, "Search"}};
  for (const auto& [id, name] : tests) {
    lib.AddTest({{"id", id},
                 {"name", name},
                 {"platform", "ios"},
                 {"app_id", org.app_id},
                 {"tasks", json::array({{{"type", "tap"}, {"target", "Sign in"}}})}});
  }
}

void serveTestEnds(tamso::harness::FakeService& svc, const tamso::harness::SampleOrganisation& org,
                   FakeTestLibrary& lib) {
  // A deleted test answers 404 to every later lookup.
  svc.On("DELETE", "/api/v1/tests/delete/{id}", [&lib](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (lib.Test(id).is_null()) return Reply::Error(404, "Test not found");
    lib.FailLookup(id, 404, "Test not found");
    return Reply::Json({{"id", id}, {"message", "Test deleted successfully"}});
  });
  svc.On("GET", "/api/v1/tests/get_test_execution_task",
         Authorized(org.api_key, [](const RecordedRequest& r) {
           return Reply::Json({{"id", r.Query("task_id")},
                               {"status", "completed"},
                               {"progress", 100.0},
                               {"current_step", "Done"},
                               {"steps_completed", 4},
                               {"total_steps", 4},
                               {"success", true},
                               {"execution_time_seconds", 1.5}});
         }));
  svc.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
         Authorized(org.api_key, [](const RecordedRequest& r) {
           return Reply::Json({{"success", true},
                               {"message", "Cancellation requested"},
                               {"task_id", r.Param("id")},
                               {"status", "cancelling"}});
         }));
}

}  // namespace

int main() {
  tamso::harness::StopSignals stop;  // before any server thread starts

  try {
    tamso::harness::FakeService svc;
    auto org = tamso::harness::ServeSampleOrganisation(svc);
    FakeTestLibrary lib(svc);
    storeSampleTests(lib, org);
    serveTestEnds(svc, org, lib);

    tamso::harness::FakeDevices devices(svc, org.org_id, org.email);
    tamso::harness::FakeWorker worker(svc);
    devices.SetWorkerURL(kRun, std::string("wss://worker.example/ws/") + kRun);
    devices.SetHealth(kRun, Reply::Json({{"status", "ok"},
                                         {"device_connected", true},
                                         {"screen_width", 1080},
                                         {"screen_height", 1920}}));
    devices.AddActive({{"id", kSession},
                       {"workflow_run_id", kRun},
                       {"user_email", org.email},
                       {"created_at", "2026-01-01T00:00:01Z"},
                       {"started_at", "2026-01-01T00:00:00Z"},
                       {"platform", "ios"},
                       {"org_id", org.org_id},
                       {"source", "cli"},
                       {"status", "running"}});
    worker.SetScreenshot(tamso::harness::FakeWorker::RealPng(108, 192));

    tamso::harness::PrintStandInExports(svc.url(), org.api_key);
    std::printf("  export STAND_IN_SESSION=%s\n", kSession);
    std::printf("ready\n");
    std::fflush(stdout);
    stop.Wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_soak_stand_in: %s\n", e.what());
    return 1;
  }
  return 0;
}
