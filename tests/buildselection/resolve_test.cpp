// Picking the build of the current branch: the paging walk against the
// service stand-in, its stop conditions and errors, and the branch of a real
// Git worktree.
#include "buildselection/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/errors.h"
#include "buildselection/api_resolver.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::buildselection {
namespace {

using base::json::Object;
using base::json::Value;
using harness::RecordedRequest;
using harness::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::json;

// The version repeats the id, so a build needs one distinct name per test and the assertions can
// look at the id alone.
Json Build(const std::string& id, const Json& metadata) {
  return {{"id", id}, {"version", id}, {"metadata", metadata}};
}

// Puts the branch under "git", the first place the branch lookup tries. Tests that need another
// place call Build with their own metadata.
Json OfBranch(const std::string& id, const std::string& branch) {
  return Build(id, {{"git", {{"branch", branch}}}});
}

class BranchPickTest : public ::testing::Test {
 protected:
  BranchPickTest() : client_(svc_.url(), "k"), resolver_(client_) {}

  // Serves the pages in order (page n is pages[n-1]); a page past the end is
  // empty.
  void ServePages(std::vector<Json> pages) {
    // The pages are captured by value because the handler is called later, after ServePages has
    // returned and its parameter is gone. The page number is read with std::stoul, which throws if
    // the query holds no number.
    svc_.On("GET", "/api/v1/apps/{id}/builds", [pages](const RecordedRequest& r) {
      size_t n = std::stoul(r.Query("page"));
      // Page numbers start at 1. Page 0 is turned away before the index n - 1 is formed, which
      // would otherwise wrap around in the unsigned type and read far outside the vector.
      if (n == 0 || n > pages.size()) return Reply::Json({{"items", Json::array()}});
      return Reply::Json(pages[n - 1]);
    });
  }

  // Besides listing the pages in request order, this checks each recorded request for the app id
  // "app-1" and a page size of 100. Tests that call it must therefore use that app, with or
  // without blanks around it.
  std::vector<std::string> RequestedPages() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : svc_.Requests("GET", "/api/v1/apps/{id}/builds")) {
      EXPECT_EQ(r.Param("id"), "app-1");
      EXPECT_EQ(r.Query("page_size"), "100");
      out.push_back(r.Query("page"));
    }
    return out;
  }

  // The order of these members matters, because C++ initialises them as declared and not as the
  // constructor lists them. The client needs the URL of a running service, and the resolver needs
  // the client. Destruction goes the other way, so the service outlives both, and env_ outlives
  // them all.
  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  api::Client client_;
  APIResolverClient resolver_;
};

TEST_F(BranchPickTest, WalksPagesUntilTheBranchsBuild) {
  ServePages({{{"items", {OfBranch("b1", "main"), OfBranch("b2", "feature")}}, {"has_next", true}},
              {{"items",
                {Build("b3", {{"source_metadata", {{"branch", "release-1"}}}}),
                 OfBranch("b4", "release-1")}},
               {"has_next", false}}});
  // The blanks around the id and the branch are trimmed: the request carries "app-1" and the
  // source reads "branch:release-1". On page 2 both builds are of that branch, and b3 wins because
  // it comes first, even though its branch sits under source_metadata rather than git.
  auto pick =
      SelectPreferredBuildVersionForBranch(base::Background(), resolver_, " app-1 ", " release-1 ");
  ASSERT_TRUE(pick.ok()) << pick.error().text();
  ASSERT_TRUE(pick->Build);
  EXPECT_EQ(pick->Build->id, "b3");
  EXPECT_EQ(pick->Source, "branch:release-1");
  EXPECT_THAT(pick->Warnings, IsEmpty());
  EXPECT_THAT(RequestedPages(), ElementsAre("1", "2"));
}

TEST_F(BranchPickTest, FirstMatchOnPageOneCostsOneRequest) {
  // has_next is true, yet a match ends the walk, so page 2 is not requested. Of two matching
  // builds the first listed is taken.
  ServePages({{{"items", {OfBranch("b1", "main"), OfBranch("b2", "main")}}, {"has_next", true}}});
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), resolver_, "app-1", "main");
  ASSERT_TRUE(pick.ok());
  EXPECT_EQ(pick->Build->id, "b1");
  EXPECT_EQ(pick->Source, "branch:main");
  EXPECT_THAT(RequestedPages(), ElementsAre("1"));
}

