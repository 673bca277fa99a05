// Grounding against the fake worker and the stand-in's grounding endpoint,
// and screen anchors written to the project.
#include <dirent.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "device/worker_request.h"
#include "device/worker_test_util.h"

namespace tamso::device {
namespace {

using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;
using ::testing::HasSubstr;
using testing::kSession;

// Drives a DeviceSessionManager through turning a described target into screen coordinates and
// through storing screenshots under tokens. A request goes to the worker first; for some of its
// failures the manager takes a screenshot, sends it to the kGround route and scales the answer
// from image pixels to screen pixels. The fixture registers one session at index 0 and prepares a
// service answer, which tests override with later replies. Anchor tests mark an image to get a
// token, then persist or load with that token, and read the folders on disk to see what retention
// left there.
constexpr const char* kGround = "/api/v1/execution/ground";
using Size = std::pair<int64_t, int64_t>;

// A folder that cannot be opened gives an empty list, the same as an empty folder, so a test that
// must tell the two apart asks the file system whether the path exists. Names come in readdir
// order, which is unspecified; sort them before comparing more than one.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // The name is copied because a later readdir on the same stream may overwrite the entry.
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Each test gets its own manager with one session on a 1080x1920 screen. The worker's screenshot
// is half that size in both directions, so a coordinate that was not scaled is off by a factor of
// two and shows up.
class GroundingTest : public testing::WorkerFixture {
 protected:
  GroundingTest() : m_(testing::ServicesOf(client_), dir_.path(), clock_) {
    DeviceSession s = testing::MakeSession(kSession, testing::kRun, std::chrono::seconds(-1));
    s.ScreenWidth = 1080;
    s.ScreenHeight = 1920;
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    auto index = m_.registerStartedSession(s);
    EXPECT_TRUE(index.ok());
    // s_ is the test's own copy, handed to ResolveTargetOnSession by pointer. Tests that go by
    // index use the session held by the manager instead.
    s_ = *m_.GetSession(0);
    worker_.SetScreenshot(harness::FakeWorker::Png(540, 960));
    Ground(100, 200);
  }

  // Sets what the service answers from now on, in image pixels and not in screen pixels. A later
  // call replaces the constructor's 100,200, which is how one test runs through several answers.
  void Ground(int64_t x, int64_t y, bool found = true, std::string error = "") {
    svc_.On("POST", kGround, Reply::Json({{"x", x}, {"y", y}, {"found", found}, {"error", error}}));
  }
  // The zero wait suffices because the resolve calls under test return only after their requests
  // were made. An empty result therefore means that the service was not asked.
  std::optional<RecordedRequest> Grounded() {
    return svc_.WaitForRequest("POST", kGround, std::chrono::milliseconds(0));
  }

