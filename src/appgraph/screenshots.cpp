/*
 * Downloads the screenshots a JSON document names and gives their local paths. There are two
 * routes: materializeTovraScreenshots edits a finished tree in place, while saveTovraScreenshots
 * runs a document's writer once for the addresses and returns the paths for a second run. Both end
 * in downloadTovraScreenshot, which asks the memo, then the directory, then the network. File
 * names derive from the address, so a later run finds earlier files. A blank directory turns the
 * work off, and the first failed download ends it with that error.
 */
#include "appgraph/screenshots.h"

#include <filesystem>
#include <optional>
#include <ostream>

#include "base/encoding.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "privatefs/runtime_files.h"

namespace tamso::appgraph {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

// The gate for both sources of an extension, the content type and the address. Types the table
// below knows but this list lacks, such as ".avif", do not decide the name.
bool acceptedScreenshotExtension(std::string_view ext) {
  return ext == ".gif" || ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
}

// The lower-cased "type/subtype" of a Content-Type value, or nothing.
std::optional<std::string> screenshotMediaType(std::string_view content_type) {
  std::string_view head = content_type.substr(0, content_type.find(';'));
  std::string type = base::text::ToLower(base::text::TrimSpace(head));
  size_t slash = type.find('/');
  // Both sides of the slash must have text, so "image/" and "/png" give nothing. "Image/PNG; q=1"
  // has become "image/png" by now.
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return std::nullopt;
  for (size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    const bool token = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    // Only the first slash may stand outside the token characters; a blank inside the type, as in
    // "image png/x", rejects it.
    if (!token && i != slash) return std::nullopt;
  }
  if (type.find('/', slash + 1) != std::string::npos) return std::nullopt;
  return type;
}

// The first extension (ascending) the program knows for an image type.
std::string_view screenshotExtensionForType(std::string_view type) {
  struct Entry {
    std::string_view type;
    std::string_view ext;
  };
  static constexpr Entry kTable[] = {
      {"image/avif", ".avif"},   {"image/bmp", ".bmp"},  {"image/gif", ".gif"},
      {"image/heic", ".heic"},   {"image/jpeg", ".jpg"}, {"image/png", ".png"},
      {"image/svg+xml", ".svg"}, {"image/tiff", ".tif"}, {"image/webp", ".webp"},
      {"image/x-icon", ".ico"},
  };
  for (const Entry& e : kTable) {
    if (e.type == type) return e.ext;
  }
  // An unknown type gives an empty text, which acceptedScreenshotExtension refuses, so the caller
  // goes on to the address.
  return {};
}

std::string screenshotPath(const ScreenshotDownloads& downloads, std::string_view url,
                           std::string_view ext) {
  return (stdfs::path(downloads.dir) / tovraScreenshotFileName(url, ext))
      .lexically_normal()
      .string();
}

// Whether a file is already there under the name (made owner-only).
base::Result<bool> cachedScreenshot(const std::string& path) {
  auto existing = privatefs::tightenExistingPrivateRuntimeFile(path);
  if (!existing.ok()) {
    return base::Error::Wrap("prepare cached Tovra screenshot", existing.error());
  }
  return *existing;
}

std::string statusLine(const platform::http::Response& response) {
  std::string reason =
      response.reason.empty() ? platform::http::StatusText(response.status) : response.reason;
  // Without a reason phrase from either place, the number stands alone, with no trailing blank.
  return reason.empty() ? std::to_string(response.status)
                        : std::to_string(response.status) + " " + reason;
}

}  // namespace

// The first 16 bytes of the hash make 32 hex digits, so a ".png" name has 6 + 32 + 4 = 42
// characters. The whole address is hashed, query included: a changed query means another file.
std::string tovraScreenshotFileName(std::string_view url, std::string_view ext) {
  return "tovra-" + base::HexEncode(base::Sha256(url).substr(0, 16)) + std::string(ext);
}

// The content type wins over the address, and ".img" is the last resort. For "image/avif" and a
// path ending in "shot.PNG", the type's extension is not accepted and the path gives ".png".
std::string tovraScreenshotExtension(std::string_view url, std::string_view content_type) {
  if (std::optional<std::string> type = screenshotMediaType(content_type)) {
    std::string_view ext = screenshotExtensionForType(*type);
    if (acceptedScreenshotExtension(ext)) return std::string(ext);
  }
  if (auto parsed = base::url::Parse(url); parsed.ok()) {
    std::string_view path = parsed->path;
    // The dot is looked for in the last path element alone, so "/v1.2/shot" has no extension and
    // gives ".img".
    size_t element = path.find_last_of("/\\");
    std::string_view last = element == std::string_view::npos ? path : path.substr(element + 1);
    size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) {
      std::string ext = base::text::ToLower(last.substr(dot));
      if (acceptedScreenshotExtension(ext)) return ext;
    }
  }
  return ".img";
}

