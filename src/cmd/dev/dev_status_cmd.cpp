// `dev status`: whether a context's dev loop runs and what it is doing, as
// one JSON document.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "cli/command.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/io/record_json.h"
#include "devloop/dev_context.h"
#include "devloop/status_output.h"

namespace tamso::cmd {

namespace {

constexpr int64_t kDefaultReadyTimeoutSeconds = 300;
constexpr auto kReadyPollInterval = std::chrono::milliseconds(500);

// A missing status still prints a document, the not-running record, so readers of the output can
// parse JSON in either case.
base::Status printDevStatus(const std::optional<devloop::DevStatusOutput>& out) {
  if (!out) return encodeRecordJSON(devloop::DevNotRunningOutput{});
  return encodeRecordJSON(*out);
}

}  // namespace

base::Status runDevStatus(cli::Command& cmd, const devStatusOptions& opts) {
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  const std::string name = TAMSO_TRY(devloop::resolveDevContextName(root, getDevContextFlag(cmd)));
  if (!opts.waitReady) return printDevStatus(devloop::collectDevStatusOutput(root, name));

  int64_t limit = opts.timeout;
  // Zero or a negative --timeout means the default of 300 seconds, not an endless or an immediate
  // wait.
  if (limit <= 0) limit = kDefaultReadyTimeoutSeconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
  for (;;) {
    std::optional<devloop::DevStatusOutput> out = devloop::collectDevStatusOutput(root, name);
    if (devloop::devStatusOutputReady(out)) return printDevStatus(out);
    // The deadline is tested after a status read, so even a short limit gets at least one look. On
    // time-out the last status is printed first and the error returned after it, so the caller
    // gets both the document and a failing command.
    if (std::chrono::steady_clock::now() > deadline) {
      TAMSO_TRY(printDevStatus(out));
      return base::Error(fmt::format("dev session not ready after {}s", limit));
    }
    // Cancellation is noticed between polls; the sleep itself is not interrupted, so it can take
    // another half second.
    if (auto err = cmd.Context().Err()) return *err;
    std::this_thread::sleep_for(kReadyPollInterval);
  }
}

}  // namespace tamso::cmd