  DeviceSessionManager m_;
  DeviceSession s_;
};

TEST(GroundingImageSizeTest, TheSizeComesFromThePNGHeader) {
  // Width and height stand in the first 24 bytes of a PNG: 8 of signature, 8 of chunk length and
  // type, then 4 for each dimension.
  EXPECT_EQ(groundingImageSize(harness::FakeWorker::Png(540, 960)), Size(540, 960));
  // One zero dimension discards both: the valid 960 is not kept either, and the default 1080x1920
  // is returned.
  EXPECT_EQ(groundingImageSize(harness::FakeWorker::Png(0, 960)), Size(1080, 1920));
  // With 23 bytes the last byte of the height is cut off, one short of what the header needs.
  EXPECT_EQ(groundingImageSize(harness::FakeWorker::Png(540, 960).substr(0, 23)), Size(1080, 1920));
  // At 36 bytes this is long enough to hold both dimensions, so it is the signature that rules it
  // out.
  EXPECT_EQ(groundingImageSize("GIF89a" + std::string(30, 'x')), Size(1080, 1920));
}

TEST_F(GroundingTest, TheWorkersAnswerIsUsedAsItIs) {
  worker_.Set("resolve_target", Reply::Json({{"x", 12}, {"y", 34}, {"found", true}}));
  auto got = m_.ResolveTarget(ctx_, "Sign In");
  ASSERT_TRUE(got.ok()) << got.error().text();
  // The worker already answers in screen pixels, so 12,34 comes back without the factor of two
  // that a service answer would get.
  EXPECT_EQ(*got, (ResolvedTarget{12, 34}));
  // Comparing the whole body also fails on an additional field, not just on a wrong one.
  EXPECT_EQ(worker_.Calls().at(0).body(), json({{"target", "Sign In"}, {"session_id", kSession}}));
  EXPECT_FALSE(Grounded());
}

TEST_F(GroundingTest, AMissingWorkerGroundingFallsBackToTheServiceWithScaling) {
  worker_.Set("resolve_target", Reply::Status(404));
  auto got = m_.ResolveTargetForSession(ctx_, 0, "Sign In");
  ASSERT_TRUE(got.ok()) << got.error().text();
  // The service's 100,200 refers to the 540x960 image: 100 * 1080 / 540 = 200 and 200 * 1920 / 960
  // = 400.
  EXPECT_EQ(*got, (ResolvedTarget{200, 400}));
  auto sent = Grounded();
  ASSERT_TRUE(sent);
  json body = sent->Json();
  EXPECT_EQ(body["target"], "Sign In");
  // The size sent is that of the image, not of the screen, since the service's answer is scaled
  // back from it.
  EXPECT_EQ(body["width"], 540);
  EXPECT_EQ(body["height"], 960);
  EXPECT_EQ(body["platform"], "ios");
  EXPECT_EQ(body["session_id"], kSession);
  EXPECT_EQ(base::Base64Decode(body["image_base64"].get<std::string>()),
            harness::FakeWorker::Png(540, 960));
  // The order matters here: the worker is asked to resolve first, and a screenshot is taken only
  // once that has failed.
  EXPECT_THAT(worker_.Actions(), ::testing::ElementsAre("resolve_target", "screenshot"));
}

TEST_F(GroundingTest, ScaledCoordinatesStayOnTheScreen) {
  worker_.Set("resolve_target", Reply::Status(501));
  // Clamping follows scaling. 540,960 doubles to 1080,1920, one past the last pixel, and becomes
  // 1079,1919; -5,-1 doubles to -10,-2 and becomes 0,0; 1,1 lies inside and is merely doubled.
  struct Case {
    int64_t x, y;
    ResolvedTarget want;
  } cases[] = {{540, 960, {1079, 1919}}, {-5, -1, {0, 0}}, {1, 1, {2, 2}}};
  for (const Case& c : cases) {
    Ground(c.x, c.y);
    auto got = m_.ResolveTargetOnSession(ctx_, &s_, "Search");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want) << c.x << "," << c.y;
  }
}

TEST_F(GroundingTest, WhichWorkerFailuresFallBack) {
  // The worker's 405, 503 and an unreadable body mean that it cannot ground, so the service is
  // asked. A 400 or 422, an answer lacking a coordinate, and a plain "not found" are final and
  // reach the caller as errors. The worker's own error text, if it has one, replaces the generic
  // "could not locate" sentence, and the screenshot hint follows either.
  struct Case {
    Reply worker;
    bool fallsBack;
    std::string error;
  } cases[] = {
      {Reply::Status(405), true, ""},
      {Reply::Status(503), true, ""},
      {Reply::Text("<html>"), true, ""},
      {Reply::Status(400), false, "worker returned 400 on /resolve_target"},
      {Reply::Status(422), false, "worker returned 422 on /resolve_target"},
      {Reply::Json({{"found", true}, {"x", 3}}), false,
       "worker resolve_target response omitted resolved coordinates"},
      {Reply::Json({{"found", false}, {"error", "two buttons match"}}), false,
       "two buttons match. Try screenshot() to see the current screen and adjust the target "
       "description"},
      {Reply::Json({{"found", false}}), false,
       "could not locate 'Sign In' in the screenshot. Try screenshot() to see the current screen "
       "and "
       "adjust the target description"},
  };
  for (const Case& c : cases) {
    // Without this, a grounding request from an earlier case would still be in the log and
    // Grounded() would find it in a case that must not ask the service.
    svc_.ClearLog();
    worker_.Set("resolve_target", c.worker);
    auto got = m_.ResolveTargetOnSession(ctx_, &s_, "Sign In");
    if (c.fallsBack) {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_TRUE(Grounded());
    } else {
      ASSERT_FALSE(got.ok()) << c.error;
      EXPECT_EQ(got.error().text(), c.error);
      // A final worker error must not cost a request to the service.
      EXPECT_FALSE(Grounded());
    }
  }
}

TEST_F(GroundingTest, TheServicesAnswerOnOtherImagesAndSessions) {
  worker_.Set("resolve_target", Reply::Status(404));
  // The text is longer than the 24 header bytes, so the default size comes from the missing
  // signature. The default equals the session's screen, which makes the scaling factor one.
  worker_.SetScreenshot("not a png at all, but long enough to be read");
  ASSERT_TRUE(m_.ResolveTargetOnSession(ctx_, &s_, "Sign In").ok());
  EXPECT_EQ(Grounded()->Json()["width"], 1080);
  EXPECT_EQ(Grounded()->Json()["height"], 1920);

  // Without a recorded screen size the answer is neither scaled nor clamped.
  DeviceSession unsized = s_;
  // Only the width is cleared while the height stays 1920, yet y = -3 comes back unclamped too:
  // one missing dimension turns off the correction on both axes.
  unsized.ScreenWidth = 0;
  Ground(5000, -3);
  EXPECT_EQ(*m_.ResolveTargetOnSession(ctx_, &unsized, "Sign In"), (ResolvedTarget{5000, -3}));

  // An empty error from the service leads to the same sentence as a worker that found nothing, so
  // the caller need not know which of them answered.
  Ground(0, 0, false, "");
  EXPECT_EQ(m_.ResolveTargetOnSession(ctx_, &s_, "Sign In").error().text(),
            "could not locate 'Sign In' in the screenshot. Try screenshot() to see the current "
            "screen and adjust the target description");
  svc_.On("POST", kGround, Reply::Error(400, "bad image"));
  EXPECT_THAT(m_.ResolveTargetOnSession(ctx_, &s_, "Sign In").error().text(),
              ::testing::StartsWith("grounding request failed: "));
  // The resolve_target reply of 404 set at the top still holds, so this call reaches the
  // screenshot step and fails there, before any image could be sent.
  worker_.Set("screenshot", Reply::Status(404));
  EXPECT_EQ(m_.ResolveTargetOnSession(ctx_, &s_, "Sign In").error().text(),
            "failed to capture screenshot for grounding: worker returned 404 on /screenshot");
  // A null session is reported as an error that names the target.
  EXPECT_EQ(m_.ResolveTargetOnSession(ctx_, nullptr, "Sign In").error().text(),
            "no session resolved for grounding target \"Sign In\"");
}

TEST_F(GroundingTest, AnchorsAreMarkedPersistedAndLoaded) {
  // No session has index 7, so no anchor is made and the token is empty.
  EXPECT_EQ(m_.MarkScreenshotAnchorWithImage(7, "png"), "");
  std::string png = harness::FakeWorker::Png(540, 960);
  std::string token = m_.MarkScreenshotAnchorWithImage(0, png);
  EXPECT_THAT(token, ::testing::MatchesRegex("screen-0-[0-9]+"));
  // The spaces around the token are trimmed before it is compared.
  auto loaded = m_.LoadAnchorImage(0, " " + token + " ");
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->Bytes, png);
  // The image is held in memory so far; a path appears once it has been persisted.
  EXPECT_EQ(loaded->Path, "");

