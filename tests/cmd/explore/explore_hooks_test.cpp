// What the exploration commands take of the services: the families of a
// credential, against the stand-in, and the signal queue.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "base/context.h"
#include "cmd/kit/explore_steps.h"
#include "cmd/kit/services.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"

namespace tamso::cmd {
namespace {

// The explore commands take the families the services hand out for the
// credential: by default they reach the configured service with that key.
TEST(ExploreHooks, TheDefaultFamiliesReachTheService) {
  harness::FakeService svc;
  harness::FakeBuilds builds(svc);
  const std::string app_id = builds.AddApp("Explorer", "android");
  ::setenv("TAMSO_BACKEND_URL", svc.url().c_str(), 1);
  Services s = defaultServices();
  std::shared_ptr<const api::Families> families =
      s.serviceFamiliesFor(api::Credential{"explore-key"}, false);
  ASSERT_NE(families, nullptr);
  auto app = families->apps.GetApp(base::Background(), app_id);
  ASSERT_TRUE(app.ok()) << app.error().text();
  EXPECT_EQ(app->name, "Explorer");
  auto found = families->apps.SearchApps(base::Background(), "explo", "", 10);
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->items.size(), 1u);
  auto request = svc.Requests("GET", "/api/v1/apps/{id}");
  ASSERT_FALSE(request.empty());
  EXPECT_EQ(request[0].Header("Authorization"), "Bearer explore-key");
  ::unsetenv("TAMSO_BACKEND_URL");
}

TEST(ExploreHooks, SignalsReachTheQueueUntilStopped) {
  Services s = defaultServices();
  ASSERT_TRUE(s.exploreSignals);
  exploreSignalQueue first = s.exploreSignals();
  // A second subscriber keeps the signal caught after the first stops.
  exploreSignalQueue second = s.exploreSignals();
  ASSERT_EQ(::raise(SIGTERM), 0);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(60));
  auto got = first.signals->Recv(ctx);
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ(**got, SIGTERM);
  first.stop();
  ASSERT_EQ(::raise(SIGINT), 0);
  // Every queue hears every signal while it is subscribed.
  for (int want : {SIGTERM, SIGINT}) {
    auto other = second.signals->Recv(ctx);
    ASSERT_TRUE(other.ok() && other->has_value());
    EXPECT_EQ(**other, want);
  }
  EXPECT_FALSE(first.signals->TryRecv().has_value());
  second.stop();
  cancel();
}

}  // namespace
}  // namespace tamso::cmd
