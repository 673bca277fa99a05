/*
 * Keeps one folder per named dev context, holding its JSON record beside small files with process
 * ids. An id is stored with a time stamp, which the liveness checks hold against the process's
 * start time, so that a reused id is not taken for the recorded process. On these checks rest the
 * choice of a context for a new start, the claim of a folder by one loop, and the cleanup of
 * servers and builds whose loop is gone. The _current file names the context to use when none is
 * given.
 */
#include "devloop/dev_context.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <thread>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "buildselection/resolve.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "devloop/status_file.h"
#include "platform/proc/proc.h"
#include "platform/proc/start_time.h"
#include "privatefs/privatefs.h"
#include "privatefs/runtime_files.h"
#include "progress/sink.h"

namespace tamso::devloop {

namespace fs = platform::fs;
using privatefs::readManagedRuntimeFile;
using privatefs::removeManagedRuntimeFile;
using privatefs::writeAndClosePrivateFile;
using privatefs::writeManagedRuntimeFile;

// These keys are the format of context.json, so changing one makes stored values under the old key
// unreachable. Members without kOmitEmpty, such as pid and session_index, are written even when
// they are zero.
TAMSO_JSON_RECORD_FIELDS(DevContext) {
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform_key", &Self::platform_key, kOmitEmpty);
  field("provider", &Self::provider, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("session_index", &Self::session_index);
  field("session_owned", &Self::session_owned);
  field("viewer_url", &Self::viewer_url, kOmitEmpty);
  field("tunnel_url", &Self::tunnel_url, kOmitEmpty);
  field("deep_link_url", &Self::deep_link_url, kOmitEmpty);
  field("transport", &Self::transport, kOmitEmpty);
  field("relay_id", &Self::relay_id, kOmitEmpty);
  field("pid", &Self::pid);
  field("started_at_nano", &Self::started_at_nano, kOmitEmpty);
  field("state", &Self::state);
  field("port", &Self::port, kOmitEmpty);
  field("created_at", &Self::created_at);
  field("last_activity", &Self::last_activity);
}

namespace {

constexpr int kMaxAutoNameCandidates = 1000;
constexpr size_t kMaxSlugLength = 48;
// The kernel's boot time has whole seconds; allow for that and a clock step.
constexpr int64_t kStartTimeSlackNanos = 2'000'000'000;
// Used for each of the two waits in stopDevServerTree, so ending one server can take up to about
// six seconds.
constexpr std::chrono::milliseconds kDevServerStopGrace{3000};

std::string contextDirPath(std::string_view name) {
  return std::string(kDevSessionsDir) + "/" + std::string(name);
}

// Creates the sessions folder and the context's folder if needed and returns a handle to the inner
// one, which the caller closes.
base::Result<fs::Dir> openContextDir(const std::string& root, std::string_view name) {
  fs::Dir sessions = TAMSO_TRY(privatefs::CreateDirectory(root, kDevSessionsDir));
  // The result is kept rather than passed through TAMSO_TRY, so that the outer handle is closed on
  // failure too.
  auto dir = privatefs::CreateDirectoryInRoot(sessions, name);
  (void)sessions.Close();
  return dir;
}

bool isProcessAlive(pid_t pid) {
  // The test for a positive id comes first because zero and negative ids address process groups in
  // the kill family of calls.
  return pid > 0 && platform::proc::IsAlive(pid);
}

// A whole decimal number, else 0.
int64_t parseDecimal(const std::string& text) {
  // The whole text has to be used up: "12" gives 12, while "12x", an empty text and a number too
  // large for 64 bits give 0. Callers take 0 as no id or no stamp.
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return (ec == std::errc() && ptr == text.data() + text.size()) ? v : 0;
}

// Alive, and, with a known stamp, not started after it: a process that
// started after the stamp was recorded is another one given the same id.
bool isRecordedProcessAlive(int64_t pid, int64_t stamp) {
  if (pid <= 0 || !isProcessAlive(static_cast<pid_t>(pid))) return false;
  // With a stamp of 100 s, a process started at 101.9 s still counts as the recorded one and one
  // started at 102.1 s does not. If no start time can be had, being alive is enough, and the same
  // holds for a stamp of 0.
  if (stamp != 0) {
    if (std::optional<int64_t> started = platform::proc::StartTimeNanos(static_cast<pid_t>(pid));
        started && *started > stamp + kStartTimeSlackNanos) {
      return false;
    }
  }
  return true;
}

// Polls until done() holds or the limit passes; true when it held.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
  // The steady clock keeps a change of the wall clock from stretching or cutting the wait. The
  // condition is tested before the limit, so it is checked at least once.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Ends a dev server's tree: a polite signal, a grace, then the forced one for
// whatever of its group is left. A process that does not lead its own group
// is signalled alone.
void stopDevServerTree(pid_t pid) {
  // Asked once before the first signal, since afterwards the leader may be gone and the question
  // would fail. A failed lookup gives -1, which differs from the id, so the process is then
  // signalled alone.
  const bool leads = ::getpgid(pid) == pid;
  auto signal = [&](int sig) {
    if (leads) {
      (void)platform::proc::KillGroup(pid, sig);
    } else {
      (void)::kill(pid, sig);
    }
  };
  auto gone = [&] { return !isProcessAlive(pid); };
  signal(SIGTERM);
  (void)waitUntil(gone, kDevServerStopGrace);
  // Sent even when the leader has ended within the grace, because the wait watches the leader only
  // and other members of its group may still run.
  signal(SIGKILL);
  (void)waitUntil(gone, kDevServerStopGrace);
}

bool recordLoads(const std::string& root, std::string_view name) {
  return loadDevContext(root, name).ok();
}

std::string autoName(const std::string& root, std::string_view platform) {
  return suggestAutoDevContextName(root, platform);
}

}  // namespace

// A name becomes one component of a path, so separators and ".." are refused anywhere in it, even
// in "a..b". A leading underscore is kept for files such as _current that share the folder. The
// empty test must stay first, since front() needs a character.
base::Status validateDevContextName(std::string_view name) {
  if (name.empty()) return base::Error("context name cannot be empty");
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.front() == '_' || name.front() == '.') {
    return base::Error(
        fmt::format("context name {} contains invalid characters", base::Quote(name)));
  }
  return base::Ok();
}

std::string devContextFilePath(std::string_view name, std::string_view file) {
  return contextDirPath(name) + "/" + std::string(file);
}

// A read error is passed on as it is, which lets callers tell a missing record from a broken one
// with IsNotExist. A parse failure gets the context's name in its text and keeps the original as
// its cause.
base::Result<DevContext> loadDevContext(const std::string& root, std::string_view name) {
  TAMSO_TRY(validateDevContextName(name));
  std::string data =
      TAMSO_TRY(readManagedRuntimeFile({root, devContextFilePath(name, "context.json")}));
  auto record = base::json::Decode<DevContext>(data);
  if (!record.ok()) {
    return base::Error::WithCause(
        fmt::format("failed to parse context {}: {}", name, record.error().text()), record.error());
  }
  return record;
}

// The name inside the record decides the folder, which is created if it is not there yet.
base::Status saveDevContext(const std::string& root, const DevContext& record) {
  TAMSO_TRY(validateDevContextName(record.name));
  fs::Dir dir = TAMSO_TRY(openContextDir(root, record.name));
  std::string data =
      TAMSO_TRY(base::json::Encode(record, base::json::WriteOptions{.indent = true}));
  // The status is held until the folder is closed, so the handle is released on failure as well.
  base::Status st = replaceDevStatusFile(dir, "context.json", data);
  (void)dir.Close();
  return st;
}

namespace {

// The context folders' names, sorted; a missing folder gives none.
base::Result<std::vector<std::string>> listDevContextDirNames(const std::string& root) {
  auto opened = privatefs::OpenDirectory(root, kDevSessionsDir);
  if (!opened.ok()) {
    if (fs::IsNotExist(opened.error())) return std::vector<std::string>{};
    return opened.error();
  }
  fs::Dir sessions = std::move(opened).value();
  std::vector<std::string> names;
  // The directory stream takes over the descriptor it is given and closes it, so it gets a
  // duplicate and sessions keeps its own.
  int fd = ::dup(sessions.fd());
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    // The error number is saved first because close() may change it. The descriptor is closed here
    // by hand, since without a stream nothing else would do it.
    int code = errno;
    if (fd >= 0) ::close(fd);
    return fs::PathError("open", sessions.path(), code);
  }
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // Skips entries that cannot be contexts, among them _current. Other names that
    // validateDevContextName refuses may pass here; they drop out when their record is loaded.
    if (n == "." || n == ".." || n.front() == '_') continue;
    auto info = fs::StatAt(sessions, n);
    if (!info.ok() || !info->IsDir()) continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Gives a value only when a record is there and cannot be loaded. An invalid name, a good record
// and a missing file all give none.
std::optional<unreadableDevContext> unreadableDevContextRecord(const std::string& root,
                                                               std::string_view name) {
  if (!validateDevContextName(name).ok()) return std::nullopt;
  auto record = loadDevContext(root, name);
  if (record.ok() || fs::IsNotExist(record.error())) return std::nullopt;
  unreadableDevContext out{.name = std::string(name),
                           .path = root + "/" + devContextFilePath(name, "context.json"),
                           .error = record.error()};
  const std::string pidPath = devContextFilePath(name, "dev.pid");
  // The broken record cannot supply an id, so the loop is looked for through dev.pid, which is a
  // separate file. The id is reported only if that process still runs.
  devPIDFile pid = readDevCtxPIDFile(root, pidPath);
  if (pid.pid > 0 && isDevCtxProcessAlive(pid.pid, pid.stamp, root, pidPath)) {
    out.livePID = pid.pid;
  }
  return out;
}

std::string unreadableDevContextSentence(const unreadableDevContext& record) {
  // Ends with a comma and a space because it is spliced in before the device step. When no loop
  // runs it is empty and the sentence goes straight on to that step.
  std::string loop =
      record.livePID > 0
          ? fmt::format("its dev loop (PID {}) still runs; stop it with {}, ", record.livePID,
                        base::ShellCommandInText(
                            base::ShownCommand::Of("kill", std::to_string(record.livePID)), '\''))
          : std::string();
  return fmt::format(
      "the record of dev context '{}' ({}) cannot be read: {}; its loop and device session were "
      "not stopped: {}stop its device with {}, then remove the folder {}",
      record.name, record.path, record.error.text(), loop,
      base::ShellCommandInText(base::ShownCommand::Of("tamso", "device", "stop", "--all"), '\''),
      record.path.substr(0, record.path.rfind('/')));
}

// Sorts the folders into loaded records and broken ones. A folder without a record appears in
// neither list, as unreadableDevContextRecord gives none for it.
base::Result<devContextListing> listDevContextsWithUnreadable(const std::string& root) {
  std::vector<std::string> names = TAMSO_TRY(listDevContextDirNames(root));
  devContextListing out;
  for (const std::string& n : names) {
    auto record = loadDevContext(root, n);
    if (!record.ok()) {
      if (auto unreadable = unreadableDevContextRecord(root, n)) {
        out.unreadable.push_back(std::move(*unreadable));
      }
      continue;
    }
    // Corrects the copy that is returned; the file keeps its old state. A loop that ended without
    // updating its record would otherwise still be listed as active.
    if (!isDevContextRunning(root, &*record)) record->state = "stopped";
    out.records.push_back(std::move(record).value());
  }
  return out;
}

base::Result<std::vector<DevContext>> listDevContexts(const std::string& root) {
  std::vector<std::string> names = TAMSO_TRY(listDevContextDirNames(root));
  std::vector<DevContext> out;
  for (const std::string& n : names) {
    auto record = loadDevContext(root, n);
    if (!record.ok()) continue;
    if (!isDevContextRunning(root, &*record)) record->state = "stopped";
    out.push_back(std::move(record).value());
  }
  return out;
}

// Trims the newline that setCurrentDevContext writes. A blank file succeeds with an empty string,
// so callers test for both an error and emptiness.
base::Result<std::string> readCurrentDevContext(const std::string& root) {
  std::string data =
      TAMSO_TRY(readManagedRuntimeFile({root, std::string(kDevSessionsDir) + "/_current"}));
  return base::text::Trimmed(data);
}

base::Status setCurrentDevContext(const std::string& root, std::string_view name) {
  TAMSO_TRY(validateDevContextName(name));
  return writeManagedRuntimeFile({root, std::string(kDevSessionsDir) + "/_current"},
                                 std::string(name) + "\n");
}

// Tries the explicit name, then _current, then the sole context there is. No contexts, or a
// listing that fails, gives "default"; several without a choice are an error. The name returned
// need not have a record yet.
base::Result<std::string> resolveDevContextName(const std::string& root,
                                                std::string_view explicitName) {
  if (!explicitName.empty()) {
    TAMSO_TRY(validateDevContextName(explicitName));
    return std::string(explicitName);
  }
  auto current = readCurrentDevContext(root);
  if (current.ok() && !current->empty()) {
    TAMSO_TRY(validateDevContextName(*current));
    return *current;
  }
  auto listed = listDevContexts(root);
  if (!listed.ok() || listed->empty()) return std::string("default");
  if (listed->size() == 1) return listed->front().name;
  return base::Error(
      "multiple dev contexts exist in this worktree; run 'tamso dev list', then 'tamso dev use "
      "<context>' or pass '--context <context>'");
}

// Takes the first match in the order of the list. A blank platform matches nothing, since reuse
// would then pick a context for an arbitrary platform.
std::optional<DevContext> findReusableDevStartContext(const std::string& root,
                                                      const std::vector<DevContext>& records,
                                                      std::string_view platform) {
  if (platform.empty()) return std::nullopt;
  for (const DevContext& r : records) {
    if (r.platform == platform && !isDevContextRunning(root, &r)) return r;
  }
  return std::nullopt;
}

// Chooses the context for a new loop. An explicit name is final, apart from a platform conflict.
// Otherwise a candidate comes from _current or from a sole record, and it is dropped if it is
// already running or belongs to another platform; a stopped context of the right platform or a
// fresh name may then take its place. Each such switch is reported through out.
base::Result<std::string> resolveDevStartContextName(const std::string& root,
                                                     std::string_view explicitNameIn,
                                                     std::string_view platformIn,
                                                     progress::Sink& out) {
  const std::string explicitName = base::text::Trimmed(explicitNameIn);
  const std::string platform = base::text::Trimmed(platformIn);
  if (!explicitName.empty()) {
    TAMSO_TRY(validateDevContextName(explicitName));
    auto record = loadDevContext(root, explicitName);
    // A conflict exists only when both sides name a platform. A missing record or a blank platform
    // on either side lets the name through.
    if (record.ok() && !record->platform.empty() && !platform.empty() &&
        record->platform != platform) {
      return base::Error(
          fmt::format("context '{}' is configured for {}, but --platform {} was requested",
                      explicitName, record->platform, platform));
    }
    return explicitName;
  }

  auto listedResult = listDevContexts(root);
  std::vector<DevContext> listed = listedResult.ok() ? *listedResult : std::vector<DevContext>{};
  std::string candidate;
  // A stale _current, whose record no longer loads, is passed over rather than reported, and the
  // choice goes on from the list.
  if (auto current = readCurrentDevContext(root);
      current.ok() && !current->empty() && recordLoads(root, *current)) {
    candidate = *current;
  }
  if (candidate.empty()) {
    if (listed.empty()) return std::string("default");
    if (listed.size() == 1) {
      candidate = listed.front().name;
    } else {
      if (auto reusable = findReusableDevStartContext(root, listed, platform)) {
        out.Info(fmt::format("Using existing {} dev context '{}'.", platform, reusable->name));
        return reusable->name;
      }
      std::string name = autoName(root, platform);
      out.Info(fmt::format("Multiple dev contexts exist; starting new context '{}'.", name));
      return name;
    }
  }

  TAMSO_TRY(validateDevContextName(candidate));
  auto record = loadDevContext(root, candidate);
  if (record.ok()) {
    // A running candidate leads straight to a new name, even if a stopped context of the same
    // platform exists. The running test has to come before the platform test for this to hold.
    if (isDevContextRunning(root, &*record)) {
      std::string name = autoName(root, platform);
      out.Info(fmt::format("Context '{}' is already running; starting new context '{}'.", candidate,
                           name));
      return name;
    }
    if (!record->platform.empty() && !platform.empty() && record->platform != platform) {
      if (auto reusable = findReusableDevStartContext(root, listed, platform)) {
        out.Info(fmt::format("Context '{}' is for {}; using '{}' for {}.", candidate,
                             record->platform, reusable->name, platform));
        return reusable->name;
      }
      std::string name = autoName(root, platform);
      out.Info(fmt::format("Context '{}' is for {}; starting new context '{}' for {}.", candidate,
                           record->platform, name, platform));
      return name;
    }
  }
  return candidate;
}

// A null record counts as not running. The record's id and stamp are checked against dev.pid in
// the same context folder.
bool isDevContextRunning(const std::string& root, const DevContext* record) {
  if (!record) return false;
  return isDevCtxProcessAlive(record->pid, record->started_at_nano, root,
                              devContextFilePath(record->name, "dev.pid"));
}

// Turns free text into lower-case letters, digits and single dashes. "Feature/Login__2" becomes
// "feature-login-2". The word "head" in any case gives an empty slug, so that it does not serve as
// a branch name.
std::string slugDevContextPart(std::string_view text) {
  const std::string lower = base::text::Trimmed(base::text::ToLower(text));
  if (lower.empty() || lower == "head") return "";
  std::string slug;
  bool dash = false;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // A dash is written only when another usable character follows and something stands before
      // it. Runs of separators thus become one dash, and leading or trailing ones vanish.
      if (dash && !slug.empty()) slug += '-';
      dash = false;
      slug += c;
    } else {
      dash = true;
    }
  }
  if (slug.size() > kMaxSlugLength) {
    slug.resize(kMaxSlugLength);
    // The cut at 48 characters can fall just after a dash, which would show as a trailing one.
    while (!slug.empty() && slug.back() == '-')
      slug.pop_back();
  }
  return slug;
}

