// The organisation-file rules of the service: the allowed extensions, the
// size limit of each category, the pre-upload check and the size text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::api {

// The extension, size and kind checks before a file is uploaded; the error's
// text is the whole message.
base::Result<platform::fs::FileInfo> validateFileForUpload(const std::string& path);
// The refusal of a file over its category's size limit (media, image, else
// cert/config), none within it; the extension decides the category.
std::optional<base::Error> orgFileSizeLimitError(std::string_view path, int64_t size);
// "1023 B", "1.5 KB", "1.0 MB", "1.0 GB".
std::string formatOrgFileSize(int64_t bytes);
// From the last "." of the last path element ("/" or "\\"), dot included;
// empty without one.
std::string orgFileExtension(std::string_view path);

}  // namespace tamso::api
