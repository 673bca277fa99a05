/*
 * Recognises PNG and JPEG data by its leading bytes, turns it into a header or into RGBA pixels,
 * and writes RGBA pixels out as PNG. Both public readers choose the codec from the signature.
 * Decoding then reads the header, checks its dimensions against the budget, and allocates the
 * pixels only after that check. Codec state sits in small holders whose destructors release it on
 * early returns too. libpng reports failure by return value, while libjpeg jumps back to the
 * latest setjmp.
 */
#include "platform/image/image.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
// clang-format on
#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tamso::platform::image {

namespace {

constexpr unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The size test comes first so that memcmp cannot read past a short view.
bool looksLikePNG(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kPNGSignature, 8) == 0;
}

// The casts matter where char is signed: a byte of 0xFF would otherwise compare as -1 and never
// equal 255.
bool looksLikeJPEG(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         static_cast<unsigned char>(bytes[2]) == 0xFF;
}

base::Error imageLibraryError(const char* what, const char* message) {
  return base::Error(fmt::format("{}: {}", what, *message != '\0' ? message : "invalid image"));
}

// An image of exactly the budget passes.
base::Status checkPixelBudget(uint32_t width, uint32_t height, uint64_t budget) {
  if (width == 0 || height == 0) return base::Error("invalid image header");
  // Widening before the multiplication keeps the product exact: 65536 x 65536 is 4294967296, which
  // would wrap to 0 in 32 bits and pass.
  if (uint64_t(width) * height > budget) {
    return base::Error(
        fmt::format("image of {}x{} pixels exceeds the limit of {} pixels", width, height, budget));
  }
  return base::Ok();
}

// --- PNG, through libpng's simplified interface (it keeps its own error
// recovery inside the library) ---

struct pngReader {
  png_image image;
  // libpng expects a zeroed structure with its version set before a read begins; zeroing also lets
  // the destructor run when no read was started.
  pngReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~pngReader() { png_image_free(&image); }
};

// Leaves the read open, so decodePNG can finish it on the same reader.
base::Result<Header> pngHeader(pngReader& reader, std::string_view bytes) {
  if (png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size()) == 0) {
    return imageLibraryError("png", reader.image.message);
  }
  return Header{Format::kPNG, reader.image.width, reader.image.height};
}

