// `tamso cache list|delete`, the organisation's remote build caches, and
// `tamso build cancel`, the cancellation of a remote build job.
#include "cmd/build/build_cache.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "api/errors.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/time.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/report_print/report_cmds.h"
#include "ui/terminal_text.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Lists and evicts remote build caches and requests the cancellation of a remote build job. Each
// runner obtains the remote builds service through the command's credential, makes one service
// call under this deadline, and then reports the result as JSON or as text. The call contexts
// derive from base::Background() and not from the command's own context, so this limit applies to
// each call separately. When a service call fails, the runner prints a message first and then
// returns an error status.
constexpr auto kCallDeadline = std::chrono::seconds(30);

// `build cancel --json`, its keys in alphabetical order.
struct buildJobCancelled {
  std::string build_job_id;
  std::string status;
};
TAMSO_JSON_RECORD(buildJobCancelled) {
  field("build_job_id", &Self::build_job_id);
  field("status", &Self::status);
}

// Encoding is finished before anything is written, so a value that cannot be encoded yields a
// wrapped error and no partial JSON.
template <class T>
base::Status printRecord(const T& value) {
  auto text = base::json::Encode(value, base::json::kIndented);
  if (!text.ok()) return base::Error::Wrap("failed to marshal JSON", text.error());
  return writeJSONText(*text);
}

// Gives 0 for an error that carries no APIError. That matches none of the status codes the callers
// test, so such a failure ends in their general message.
int apiStatus(const base::Error& err) {
  const auto* e = base::As<api::APIError>(err);
  return e ? e->StatusCode : 0;
}

// The remote builds family of the active credential.
base::Result<std::shared_ptr<const api::RemoteBuildsService>> remoteBuilds(
    const cli::Command& cmd) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // The owning pointer is passed along with the member, because the local families goes away when
  // this function returns.
  return familyOf(families, families->remoteBuilds);
}

// The RFC 3339 text without fractional seconds in the time's own offset.
std::string lastUsed(const base::Time& t) {
  return base::FormatRFC3339(t);
}

base::Status runCacheList(cli::Command& cmd, const std::vector<std::string>&) {
  std::shared_ptr<const api::RemoteBuildsService> builds = TAMSO_TRY(remoteBuilds(cmd));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCallDeadline);
  auto listed = builds->ListBuildCaches(ctx);
  // The call has already returned, so ending the context here cannot cut it short, and the early
  // returns below need no cleanup of their own.
  cancel();
  if (!listed.ok()) {
    ui::PrintError("Failed to list build caches: {}", listed.error().text());
    return listed.error();
  }
  // Decided before the test for an empty list, so a JSON caller gets a record even when no caches
  // are stored, and never the sentence meant for people.
  if (rootFlags(cmd).json) return printRecord(*listed);
  if (listed->caches.empty()) {
    ui::PrintInfo("No build caches stored for this org");
    return base::Ok();
  }
  // The headings are row 0 of the same table, so they take part in the width calculation and are
  // padded like the data.
  std::vector<std::vector<std::string>> rows{{"KEY", "PLATFORM", "SIZE", "LAST USED"}};
  for (const api::BuildCacheSummary& c : listed->caches) {
    // Key and platform are converted before the widths are measured, so the padding is based on
    // the text that is really printed.
    rows.push_back({ui::TerminalSafeLine(c.key, 1), ui::TerminalSafeLine(c.platform, 1),
                    formatCacheSize(c.size_bytes), lastUsed(c.last_modified)});
  }
  std::vector<size_t> widths(4, 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // Pads to the column width plus a gap of two: with a width of 12, an 8 byte key is followed
      // by 12 - 8 + 2 = 6 spaces. The subtraction cannot wrap around, since each width is the
      // maximum over these same rows. The last column gets no padding, which avoids trailing
      // blanks.
      if (i + 1 < row.size()) out += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += "\n";
  }
  ui::PrintPlain(out);
  return base::Ok();
}

base::Status runCacheDelete(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& key = args.at(0);
  std::shared_ptr<const api::RemoteBuildsService> builds = TAMSO_TRY(remoteBuilds(cmd));
  ui::PrintInfo("Evicting build cache {}...", key);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCallDeadline);
  auto deleted = builds->DeleteBuildCache(ctx, key);
  cancel();
  if (!deleted.ok()) {
    // A missing key gets its own message and a pointer to the list command; other failures pass
    // the service's error on unchanged.
    if (apiStatus(deleted.error()) == 404) {
      ui::PrintError("No cache objects stored for key: {}", key);
      ui::PrintInfo("Run 'tamso cache list' to see stored cache keys");
      return base::Error("cache not found");
    }
    ui::PrintError("Failed to delete build cache: {}", deleted.error().text());
    return deleted.error();
  }
  if (rootFlags(cmd).json) return printRecord(*deleted);
  ui::PrintSuccess("Evicted {} ({} object(s) deleted); the next build runs cold", deleted->key,
                   deleted->deleted_objects);
  return base::Ok();
}

