// The app operations by name against the stand-in service: the canonical
// name, the paged lookup, and when a refused create links an existing app.
#include "firstbuild/named_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "base/context.h"
#include "support/fake_apps.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::firstbuild {
namespace {

using harness::Reply;
using ::testing::HasSubstr;

// The cases together fix the rule: letters become lowercase, each run of spaces and punctuation
// becomes one space, and both ends are trimmed. The é in "café bar" leaves nothing behind, so the
// name becomes "caf bar". A name made only of separators, such as "- - -", ends up empty just like
// "".
TEST(CanonicalAppNameTest, Forms) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"My_App-Name.Beta", "my app name beta"},
           {"my app  name beta", "my app name beta"},
           {"  Shop  ", "shop"},
           {"café bar", "caf bar"},
           {"a--b", "a b"},
           {"- - -", ""},
           {"", ""},
           {"App2 (iOS)", "app2 ios"},
       }) {
    EXPECT_EQ(canonicalAppName(c.in), c.want) << c.in;
  }
}

class AppByNameTest : public ::testing::Test {
 protected:
  AppByNameTest() : org_(harness::ServeSampleOrganisation(svc_)), apps_(svc_, org_) {}

  // Members are built in declaration order and each needs the ones above it: the organisation is
  // served on svc_, apps_ takes both, and client_ reads the service's address and the
  // organisation's key. Moving svc_ or org_ down would use an object before it is built.
  harness::FakeService svc_;
  harness::SampleOrganisation org_;
  harness::FakeApps apps_;
  api::Client client_{svc_.url(), org_.api_key};
  base::Context ctx_ = base::Background();
};

TEST_F(AppByNameTest, LookupReadsEveryPageAndSkipsTheServiceForABlankName) {
  for (int i = 1; i <= 150; ++i) {
    apps_.Add({"id-" + std::to_string(i), "Filler " + std::to_string(i), "iOS"});
  }
  // This is app 151, so at 100 apps a page it is found only if the lookup goes on to the second
  // page. "My_Shop" and "my shop" share the canonical form "my shop".
  apps_.Add({"id-shop", "My_Shop", "iOS"});
  // The platform comes before the name here, the reverse of createOrLinkAppByName and
  // ensureNamedApp. Both are passed as string literals, so a swap would still compile.
  base::Result<namedApp> found = findAppByName(ctx_, client_, "ios", "my shop");
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found->id, "id-shop");
  EXPECT_EQ(found->name, "My_Shop");
  std::vector<harness::RecordedRequest> pages = svc_.Requests("GET", "/api/v1/apps/");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Query("page_size"), "100");
  EXPECT_EQ(pages[1].Query("page"), "2");

  // No match is a successful result with an empty id, so a caller has to look at the id and not
  // only at ok().
  base::Result<namedApp> none = findAppByName(ctx_, client_, "ios", "Nothing Like It");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->id, "");

  // " - - " has an empty canonical form. Counting requests of every kind before and after shows
  // that the lookup answers without asking the service.
  size_t before = svc_.Requests().size();
  base::Result<namedApp> blank = findAppByName(ctx_, client_, "ios", " - - ");
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->id, "");
  EXPECT_EQ(svc_.Requests().size(), before);
}

TEST_F(AppByNameTest, ARefusedCreateLinksOnlyAnExactNameAfterAConflict) {
  apps_.Add({"id-lite", "Shop Lite", "iOS"});
  apps_.Add({"id-my", "My Shop", "iOS"});
  apps_.RefuseDuplicateNames();
  int asked = 0;
  // The question has to carry the existing app's own name and id, not the name as typed. The
  // checks inside also fail the test if the question is ever asked about "Shop Lite".
  auto yes = [&](const std::string& name, const std::string& id) -> base::Result<bool> {
    ++asked;
    EXPECT_EQ(name, "My Shop");
    EXPECT_EQ(id, "id-my");
    return true;
  };

  EXPECT_TRUE(createOrLinkAppByName(ctx_, client_, "   ", "ios").error().text() ==
              "app name cannot be empty");

  // The outer spaces are trimmed before the comparison, so this equals "Shop Lite" exactly and is
  // linked after the conflict with no question.
  auto exact = createOrLinkAppByName(ctx_, client_, " Shop Lite ", "ios", yes);
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_EQ(exact->ID, "id-lite");
  EXPECT_EQ(exact->Name, "Shop Lite");
  EXPECT_TRUE(exact->LinkedExisting);
  EXPECT_EQ(asked, 0);

  // "my shop" differs from "My Shop" in case, so it is only a like name, and linking it needs a
  // yes.
  auto near = createOrLinkAppByName(ctx_, client_, "my shop", "ios", yes);
  ASSERT_TRUE(near.ok()) << near.error().text();
  EXPECT_EQ(near->ID, "id-my");
  EXPECT_TRUE(near->LinkedExisting);
  EXPECT_EQ(asked, 1);

  // Nobody to ask: the failure names what answers it.
  auto unasked = createOrLinkAppByName(ctx_, client_, "MY SHOP", "ios");
  ASSERT_FALSE(unasked.ok());
  EXPECT_THAT(unasked.error().text(), HasSubstr("App already exists"));
  EXPECT_THAT(unasked.error().text(), HasSubstr("pass --app id-my to tamso build upload"));

  // A no is an ok result holding false, not an error from the prompt. It ends in the same "App
  // already exists" failure as having nobody to ask.
  auto declined = createOrLinkAppByName(
      ctx_, client_, "my shop", "ios",
      [](const std::string&, const std::string&) -> base::Result<bool> { return false; });
  ASSERT_FALSE(declined.ok());
  EXPECT_THAT(declined.error().text(), HasSubstr("App already exists"));

  // No app has this name, so the create goes through, and LinkedExisting is what tells a new app
  // from a linked one.
  auto created = createOrLinkAppByName(ctx_, client_, "Shop Pro", "ios", yes);
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_FALSE(created->LinkedExisting);
  EXPECT_EQ(created->Name, "Shop Pro");
}

