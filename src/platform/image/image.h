// Raster images: PNG and JPEG recognised by their content, decoded into
// straight 8-bit RGBA, and RGBA encoded as PNG. A file's dimensions are read
// from its header and checked against a pixel budget before any pixel is
// decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::platform::image {

enum class Format { kPNG, kJPEG };

struct Header {
  Format format = Format::kPNG;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Straight (not premultiplied) RGBA, four bytes a pixel, rows top to bottom.
struct RGBA {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;

  uint8_t* At(uint32_t x, uint32_t y) { return &pixels[(size_t(y) * width + x) * 4]; }
  const uint8_t* At(uint32_t x, uint32_t y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// 40 megapixels: 160 MiB as RGBA.
inline constexpr uint64_t kDefaultPixelBudget = 40'000'000;

// The format and dimensions from the header alone. Errors: "unknown image
// format", "invalid image header", or the library's message.
base::Result<Header> ReadHeader(std::string_view bytes);

// Decodes a PNG or JPEG. An image whose width times height exceeds the
// budget fails with "image of %dx%d pixels exceeds the limit of %d pixels"
// before decoding.
base::Result<RGBA> Decode(std::string_view bytes, uint64_t pixel_budget = kDefaultPixelBudget);

// The image as a PNG (8-bit RGBA, default compression).
base::Result<std::string> EncodePNG(const RGBA& image);

}  // namespace tamso::platform::image
