#include "cmd/service_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("HOME");
    Save("TAMSO_API_KEY");
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("TAMSO_API_KEY");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Save(const std::string& name) {
    const char* v = getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  harness::TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ServiceClientTest, NoCredentials) {
  auto r = loadConfigAndClient()(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "not authenticated");
}

TEST_F(ServiceClientTest, KeyFromTheEnvironment) {
  setenv("TAMSO_API_KEY", "key-123", 1);
  auto r = loadConfigAndClient()(true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->apiKey, "key-123");
  EXPECT_EQ(r->client.GetAPIKey(), "key-123");
  EXPECT_FALSE(r->legacyConfig.has_value());
}

}  // namespace
}  // namespace tamso::cmd