// On branch "fix/menu" with platform "ios" the base is "fix-menu-ios". If one part is empty the
// other stands alone, and "default" is left when both are.
std::string autoDevContextBaseName(const std::string& root, std::string_view platform) {
  const std::string platformSlug = slugDevContextPart(platform);
  const std::string branchSlug = slugDevContextPart(buildselection::CurrentBranch(root));
  if (!branchSlug.empty() && !platformSlug.empty()) return branchSlug + "-" + platformSlug;
  if (!branchSlug.empty()) return branchSlug;
  if (!platformSlug.empty()) return platformSlug;
  return "default";
}

std::string suggestAutoDevContextName(const std::string& root, std::string_view platform) {
  const std::string base = autoDevContextBaseName(root, platform);
  // The first try is the bare base and the next is base-2, so no name ends in -1 from this count.
  // If all 1000 names have loadable records, the current time in nanoseconds is the suffix.
  for (int i = 1; i <= kMaxAutoNameCandidates; ++i) {
    std::string candidate = i == 1 ? base : fmt::format("{}-{}", base, i);
    if (!recordLoads(root, candidate)) return candidate;
  }
  return fmt::format("{}-{}", base, base::Time::Now().UnixNanos());
}

// The id checked is the one passed in; the file supplies only a stamp. Two known stamps that
// differ mean the file was written for another loop, so the answer is no without a look at the
// process. If the caller has no stamp, the file's is used.
bool isDevCtxProcessAlive(int64_t pid, int64_t stamp, const std::string& root,
                          std::string_view pidRelPath) {
  devPIDFile file = readDevCtxPIDFile(root, pidRelPath);
  if (stamp != 0 && file.stamp != 0 && stamp != file.stamp) return false;
  return isRecordedProcessAlive(pid, stamp != 0 ? stamp : file.stamp);
}

