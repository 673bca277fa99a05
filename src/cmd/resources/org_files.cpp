// The organisation-file helpers shared by `file` and the StoreKit commands:
// the TYPE label and the name-or-ID rule (the extensions, size limits and
// size text are api's).
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <cerrno>

#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "api/records.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/resources/org_resources.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

constexpr int kFileSearchPageSize = 1000;

}  // namespace

std::string fileTypeLabel(std::string_view filename) {
  std::string ext = orgFileExtension(filename);
  // The empty case must leave first, because substr(1) on an empty view throws. Otherwise the
  // leading dot is dropped, so ".storekit" becomes "STOREKIT".
  if (ext.empty()) return "FILE";
  return base::text::ToUpper(std::string_view(ext).substr(1));
}

base::Result<resolvedFile> resolveFileNameOrID(const cli::Command& cmd,
                                               const api::LibraryService& client,
                                               std::string_view reference) {
  if (workflowref::IsUUID(reference)) {
    // A failed lookup is not reported; the reference is then tried as a file name. On success the
    // size stays 0, so callers must not take it for the real length.
    if (auto target = client.GetOrgFileDownloadURL(cmd.Context(), reference); target.ok()) {
      return resolvedFile{std::string(reference), target->filename, 0};
    }
  }
  auto listed = api::Whole(api::WalkOrgFiles(client, cmd.Context(), kFileSearchPageSize));
  if (!listed.ok()) return base::Error::Wrap("failed to list files", listed.error());
  // The pointers refer to elements of `listed`, which must stay unchanged until the result or the
  // error text is built.
  std::vector<const api::CLIOrgFile*> matches;
  for (const api::CLIOrgFile& f : *listed) {
    // Names that differ only in case both match, so "A.storekit" and "a.storekit" make either
    // spelling ambiguous, with no preference for the exact one.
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
  return platform::fs::ReadRegularFile(path, kMaxUserFileBytes);
}

// The flag writes into opts when the command line is parsed, so opts must outlive cmd.
void addLibraryDeleteFlags(cli::Command& cmd, libraryDeleteOptions& opts) {
  cmd.Flags().Bool("force", false, "Skip confirmation prompt", &opts.force).Short('f');
}

}  // namespace tamso::cmd