  auto path = m_.PersistAnchorImage(0, token, png);
  ASSERT_TRUE(path.ok()) << path.error().text();
  std::string folder = dir_.Path(".tamso/mcp/screenshots/session-0");
  EXPECT_EQ(*path, folder + "/" + token + ".png");
  // Screenshots can show private content, so the file and the folders down to it are open to their
  // owner alone.
  EXPECT_EQ(testing::FileMode(*path), 0600);
  EXPECT_EQ(testing::FileMode(folder), 0700);
  EXPECT_EQ(testing::FileMode(dir_.Path(".tamso/mcp")), 0700);
  // Finding exactly one name also proves that no temporary file was left beside the image.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{token + ".png"});
  EXPECT_EQ(m_.LoadAnchorImage(0, token)->Path, *path);

  // A session has one current anchor. Marking again replaces it, and from then on the older token
  // is refused for writing as well as for loading, even though its file was written.
  std::string newer = m_.MarkScreenshotAnchorWithImage(0, png);
  ASSERT_NE(newer, token);
  EXPECT_EQ(m_.PersistAnchorImage(0, token, png).error().text(),
            "screen_token does not match the latest screenshot for this session");
  EXPECT_EQ(m_.LoadAnchorImage(0, token).error().text(),
            "screen_token does not match the latest screenshot for this session");
  EXPECT_EQ(m_.PersistAnchorImage(0, newer, "").error().text(),
            "cannot persist empty anchor image");
  EXPECT_EQ(m_.PersistAnchorImage(0, "  ", png).error().text(),
            "screen_token is required to persist anchor image");
  EXPECT_EQ(m_.LoadAnchorImage(0, "").error().text(), "screen_token is required");
  // After clearing, even the token that was current a moment ago finds nothing.
  m_.ClearScreenshotAnchor(0);
  EXPECT_EQ(m_.LoadAnchorImage(0, newer).error().text(), "no screenshot anchor found for session");
}

