// The organisation-file rules shared by `file` and the StoreKit commands:
// extensions and size limits, the size text, the TYPE label and the
// name-or-ID rule.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "api/client.h"
#include "api/library.h"
#include "api/records.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/library/org_resources.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Passed as the page size of the single ListOrgFiles call, starting at offset 0, that a name
// lookup makes.
constexpr int kFileSearchLimit = 1000;

// The three limits are whole multiples of 1048576 bytes: 50, 250 and 500. The refusal divides by
// the same number, so a limit that is not a whole multiple would be shown rounded down.
constexpr int64_t kCertConfigLimit = 52428800;
constexpr int64_t kImageLimit = 262144000;
constexpr int64_t kMediaLimit = 524288000;

// In the order the refusal lists them.
constexpr std::array<std::string_view, 29> orgFileAllowedExtensions = {
    ".pem", ".cer",  ".crt", ".key", ".p12",  ".pfx", ".der", ".json",       ".xml",      ".yaml",
    ".yml", ".toml", ".csv", ".txt", ".conf", ".cfg", ".ini", ".properties", ".storekit", ".png",
    ".jpg", ".jpeg", ".gif", ".pdf", ".mp4",  ".mp3", ".wav", ".m4a",        ".aac"};
// Each entry here and in the media list must also stand in the allowed list, since that one is
// checked first. Note that .pdf takes the image limit.
constexpr std::array<std::string_view, 5> orgFileImageExts = {".png", ".jpg", ".jpeg", ".gif",
                                                              ".pdf"};
constexpr std::array<std::string_view, 5> orgFileMediaExts = {".mp4", ".mp3", ".wav", ".m4a",
                                                              ".aac"};

// Exact, case-sensitive comparison, so callers lower-case the extension first.
template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view ext) {
  for (std::string_view e : set) {
    if (e == ext) return true;
  }
  return false;
}

// Both separators count on every platform. Without this cut, a dot in a directory name such as
// "v1.2/readme" would be taken for the start of an extension.
std::string_view orgFileLastElement(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Keeps the dot and the original case: "a/b.tar.gz" gives ".gz", ".pem" gives ".pem", and a name
// with no dot gives an empty string.
std::string orgFileExtension(std::string_view path) {
  std::string_view last = orgFileLastElement(path);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(last.substr(dot));
}

// Refuses in a fixed order: missing path, directory, extension, then size. On success the stat
// result is handed back, so the caller has the size without a second Stat.
base::Result<platform::fs::FileInfo> validateFileForUpload(const std::string& path) {
  auto info = platform::fs::Stat(path);
  if (!info.ok()) return base::Error("file not found: " + path);
  if (info->IsDir()) return base::Error("path is a directory, not a file: " + path);
  // "Cert.PEM" is accepted through this lower-casing. A file without an extension yields an empty
  // string, which is not in the list and is refused.
  const std::string ext = base::text::ToLower(orgFileExtension(path));
  if (!contains(orgFileAllowedExtensions, ext)) {
    return base::Error(fmt::format("unsupported file extension {}; allowed: {}", base::Quote(ext),
                                   fmt::join(orgFileAllowedExtensions, " ")));
  }
  // The starting values cover every allowed extension outside the two narrower lists, for example
  // .json or .storekit.
  int64_t limit = kCertConfigLimit;
  std::string_view category = "cert/config";
  if (contains(orgFileMediaExts, ext)) {
    limit = kMediaLimit;
    category = "media";
  } else if (contains(orgFileImageExts, ext)) {
    limit = kImageLimit;
    category = "image";
  }
  // A file of exactly the limit passes.
  if (info->size > limit) {
    return base::Error(fmt::format("file {} ({}) exceeds {} MB limit for {} files",
                                   orgFileLastElement(path), formatOrgFileSize(info->size),
                                   limit / 1048576, category));
  }
  return std::move(info).value();
}

// Units are powers of 1024 with one decimal: 1536 gives "1.5 KB", while 1023 stays "1023 B".
std::string formatOrgFileSize(int64_t bytes) {
  if (bytes >= 1073741824) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1073741824);
  if (bytes >= 1048576) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
}

std::string fileTypeLabel(std::string_view filename) {
  std::string ext = orgFileExtension(filename);
  if (ext.empty()) return "FILE";
  return base::text::ToUpper(std::string_view(ext).substr(1));
}

// An ID is tried first, then the filename. A UUID-shaped reference whose lookup fails falls
// through to the listing, so a file whose name looks like a UUID can still be found.
base::Result<resolvedFile> resolveFileNameOrID(const cli::Command& cmd, const api::Client& client,
                                               std::string_view reference) {
  if (workflowref::IsUUID(reference)) {
    if (auto target = client.GetOrgFileDownloadURL(cmd.Context(), reference); target.ok()) {
      // The size is a fixed 0 on this path, so callers must not read 0 as an empty file.
      return resolvedFile{std::string(reference), target->filename, 0};
    }
  }
  auto listed = client.ListOrgFiles(cmd.Context(), kFileSearchLimit, 0);
  if (!listed.ok()) return base::Error::Wrap("failed to list files", listed.error());
  // These pointers refer into listed->files, so listed must stay alive and unchanged until the
  // function returns.
  std::vector<const api::CLIOrgFile*> matches;
  for (const api::CLIOrgFile& f : listed->files) {
    // Case is ignored, so "Cert.pem" and "cert.pem" both match either spelling; that case ends in
    // the list of IDs below instead of a silent pick.
    if (base::text::EqualFold(f.filename, reference)) matches.push_back(&f);
  }
  if (matches.size() == 1) {
    return resolvedFile{matches[0]->id, matches[0]->filename, matches[0]->file_size};
  }
  if (matches.empty()) return base::Error(fmt::format("file \"{}\" not found", reference));
  std::vector<std::string> lines;
  for (const api::CLIOrgFile* f : matches) {
    lines.push_back(fmt::format("  - {} ({})", f->id,
                                f->description.empty() ? "no description" : f->description));
  }
  return base::Error(fmt::format("multiple files named {} found. Use a file ID:\n{}",
                                 base::Quote(reference), fmt::join(lines, "\n")));
}

base::Result<std::string> readUserFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is read straight after the failed open, before another call can overwrite it.
  if (fd < 0) return platform::fs::PathError("open", path, errno);
  // SIZE_MAX means no size cap here. The descriptor is closed before the result is examined, so it
  // is released on failure too.
  auto text = platform::fs::ReadAll(fd, SIZE_MAX, path);
  ::close(fd);
  if (!text.ok()) return base::Error::Wrap("read " + path, text.error());
  return text;
}

// The flag keeps a pointer to opts.force, so opts must live as long as the command can still parse
// its arguments.
void addLibraryDeleteFlags(cli::Command& cmd, libraryDeleteOptions& opts) {
  cmd.Flags().Bool("force", false, "Skip confirmation prompt", &opts.force).Short('f');
}

}  // namespace tamso::cmd
