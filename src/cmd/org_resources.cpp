/*
 * Turns what a user types on the command line into checked values: a reference into an id and
 * name, and a path into a file that fits the upload rules. Both resolvers take the same path: a
 * UUID is looked up directly, and if that fails or the text is no UUID, one listing request is
 * filtered here by name. Exactly one match succeeds; several give an error that lists the ids to
 * choose from. The upload check uses local file data alone and makes no service call.
 */
#include "cmd/org_resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "api/client.h"
#include "base/gotext.h"
#include "base/text.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

constexpr int kAppSearchLimit = 20;
constexpr int kFileListLimit = 1000;

struct fileClass {
  std::string_view name;
  int64_t limit_mb;
  std::vector<std::string_view> extensions;
};

// Built once on the first call and returned by reference, so pointers to its entries stay valid.
// Extensions are lower case with the dot, because the path's extension is lowered before the
// comparison.
const std::array<fileClass, 3>& fileClasses() {
  static const std::array<fileClass, 3> classes = {{
      {"media", 500, {".mp4", ".mp3", ".wav", ".m4a", ".aac"}},
      {"image", 250, {".png", ".jpg", ".jpeg", ".gif", ".pdf"}},
      {"certificate/config",
       50,
       {".pem", ".cer", ".crt", ".key", ".p12", ".pfx", ".der", ".json", ".xml", ".yaml", ".yml",
        ".toml", ".csv", ".txt", ".conf", ".cfg", ".ini", ".properties", ".storekit"}},
  }};
  return classes;
}

// Used for the error text alone; acceptance is decided by fileClasses, so a change there has to be
// repeated here.
constexpr char kAllowedList[] =
    ".pem .cer .crt .key .p12 .pfx .der .json .xml .yaml .yml .toml .csv .txt .conf .cfg .ini "
    ".properties .storekit .png .jpg .jpeg .gif .pdf .mp4 .mp3 .wav .m4a .aac";

}  // namespace

base::Result<resolvedResource> resolveAppNameOrID(const base::Context& ctx,
                                                  const api::Client& client,
                                                  std::string_view reference) {
  if (workflowref::IsUUID(reference)) {
    // A failed lookup is not reported: the reference is then searched as a name, so an app whose
    // name looks like a UUID can still be found.
    if (auto app = client.GetApp(ctx, reference); app.ok()) {
      return resolvedResource{app->id.empty() ? std::string(reference) : app->id, app->name, 0};
    }
  }
  auto found = client.SearchApps(ctx, reference, "", kAppSearchLimit);
  if (!found.ok()) return base::Error::Wrap("failed to search apps", found.error());
  // The pointers refer into found->items, which must stay unchanged until the function returns.
  std::vector<const api::App*> matches;
  for (const api::App& app : found->items) {
    // The comparison is exact, so "Demo" does not match "demo" even if the search returns it.
    if (app.name == reference) matches.push_back(&app);
  }
  if (matches.size() == 1) return resolvedResource{matches[0]->id, matches[0]->name, 0};
  if (matches.empty()) return base::Error(fmt::format("app {} not found", base::Quote(reference)));
  std::string message = fmt::format("multiple apps named {} found -- use UUID to disambiguate:",
                                    base::Quote(reference));
  for (const api::App* app : matches)
    message += "\n  " + app->id;
  return base::Error(message);
}

base::Result<resolvedResource> resolveFileNameOrID(const base::Context& ctx,
                                                   const api::Client& client,
                                                   std::string_view reference) {
  if (workflowref::IsUUID(reference)) {
    if (auto file = client.GetOrgFileDownloadURL(ctx, reference); file.ok()) {
      // The size stays 0 on this route whatever the file holds; the match by name below fills it
      // in.
      return resolvedResource{std::string(reference), file->filename, 0};
    }
  }
  auto listed = client.ListOrgFiles(ctx, kFileListLimit, 0);
  if (!listed.ok()) return base::Error::Wrap("failed to list files", listed.error());
  std::vector<const api::CLIOrgFile*> matches;
  for (const api::CLIOrgFile& f : listed->files) {
    // With "Key.pem" and "key.pem" both listed, the reference "KEY.PEM" matches two files and ends
    // in the error that lists their ids.
    if (base::text::EqualFold(f.filename, reference)) matches.push_back(&f);
  }
  if (matches.size() == 1) {
    return resolvedResource{matches[0]->id, matches[0]->filename, matches[0]->file_size};
  }
  if (matches.empty()) return base::Error(fmt::format("file \"{}\" not found", reference));
  std::string lines;
  for (const api::CLIOrgFile* f : matches) {
    if (!lines.empty()) lines += "\n";
    lines += fmt::format("  - {} ({})", f->id,
                         f->description.empty() ? "no description" : f->description);
  }
  return base::Error(fmt::format("multiple files named {} found. Use a file ID:\n{}",
                                 base::Quote(reference), lines));
}

base::Result<uploadFileInfo> validateFileForUpload(const std::string& path) {
  std::error_code ec;
  // Follows symbolic links, so a link is judged by its target. The error_code form reports failure
  // without throwing.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return base::Error(fmt::format("file not found: {}", path));
  }
  if (std::filesystem::is_directory(status)) {
    return base::Error(fmt::format("path is a directory, not a file: {}", path));
  }
  // Takes the last suffix alone: "Cert.PEM" gives ".pem" and "a.tar.gz" gives ".gz". A name
  // without a suffix, or one that is just ".pem", gives an empty text, which no class lists, and
  // is refused.
  const std::string ext = base::text::ToLower(std::filesystem::path(path).extension().string());
  const fileClass* cls = nullptr;
  for (const fileClass& c : fileClasses()) {
    // No extension stands in two classes, so going on after a match cannot change the class.
    if (std::find(c.extensions.begin(), c.extensions.end(), ext) != c.extensions.end()) cls = &c;
  }
  if (!cls) {
    return base::Error(
        fmt::format("unsupported file extension {}; allowed: {}", base::Quote(ext), kAllowedList));
  }
  const auto size = std::filesystem::file_size(path, ec);
  // The file can disappear between the status call and this one, hence the same error text again.
  if (ec) return base::Error(fmt::format("file not found: {}", path));
  const int64_t bytes = static_cast<int64_t>(size);
  // The limit itself is allowed: for a 50 MB class, 52428800 bytes pass and 52428801 fail.
  if (bytes > cls->limit_mb * 1024 * 1024) {
    return base::Error(fmt::format("file {} ({}) exceeds {} MB limit for {} files",
                                   std::filesystem::path(path).filename().string(),
                                   formatOrgFileSize(bytes), cls->limit_mb, cls->name));
  }
  return uploadFileInfo{path, bytes};
}

std::string formatOrgFileSize(int64_t bytes) {
  constexpr double kKB = 1024.0;
  if (bytes < 1024) return fmt::format("{} B", bytes);
  const double b = static_cast<double>(bytes);
  // The unit is chosen before rounding: 1536 gives "1.5 KB", while 1048575 is still under the MB
  // step and prints as "1024.0 KB".
  if (b < kKB * kKB) return fmt::format("{:.1f} KB", b / kKB);
  if (b < kKB * kKB * kKB) return fmt::format("{:.1f} MB", b / (kKB * kKB));
  return fmt::format("{:.1f} GB", b / (kKB * kKB * kKB));
}

}  // namespace tamso::cmd
