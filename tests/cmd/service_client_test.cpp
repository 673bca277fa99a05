/*
 * Checks how the default services find an API key and build a client from it, under a temporary
 * home directory so that the user's own settings play no part.
 */
#include "cmd/service_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cmd/services.h"
#include "platform/scoped_env.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

class ServiceClientTest : public ::testing::Test {
 protected:
  harness::TempDir home_;
  // Must follow home_, whose path it reads while it is being built.
  tamso::testing::ScopedEnvVars env_{{{"HOME", home_.path()}, {"TAMSO_API_KEY", std::nullopt}}};
};

TEST_F(ServiceClientTest, NoCredentials) {
  auto r = defaultServices().loadConfigAndClient(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "not authenticated");
}

TEST_F(ServiceClientTest, KeyFromTheEnvironment) {
  setenv("TAMSO_API_KEY", "key-123", 1);
  auto r = defaultServices().loadConfigAndClient(true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->apiKey, "key-123");
  EXPECT_EQ(r->client.GetAPIKey(), "key-123");
  // A key from the environment is enough by itself, so no legacy config is loaded.
  EXPECT_FALSE(r->legacyConfig.has_value());
}

}  // namespace
}  // namespace tamso::cmd
