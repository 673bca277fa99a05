// How a project's source reaches a remote build runner: the dirty check, the
// patch of uncommitted tracked changes, the archives of the committed tree
// and of the working tree (streamed to a temporary file, never held in
// memory), the presigned upload, and the source record of the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/build_source.h"

namespace tamso::api {
class RemoteBuildsService;
class TransfersService;
struct RemoteBuildSourceUploadResponse;
}  // namespace tamso::api
namespace tamso::base {
class Context;
struct UUID;
}  // namespace tamso::base

namespace tamso::build {

// Archives smaller than this are refused as empty.
inline constexpr int64_t kMinSourceArchiveBytes = 100;

struct dirtyTreeState {
  bool dirty = false;
  int count = 0;  // lines git reported
};
// `git status --porcelain .` in dir; a failing git counts as clean.
dirtyTreeState checkDirtyTree(const base::Context& ctx, const std::string& dir);

struct sourcePatch {
  std::string path;  // the caller removes the file
  bool empty = false;
};
// `git diff --binary HEAD` of the worktree, in a temporary file.
base::Result<sourcePatch> createRepoBackedSourcePatch(const base::Context& ctx,
                                                      const std::string& worktree_root);

// `git archive` of HEAD as a temporary gzip tar file; the caller removes it.
base::Result<std::string> createSourceArchive(const base::Context& ctx,
                                              const std::string& worktree_root);
// The tracked and non-ignored untracked files of dir, as they are on disk,
// as a temporary gzip tar file; the caller removes it.
base::Result<std::string> createSourceArchiveIncludingWorkingTree(const base::Context& ctx,
                                                                  const std::string& dir);

// The files of a working-tree snapshot: `git ls-files` of tracked and
// non-ignored untracked files that exist, sorted. Fails when git cannot
// list them or lists none: nothing is ever walked past the ignore rules.
base::Result<std::vector<std::string>> listWorkingTreeSnapshotFiles(const base::Context& ctx,
                                                                    const std::string& dir);
// The entries of `git ls-files -z` output: trimmed, blank and repeated
// entries dropped, in order; an absolute path or one that climbs out with
// ".." fails.
base::Result<std::vector<std::string>> parseGitFileList(std::string_view output);

// The families the upload of a source file calls.
struct sourceUploadServices {
  const api::RemoteBuildsService& remoteBuilds;  // the presigned form post
  const api::TransfersService& transfers;        // the upload to it
};

// Asks for a presigned form post for the file and uploads it there.
base::Result<api::RemoteBuildSourceUploadResponse> uploadRemoteBuildSourceFile(
    const base::Context& ctx, const sourceUploadServices& services, const std::string& upload_name,
    const std::string& path, const base::UUID& app_id);

// The raw JSON of the request's source: the repository (with the patch key)
// when one is given, else the uploaded archive's key.
base::Result<std::string> remoteBuildRequestSource(const std::optional<config::BuildSource>& git,
                                                   const std::string& source_key,
                                                   const std::string& patch_key);

}  // namespace tamso::build
