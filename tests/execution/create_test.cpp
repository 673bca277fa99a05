#include "execution/create.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fake_service.h"

namespace tamso::execution {
namespace {

using harness::FakeService;
using harness::Reply;

config::NormalizedPlatformConfiguration Configured(std::string platform,
                                                   std::optional<std::string> app) {
  config::NormalizedPlatformConfiguration c;
  c.Platform = std::move(platform);
  c.AppID = std::move(app);
  return c;
}

TEST(CreateLinks, ConfiguredAppID) {
  config::ProjectContext project;
  config::NormalizedBuildProfile a, b;
  a.Configurations = {Configured("ios", " app-1 "), Configured("android", "droid-1")};
  b.Configurations = {Configured("ios", "app-1"), Configured("android", std::nullopt)};
  project.Aggregate.Profiles = {a, b};
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, " iOS ").value(), "app-1");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, "android").value(), "droid-1");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, "web").value(), "");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(nullptr, "ios").value(), "");
  project.Aggregate.Profiles[1].Configurations[0].AppID = "app-2";
  auto two = ResolveCanonicalConfiguredAppID(&project, "ios");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().text(),
            "multiple ios apps are configured across build profiles; provide an app ID explicitly");
}

TEST(CreateLinks, EditorLinksAndWorkflowCreation) {
  FakeService svc;
  setenv("TAMSO_BACKEND_URL", svc.url().c_str(), 1);
  setenv("TAMSO_APP_URL", "https://app.example", 1);
  auto test = OpenTestEditor({"a b&c", "", false});
  EXPECT_EQ(test.test_id, "a b&c");
  EXPECT_EQ(test.test_url, "https://app.example/tests/execute?testUid=a+b%26c");
  auto wf = OpenWorkflowEditor({"w/1 x", false});
  EXPECT_EQ(wf.workflow_url, "https://app.example/workflows/w%2F1%20x");

  svc.On("POST", "/api/v1/workflows/create",
         Reply::Json({{"data", {{"id", "wf 9"}, {"name", "ignored"}}}}));
  auto created =
      CreateWorkflow(base::Background(), "key-1", {"Nightly", {"t1", "t2"}, "u-1", false});
  ASSERT_TRUE(created.ok()) << created.error().text();
  {
    EXPECT_EQ(created->workflow_id, "wf 9");
    EXPECT_EQ(created->workflow_name, "Nightly");
    EXPECT_EQ(created->workflow_url, "https://app.example/workflows/wf%209");
    auto sent = svc.Requests().back().Json();
    EXPECT_EQ(sent["schedule"], "No Schedule");
    EXPECT_EQ(sent["tests"], nlohmann::json({"t1", "t2"}));
    EXPECT_EQ(sent["owner"], "u-1");
    EXPECT_FALSE(sent.contains("org_id"));
  }
  svc.On("POST", "/api/v1/workflows/create", Reply::Error(400, "bad name"));
  auto refused = CreateWorkflow(base::Background(), "key-1", {"x", {}, "", false});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text().rfind("failed to create workflow: ", 0), 0u);
  unsetenv("TAMSO_BACKEND_URL");
  unsetenv("TAMSO_APP_URL");
}

}  // namespace
}  // namespace tamso::execution