// Writes the id and the stamp as two decimal numbers with a space between, the form
// readDevCtxPIDFile splits. Unlike claimDevCtxPIDFileInRoot it does not ask whether another loop
// holds the file.
base::Status writeDevCtxPIDFileInRoot(const fs::Dir& contextDir, std::string_view fileName,
                                      int64_t pid, int64_t stamp) {
  fs::Fd file = TAMSO_TRY(
      fs::OpenAt(contextDir, fileName, O_WRONLY | O_CREAT | O_NOFOLLOW, fs::kPrivateFileMode));
  return writeAndClosePrivateFile(std::move(file), fmt::format("{} {}", pid, stamp));
}

std::string DevLoopRunning::Text() const {
  const base::ShownCommand status =
      base::ShownCommand::Of("tamso", "dev", "status", "--context", context);
  const base::ShownCommand stop = base::ShownCommand::Of("tamso", "dev", "stop", context);
  return fmt::format(
      "dev context '{}' is already running (PID {}); see it with {} or stop it with {}", context,
      pid, base::ShellCommandInText(status, '\''), base::ShellCommandInText(stop, '\''));
}

namespace {

// Missing or malformed fields become 0. An empty file thus yields id 0, which the liveness check
// treats as no process.
devPIDFile parseDevPIDFile(std::string_view data) {
  std::istringstream fields{std::string(base::text::TrimSpace(data))};
  devPIDFile out;
  std::string first, second;
  fields >> first >> second;
  out.pid = parseDecimal(first);
  out.stamp = parseDecimal(second);
  return out;
}

}  // namespace

