// Object storage at presigned addresses: the storage error and its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::api {

// At most this much of a failed storage answer is read.
inline constexpr size_t maxUploadErrorBodyBytes = 16384;

// A failed storage answer: "upload failed with status %d (%s)" with the
// provider's error code, or "upload failed with status %d" without one.
struct UploadHTTPError {
  int StatusCode = 0;
  std::string Code;

  std::string Text() const;
};

// 408, 429 and every status of 500 or more.
bool isRetryableUploadStatus(int status);

// The error for a failed storage answer. Only the provider's short error code
// of the body ever reaches the text; a body that could not be read gives
// "%w (response could not be read)".
base::Error formatUploadStatusError(int status, std::string_view body,
                                    const std::optional<base::Error>& read_error);

// The root element's Code of an XML error document when it is 1 to 64
// letters, digits, "-", "_" or "."; else "".
std::string safeUploadProviderCode(std::string_view body);

// The media type registered for the path's extension (letter case ignored),
// or "application/octet-stream".
std::string mediaTypeForPath(std::string_view path);

}  // namespace tamso::api
