// Feeds arbitrary bytes to the image header check and decoder behind the
// annotation previews. Beyond not crashing: a decoded image has the size
// its header gave, stays within the budget, and encodes as a PNG that
// decodes to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/image/image.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "image_decode: %s\n", what);
  std::abort();
}

// Small enough that the fuzzer's inputs never allocate much.
constexpr uint64_t kFuzzPixelBudget = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::platform::image;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = ReadHeader(bytes);
  auto img = Decode(bytes, kFuzzPixelBudget);
  if (!img.ok()) return 0;
  if (!header.ok()) Broken("an image decodes whose header does not read");
  if (img->width != header->width || img->height != header->height) Broken("size differs");
  if (uint64_t(img->width) * img->height > kFuzzPixelBudget) Broken("over the budget");
  if (img->pixels.size() != size_t(img->width) * img->height * 4) Broken("pixel buffer size");
  auto png = EncodePNG(*img);
  if (!png.ok()) Broken("a decoded image does not encode");
  auto again = Decode(*png, kFuzzPixelBudget);
  if (!again.ok() || again->pixels != img->pixels) Broken("the PNG round trip changed pixels");
  return 0;
}