TEST_F(AppByNameTest, AnExistsTextWithoutAConflictAsksEvenForTheExactName) {
  apps_.Add({"id-lite", "Shop Lite", "iOS"});
  // Each create below takes one scripted answer in order, so adding or moving a call shifts which
  // refusal the later ones get.
  svc_.Script("POST", "/api/v1/apps/",
              {Reply::Error(400, "An app with this name already exists"),
               Reply::Error(400, "An app with this name already exists"),
               Reply::Error(422, "name too long")});
  int asked = 0;
  auto yes = [&](const std::string&, const std::string&) -> base::Result<bool> {
    ++asked;
    return true;
  };
  // The same exact name is linked silently after a real conflict. Here only the error text says
  // the app exists, so the question is asked first.
  auto linked = createOrLinkAppByName(ctx_, client_, "Shop Lite", "ios", yes);
  ASSERT_TRUE(linked.ok()) << linked.error().text();
  EXPECT_EQ(linked->ID, "id-lite");
  EXPECT_EQ(asked, 1);

  // No app of a like name: the service's refusal comes back unchanged.
  auto missing = createOrLinkAppByName(ctx_, client_, "Other", "ios", yes);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().text(), HasSubstr("An app with this name already exists"));
  EXPECT_EQ(asked, 1);

  // Any other failure is returned without a lookup.
  size_t lists = svc_.Count("GET", "/api/v1/apps/");
  auto down = createOrLinkAppByName(ctx_, client_, "Shop Lite", "ios", yes);
  ASSERT_FALSE(down.ok());
  EXPECT_THAT(down.error().text(), HasSubstr("name too long"));
  // "Shop Lite" is still in the list, so a lookup would have had a match to offer. The unchanged
  // count shows that "name too long" never led to one.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), lists);
}

// ensureNamedApp looks up first and creates second, while createOrLinkAppByName creates first. It
// has no confirm callback, so a like name is used without a question.
TEST_F(AppByNameTest, EnsureNamedAppUsesALikeNameOrCreates) {
  apps_.Add({"id-my", "My_Shop", "iOS"});
  EXPECT_EQ(ensureNamedApp(ctx_, client_, " ", "ios").error().text(), "app name cannot be empty");
  auto found = ensureNamedApp(ctx_, client_, "my shop", "ios");
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, "id-my");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/"), 0u);

  auto created = ensureNamedApp(ctx_, client_, "Shop Dev", "ios");
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_EQ(*created, "a9000000-0000-4000-8000-000000000001");

  // A lookup that fails is passed over: the create decides.
  svc_.Script("GET", "/api/v1/apps/", {Reply::Error(400, "bad page")});
  auto after = ensureNamedApp(ctx_, client_, "Shop QA", "ios");
  ASSERT_TRUE(after.ok()) << after.error().text();
  // The two creates are "Shop Dev" and "Shop QA"; the like match for "my shop" sent none.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/"), 2u);
}

TEST_F(AppByNameTest, AFailedLookupAfterAConflictSaysSo) {
  apps_.Add({"id-lite", "Shop Lite", "iOS"});
  apps_.RefuseDuplicateNames();
  // The create is refused first, so this scripted error meets the lookup that follows it. The
  // message has to keep both facts: the app exists, and why it could not be found.
  svc_.Script("GET", "/api/v1/apps/", {Reply::Error(400, "bad page")});
  auto failed = createOrLinkAppByName(ctx_, client_, "Shop Lite", "ios");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().text(), HasSubstr("app already exists but lookup failed: "));
  EXPECT_THAT(failed.error().text(), HasSubstr("bad page"));
}

}  // namespace
}  // namespace tamso::firstbuild
