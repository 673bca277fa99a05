// The interactive device choice typed into on a pseudo-terminal: the driver
// program asks against the stand-in service.
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/run_tamso.h"

namespace tamso::cmd {
namespace {

using harness::FakeService;
using harness::PtySession;
using harness::Reply;
namespace keys = harness::keys;
using nlohmann::json;

// Serves one android test and the device targets of both platforms. compatible_runtimes allows 13
// for Pixel 7, and 13 and 14 for Pixel 8, which makes three pairs to choose from.
class DeviceChoiceTerminal : public ::testing::Test {
 protected:
  DeviceChoiceTerminal() {
    svc.On("GET", "/api/v1/tests/get_test_by_id/{id}",
           Reply::Json({{"id", "t-1"}, {"platform", "android"}}));
    svc.On(
        "GET", "/api/v1/execution/device-targets",
        Reply::Json({{"platforms",
                      {{"android",
                        {{"available_models", {"Pixel 7", "Pixel 8"}},
                         {"available_runtimes", {"13", "14"}},
                         {"compatible_runtimes", {{"Pixel 7", {"13"}}, {"Pixel 8", {"13", "14"}}}},
                         {"default_pair", {{"model", "Pixel 8"}, {"runtime", "14"}}}}},
                       {"ios",
                        {{"available_models", {"Phone A"}},
                         {"available_runtimes", {"17.0"}},
                         {"default_pair", {{"model", "Phone A"}, {"runtime", "17.0"}}}}}}}}));
  }

  FakeService svc;
};

TEST_F(DeviceChoiceTerminal, KeysPickTheDevice) {
  struct Case {
    std::string keys;
    std::string printed;
    int exit_code;
  };
  // The first row is the automatic choice, which prints an empty model and version. Each Down
  // moves one pair further: Pixel 7 with 13, Pixel 8 with 13, Pixel 8 with 14.
  const std::vector<Case> cases = {
      {keys::kEnter, "chosen |", 0},
      {keys::kDown + keys::kEnter, "chosen Pixel 7|13", 0},
      {keys::kDown + keys::kDown + keys::kEnter, "chosen Pixel 8|13", 0},
      {keys::kDown + keys::kDown + keys::kDown + keys::kEnter, "chosen Pixel 8|14", 0},
      {keys::kEscape, "failed: device selection failed: selection cancelled", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    PtySession term(DEVICE_CHOICE_DRIVER, {.service = &svc, .rows = 20, .cols = 80});
    // Keys are sent only after the prompt and its choices have been seen, so none of them arrives
    // before the program is ready to read it.
    ASSERT_TRUE(term.WaitForText("Select device:")) << term.Screen() << svc.Describe();
    ASSERT_TRUE(term.WaitForText("Pixel 8 · 14")) << term.Screen();
    const std::string shown = term.Screen();
    EXPECT_NE(shown.find("Auto (Pixel 8 · 14)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Use platform default"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Pixel 7 · 13"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Pixel 8 · 13"), std::string::npos) << shown;
    // The test's platform is android, so the ios device must not be offered.
    EXPECT_EQ(shown.find("Phone A"), std::string::npos) << shown;
    term.Send(c.keys);
    auto done = term.Wait();
    EXPECT_EQ(done.exit_code, c.exit_code) << done.Describe();
    // The terminal turns the program's newline into "\r\n". Including it in the search makes sure
    // that nothing follows the expected text, such as a version after "chosen |".
    EXPECT_NE(done.out.find(c.printed + "\r\n"), std::string::npos) << done.Describe();
  }
  // The test was asked for its platform once per run; its id is the one given.
  auto asked = svc.Requests("GET", "/api/v1/tests/get_test_by_id/{id}");
  // The service belongs to the fixture and is shared by the runs of the loop, so their requests
  // add up to one per case.
  ASSERT_EQ(asked.size(), cases.size());
  EXPECT_EQ(asked[0].Param("id"), "t-1");
}

TEST_F(DeviceChoiceTerminal, FetchFailureEndsBeforeAnyPrompt) {
  // Takes the place of the reply that the constructor registered for this route.
  svc.On("GET", "/api/v1/tests/get_test_by_id/{id}", Reply::Error(404, "no such test"));
  PtySession term(DEVICE_CHOICE_DRIVER, {.service = &svc});
  auto done = term.Wait();
  EXPECT_EQ(done.exit_code, 1) << done.Describe();
  EXPECT_NE(done.out.find("failed: failed to fetch test for device selection: "), std::string::npos)
      << done.Describe();
  // The error must come instead of the prompt, not after it.
  EXPECT_EQ(done.out.find("Select device:"), std::string::npos) << done.Describe();
}

}  // namespace
}  // namespace tamso::cmd