TEST_F(BranchPickTest, TotalPagesAlsoLeadsOn) {
  // No page sets has_next here; total_pages alone keeps the walk going. The first reply leaves out
  // its own page number, so the requested number 1 is what shows that 3 has not been reached.
  ServePages({{{"items", {OfBranch("b1", "main")}}, {"total_pages", 3}},
              {{"items", {OfBranch("b2", "dev")}}, {"total_pages", 3}, {"page", 2}},
              {{"items", {OfBranch("b3", "dev")}}, {"total_pages", 3}, {"page", 3}}});
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), resolver_, "app-1", "gone");
  ASSERT_TRUE(pick.ok());
  // The fallback is the first build of the first page, remembered while the walk goes on, and not
  // the last one seen. The warning tells the user that the build is from another branch.
  EXPECT_EQ(pick->Build->id, "b1");
  EXPECT_EQ(pick->Source, "latest");
  EXPECT_THAT(pick->Warnings, ElementsAre("No builds found for current branch \"gone\"; using "
                                          "latest available build instead."));
  EXPECT_THAT(RequestedPages(), ElementsAre("1", "2", "3"));
}

TEST_F(BranchPickTest, EmptyBranchTakesTheLatestAtOnce) {
  ServePages({{{"items", {OfBranch("b1", "x")}}, {"has_next", true}}});
  // A branch of blanks counts as no branch. There is nothing to search for, so has_next is not
  // followed, and no warning is due because no wanted branch was missed.
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), resolver_, "app-1", "  ");
  ASSERT_TRUE(pick.ok());
  EXPECT_EQ(pick->Build->id, "b1");
  EXPECT_EQ(pick->Source, "latest");
  EXPECT_THAT(pick->Warnings, IsEmpty());
  EXPECT_THAT(RequestedPages(), ElementsAre("1"));
}

TEST_F(BranchPickTest, NoBuildsIsNoResultAndNoError) {
  ServePages({});
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), resolver_, "app-1", "main");
  ASSERT_TRUE(pick.ok());
  // An empty listing is a success without a build, so callers have to test Build before using it.
  // Source stays empty too, and the fallback warning is not given, since there is no other build
  // to fall back on.
  EXPECT_FALSE(pick->Build);
  EXPECT_EQ(pick->Source, "");
  EXPECT_THAT(pick->Warnings, IsEmpty());
}

// Pages 1 and 2 already supplied a build that could serve as the latest. The 403 on page 3 must
// still come back as an error, as an unfinished search cannot tell whether the branch has a build.
// The API error type has to survive, so that callers can look at it with base::As.
TEST_F(BranchPickTest, ListingFailureOnALaterPageIsReturned) {
  svc_.On("GET", "/api/v1/apps/{id}/builds", [](const RecordedRequest& r) {
    if (r.Query("page") == "3") return Reply::Error(403, "forbidden");
    return Reply::Json({{"items", {OfBranch("b" + r.Query("page"), "other")}}, {"has_next", true}});
  });
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), resolver_, "app-1", "main");
  ASSERT_FALSE(pick.ok());
  EXPECT_NE(base::As<api::APIError>(pick.error()), nullptr) << pick.error().text();
  EXPECT_THAT(RequestedPages(), ElementsAre("1", "2", "3"));
}

TEST_F(BranchPickTest, CurrentBranchOfTheWorkDirectory) {
  ServePages({{{"items", {OfBranch("b1", "main"), OfBranch("b2", "topic/x")}}}});
  // A real worktree is used because the branch is read from Git and not passed in. The slash in
  // "topic/x" checks that the full branch name is kept.
  harness::TempWorktree repo;
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "topic/x"}).exit_code, 0);
  auto pick = SelectPreferredBuildVersion(base::Background(), resolver_, "app-1", repo.root());
  ASSERT_TRUE(pick.ok());
  EXPECT_EQ(pick->Build->id, "b2");
  EXPECT_EQ(pick->Source, "branch:topic/x");

  // A detached head has no branch: the latest, without a warning.
  ASSERT_EQ(repo.Git({"checkout", "-q", "--detach"}).exit_code, 0);
  auto detached = SelectPreferredBuildVersion(base::Background(), resolver_, "app-1", repo.root());
  ASSERT_TRUE(detached.ok());
  EXPECT_EQ(detached->Build->id, "b1");
  EXPECT_EQ(detached->Source, "latest");
  EXPECT_THAT(detached->Warnings, IsEmpty());
}