TEST_F(GroundingTest, ASessionFolderKeepsOnlyTheNewestImages) {
  // Three images more than the limit are persisted, so tokens 0 to 2 must be gone and tokens 3
  // onward must remain, together with the two files whose names do not fit the pattern. The folder
  // of session 1 must not be touched by writes for session 0.
  std::string png = harness::FakeWorker::Png(540, 960);
  std::string folder = dir_.Path(".tamso/mcp/screenshots/session-0");
  // Files the anchors did not write stay whatever their number.
  dir_.Write(".tamso/mcp/screenshots/session-0/notes.txt", "x");
  dir_.Write(".tamso/mcp/screenshots/session-0/screen-0-abc.png", "x");
  dir_.Write(".tamso/mcp/screenshots/session-1/screen-1-1.png", "x");
  std::vector<std::string> tokens;
  // Marking comes before persisting in each round because a token is accepted only while it is the
  // latest.
  for (size_t i = 0; i < kAnchorImagesKept + 3; ++i) {
    std::string token = m_.MarkScreenshotAnchorWithImage(0, png);
    ASSERT_TRUE(m_.PersistAnchorImage(0, token, png).ok());
    tokens.push_back(token);
  }
  std::vector<std::string> files = FilesIn(folder);
  std::sort(files.begin(), files.end());
  std::vector<std::string> want = {"notes.txt", "screen-0-abc.png"};
  for (size_t i = 3; i < tokens.size(); ++i)
    want.push_back(tokens[i] + ".png");
  // Both lists are sorted, since neither the directory order nor the order of the tokens as text
  // is given.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files, want);
  EXPECT_EQ(FilesIn(dir_.Path(".tamso/mcp/screenshots/session-1")),
            std::vector<std::string>{"screen-1-1.png"});

  // Newest is by the capture time in the name, not by the order of writes:
  // an image of an early time put there meanwhile goes first.
  dir_.Write(".tamso/mcp/screenshots/session-0/screen-0-2.png", "x");
  // Before this write the folder holds the limit plus the planted screen-0-2.png. The new image
  // makes it two over, so the planted one and tokens[3], the two earliest, are dropped.
  std::string latest = m_.MarkScreenshotAnchorWithImage(0, png);
  ASSERT_TRUE(m_.PersistAnchorImage(0, latest, png).ok());
  files = FilesIn(folder);
  EXPECT_EQ(std::count(files.begin(), files.end(), "screen-0-2.png"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), latest + ".png"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), tokens[3] + ".png"), 0);
  // The limit of images plus notes.txt and screen-0-abc.png, which do not count towards it.
  EXPECT_EQ(files.size(), kAnchorImagesKept + 2);
}