base::Status runCancelBuild(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& id = args.at(0);
  const bool json = rootFlags(cmd).json;
  // Created before the service lookup, so the scope spans the lookup, the call and the error
  // messages until the function returns.
  reportQuietScope quiet(json);
  std::shared_ptr<const api::RemoteBuildsService> builds = TAMSO_TRY(remoteBuilds(cmd));
  if (!json) ui::PrintInfo("Cancelling build {}...", id);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCallDeadline);
  base::Status cancelled = builds->CancelRemoteBuild(ctx, id);
  cancel();
  if (!cancelled.ok()) {
    switch (apiStatus(cancelled.error())) {
      case 403:
        ui::PrintError("Permission denied");
        ui::PrintInfo("You can only cancel builds in your organization");
        return base::Error("permission denied");
      case 404:
        ui::PrintError("Remote build not found: {}", id);
        return base::Error("remote build not found");
      // A job that has already ended is shown as a warning, yet the command still returns an
      // error, because this request cancelled nothing.
      case 409:
        ui::PrintWarning("Remote build is already terminal");
        return base::Error("remote build is already terminal");
      default:
        ui::PrintError("Failed to cancel build: {}", cancelled.error().text());
        return cancelled.error();
    }
  }
  if (json) {
    // The service call yields only a status, so the record is put together from the ID given on
    // the command line and a fixed word.
    return encodeRecordJSON(buildJobCancelled{id, "cancelled"});
  }
  ui::PrintSuccess("Build cancellation requested");
  return base::Ok();
}

}  // namespace

// Values below 1024, negative ones included, are printed as whole bytes. Larger ones are divided
// by 1024 until the whole part drops below 1024, and the number of divisions picks the unit.
std::string formatCacheSize(int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr char kUnits[] = "KMGTPE";
  int divisions = 0;
  int64_t quotient = bytes;
  // Integer division only counts the steps: 5368709120 goes to 5242880, 5120 and 5, so three
  // divisions select G and the result is "5.0 GB". The limit of 6 equals the number of letters in
  // kUnits.
  while (quotient >= 1024 && divisions < 6) {
    quotient /= 1024;
    ++divisions;
  }
  // Divided again as a double to keep the fraction that the integer loop drops: 1536 gives 1.5,
  // where the loop saw 1.
  double scaled = static_cast<double>(bytes);
  for (int i = 0; i < divisions; ++i)
    scaled /= 1024.0;
  // The index cannot be -1, because a value that gets here is at least 1024 and has been divided
  // at least once.
  return fmt::format("{:.1f} {}B", scaled, kUnits[divisions - 1]);
}

std::unique_ptr<cli::Command> newBuildCacheCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cache",
      .short_help = "Manage remote build caches",
      .long_help =
          "Manage your organization's configured path caches (dependencies, generated files,\n"
          "build outputs).\n"
          "\n"
          "Caches are compressed archives of the configured paths: remote build runners\n"
          "restore them before each build and save them back after a successful one.\n"
          "Deleting a cache is always safe: the next build runs cold and uploads a fresh one.\n"
          "To discard a cache, delete it rather than giving it a new key in .tamso/config.yaml.",
  });
  cmd->AddCommand(cli::CommandSpec{
      .use = "list",
      .short_help = "List stored build caches with size and last-use time",
      .run = runCacheList,
  });
  // ExactArgs(1) is what allows runCacheDelete to read args.at(0) without a check; `cancel` relies
  // on the same rule.
  cmd->AddCommand(cli::CommandSpec{
      .use = "delete <key>",
      .short_help = "Evict a build cache so the next build runs cold",
      .args = cli::ExactArgs(1),
      .run = runCacheDelete,
  });
  return cmd;
}

std::unique_ptr<cli::Command> newBuildCancelCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <build-job-id>",
      .short_help = "Cancel a running remote build",
      .long_help = "Cancel a running remote build by its build job ID.\n"
                   "\n"
                   "`tamso build --remote --detach` returns the build job ID, and the JSON output\n"
                   "of `tamso build --remote --json` shows it.",
      .example = "  tamso build cancel <build-job-id>\n  tamso build cancel <build-job-id> --json",
      .args = cli::ExactArgs(1),
      .run = runCancelBuild,
  });
}

}  // namespace tamso::cmd
