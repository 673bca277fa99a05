// Screen anchors: the latest screenshot of a session under a screen token,
// kept in memory and written as an owner-only PNG file in the project.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include "base/encoding.h"
#include "base/text.h"
#include "device/session_manager.h"
#include "privatefs/privatefs.h"

namespace tamso::device {

using base::Error;
using base::Result;

namespace {

// With 32 letters, each one carries five bits, so the 26 letters that writePNGArtifact asks for
// hold 130 random bits.
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Each random byte picks one letter. As 256 is a multiple of 32, the remainder favours no letter:
// byte 200 gives 200 % 32 = 8, the letter I. The cast to uint8_t keeps the index from going
// negative where char is signed.
std::string randomBase32(size_t n) {
  std::string bytes = base::RandomBytes(n);
  std::string out;
  out.reserve(n);
  for (char b : bytes)
    out += kBase32Alphabet[uint8_t(b) % kBase32Alphabet.size()];
  return out;
}

// The capture time of a saved anchor image of the session, from its name
// "screen-<index>-<nanoseconds>.png"; none for any other name.
std::optional<uint64_t> anchorImageTime(std::string_view name, std::string_view prefix) {
  // The callers' prefixes end in "-", which the suffix does not contain, so the two cannot overlap
  // in a name and the length computed below cannot wrap around.
  constexpr std::string_view kSuffix = ".png";
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 unsigned bits, so the
  // loop below cannot overflow. A name such as "screen-3-.png" has no digits and is refused here
  // too.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

std::string systemTempDir() {
  // An empty TMPDIR counts as unset.
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

std::string DeviceSessionManager::MarkScreenshotAnchorWithImage(int64_t index,
                                                                std::string_view image) {
  std::unique_lock lock(mu_);
  if (!sessions_.count(index)) return "";
  // The token doubles as the stem of the saved file's name, so its form must stay in step with
  // what anchorImageTime reads and with the prefixes the prune methods build.
  std::string token = fmt::format("screen-{}-{}", index, clock_.Now().UnixNanos());
  // A session has one anchor at a time: the new state replaces the old one, whose token no longer
  // matches from here on. The path stays empty until PersistAnchorImage has written a file.
  screenAnchors[index] = screenAnchorState{token, std::string(image), ""};
  return token;
}

std::string DeviceSessionManager::MarkScreenshotAnchor(int64_t index) {
  return MarkScreenshotAnchorWithImage(index, {});
}

void DeviceSessionManager::ClearScreenshotAnchor(int64_t index) {
  std::unique_lock lock(mu_);
  screenAnchors.erase(index);
}

std::string DeviceSessionManager::artifactRootDirectory() const {
  // Trimming only decides whether the folder is blank; the path is returned as it was given.
  if (!base::text::TrimSpace(workDir_).empty()) return workDir_;
  return systemTempDir();
}

// The bytes go to a randomly named file in the target folder, which is then renamed over the final
// name. A reader of that name therefore finds the former file or the complete new one, never a
// half-written image.
Result<std::string> DeviceSessionManager::writePNGArtifact(std::string_view dir,
                                                           std::string_view fileName,
                                                           std::string_view bytes) const {
  std::string root = artifactRootDirectory();
  std::string rel = fmt::format(".tamso/mcp/{}", dir);
  platform::fs::Dir folder = TAMSO_TRY(privatefs::CreateDirectory(root, rel));
  std::string tempName = fmt::format("{}.{}.tmp", fileName, randomBase32(26));
  // The steps run in a lambda so that each early return inside it still reaches the cleanup below.
  Result<std::string> written = [&]() -> Result<std::string> {
    platform::fs::Fd file = TAMSO_TRY(platform::fs::CreateExclusiveAt(folder, tempName, 0600));
    if (base::Status w = platform::fs::WriteAll(file.get(), bytes, folder.Join(tempName));
        !w.ok()) {
      base::Status closed = file.Close();
      if (!closed.ok()) return Error(w.error().text() + "\n" + closed.error().text());
      return w.error();
    }
    // The file is closed before the rename, so an error reported only at closing keeps the final
    // name untouched.
    TAMSO_TRY(file.Close());
    std::string target(fileName);
    if (::renameat(folder.fd(), tempName.c_str(), folder.fd(), target.c_str()) != 0) {
      return platform::fs::LinkError("rename", folder.Join(tempName), folder.Join(target), errno);
    }
    return (std::filesystem::path(root) / ".tamso" / "mcp" / std::string(dir) / target).string();
  }();
  // The temporary name is gone after a rename; otherwise it is removed here.
  (void)::unlinkat(folder.fd(), tempName.c_str(), 0);
  (void)folder.Close();
  return written;
}

// The token is checked twice, before the file is written and again before its path is recorded,
// because the lock is not held during the disk work and another screenshot may be marked in that
// time.
Result<std::string> DeviceSessionManager::PersistAnchorImage(int64_t index,
                                                             std::string_view screenToken,
                                                             std::string_view image) {
  if (image.empty()) return Error("cannot persist empty anchor image");
  std::string token(base::text::TrimSpace(screenToken));
  if (token.empty()) return Error("screen_token is required to persist anchor image");
  {
    std::unique_lock lock(mu_);
    auto it = screenAnchors.find(index);
    if (it == screenAnchors.end() || it->second.Token.empty()) {
      return Error("no screenshot anchor found for session");
    }
    if (it->second.Token != token) {
      return Error("screen_token does not match the latest screenshot for this session");
    }
  }
  std::string path = TAMSO_TRY(
      writePNGArtifact(fmt::format("screenshots/session-{}", index), token + ".png", image));
  // Pruning reports nothing, so a failure there does not turn a saved image into an error.
  pruneAnchorImages(index, token + ".png");
  std::unique_lock lock(mu_);
  // A newer anchor marked meanwhile keeps its own state.
  if (auto it = screenAnchors.find(index); it != screenAnchors.end() && it->second.Token == token) {
    it->second.ImagePath = path;
  }
  // The path is returned even when a newer anchor has taken over, as the file was written all the
  // same.
  return path;
}

void DeviceSessionManager::pruneAnchorImages(int64_t index, std::string_view keep) const {
  Result<platform::fs::Dir> folder = privatefs::OpenDirectory(
      artifactRootDirectory(), fmt::format(".tamso/mcp/screenshots/session-{}", index));
  if (!folder.ok()) return;
  Result<std::vector<std::string>> names = platform::fs::ReadDirNames(*folder);
  if (names.ok()) {
    std::string prefix = fmt::format("screen-{}-", index);
    std::vector<std::pair<uint64_t, std::string>> images;
    for (std::string& name : *names) {
      // The new image is left out before sorting, so it survives even if a clock set back makes
      // its time older than the others.
      if (name == keep) continue;
      if (std::optional<uint64_t> at = anchorImageTime(name, prefix)) {
        images.emplace_back(*at, std::move(name));
      }
    }
    // The image just written counts as one of those kept.
    size_t others = kAnchorImagesKept > 0 ? kAnchorImagesKept - 1 : 0;
    if (images.size() > others) {
      // Newest first, so the entries from position `others` on are the surplus. With 50 kept,
      // others is 49, and of 60 older images those at positions 49 to 59 are deleted.
      std::sort(images.begin(), images.end(), std::greater<>());
      for (size_t i = others; i < images.size(); ++i)
        (void)::unlinkat(folder->fd(), images[i].second.c_str(), 0);
    }
  }
  (void)folder->Close();
  // The folders are pruned even when this folder's names could not be read.
  pruneAnchorSessionFolders(index);
}

void DeviceSessionManager::pruneAnchorSessionFolders(int64_t current) const {
  Result<platform::fs::Dir> shots =
      privatefs::OpenDirectory(artifactRootDirectory(), ".tamso/mcp/screenshots");
  if (!shots.ok()) return;
  Result<std::vector<std::string>> names = platform::fs::ReadDirNames(*shots);
  if (!names.ok()) return;
  const std::string keep = fmt::format("session-{}", current);
  // Modification time, index, image prefix and name of each other folder.
  std::vector<std::tuple<int64_t, int64_t, std::string, std::string>> folders;
  for (std::string& name : *names) {
    std::string_view rest = name;
    if (name == keep || !rest.starts_with("session-")) continue;
    // Eight is the length of "session-".
    rest.remove_prefix(8);
    int64_t k = 0;
    // Eighteen digits stay below the largest int64_t, so the sum below cannot overflow. Folders
    // with any other kind of name are left alone.
    if (rest.empty() || rest.size() > 18 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    for (char c : rest)
      k = k * 10 + (c - '0');
    struct stat st {};
    // Without following links, a symbolic link is seen as a link and not as a directory, so it is
    // skipped.
    if (::fstatat(shots->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
      continue;
    }
    // The order of the tuple is the sort order: modification time first, then the session index
    // for folders of equal time.
    folders.emplace_back(static_cast<int64_t>(st.st_mtime), k, fmt::format("screen-{}-", k),
                         std::move(name));
  }
  // The current folder takes one of the 20 places and is not in the list, so 19 others stay; of 25
  // others, the six oldest are cleared.
  const size_t others = kAnchorSessionFoldersKept > 0 ? kAnchorSessionFoldersKept - 1 : 0;
  if (folders.size() <= others) return;
  std::sort(folders.begin(), folders.end(), std::greater<>());
  // An older folder loses its anchor images, and itself once nothing else
  // is left in it.
  for (size_t i = others; i < folders.size(); ++i) {
    const auto& [mtime, k, prefix, name] = folders[i];
    Result<platform::fs::Dir> folder = privatefs::OpenDirectoryInRoot(*shots, name);
    if (!folder.ok()) continue;
    if (auto images = platform::fs::ReadDirNames(*folder); images.ok()) {
      for (const std::string& image : *images) {
        // Only names with this session's own prefix and a valid time are removed; any other file
        // stays and keeps its folder from being removed.
        if (anchorImageTime(image, prefix)) (void)::unlinkat(folder->fd(), image.c_str(), 0);
      }
    }
    (void)folder->Close();
    (void)::unlinkat(shots->fd(), name.c_str(), AT_REMOVEDIR);
  }
}

Result<DeviceSessionManager::AnchorImage> DeviceSessionManager::LoadAnchorImage(
    int64_t index, std::string_view screenToken) const {
  std::string token(base::text::TrimSpace(screenToken));
  if (token.empty()) return Error("screen_token is required");
  AnchorImage out;
  {
    // Bytes and path are copied out together under the lock, so they belong to the same anchor and
    // the file can be read after the lock is released.
    std::shared_lock lock(mu_);
    auto it = screenAnchors.find(index);
    if (it == screenAnchors.end() || it->second.Token.empty()) {
      return Error("no screenshot anchor found for session");
    }
    if (it->second.Token != token) {
      return Error("screen_token does not match the latest screenshot for this session");
    }
    out.Bytes = it->second.ImageBytes;
    out.Path = it->second.ImagePath;
  }
  // The image in memory wins; the file is read only for an anchor marked without one.
  if (!out.Bytes.empty()) return out;
  if (out.Path.empty()) return Error("no image data available for anchor");
  // Read back through the project's folders, never through a link.
  std::filesystem::path root = artifactRootDirectory();
  // For root "/work" and a path "/work/.tamso/mcp/a.png" this gives ".tamso/mcp/a.png". A path
  // elsewhere gives a leading ".." or, when the two cannot be related, an empty result; both are
  // refused.
  std::filesystem::path rel = std::filesystem::path(out.Path).lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") {
    return Error(fmt::format("anchor image {} is outside {}", out.Path, root.string()));
  }
  std::string folderRel = rel.parent_path().string();
  platform::fs::Dir folder =
      TAMSO_TRY(privatefs::OpenDirectory(root.string(), folderRel.empty() ? "." : folderRel));
  Result<std::string> bytes = platform::fs::ReadFileAt(folder, rel.filename().string());
  (void)folder.Close();
  if (!bytes.ok()) return bytes.error();
  // The bytes are not put back into the anchor, so each later load reads the file again.
  out.Bytes = std::move(*bytes);
  return out;
}

}  // namespace tamso::device