base::Result<std::string> downloadTovraScreenshot(const base::Context& ctx,
                                                  const ScreenshotDownloads& downloads,
                                                  const std::string& url, ScreenshotMemo& memo) {
  if (auto it = memo.find(url); it != memo.end()) return it->second;
  // No answer has arrived yet, so the extension is guessed from the address. That is enough to
  // find an earlier file without any request.
  const std::string first_ext = tovraScreenshotExtension(url, "");
  std::string path = screenshotPath(downloads, url, first_ext);
  if (TAMSO_TRY(cachedScreenshot(path))) {
    memo[url] = path;
    return path;
  }

  // The body goes straight into a temporary file beside the image, which
  // takes the image's name only once the whole answer has arrived.
  std::optional<fs::TempFile> temp;
  // Tells a deliberate stop from a failure. The response callback can end the transfer only by
  // returning an error, so it sets this flag first when the file turns out to be there.
  bool reused = false;
  int64_t received = 0;
  platform::http::Client client(platform::http::ClientOptions{.timeout = downloads.timeout});
  platform::http::Request request{.method = "GET", .url = url};
  base::Status streamed =
      client.Stream(ctx, std::move(request),
                    {.on_response = [&](const platform::http::Response& response) -> base::Status {
                       if (response.status < 200 || response.status > 299) {
                         return base::Error("download screenshot: " + statusLine(response));
                       }
                       const std::string ext =
                           tovraScreenshotExtension(url, response.headers.Get("Content-Type"));
                       // The header may name another type than the address did: ".img" can become
                       // ".png". The path then changes, and the directory has to be checked again
                       // under the new name before the body is stored.
                       if (ext != first_ext) {
                         path = screenshotPath(downloads, url, ext);
                         if (TAMSO_TRY(cachedScreenshot(path))) {
                           reused = true;
                           return base::Error("screenshot already downloaded");
                         }
                       }
                       // The temporary file goes into the image's own directory, so the later
                       // rename stays within one directory. It is created after the status check,
                       // so an error answer leaves no file.
                       stdfs::path target(path);
                       auto created = fs::TempFile::Create(
                           target.parent_path().empty() ? "." : target.parent_path().string(),
                           "." + target.filename().string() + ".tmp-*", fs::kPrivateFileMode);
                       if (!created.ok()) return created.error();
                       temp.emplace(std::move(created).value());
                       return base::Ok();
                     },
                     .on_data = [&](std::string_view chunk) -> base::Status {
                       received += static_cast<int64_t>(chunk.size());
                       // Checked before the write, so no more than max_bytes reach the disk. A
                       // body of exactly max_bytes passes.
                       if (received > downloads.max_bytes) {
                         return base::Error("download screenshot: response exceeds 20 MiB");
                       }
                       return temp->Write(chunk);
                     }});
  // Must be tested before the stream's status, which holds the callback's made-up error in this
  // case.
  if (reused) {
    memo[url] = path;
    return path;
  }
  if (!streamed.ok()) return streamed.error();
  // The stream can end well without the response callback having run; there is no file to rename
  // then.
  if (!temp) return base::Error("download screenshot: no answer");
  TAMSO_TRY(temp->Close());
  TAMSO_TRY(temp->RenameOverUnsynced(path));
  // Set after the rename, so the memo does not name a file whose download failed partway.
  memo[url] = path;
  return path;
}

base::Status materializeTovraScreenshotsValue(const base::Context& ctx,
                                              const ScreenshotDownloads& downloads, Value& value,
                                              ScreenshotMemo& memo) {
  if (value.is_array()) {
    for (Value& item : value)
      TAMSO_TRY(materializeTovraScreenshotsValue(ctx, downloads, item, memo));
    return base::Ok();
  }
  if (!value.is_object()) return base::Ok();
  if (auto url = value.find("screenshot_url"); url != value.end() && namesTovraScreenshot(*url)) {
    std::string local =
        TAMSO_TRY(downloadTovraScreenshot(ctx, downloads, url->get<std::string>(), memo));
    // Added before the loop below, because inserting a key while walking the same object could
    // upset the walk. It also replaces an old value first, so addresses inside that one are not
    // fetched.
    value["local_screenshot_path"] = std::move(local);
  }
  for (auto& [key, item] : value.items())
    TAMSO_TRY(materializeTovraScreenshotsValue(ctx, downloads, item, memo));
  return base::Ok();
}

base::Status materializeTovraScreenshots(const base::Context& ctx,
                                         const ScreenshotDownloads& downloads, Value& document) {
  if (base::text::TrimSpace(downloads.dir).empty()) return base::Ok();
  TAMSO_TRY(fs::MkdirAll(downloads.dir, fs::kPrivateDirMode));
  // One memo serves the whole document, so an address that occurs several times is fetched once.
  ScreenshotMemo memo;
  return materializeTovraScreenshotsValue(ctx, downloads, document, memo);
}

// A blank directory is not an error: the result is a null pointer, and the document is then
// written without local paths.
base::Result<std::unique_ptr<ScreenshotPaths>> saveTovraScreenshots(
    const base::Context& ctx, const ScreenshotDownloads& downloads,
    const ScreenshotDocument& write) {
  if (base::text::TrimSpace(downloads.dir).empty()) return nullptr;
  TAMSO_TRY(fs::MkdirAll(downloads.dir, fs::kPrivateDirMode));
  ScreenshotPaths collected;
  {
    // A stream without a buffer drops what it is given. This run matters for the addresses that
    // write reports to collected, so the outcome of Close is ignored.
    std::ostream nowhere(nullptr);
    base::json::Writer w(nowhere, base::json::kCompact);
    write(w, &collected);
    (void)std::move(w).Close();
  }
  ScreenshotMemo memo;
  // The addresses may repeat; the memo answers the repeats and then becomes the lookup table of
  // the returned object.
  for (const std::string& url : collected.addresses())
    TAMSO_TRY(downloadTovraScreenshot(ctx, downloads, url, memo));
  return std::make_unique<ScreenshotPaths>(std::move(memo));
}

// Searches depth first and stops at the first hit. An object's own keys are checked before its
// members are entered, and a key counts even when its value is null.
bool tovraContainsKey(const Value& value, std::string_view key) {
  if (value.is_object()) {
    if (value.contains(key)) return true;
    for (const Value& item : value) {
      if (tovraContainsKey(item, key)) return true;
    }
    return false;
  }
  if (value.is_array()) {
    for (const Value& item : value) {
      if (tovraContainsKey(item, key)) return true;
    }
  }
  return false;
}

}  // namespace tamso::appgraph