// The folders of earlier sessions are bounded as the images in each are:
// beyond the newest, a folder loses its anchor images, and goes when that
// leaves it empty.
TEST_F(GroundingTest, OnlyTheNewestSessionFoldersKeepTheirImages) {
  std::string png = harness::FakeWorker::Png(540, 960);
  const int folders = static_cast<int>(kAnchorSessionFoldersKept) + 10;
  // The base lies an hour back, so the folder of session 0, written during the test, is newer than
  // the numbered ones.
  const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (int k = 1; k <= folders; ++k) {
    std::string rel = fmt::format(".tamso/mcp/screenshots/session-{}", k);
    dir_.Write(rel + fmt::format("/screen-{}-{}.png", k, 1000 + k), "x");
    if (k == 1) dir_.Write(rel + "/notes.txt", "kept");
    // The time is set after the files are written, because creating a file in a folder updates
    // that folder's modification time.
    std::filesystem::last_write_time(dir_.Path(rel), base + std::chrono::seconds(k));
  }
  std::string token = m_.MarkScreenshotAnchorWithImage(0, png);
  ASSERT_TRUE(m_.PersistAnchorImage(0, token, png).ok());
  // Session 0 takes one of the kept places, which leaves the limit minus one for the numbered
  // folders. With ten folders over the limit this always gives 12: sessions 1 to 11 lose their
  // images and 12 onward keep them.
  const int oldest_kept = folders - static_cast<int>(kAnchorSessionFoldersKept) + 2;
  for (int k = 1; k <= folders; ++k) {
    SCOPED_TRACE(k);
    std::string path = dir_.Path(fmt::format(".tamso/mcp/screenshots/session-{}", k));
    if (k >= oldest_kept) {
      EXPECT_EQ(FilesIn(path),
                std::vector<std::string>{fmt::format("screen-{}-{}.png", k, 1000 + k)});
    } else if (k == 1) {
      // The foreign file keeps its folder alive, although the image beside it is removed.
      EXPECT_EQ(FilesIn(path), std::vector<std::string>{"notes.txt"});
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  EXPECT_EQ(FilesIn(dir_.Path(".tamso/mcp/screenshots/session-0")),
            std::vector<std::string>{token + ".png"});
}

TEST_F(GroundingTest, AnAnchorWithoutBytesIsReadBackFromItsFile) {
  std::string png = harness::FakeWorker::Png(270, 480);
  // This variant hands out a token without an image, so the token is valid but loading has nothing
  // to return until an image is persisted under it.
  std::string token = m_.MarkScreenshotAnchor(0);
  EXPECT_EQ(m_.LoadAnchorImage(0, token).error().text(), "no image data available for anchor");
  ASSERT_TRUE(m_.PersistAnchorImage(0, token, png).ok());
  auto loaded = m_.LoadAnchorImage(0, token);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->Bytes, png);

  // Grounding on the anchor uses its image and never the worker.
  auto got = m_.ResolveTargetFromAnchor(ctx_, 0, token, "Sign In");
  ASSERT_TRUE(got.ok()) << got.error().text();
  // The anchor is a quarter of the screen in each direction: 100 * 1080 / 270 = 400 and 200 * 1920
  // / 480 = 800. The worker's 540-wide screenshot would have given 200,400.
  EXPECT_EQ(*got, (ResolvedTarget{400, 800}));
  EXPECT_EQ(Grounded()->Json()["width"], 270);
  EXPECT_EQ(worker_.Count("resolve_target"), 0u);
  EXPECT_EQ(m_.ResolveTargetFromAnchor(ctx_, 0, "screen-0-1", "Sign In").error().text(),
            "load screenshot anchor for grounding: screen_token does not match the latest "
            "screenshot for this session");
}

TEST_F(GroundingTest, AFailedWriteLeavesNothingAtTheTargetPath) {
  // The target name is taken by a folder that is not empty: the rename fails.
  dir_.Write(".tamso/mcp/screenshots/session-0/shot.png/keep", "x");
  auto got = m_.writePNGArtifact("screenshots/session-0", "shot.png", "bytes");
  ASSERT_FALSE(got.ok());
  // The only entry is the folder that was there before, so the file written ahead of the rename
  // has been removed.
  EXPECT_THAT(FilesIn(dir_.Path(".tamso/mcp/screenshots/session-0")),
              ::testing::ElementsAre("shot.png"));
  EXPECT_EQ(FilesIn(dir_.Path(".tamso/mcp/screenshots/session-0/shot.png")),
            std::vector<std::string>{"keep"});
}

TEST_F(GroundingTest, WithoutAProjectFolderImagesGoToTheTemporaryFolder) {
  harness::TempDir tmp;
  const char* old = getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  DeviceSessionManager m(testing::ServicesOf(client_), "", clock_);
  auto path = m.writePNGArtifact("screenshots/session-3", "a.png", "png");
  // TMPDIR is restored before the first assertion, since a failing ASSERT returns at once and
  // would leave later tests with a deleted folder.
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, tmp.path() + "/.tamso/mcp/screenshots/session-3/a.png");
  EXPECT_EQ(tmp.Read(".tamso/mcp/screenshots/session-3/a.png"), "png");
}

}  // namespace
}  // namespace tamso::device
