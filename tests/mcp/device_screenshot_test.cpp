// The header check of the screenshots that the worker sends.
#include "mcp/device_screenshot.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_worker.h"

namespace tamso::mcp {
namespace {

// A PNG header with the IHDR chunk's length and type replaceable.
std::string headerWith(uint32_t width, uint32_t height, uint32_t length = 13,
                       std::string type = "IHDR") {
  // Width and height go through unchecked, so a caller can damage the chunk fields while the size
  // itself stays acceptable.
  std::string png = harness::FakeWorker::Png(width, height);
  // A PNG starts with an 8-byte signature, then a 4-byte big-endian chunk length at offsets 8 to
  // 11. Replacing only the last byte is enough for lengths up to 255: the default 13 is the length
  // IHDR must have, and 12 makes the header wrong by one.
  png[11] = static_cast<char>(length & 0xff);
  // The type takes offsets 12 to 15. It must be four characters, or the width and height behind it
  // would shift.
  png.replace(12, 4, type);
  return png;
}

TEST(ScreenshotPNG, HeadersAreCheckedBeforeAnythingIsKept) {
  struct Case {
    std::string name;
    std::string png;
    std::string error;  // empty: accepted
    PNGSize size{};
  };
  // The signature, length, type, 13 data bytes and checksum make 33 bytes, so the 32-byte case
  // below is one byte short of a whole header.
  const std::string ok = harness::FakeWorker::Png(1080, 1920);
  const Case cases[] = {
      {"a phone screen", ok, "", {1080, 1920}},
      {"the largest accepted", harness::FakeWorker::Png(16384, 16384), "", {16384, 16384}},
      {"one pixel", harness::FakeWorker::Png(1, 1), "", {1, 1}},
      {"html page", "<html><body>bad gateway</body></html>", "not a PNG image"},
      {"signature only", ok.substr(0, 8), "PNG header is unreadable"},
      {"header cut short", ok.substr(0, 32), "PNG header is unreadable"},
      {"wrong chunk length", headerWith(10, 10, 12), "PNG header is unreadable"},
      {"first chunk not IHDR", headerWith(10, 10, 13, "IDAT"), "PNG header is unreadable"},
      {"zero width", harness::FakeWorker::Png(0, 10), "PNG header gives an empty image of 0x10"},
      {"zero height", harness::FakeWorker::Png(10, 0), "PNG header gives an empty image of 10x0"},
      {"too wide", harness::FakeWorker::Png(16385, 100),
       "PNG image of 16385x100 exceeds 16384x16384"},
      {"too tall", harness::FakeWorker::Png(100, 16385),
       "PNG image of 100x16385 exceeds 16384x16384"},
      {"huge", harness::FakeWorker::Png(0xffffffffu, 0xffffffffu),
       "PNG image of 4294967295x4294967295 exceeds 16384x16384"},
  };
  for (const Case& c : cases) {
    base::Result<PNGSize> got = checkScreenshotPNG(c.png);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
      EXPECT_EQ(*got, c.size) << c.name;
    } else {
      // The assertion has to stop here on an accepted image, because the next line reads an error
      // that would not exist.
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.error) << c.name;
    }
  }
}

TEST(ScreenshotPNG, ImageDataTravelsAsStandardBase64) {
  // The six bytes 89 50 4E 47 FF FE divide by three, so the text has no padding. The last three
  // encode as R//+, which holds both characters that the URL-safe alphabet replaces with _ and -.
  ScreenshotImage image{.Bytes = std::string("\x89PNG\xff\xfe", 6)};
  EXPECT_EQ(image.Base64(), "iVBOR//+");
  EXPECT_EQ(image.MimeType, "image/png");
}

}  // namespace
}  // namespace tamso::mcp
