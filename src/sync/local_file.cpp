// Where a pulled or pushed record is written, and what a file already there
// must not lose.
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/text.h"
#include "sync/sync.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::sync {

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as an entry in
// the way.
bool entryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// An alias that names a file of the directory itself, as the loader's are.
bool plainFileName(std::string_view alias) {
  return !alias.empty() && alias != "." && alias != ".." &&
         alias.find('/') == std::string_view::npos && alias.find('\0') == std::string_view::npos;
}

}  // namespace

LocalTestFile localTestWriteFile(const std::string& tests_dir, const std::string& alias,
                                 std::string_view remote_id) {
  if (plainFileName(alias)) {
    // A file already named after the alias is reused as it is. Otherwise the name comes from
    // TestFileStem, and the returned alias is that stem, which may differ from the one passed in.
    std::string own = util::paths::Join({tests_dir, alias + config::kLocalTestExtension});
    if (entryExists(own)) return {std::move(own), alias};
  }
  std::string stem = util::TestFileStem(alias, remote_id);
  return {util::paths::Join({tests_dir, stem + config::kLocalTestExtension}), stem};
}

// An empty result means the path may be written; any other text is the reason it may not. The
// force flag lifts only the objection to unpushed changes, not those to an unparsable file or a
// different link.
std::string localTestWriteConflict(const std::string& path, std::string_view remote_id, bool force,
                                   const config::TestDefinition* written) {
  if (!entryExists(path)) return "";
  auto there = config::LoadLocalTest(path);
  if (!there.ok()) return fmt::format("{} cannot be parsed: {}", path, there.error().text());
  const std::string_view linked = base::text::TrimSpace(there->Meta.RemoteID);
  // Ids are compared without surrounding blanks. Two empty ids agree, so an unlinked file accepts
  // an unlinked write.
  if (linked != base::text::TrimSpace(remote_id)) {
    if (linked.empty()) return fmt::format("{} holds a local test that is not linked", path);
    return fmt::format("{} is linked to another test ({})", path, linked);
  }
  // Local changes are no obstacle when the file already holds the very definition being written,
  // as nothing would be lost.
  if (!force && there->HasLocalChanges() && !(written && there->Test == *written)) {
    return fmt::format("{} has local changes that are not pushed", path);
  }
  return "";
}

}  // namespace tamso::sync