// A listing that always has more pages, none of them of the branch.
class EndlessPages : public ResolverClient {
 public:
  // Replaces the HTTP service, so the walk can run to its limit without hundreds of requests. Each
  // page has one build named after its number, which shows later from which page the fallback
  // came.
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context&, std::string_view,
                                                             int page, int size) const override {
    ++calls;
    last_page = page;
    EXPECT_EQ(size, 100);
    api::BuildVersionsPage p;
    api::BuildVersion b;
    b.id = "p" + std::to_string(page);
    b.metadata = {{"branch", "other"}};
    p.items.push_back(b);
    p.has_next = true;
    return p;
  }
  // The counters are mutable because the overridden method is const and still has to record its
  // calls.
  mutable int calls = 0;
  mutable int last_page = 0;
};

TEST(BranchPickLimitTest, StopsAfterFiveHundredPages) {
  EndlessPages pages;
  auto pick = SelectPreferredBuildVersionForBranch(base::Background(), pages, "app", "main");
  ASSERT_TRUE(pick.ok());
  // The walk gives up after 500 pages, which at 100 builds a page covers at most 50,000 builds.
  // Reaching the limit is not an error: the result is the usual fallback, the build of page 1 with
  // one warning. Without the limit a service that keeps answering has_next would hold the walk
  // forever.
  EXPECT_EQ(pages.calls, 500);
  EXPECT_EQ(pages.last_page, 500);
  EXPECT_EQ(pick->Build->id, "p1");
  EXPECT_EQ(pick->Source, "latest");
  EXPECT_EQ(pick->Warnings.size(), 1u);
}

TEST(NextPageTest, HasNextOrTotalPages) {
  struct Case {
    bool has_next;
    int64_t total_pages, page;
    int requested;
    bool next;
  };
  // has_next set to true is enough by itself. Otherwise the total is compared with both page
  // numbers, and one of them below it is enough: with a total of 3, page 2 goes on although 7 was
  // requested, and page 3 goes on when 1 was requested. A page of 0 means not given and is left
  // out, so 0 with 3 requested stops. Totals of 0 and -1 stop as well.
  const Case cases[] = {
      {true, 0, 0, 9, true},   {false, 0, 0, 1, false},  {false, 3, 0, 2, true},
      {false, 3, 0, 3, false}, {false, 3, 2, 7, true},   {false, 3, 3, 1, true},
      {false, 3, 3, 3, false}, {false, -1, 0, 1, false},
  };
  for (const Case& c : cases) {
    api::BuildVersionsPage p;
    p.has_next = c.has_next;
    p.total_pages = c.total_pages;
    p.page = c.page;
    EXPECT_EQ(hasNextBuildVersionsPage(p, c.requested), c.next)
        << c.has_next << " " << c.total_pages << " " << c.page << " " << c.requested;
  }
}

TEST(ExtractBranchTest, NestedThenTopLevel) {
  struct Case {
    Object metadata;
    std::string branch;
  };
  // The places are tried in the order git, source_metadata, top level, and the value found is
  // trimmed. A place that lacks a branch or has the wrong type is passed over, not reported: a
  // string for "git", a number for the branch and an array for source_metadata all lead on to
  // "top".
  const Case cases[] = {
      {{}, ""},
      {{{"git", {{"branch", " main "}}}, {"branch", "top"}}, "main"},
      {{{"git", {{"commit", "abc"}}}, {"source_metadata", {{"branch", "src"}}}}, "src"},
      {{{"git", "main"}, {"branch", "top"}}, "top"},
      {{{"git", {{"branch", 7}}}, {"source_metadata", Value::array()}, {"branch", "top"}}, "top"},
      {{{"git", {{"branch", ""}}}}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractBranch(c.metadata), c.branch) << Value(c.metadata).dump();
}

TEST(CurrentBranchTest, RealWorktrees) {
  EXPECT_EQ(CurrentBranch(""), "");
  EXPECT_EQ(CurrentBranch("   "), "");
  // A directory outside any repository gives an empty name, just like a blank path. Callers thus
  // see one value for "no branch", the one that makes the pick take the latest build.
  harness::TempDir outside;
  EXPECT_EQ(CurrentBranch(outside.path()), "");
  harness::TempWorktree repo;
  EXPECT_EQ(CurrentBranch(repo.root()), "main");
  // A branch literally named "head" reads as a detached head.
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "head"}).exit_code, 0);
  EXPECT_EQ(CurrentBranch(repo.root()), "");
}

}  // namespace
}  // namespace tamso::buildselection
