// PNG and JPEG through platform/image: round trips, the header check and
// the pixel budget, and damaged or foreign input.
#include "platform/image/image.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
// clang-format on
#include <jpeglib.h>

#include <string>

namespace tamso::platform::image {
namespace {

// Fills the channels from different formulas, so a codec that swaps channels, rows or columns
// changes the result. Pixel (2, 3) becomes 14, 15, 5, 253. Alpha varies too: at width 33 it runs
// from 255 down to 223, which a codec that drops or premultiplies alpha would not return intact.
RGBA Gradient(uint32_t w, uint32_t h) {
  RGBA img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 5);
      p[2] = uint8_t(x + y);
      p[3] = uint8_t(255 - x);
    }
  }
  return img;
}

// A baseline JPEG of one grey level, made with libjpeg itself.
std::string GreyJPEG(uint32_t w, uint32_t h, uint8_t level) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  // The error manager must be set before jpeg_create_compress, which already reports through it.
  // The standard one exits the process on a fatal error, so the calls below have no status to
  // check.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  // A null buffer makes jpeg_mem_dest allocate one with malloc and replace it as the output grows;
  // the caller owns the final one.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so the input description has to be filled in
  // first, and the quality set afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row serves the whole image: equal R, G and B bytes give grey, and jpeg_write_scanlines
  // advances next_scanline, which ends the loop.
  std::vector<unsigned char> row(size_t(w) * 3, level);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // out and size are final only after jpeg_finish_compress has flushed. Destroying the compressor
  // does not release the buffer, hence the separate free.
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

TEST(Image, PNGRoundTripKeepsEveryPixel) {
  RGBA img = Gradient(33, 17);
  base::Result<std::string> png = EncodePNG(img);
  ASSERT_TRUE(png.ok()) << png.error().text();
  base::Result<Header> header = ReadHeader(*png);
  ASSERT_TRUE(header.ok()) << header.error().text();
  EXPECT_EQ(header->format, Format::kPNG);
  EXPECT_EQ(header->width, 33u);
  EXPECT_EQ(header->height, 17u);
  base::Result<RGBA> back = Decode(*png);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->width, 33u);
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(Image, JPEGDecodesToOpaqueRGBA) {
  const std::string jpeg = GreyJPEG(16, 8, 128);
  base::Result<Header> header = ReadHeader(jpeg);
  ASSERT_TRUE(header.ok()) << header.error().text();
  EXPECT_EQ(header->format, Format::kJPEG);
  EXPECT_EQ(header->width, 16u);
  base::Result<RGBA> img = Decode(jpeg);
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img->pixels.size(), 16u * 8 * 4);
  const uint8_t* p = img->At(5, 3);
  // JPEG is lossy, so the grey level is compared with a tolerance, while the alpha filled in by
  // the decoder must be exactly 255.
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_NEAR(p[1], 128, 2);
  EXPECT_EQ(p[3], 255);
}

TEST(Image, ThePixelBudgetIsCheckedBeforeDecoding) {
  base::Result<std::string> png = EncodePNG(Gradient(10, 10));
  ASSERT_TRUE(png.ok());
  // The limit is inclusive: 10 * 10 = 100 pixels pass a budget of 100 and fail one of 99. The 20x5
  // JPEG below has the same count.
  EXPECT_TRUE(Decode(*png, 100).ok());
  base::Result<RGBA> over = Decode(*png, 99);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "image of 10x10 pixels exceeds the limit of 99 pixels");
  base::Result<RGBA> jpeg = Decode(GreyJPEG(20, 5, 9), 99);
  ASSERT_FALSE(jpeg.ok());
  EXPECT_EQ(jpeg.error().text(), "image of 20x5 pixels exceeds the limit of 99 pixels");
}

TEST(Image, ForeignAndDamagedInputFails) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  base::Result<std::string> png = EncodePNG(Gradient(8, 8));
  ASSERT_TRUE(png.ok());
  const std::string jpeg = GreyJPEG(8, 8, 1);
  for (const Case& c : std::vector<Case>{
           {"empty", ""},
           {"gif", "GIF89a\x01\0\x01\0"},
           {"webp", "RIFF\x10\0\0\0WEBPVP8 "},
           {"png signature only", png->substr(0, 8)},
           {"png cut in its data", png->substr(0, png->size() / 2)},
           {"jpeg marker only", jpeg.substr(0, 3)},
           {"jpeg without its frame", jpeg.substr(0, 20)},
       }) {
    EXPECT_FALSE(Decode(c.bytes).ok()) << c.name;
  }
  EXPECT_EQ(Decode("GIF89a").error().text(), "unknown image format");
  // A 2x2 image needs 2 * 2 * 4 = 16 bytes; an empty pixel vector must be refused, not read past
  // its end.
  EXPECT_FALSE(EncodePNG(RGBA{2, 2, {}}).ok());
}

}  // namespace
}  // namespace tamso::platform::image