base::Status claimDevCtxPIDFileInRoot(const fs::Dir& contextDir, std::string_view contextName,
                                      std::string_view fileName, int64_t pid, int64_t stamp) {
  // Claims of the folder's file are made one at a time (a lock on the folder
  // itself), so a file being written is never taken for one left behind.
  int again = ::openat(contextDir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (again < 0) return fs::PathError("open", contextDir.path(), errno);
  // The held lock stays in scope through every return below, so checking the old file, removing it
  // and creating the new one form one step for other claimants.
  auto held = fs::LockDescriptor(base::Background(), fs::Fd(again), contextDir.path());
  if (!held.ok()) return held.error();
  for (int attempt = 0;; ++attempt) {
    // O_EXCL makes creation fail if the file exists, so success here is itself the claim.
    auto file = fs::OpenAt(contextDir, fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                           fs::kPrivateFileMode);
    if (file.ok())
      return writeAndClosePrivateFile(std::move(*file), fmt::format("{} {}", pid, stamp));
    // At most two tries are made. A file left behind is removed on the first and the second
    // creates a new one; if a file is there yet again, that error is returned instead of looping
    // on.
    if (!fs::IsExist(file.error()) || attempt > 0) return file.error();
    // Another loop's, or one a loop that is gone left behind.
    auto text = fs::ReadFileAt(contextDir, fileName, 4096);
    // A file that cannot be read counts as id 0 and so as left behind, which leads to its removal
    // below.
    const devPIDFile other = text.ok() ? parseDevPIDFile(*text) : devPIDFile{};
    if (isRecordedProcessAlive(other.pid, other.stamp)) {
      return base::Error::Of(DevLoopRunning{std::string(contextName), other.pid});
    }
    // A file that has vanished in the meantime is no failure, since the aim was only to have it
    // gone.
    if (::unlinkat(contextDir.fd(), std::string(fileName).c_str(), 0) != 0 && errno != ENOENT) {
      return fs::PathError("remove", contextDir.Join(fileName), errno);
    }
  }
}

// A missing or unreadable file gives zeros rather than an error, so callers go on as if no process
// were recorded.
devPIDFile readDevCtxPIDFile(const std::string& root, std::string_view relPath) {
  auto data = readManagedRuntimeFile({root, std::string(relPath)});
  if (!data.ok()) return {};
  std::istringstream fields(base::text::Trimmed(*data));
  devPIDFile out;
  std::string first, second;
  fields >> first >> second;
  out.pid = parseDecimal(first);
  out.stamp = parseDecimal(second);
  return out;
}

// Stores three numbers: the server, the loop that started it, and one stamp that serves for both.
// From "812 640 5" the reader takes server 812, loop 640 and stamp 5.
base::Status writeDevServerPIDFile(const std::string& root, std::string_view name,
                                   const devServerPIDFile& file) {
  TAMSO_TRY(validateDevContextName(name));
  return writeManagedRuntimeFile({root, devContextFilePath(name, kDevServerPIDFile)},
                                 fmt::format("{} {} {}", file.pid, file.loopPID, file.stamp));
}

devServerPIDFile readDevServerPIDFile(const std::string& root, std::string_view name) {
  auto data = readManagedRuntimeFile({root, devContextFilePath(name, kDevServerPIDFile)});
  if (!data.ok()) return {};
  std::istringstream fields(base::text::Trimmed(*data));
  std::string pid, loop, stamp;
  fields >> pid >> loop >> stamp;
  return devServerPIDFile{parseDecimal(pid), parseDecimal(loop), parseDecimal(stamp)};
}

// Ends a recorded dev server whose loop no longer runs and returns what it stopped. No recorded
// server, a missing stamp or a live loop leaves both the process and the file alone.
std::optional<orphanedDevServer> stopOrphanedDevServer(const std::string& root,
                                                       const std::string& name) {
  const devServerPIDFile file = readDevServerPIDFile(root, name);
  if (file.pid <= 0) return std::nullopt;
  // A stamp is what tells a recorded process from a later one with its id.
  if (file.stamp == 0 || isRecordedProcessAlive(file.loopPID, file.stamp)) return std::nullopt;
  std::optional<orphanedDevServer> stopped;
  // The server may have ended by itself, or its id may now belong to a later process. Nothing is
  // signalled then, but the stale file is still removed below.
  if (isRecordedProcessAlive(file.pid, file.stamp)) {
    stopDevServerTree(static_cast<pid_t>(file.pid));
    stopped = orphanedDevServer{name, file.pid};
  }
  (void)removeManagedRuntimeFile({root, devContextFilePath(name, kDevServerPIDFile)});
  return stopped;
}

// A failed listing gives an empty result, the same as when there was nothing to stop.
std::vector<orphanedDevServer> stopOrphanedDevServers(const std::string& root) {
  std::vector<orphanedDevServer> stopped;
  auto listed = listDevContextDirNames(root);
  if (!listed.ok()) return stopped;
  for (const std::string& name : *listed) {
    if (auto left = stopOrphanedDevServer(root, name)) stopped.push_back(*left);
  }
  return stopped;
}

// Looks the index up by id on each call, so the index stored in the record is not relied on.
// Without an id, a manager or a match the result is -1.
int64_t resolveSessionIndexByID(const device::DeviceSessionManager* manager,
                                std::string_view sessionID) {
  if (sessionID.empty() || !manager) return -1;
  for (const device::DeviceSession& s : manager->ListSessions()) {
    if (s.SessionID == sessionID) return s.Index;
  }
  return -1;
}

// Tries to go on with the saved device session. One the manager already holds is checked for life;
// one it does not hold is attached by its id. No value tells the caller to provision a new
// session. Ownership is copied from the saved record, so reuse does not change who the session
// belongs to.
std::optional<SessionReuseResult> tryReuseDevContextSession(const base::Context& ctx,
                                                            progress::Sink& out,
                                                            device::DeviceSessionManager* manager,
                                                            const DevContext* saved,
                                                            std::string_view platform) {
  if (!saved || saved->session_id.empty()) return std::nullopt;
  if (saved->platform != platform) {
    out.Debug(fmt::format("saved session platform {} != requested {}; skipping reuse",
                          saved->platform, platform));
    return std::nullopt;
  }
  if (!manager) return std::nullopt;
  const int64_t index = resolveSessionIndexByID(manager, saved->session_id);
  if (index >= 0) {
    if (std::optional<device::DeviceSession> held = manager->GetSession(index)) {
      // The check gets at most five seconds of its own, so an unresponsive device cannot hold up
      // the start for longer than the check takes to notice. The cancel right after it ends the
      // timed context before the result is used.
      auto [checkCtx, cancel] = base::WithTimeout(ctx, std::chrono::seconds(5));
      device::SessionAliveness alive = manager->CheckSessionAlive(checkCtx, &*held);
      cancel();
      if (alive.alive) {
        out.Info(fmt::format("Reusing attached device session {}", saved->session_id));
        return SessionReuseResult{std::move(*held), saved->session_owned};
      }
      // A held session found dead is given up at once, without an attempt to attach it again by
      // the same id.
      out.Detail(
          fmt::format("Attached session {} is no longer alive ({}); provisioning new session",
                      saved->session_id, alive.reason));
      return std::nullopt;
    }
  }
  auto attached = manager->AttachBySessionID(ctx, saved->session_id);
  if (!attached.ok()) {
    out.Debug(fmt::format("could not re-attach session {}: {}; provisioning new session",
                          saved->session_id, attached.error().text()));
    return std::nullopt;
  }
  out.Info(fmt::format("Re-attached device session {}", saved->session_id));
  return SessionReuseResult{std::move(attached->Session), saved->session_owned};
}

privatefs::privateRuntimePath devStatusPath(const std::string& root, std::string_view contextName) {
  return {root, std::string(kDevSessionsDir) + "/" + std::string(contextName) + "/status.json"};
}

// Places the build's id file beside the manifest: "a/b/status.json" leads to the folder "a/b/".
// Without a slash the prefix is empty and the file sits directly under the trusted root.
privatefs::privateRuntimePath devBuildProcessPath(const privatefs::privateRuntimePath& manifest) {
  const size_t slash = manifest.relativePath.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : manifest.relativePath.substr(0, slash + 1);
  return {manifest.trustedRoot, dir + std::string(kDevBuildPIDFile)};
}

// An empty root means that no record is wanted. The stamp is the time of this call, so the group's
// leader should be running by then; a leader started well after the stamp would later be taken for
// a different process.
void recordDevBuildProcess(const privatefs::privateRuntimePath& path, int pgid) {
  if (path.trustedRoot.empty()) return;
  (void)writeManagedRuntimeFile(path, fmt::format("{} {}", pgid, base::Time::Now().UnixNanos()));
}

void forgetDevBuildProcess(const privatefs::privateRuntimePath& path) {
  if (path.trustedRoot.empty()) return;
  (void)removeManagedRuntimeFile(path);
}

// Clears up after a loop that ended without doing so itself: its rebuild status, its id file and
// any build group still running. The id file stays if the process it names is alive.
goneDevLoopCleanup cleanUpGoneDevLoop(const std::string& root, std::string_view name) {
  goneDevLoopCleanup done;
  done.rebuildCancelled = finishRebuildOfGoneDevLoop({}, devStatusPath(root, name));
  const std::string pidPath = devContextFilePath(name, "dev.pid");
  const devPIDFile loop = readDevCtxPIDFile(root, pidPath);
  if (!isRecordedProcessAlive(loop.pid, loop.stamp)) {
    (void)removeManagedRuntimeFile({root, pidPath});
  }
  const privatefs::privateRuntimePath buildPath{root, devContextFilePath(name, kDevBuildPIDFile)};
  const devPIDFile build = readDevCtxPIDFile(root, buildPath.relativePath);
  // A group whose leader runs under that id since before the record, or one
  // whose leader has ended (its id is not given to another group while any
  // member lives).
  const pid_t group = static_cast<pid_t>(build.pid);
  // The group id must exceed 1, because kill() with -1 addresses every process it may signal and
  // with 0 the caller's own group. Signal 0 delivers nothing and only asks whether the group still
  // has a member.
  if (group > 1 && (isRecordedProcessAlive(build.pid, build.stamp) || !isProcessAlive(group)) &&
      ::kill(-group, 0) == 0) {
    (void)platform::proc::KillGroup(group, SIGTERM);
    // Twenty rounds of 100 ms give the group about two seconds to end, and the loop stops as soon
    // as it is empty. Only a group that outlasts this gets the forced signal.
    for (int i = 0; i < 20 && ::kill(-group, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::kill(-group, 0) == 0) (void)platform::proc::KillGroup(group, SIGKILL);
    done.buildGroup = group;
  }
  (void)removeManagedRuntimeFile(buildPath);
  return done;
}

// Settles the rebuild status and removes dev.pid even when the record cannot be loaded. Failures
// to remove or save are ignored.
void forceCleanupDevContext(const std::string& root, std::string_view name) {
  finishCutShortDevRebuild({}, devStatusPath(root, name));
  (void)removeManagedRuntimeFile({root, devContextFilePath(name, "dev.pid")});
  auto record = loadDevContext(root, name);
  if (!record.ok()) return;
  record->state = "stopped";
  // An id of 0 makes isDevContextRunning false from now on. The session id and platform stay in
  // the record, so a later start can still find the context and try its session.
  record->pid = 0;
  record->tunnel_url.clear();
  record->deep_link_url.clear();
  (void)saveDevContext(root, *record);
}

// Maps four framework names to the provider name kept with a context. Other names come back
// trimmed but otherwise unchanged, and an empty one stays empty.
std::string devContextProvider(std::string_view framework) {
  if (framework == "expo") return "expo";
  if (framework == "react_native") return "react-native";
  if (framework == "ios") return "xcode";
  if (framework == "android") return "gradle";
  return base::text::Trimmed(framework);
}

}  // namespace tamso::devloop
