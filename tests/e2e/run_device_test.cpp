// test run --device on a real terminal: the device list is typed into and the
// chosen device reaches the execute request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Drives the device list through a pseudo-terminal and checks the request that follows. The
// fixture serves a small device catalogue and an execute endpoint that answers "queued". Each test
// starts the program with --device, and those that see the list wait for it before sending keys.
// The outcome is then read from the exit code, the output and the service's request log: a choice
// must reach the request body, while cancelling or a failed lookup must send no execute request.
constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kTaskID[] = "7a000000-0000-4000-8000-000000000002";

class RunDeviceChoice : public ::testing::Test {
 protected:
  RunDeviceChoice() : org_(ServeSampleOrganisation(svc_)) {
    // Phone A is limited to 17.0 by compatible_runtimes. Phone B has no entry there and is offered
    // with both runtimes, so the list reads Auto, Phone A 17.0, Phone B 17.0, Phone B 18.0.
    svc_.On("GET", "/api/v1/execution/device-targets",
            Reply::Json({{"platforms",
                          {{"ios",
                            {{"available_models", {"Phone A", "Phone B"}},
                             {"available_runtimes", {"17.0", "18.0"}},
                             {"compatible_runtimes", {{"Phone A", {"17.0"}}}},
                             {"default_pair", {{"model", "Phone B"}, {"runtime", "18.0"}}}}}}}}));
    svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
  }

  // Declared before org_, whose initialiser already uses it; members are built in this order.
  FakeService svc_;
  SampleOrganisation org_;
};

TEST_F(RunDeviceChoice, TheChosenDeviceIsSent) {
  struct Case {
    // Typed with the list starting on Auto. Three downs pass Phone A 17.0 and Phone B 17.0 and
    // stop on Phone B 18.0.
    std::string keys;
    std::string model, os;  // both empty: the platform's default, no device sent
  };
  // Options: Auto, then each compatible pair in catalogue order.
  const std::vector<Case> cases = {
      {keys::kEnter, "", ""},
      {keys::kDown + keys::kEnter, "Phone A", "17.0"},
      {keys::kDown + keys::kDown + keys::kDown + keys::kEnter, "Phone B", "18.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.empty() ? "auto" : c.model + " " + c.os);
    // Drops the previous case's requests, so that the execute request found below belongs to this
    // run.
    svc_.ClearLog();
    // The model and version flags carry values that no case expects, so the checks on the body
    // also show that the list's choice wins over them, even when that choice is Auto.
    PtySession term(TamsoBinary(),
                    {.args = {"test", "run", org_.login_test_id, "--device", "--no-wait",
                              "--device-model", "Ignored", "--os-version", "1.0"},
                     .env = {{"TAMSO_API_KEY", org_.api_key}},
                     .service = &svc_,
                     .timeout = std::chrono::milliseconds(60000),
                     .pty = true,
                     .cols = 120});
    ASSERT_TRUE(term.WaitForText("Select device:")) << term.Output() << svc_.Describe();
    ASSERT_TRUE(term.WaitForText("Phone B · 18.0")) << term.Screen();
    const std::string shown = term.Screen();
    EXPECT_THAT(shown, HasSubstr("Auto (Phone B · 18.0)"));
    EXPECT_THAT(shown, HasSubstr("Use platform default"));
    EXPECT_THAT(shown, HasSubstr("Phone A · 17.0"));
    // Phone A runs only 17.0, so that pair is the only one of it.
    EXPECT_THAT(shown, Not(HasSubstr("Phone A · 18.0")));
    // Sent only after the list is on screen and its text has been captured.
    term.Send(c.keys);
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();

    auto req = svc_.WaitForRequest("POST", kExecuteTest);
    ASSERT_TRUE(req) << svc_.Describe();
    json body = req->Json();
    // A field missing from the body reads as an empty string, which is what the Auto case expects.
    EXPECT_EQ(body.value("device_model", ""), c.model) << body.dump();
    EXPECT_EQ(body.value("os_version", ""), c.os) << body.dump();
    if (c.model.empty()) {
      EXPECT_THAT(r.out, Not(HasSubstr("Device: ")));
    } else {
      EXPECT_THAT(r.out, HasSubstr("Device: " + c.model + " · " + c.os));
    }
  }
}

TEST_F(RunDeviceChoice, CancellingTheListStartsNothing) {
  PtySession term(TamsoBinary(), {.args = {"test", "run", org_.login_test_id, "--device"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .cols = 120});
  ASSERT_TRUE(term.WaitForText("Select device:")) << term.Output();
  term.Send(keys::kEscape);
  RunResult r = term.Wait();
  // Cancelling counts as a failure with an error message, not as a fall back to the default
  // device.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: device selection failed: selection cancelled"));
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

TEST_F(RunDeviceChoice, ATestThatCannotBeFetchedForTheListAsksNothing) {
  const std::string gone = "deadbeef-0000-4000-8000-000000000000";
  // Found when the run looks it up, gone when the device list asks for it.
  svc_.On("GET", "/api/v1/tests/get_test_by_id/{id}", Reply::Error(404, "no such test"));
  // The scripted reply answers the first lookup, and the standing 404 set above answers the one
  // after it.
  svc_.Script("GET", "/api/v1/tests/get_test_by_id/{id}",
              {Reply::Json({{"id", gone}, {"name", "Gone"}, {"platform", "ios"}})});
  PtySession term(TamsoBinary(), {.args = {"test", "run", gone, "--device"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .cols = 120});
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: failed to fetch test for device selection: "));
  // The error has to come before anything is drawn, so no keys are sent in this test.
  EXPECT_THAT(r.out, Not(HasSubstr("Select device:")));
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

}  // namespace
}  // namespace tamso::harness
