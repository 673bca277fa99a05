/*
 * Checks how a device model and OS version given on the command line are validated for a test. The
 * fixture's fake service answers the test lookup with an ios test, and that platform then decides
 * which targets the pair is compared with. Targets come from the service when it has them and from
 * a built-in catalog otherwise. Each test registers the replies it needs before it resolves a
 * pair.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/run_start/run_options.h"
#include "cmd/session/device_target_catalog.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::cmd {
namespace {

using harness::FakeService;
using harness::Reply;
using nlohmann::json;

constexpr char kTargets[] = "/api/v1/execution/device-targets";
constexpr char kGetTest[] = "/api/v1/tests/get_test_by_id/{id}";

class DeviceChoice : public ::testing::Test {
 protected:
  DeviceChoice() : client(svc.url(), "key-1") {
    svc.On("GET", kGetTest, Reply::Json({{"id", "t-1"}, {"platform", "ios"}}));
  }
  // Passes the same client for both client parameters, so every request lands on the one fake
  // service and shows up in its list.
  base::Result<DeviceSelection> Resolve(const std::string& model, const std::string& os) {
    return resolveDeviceSelection(command, "t-1", client, client, false, model, os);
  }

  // The service must be declared before the client: members are built in declaration order, and
  // the client's constructor argument reads svc.url().
  FakeService svc;
  api::Client client;
  cli::Command command{cli::CommandSpec{}};
};

TEST_F(DeviceChoice, NoFlagsFetchNothing) {
  auto got = Resolve("", "");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Model, "");
  EXPECT_EQ(got->OsVersion, "");
  // This check has to stay ahead of any further Resolve call, as it proves that two empty flags
  // cause no request at all, not even for the test.
  EXPECT_TRUE(svc.Requests().empty());
  auto half = Resolve("iPhone 15", "");
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.error().text(), "--device-model and --os-version must both be provided");
}

TEST_F(DeviceChoice, ValidatesAgainstTheServiceTargets) {
  svc.On("GET", kTargets, Reply::Json(harness::TwoPhoneDeviceTargets()));
  auto ok = Resolve("Phone A", "17.0");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->Model, "Phone A");
  EXPECT_EQ(ok->OsVersion, "17.0");
  // Both names exist in the targets, since Phone B runs 18.0 by default, but the pair Phone A with
  // 18.0 does not. The model and version are checked together, not one by one.
  auto bad = Resolve("Phone A", "18.0");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("incompatible ios target"), std::string::npos)
      << bad.error().text();

  auto catalog = loadRuntimeDeviceTargetCatalog(base::Background(), client);
  EXPECT_EQ(catalog.GetDefaultPair("ios").value(), (devicetargets::DevicePair{"Phone B", "18.0"}));
  // A platform that the loaded targets lack is an error, even though the load itself worked.
  EXPECT_FALSE(catalog.GetPlatformTargets("android").ok());
}

TEST_F(DeviceChoice, BuiltInCatalogWhenTheServiceHasNone) {
  const devicetargets::DevicePair builtin = devicetargets::GetDefaultPair("ios").value();
  // A failed request and a good answer with no platforms must both lead to the built-in catalog.
  for (const Reply& reply :
       {Reply::Error(500, "down"), Reply::Json({{"platforms", json::object()}})}) {
    svc.On("GET", kTargets, reply);
    auto catalog = loadRuntimeDeviceTargetCatalog(base::Background(), client);
    EXPECT_EQ(catalog.GetDefaultPair("ios").value(), builtin);
    // Resolving uses the same fallback as the direct load, so the built-in default pair is
    // accepted while the service has no targets.
    auto ok = Resolve(builtin.Model, builtin.Runtime);
    EXPECT_TRUE(ok.ok()) << ok.error().text();
  }
  EXPECT_EQ(
      loadRuntimeDeviceTargetCatalog(base::Background(), nullptr).GetDefaultPair("ios").value(),
      builtin);
}

TEST_F(DeviceChoice, TestFetchFailure) {
  // Takes the place of the ios reply that the constructor registered for this route. Without the
  // test there is no platform to validate against, so the lookup error ends the call.
  svc.On("GET", kGetTest, Reply::Error(404, "no such test"));
  auto got = Resolve("Phone A", "17.0");
  ASSERT_FALSE(got.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(got.error().text().rfind("failed to fetch test for device validation: ", 0), 0u)
      << got.error().text();
}

}  // namespace
}  // namespace tamso::cmd
