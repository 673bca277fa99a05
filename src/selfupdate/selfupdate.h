// Putting a release's executable in place of the program: the release's
// checksum file, the executable downloaded beside the one it replaces,
// verified, given that one's mode, synced and renamed over it. The path holds
// the old program or the new one at every moment, whatever stops the
// process; a download that a killed process left is removed by the next.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::progress {
class Sink;
}

namespace tamso::selfupdate {

// Where a checksum mismatch is to be reported.
inline constexpr std::string_view kSecurityContact = "security@tamso.dev";

// A checksum file has one line of about a hundred bytes per asset of the
// release, a dozen or so: a MiB is a hundred times what one needs.
inline constexpr int64_t kMaxChecksumsBytes = int64_t{1} << 20;
// The program's executable is some tens of MiB; a download that passes this
// is no release of it, and it stops before it fills the disk.
inline constexpr int64_t kMaxExecutableBytes = int64_t{512} << 20;

struct Release {
  std::string tag;
  std::string asset;  // the executable's asset name
  std::string checksums_url;
  std::string binary_url;
};

// Where ReplaceExecutable stands, in order: the download's file exists
// beside the executable; its first bytes are written; it is whole and
// verified; the backup exists; the new program has its mode and is synced;
// it has been renamed over the executable.
inline constexpr std::string_view kSteps[] = {"staged",    "writing", "verified",
                                              "backed up", "ready",   "renamed"};
using StepHook = std::function<void(std::string_view step)>;

struct Options {
  // The executable to replace; empty: the running program's.
  std::string executable;
  int64_t max_checksums_bytes = kMaxChecksumsBytes;
  int64_t max_executable_bytes = kMaxExecutableBytes;
  // Told each of kSteps as it is reached (tests stop the process there).
  StepHook at_step;
};

// Downloads and verifies the release's executable and renames it over the
// executable (its links resolved), reporting each step to the sink. The path
// replaced. Once the context has ended nothing is replaced any more.
base::Result<std::string> ReplaceExecutable(const base::Context& ctx, const Release& release,
                                            progress::Sink& sink, const Options& opts = {});

// Asset name to checksum, from a checksum file's text: lines of exactly two
// fields, the later of two lines for one name winning.
std::map<std::string, std::string> parseChecksums(std::string_view text);
// The checksum file at address, at most `limit` bytes of it.
base::Result<std::map<std::string, std::string>> downloadChecksums(const base::Context& ctx,
                                                                   const std::string& address,
                                                                   int64_t limit);

// A download beside the executable it is to replace, held (HoldFile) while
// this process works on it; its name goes when it does, unless it was
// renamed over the executable.
struct StagedExecutable {
  platform::fs::TempFile file;
  platform::fs::Fd hold;
};
// The name pattern of the downloads beside `executable`: hidden, after its
// name (".tamso.upgrade-*").
std::string stagingPattern(const std::string& executable);
// The body at address, owner-only, in a new file of stagingPattern beside
// `executable`, after removing those that killed processes left there. An
// answer that announces or passes `limit` bytes stops before it is written.
base::Result<StagedExecutable> downloadBinary(const base::Context& ctx, const std::string& address,
                                              const std::string& executable, int64_t limit,
                                              const StepHook& at_step = {});

// Lower-case hexadecimal SHA-256 of the file's bytes.
base::Result<std::string> calculateChecksum(const std::string& path);
// Streams source into destination, created (mode 0666 before the umask) or
// truncated.
base::Status copyFile(const std::string& source, const std::string& destination);

}  // namespace tamso::selfupdate
