/*
 * Checks how the text a user types for an app, a build or a start time is turned into the value to
 * ask for. Builds and times that cannot be read are passed on unchanged.
 */
#include "appgraph/scope.h"

#include <gtest/gtest.h>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

std::vector<std::string> AppIds(const std::vector<api::App>& apps) {
  std::vector<std::string> out;
  for (const api::App& a : apps)
    out.push_back(a.id);
  return out;
}

TEST(TovraScope, ExactAppMatchesWinOverPartialOnes) {
  std::vector<api::App> apps = {
      {.id = "1", .name = "Shop"}, {.id = "2", .name = "shop"}, {.id = "3", .name = "Shopping"}};
  EXPECT_EQ(AppIds(tovraAppCandidates(apps, "shop")), (std::vector<std::string>{"1", "2"}));
  // One exact name, whatever its case, is enough to shut out Shopping, which merely contains the
  // text.
  EXPECT_EQ(AppIds(tovraAppCandidates({apps[0], apps[2]}, "shop")),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(AppIds(tovraAppCandidates(apps, "hopp")), (std::vector<std::string>{"3"}));
  EXPECT_EQ(AppIds(tovraAppCandidates(apps, "3")), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(tovraAppCandidates(apps, "cart").empty());
}

TEST(TovraScope, OnlyHyphenatedUUIDsAreAppIDs) {
  EXPECT_EQ(tovraAppUUID("A1B2C3D4-0000-4000-8000-00000000000A"),
            "a1b2c3d4-0000-4000-8000-00000000000a");
  EXPECT_EQ(tovraAppUUID("a1b2c3d4000040008000000000000001"), "");
  EXPECT_EQ(tovraAppUUID("{a1b2c3d4-0000-4000-8000-000000000001}"), "");
  EXPECT_EQ(tovraAppUUID("urn:uuid:a1b2c3d4-0000-4000-8000-000000000001"), "");
  EXPECT_EQ(tovraAppUUID("My App"), "");
}

TEST(TovraScope, BuildTextMatchesIdOrVersionElseIsTheId) {
  std::vector<api::BuildVersion> versions = {{.id = "b1", .version = "1.4.2"},
                                             {.id = "b2", .version = "b1"}};
  // "b1" is the id of the first build and the version of the second; the first build has to win,
  // or the answer would be "b2".
  EXPECT_EQ(tovraBuildIDFor(versions, "1.4.2"), "b1");
  EXPECT_EQ(tovraBuildIDFor(versions, "b1"), "b1");
  EXPECT_EQ(tovraBuildIDFor(versions, "9.9"), "9.9");
}

TEST(TovraScope, SinceBecomesAStartTime) {
  const base::Time now = base::Time::FromUnix(1772357400, 123);  // 2026-03-01T09:30:00Z
  // A unit of days or hours is read in either case, with blanks around it ignored. In "3xd" the
  // digits before the x count, which gives three days back. Zero, negative and digitless amounts,
  // the unit w and a number of seventeen digits come back as typed.
  struct Case {
    std::string since;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"7d", "2026-02-22T09:30:00Z"},
           {" 2H ", "2026-03-01T07:30:00Z"},
           {"3xd", "2026-02-26T09:30:00Z"},
           {"2w", "2w"},
           {"0d", "0d"},
           {"-1d", "-1d"},
           {"x", "x"},
           {"d", "d"},
           {"dd", "dd"},
           {"99999999999999999d", "99999999999999999d"},
       }) {
    EXPECT_EQ(tovraSinceToTime(c.since, now), c.want) << c.since;
  }
}

}  // namespace
}  // namespace tamso::appgraph
