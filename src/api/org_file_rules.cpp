#include "api/org_file_rules.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <utility>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::api {

namespace {

constexpr int64_t kCertConfigLimit = 52428800;
constexpr int64_t kImageLimit = 262144000;
constexpr int64_t kMediaLimit = 524288000;

// In the order the refusal lists them.
constexpr std::array<std::string_view, 29> orgFileAllowedExtensions = {
    ".pem", ".cer",  ".crt", ".key", ".p12",  ".pfx", ".der", ".json",       ".xml",      ".yaml",
    ".yml", ".toml", ".csv", ".txt", ".conf", ".cfg", ".ini", ".properties", ".storekit", ".png",
    ".jpg", ".jpeg", ".gif", ".pdf", ".mp4",  ".mp3", ".wav", ".m4a",        ".aac"};
constexpr std::array<std::string_view, 5> orgFileImageExts = {".png", ".jpg", ".jpeg", ".gif",
                                                              ".pdf"};
constexpr std::array<std::string_view, 5> orgFileMediaExts = {".mp4", ".mp3", ".wav", ".m4a",
                                                              ".aac"};

template <size_t N>
bool orgFileExtIn(const std::array<std::string_view, N>& set, std::string_view ext) {
  for (std::string_view e : set) {
    if (e == ext) return true;
  }
  return false;
}

std::string_view orgFileLastElement(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string orgFileExtension(std::string_view path) {
  std::string_view last = orgFileLastElement(path);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(last.substr(dot));
}

std::optional<base::Error> orgFileSizeLimitError(std::string_view path, int64_t size) {
  const std::string ext = base::text::ToLower(orgFileExtension(path));
  int64_t limit = kCertConfigLimit;
  std::string_view category = "cert/config";
  if (orgFileExtIn(orgFileMediaExts, ext)) {
    limit = kMediaLimit;
    category = "media";
  } else if (orgFileExtIn(orgFileImageExts, ext)) {
    limit = kImageLimit;
    category = "image";
  }
  if (size <= limit) return std::nullopt;
  return base::Error(fmt::format("file {} ({}) exceeds {} MB limit for {} files",
                                 orgFileLastElement(path), formatOrgFileSize(size), limit / 1048576,
                                 category));
}

base::Result<platform::fs::FileInfo> validateFileForUpload(const std::string& path) {
  auto info = platform::fs::Stat(path);
  if (!info.ok()) return base::Error("file not found: " + path);
  if (info->IsDir()) return base::Error("path is a directory, not a file: " + path);
  const std::string ext = base::text::ToLower(orgFileExtension(path));
  if (!orgFileExtIn(orgFileAllowedExtensions, ext)) {
    return base::Error(fmt::format("unsupported file extension {}; allowed: {}", base::Quote(ext),
                                   fmt::join(orgFileAllowedExtensions, " ")));
  }
  if (auto refused = orgFileSizeLimitError(path, info->size)) return std::move(*refused);
  return std::move(info).value();
}

std::string formatOrgFileSize(int64_t bytes) {
  if (bytes >= 1073741824) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1073741824);
  if (bytes >= 1048576) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
}

}  // namespace tamso::api