base::Result<RGBA> decodePNG(std::string_view bytes, uint64_t budget) {
  pngReader reader;
  Header header = TAMSO_TRY(pngHeader(reader, bytes));
  TAMSO_TRY(checkPixelBudget(header.width, header.height, budget));
  // Must be set between the begin and finish calls: it asks libpng to convert palette, grey or
  // 16-bit input to 8-bit RGBA, and PNG_IMAGE_SIZE below is computed from it.
  reader.image.format = PNG_FORMAT_RGBA;
  RGBA out{header.width, header.height, {}};
  out.pixels.resize(PNG_IMAGE_SIZE(reader.image));
  // A row stride of 0 means tightly packed rows, top row first, which is the layout RGBA promises.
  if (png_image_finish_read(&reader.image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    return imageLibraryError("png", reader.image.message);
  }
  return out;
}

// --- JPEG, through libjpeg: its errors leave by longjmp, so the functions
// that may jump hold no object with a destructor ---

struct jpegErrors {
  // Has to stay the first member: info->err points here, and jpegErrorExit casts that pointer back
  // to the whole structure.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, so it saves the text and then jumps.
void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<jpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Keeps libjpeg's warnings and trace messages off stderr.
void jpegQuiet(j_common_ptr, int) {}

// Must stay at one address after jpegOpen, because info.err points into errors.
struct jpegDecoder {
  jpeg_decompress_struct info;
  jpegErrors errors;
};

// Reads the header; false with errors.message on failure.
bool jpegOpen(jpegDecoder& d, const unsigned char* data, size_t size) {
  // If creation fails early, the zeroed info is what lets jpeg_destroy_decompress run on it.
  std::memset(&d, 0, sizeof d);
  d.info.err = jpeg_std_error(&d.errors.mgr);
  d.errors.mgr.error_exit = jpegErrorExit;
  d.errors.mgr.emit_message = jpegQuiet;
  // Set before the first library call that can fail; an error in the calls below lands here with a
  // non-zero value.
  if (setjmp(d.errors.jump) != 0) return false;
  jpeg_create_decompress(&d.info);
  // The source reads straight from data without copying it, so the bytes must outlive the decoder.
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.info, TRUE);
  return true;
}

// Decodes into pixels (width * height * 4 bytes).
bool jpegRead(jpegDecoder& d, unsigned char* pixels) {
  // The jump target from jpegOpen died when that function returned, so a new one is needed before
  // the library is called again.
  if (setjmp(d.errors.jump) != 0) return false;
  // Reading the header sets a default colour space, so this has to come after it and before
  // decompression starts.
  d.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  const size_t stride = size_t(d.info.output_width) * 4;
  while (d.info.output_scanline < d.info.output_height) {
    // output_scanline advances as rows are read, so row 2 of a 100-pixel-wide image goes to offset
    // 800.
    JSAMPROW row = pixels + size_t(d.info.output_scanline) * stride;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// jpegOpen must have run before this is destroyed, since the members hold no defined values until
// it zeroes them.
struct jpegSession {
  jpegDecoder d;
  ~jpegSession() { jpeg_destroy_decompress(&d.info); }
};

base::Result<Header> jpegHeader(jpegSession& s, std::string_view bytes) {
  if (!jpegOpen(s.d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    return imageLibraryError("jpeg", s.d.errors.message);
  }
  return Header{Format::kJPEG, s.d.info.image_width, s.d.info.image_height};
}

base::Result<RGBA> decodeJPEG(std::string_view bytes, uint64_t budget) {
  jpegSession s;
  Header header = TAMSO_TRY(jpegHeader(s, bytes));
  TAMSO_TRY(checkPixelBudget(header.width, header.height, budget));
  RGBA out{header.width, header.height, {}};
  // No scaling is requested, so the rows jpegRead writes have the header's dimensions and fit this
  // buffer.
  out.pixels.resize(size_t(header.width) * header.height * 4);
  if (!jpegRead(s.d, out.pixels.data())) return imageLibraryError("jpeg", s.d.errors.message);
  if (s.d.info.output_width != header.width || s.d.info.output_height != header.height) {
    return base::Error("jpeg: unexpected output size");
  }
  return out;
}

}  // namespace

base::Result<Header> ReadHeader(std::string_view bytes) {
  if (looksLikePNG(bytes)) {
    pngReader reader;
    return pngHeader(reader, bytes);
  }
  if (looksLikeJPEG(bytes)) {
    jpegSession s;
    return jpegHeader(s, bytes);
  }
  return base::Error("unknown image format");
}

base::Result<RGBA> Decode(std::string_view bytes, uint64_t pixel_budget) {
  if (looksLikePNG(bytes)) return decodePNG(bytes, pixel_budget);
  if (looksLikeJPEG(bytes)) return decodeJPEG(bytes, pixel_budget);
  return base::Error("unknown image format");
}

base::Result<std::string> EncodePNG(const RGBA& image) {
  // libpng gets a bare pointer and would read width * height * 4 bytes whatever the vector holds,
  // so the sizes must match exactly.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t(image.width) * image.height * 4) {
    return base::Error("png: invalid image");
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this pass only computes the encoded size.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0) {
    std::string message = png.message;
    png_image_free(&png);
    return imageLibraryError("png", message.c_str());
  }
  std::string out(size, '\0');
  // size is the buffer's capacity on entry and the number of bytes written on return, hence the
  // final resize.
  if (png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0) {
    std::string message = png.message;
    png_image_free(&png);
    return imageLibraryError("png", message.c_str());
  }
  out.resize(size);
  return out;
}

}  // namespace tamso::platform::image
