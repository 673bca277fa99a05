// Downloads of the signed screenshot addresses that a document names, into
// a chosen directory, with the local path written beside each address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "appgraph/screenshot_paths.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::appgraph {

struct ScreenshotDownloads {
  // --screenshot-dir as typed; blank means no downloads.
  std::string dir;
  // Limit of one download, and of the image bytes it may hold.
  base::Duration timeout = std::chrono::seconds(30);
  int64_t max_bytes = 20 * 1024 * 1024;
};

// Creates the directory (0700, with parents) and gives every object with a
// non-empty "screenshot_url" string a "local_screenshot_path". Nothing when
// the directory is blank. The first failure ends the walk.
base::Status materializeTovraScreenshots(const base::Context& ctx,
                                         const ScreenshotDownloads& downloads, Value& document);
base::Status materializeTovraScreenshotsValue(const base::Context& ctx,
                                              const ScreenshotDownloads& downloads, Value& value,
                                              ScreenshotMemo& memo);
// A document's writer: it writes the document with w, and gives every
// address it names to shots (when not null) as screenshot_paths.h says.
using ScreenshotDocument = std::function<void(base::json::Writer& w, ScreenshotPaths* shots)>;
// Saves the screenshots that a document names before it is written: a first
// pass of write, into no output, collects the addresses in the order the
// walk of materializeTovraScreenshots meets them; these are downloaded in
// that order with one memo, the first failure ending it. The paths are for
// the pass that writes; null when the directory is blank.
base::Result<std::unique_ptr<ScreenshotPaths>> saveTovraScreenshots(
    const base::Context& ctx, const ScreenshotDownloads& downloads,
    const ScreenshotDocument& write);

// The local path of one address: the memo's, a file already under its name,
// or a fresh download (an answer over the byte limit is cut off while it
// arrives and nothing is kept).
base::Result<std::string> downloadTovraScreenshot(const base::Context& ctx,
                                                  const ScreenshotDownloads& downloads,
                                                  const std::string& url, ScreenshotMemo& memo);

// ".png", ".jpg", ".jpeg", ".gif" or ".webp" from the content type, else
// from the address's path, else ".img".
std::string tovraScreenshotExtension(std::string_view url, std::string_view content_type);
// "tovra-" + the first 16 bytes of the address's SHA-256 in hex + ext.
std::string tovraScreenshotFileName(std::string_view url, std::string_view ext);

// Whether an object anywhere in value has the key.
bool tovraContainsKey(const Value& value, std::string_view key);

}  // namespace tamso::appgraph
