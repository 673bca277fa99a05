// The screenshot address search, the marker and the preview writer.
#include "annotations/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/tovra_annotations.h"
#include "platform/image/image.h"
#include "support/fake_service.h"
#include "support/fake_tovra_annotations.h"
#include "support/temp_dirs.h"

namespace tamso::annotations {
namespace {

using json = nlohmann::json;

TEST(AnnotationScreenshotURL, PreferredKeysAtAnyDepth) {
  EXPECT_EQ(findTovraScreenshotURL(json::parse(R"({"screenshot_url":"s","thumbnail_url":"t"})")),
            "s");
  EXPECT_EQ(findTovraScreenshotURL(json::parse(R"({"screenshot_url":"  ","thumbnail_url":"t"})")),
            "t");
  EXPECT_EQ(findTovraScreenshotURL(json::parse(R"({"a":[1,{"b":{"thumbnail_url":" t "}}]})")),
            " t ");
  EXPECT_EQ(
      findTovraScreenshotURL(json::parse(R"({"screenshot_url":3,"x":[[{"screenshot_url":"d"}]]})")),
      "d");
  EXPECT_EQ(findTovraScreenshotURL(json::parse(R"([{"x":1},"screenshot_url"])")), "");
  EXPECT_EQ(findTovraScreenshotURL(json::parse("null")), "");
}

std::array<uint8_t, 4> PixelAt(const platform::image::RGBA& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(AnnotationMarker, RedDiscWhiteBandClippedAtTheEdges) {
  platform::image::RGBA img{60, 60, std::vector<uint8_t>(60 * 60 * 4, 7)};
  drawAnnotationMarker(img, 30, 30);
  using px = std::array<uint8_t, 4>;
  EXPECT_EQ(PixelAt(img, 30, 30), (px{226, 49, 49, 255}));
  EXPECT_EQ(PixelAt(img, 41, 30), (px{226, 49, 49, 255}));
  EXPECT_EQ(PixelAt(img, 42, 30), (px{255, 255, 255, 230}));
  EXPECT_EQ(PixelAt(img, 44, 30), (px{255, 255, 255, 230}));
  EXPECT_EQ(PixelAt(img, 45, 30), (px{7, 7, 7, 7}));
  // (10, 10) from the centre: 200 > 196, outside radius 14.
  EXPECT_EQ(PixelAt(img, 40, 40), (px{7, 7, 7, 7}));
  EXPECT_EQ(PixelAt(img, 39, 39), (px{255, 255, 255, 230}));  // 162: the band

  platform::image::RGBA corner{20, 20, std::vector<uint8_t>(20 * 20 * 4, 0)};
  drawAnnotationMarker(corner, 0, 0);
  EXPECT_EQ(PixelAt(corner, 0, 0), (px{226, 49, 49, 255}));
  EXPECT_EQ(PixelAt(corner, 19, 19), (px{0, 0, 0, 0}));
  platform::image::RGBA outside{8, 8, std::vector<uint8_t>(8 * 8 * 4, 1)};
  drawAnnotationMarker(outside, -100, 500);
  EXPECT_EQ(outside.pixels, std::vector<uint8_t>(8 * 8 * 4, 1));
}

class AnnotationPreviewWriter : public ::testing::Test {
 protected:
  AnnotationPreviewWriter() : notes_(svc_, "k", "app-1") {
    grounding_.observation_id = "obs-1";
    grounding_.pixel_x = 5;
    grounding_.pixel_y = 5;
  }
  base::Status Write(const std::string& url, const std::string& path) {
    return writeAnnotationPreviewFromScreenshotURL(base::Background(), url, grounding_, path);
  }
  harness::TempDir dir_{"tamso-preview-"};
  harness::FakeService svc_;
  harness::FakeTovraAnnotations notes_;
  api::TovraAnnotationAnchorPreviewResponse grounding_;
};

TEST_F(AnnotationPreviewWriter, WritesAnOwnerOnlyPNGOverAnyOldFile) {
  notes_.SetScreenshot(harness::SolidPNG(10, 10, 0, 0, 255), "image/png");
  const std::string path = dir_.path() + "/a/b/p.png";
  ASSERT_TRUE(std::filesystem::create_directories(dir_.path() + "/a/b"));
  { std::ofstream(path) << "old"; }
  ASSERT_TRUE(Write(notes_.ScreenshotURL("x.png"), path).ok());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  base::Result<platform::image::RGBA> img = platform::image::Decode(bytes);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->width, 10u);
  EXPECT_EQ(PixelAt(*img, 5, 5), (std::array<uint8_t, 4>{226, 49, 49, 255}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AnnotationPreviewWriter, DownloadLimitsAndFailures) {
  const std::string path = dir_.path() + "/p.png";
  // Exactly 20 MiB passes the size check (and then is no image); one byte more does not.
  svc_.On("GET", "/big/{n}", [](const harness::RecordedRequest& r) {
    return harness::Reply::Text(
        std::string(size_t(kMaxPreviewScreenshotBytes) + (r.Param("n") == "over" ? 1 : 0), 'x'),
        200, "image/png");
  });
  EXPECT_EQ(Write(svc_.url() + "/big/exact", path).error().text(),
            "decode preview screenshot: unknown image format");
  EXPECT_EQ(Write(svc_.url() + "/big/over", path).error().text(),
            "preview screenshot exceeds 20 MiB");
  EXPECT_EQ(Write(svc_.url() + "/annotation-shots/none.png", path).error().text(),
            "download preview screenshot: 404 Not Found");
  EXPECT_FALSE(std::filesystem::exists(path));

  notes_.SetScreenshot(harness::SolidPNG(4, 4, 1, 1, 1), "image/png");
  { std::ofstream(dir_.path() + "/file") << "x"; }
  EXPECT_FALSE(Write(notes_.ScreenshotURL("x.png"), dir_.path() + "/file/p.png").ok());
}

}  // namespace
}  // namespace tamso::annotations
